import { sveltekit } from '@sveltejs/kit/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import { defineConfig } from 'vitest/config';

// Addresses built into the page. The launcher's build (and the demo) may point
// them elsewhere through the environment; these are the release defaults.
const builtIn = {
  defaultManifestAddress:
    process.env.LAUNCHER_DEFAULT_MANIFEST_URL ??
    'https://releases.tarqvelmora.com/game/launcher-manifest.json',
  legacyManifestAddress:
    process.env.LAUNCHER_LEGACY_MANIFEST_URL ??
    'https://downloads.ostrelvane.com/launcher/launcher-manifest.json',
  communityInvite: process.env.LAUNCHER_COMMUNITY_INVITE ?? 'https://discord.gg/tarqvelmora',
  verificationInvite:
    process.env.LAUNCHER_VERIFICATION_INVITE ?? 'https://discord.gg/tarqvelmora-verify'
};

export default defineConfig({
  plugins: [sveltekit(), svelteTesting()],
  define: {
    __LAUNCHER_BUILT_IN__: JSON.stringify(builtIn)
  },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.ts'],
    setupFiles: ['tests/unit/setup.ts'],
    env: { TZ: 'UTC' },
    // Generous: a loaded 2-core CI machine compiles the page on the first mount of each file.
    testTimeout: 30000
  }
});
