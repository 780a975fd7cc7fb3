// See https://svelte.dev/docs/kit/types#app.d.ts
declare global {
  namespace App {}

  /** Addresses fixed when the page is built (vite.config.ts). */
  const __LAUNCHER_BUILT_IN__: {
    defaultManifestAddress: string;
    legacyManifestAddress: string;
    communityInvite: string;
    verificationInvite: string;
  };
}

export {};
