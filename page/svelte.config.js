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
    }),
    // One script and one style sheet for the whole page: the web view loads
    // them in one round instead of a chain of module requests before the
    // page's first call.
    output: { bundleStrategy: 'single' }
  }
};

export default config;
