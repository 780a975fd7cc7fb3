import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

const out = process.env.LAUNCHER_PAGE_OUT || '../build';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // One client-rendered screen: the launcher embeds ../build as its page files
    // (a build with other built-in addresses names its own folder).
    adapter: adapter({
      pages: out,
      assets: out,
      fallback: 'index.html',
      precompress: false,
      strict: true
    })
  }
};

export default config;
