// The page's three settings in the web view's local storage.

export const storageKeys = {
  language: 'velmora-language',
  manifestAddress: 'velmora-manifest-url',
  reducedMotion: 'tarq-reduced-motion'
} as const;

export interface StoredSettings {
  reducedMotion: boolean;
  manifestAddress: string;
  gameLanguage: string;
}

// Storage that cannot be read counts as empty; a write that fails is dropped,
// and the page goes on with the settings it holds.
function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeSetting(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // the settings still apply until the page is reloaded
  }
}

/** Reads the settings at mount, replacing a stored legacy default address. */
export function readSettings(defaultAddress: string, legacyAddress: string): StoredSettings {
  const reducedMotion = read(storageKeys.reducedMotion) === 'true';
  const stored = read(storageKeys.manifestAddress);
  const manifestAddress =
    stored === null || stored === '' || stored === legacyAddress ? defaultAddress : stored;
  const gameLanguage = read(storageKeys.language) || 'english';
  if (stored !== null && stored !== '' && stored === legacyAddress) writeSetting(storageKeys.manifestAddress, defaultAddress);
  return { reducedMotion, manifestAddress, gameLanguage };
}

/**
 * "Save settings": the language always; the address (trimmed) and the motion
 * choice only when the address is not blank. Answers whether it got that far.
 */
export function saveSettings(settings: StoredSettings): boolean {
  writeSetting(storageKeys.language, settings.gameLanguage);
  const address = settings.manifestAddress.trim();
  if (address === '') return false;
  writeSetting(storageKeys.manifestAddress, address);
  writeSetting(storageKeys.reducedMotion, settings.reducedMotion ? 'true' : 'false');
  return true;
}
