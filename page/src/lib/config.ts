// Addresses fixed when the page is built (see vite.config.ts).

export const builtIn = __LAUNCHER_BUILT_IN__;

/** The release manifest the page uses unless the player sets another. */
export const defaultManifestAddress: string = builtIn.defaultManifestAddress;

/** The default of earlier launchers; a stored copy of it is replaced at start. */
export const legacyManifestAddress: string = builtIn.legacyManifestAddress;
