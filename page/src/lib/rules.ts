// Display rules of the launcher page: pure functions of the state they are given.

import type { DownloadProgress, InstallState, UpdateCheckResult } from './types';

export const fallbackNotes: readonly string[] = [
  'Game news will appear here when a new update is announced.'
];

// Notes about the machinery behind a release are not news for players.
export const technicalNotePattern =
  /\b(?:server|service|infrastructure|backend|database|postgres|redis|pm2|nginx|vps|deploy(?:ment|ed)?|rollback|endpoint|api|port|memory|cpu|cache|manifest|package identity|storage identifier|launcher|runtime|sha-?256|signing|bytecode)\b/i;

export interface LevelRow {
  from: number;
  id: string;
  name: string;
}

export const levelTable: readonly LevelRow[] = [
  { from: 1, id: 'C1', name: 'Sprout Scout' },
  { from: 3, id: 'C2', name: 'Moss Runner' },
  { from: 5, id: 'C3', name: 'Pebble Warden' },
  { from: 8, id: 'C4', name: 'Thistle Tamer' },
  { from: 11, id: 'C5', name: 'Bramble Keeper' },
  { from: 14, id: 'C6', name: 'Lantern Bearer' },
  { from: 17, id: 'C7', name: 'Hollow Ranger' },
  { from: 20, id: 'C8', name: 'Fern Captain' },
  { from: 23, id: 'C16', name: 'Ember Herder' },
  { from: 26, id: 'C9', name: 'Burrow Marshal' },
  { from: 29, id: 'C17', name: 'Thornback Rider' },
  { from: 32, id: 'C10', name: 'Grove Sentinel' },
  { from: 36, id: 'C11', name: 'Mire Strategist' },
  { from: 40, id: 'C15', name: 'Canopy Warlord' },
  { from: 45, id: 'C14', name: 'Stormroot Regent' },
  { from: 50, id: 'C13', name: 'Elder Yardmaster' },
  { from: 56, id: 'C12', name: 'Grovewick Legend' }
];

export const defaultPortraitImage = '/commander-portrait.webp';

export interface Portrait {
  level: number;
  row: LevelRow;
  image: string;
  next: LevelRow | null;
}

export function portraitImage(row: LevelRow): string {
  return `/portraits/${row.id}.jpg`;
}

/** The level portrait of a player, or null without a whole level of at least 1. */
export function portraitFor(level: number | null | undefined): Portrait | null {
  if (typeof level !== 'number' || !Number.isInteger(level) || level < 1) return null;
  let index = 0;
  for (let i = 0; i < levelTable.length; i++) {
    if (levelTable[i].from <= level) index = i;
  }
  const row = levelTable[index];
  return { level, row, image: portraitImage(row), next: levelTable[index + 1] ?? null };
}

export function portraitTitle(portrait: Portrait | null): string | undefined {
  if (!portrait) return undefined;
  if (!portrait.next) return 'Final portrait reached';
  return `Next portrait: ${portrait.next.name} at level ${portrait.next.from}`;
}

export function portraitAlt(portrait: Portrait | null): string {
  return portrait ? `${portrait.row.name} — level ${portrait.level} portrait` : '';
}

export function portraitEyebrow(portrait: Portrait | null): string {
  return portrait ? `LEVEL ${portrait.level} · ${portrait.row.name}` : 'COMMANDER';
}

// Half-up rounding at the given number of decimals.
function roundHalfUp(value: number, decimals: number): string {
  const factor = 10 ** decimals;
  return (Math.floor(value * factor + 0.5) / factor).toFixed(decimals);
}

export function formatSize(bytes: number | null | undefined): string {
  if (!bytes) return '0 MB';
  const mib = bytes / 1048576;
  return `${roundHalfUp(mib, bytes > 10485760 ? 0 : 1)} MB`;
}

export function formatVersion(version: string | null | undefined): string {
  if (!version) return '—';
  return version.replace(/-preview(?:\.?\d+)?$/i, '');
}

export function formatReleaseDate(publishedAt: string | null | undefined): string {
  if (!publishedAt) return 'Latest build';
  const time = new Date(publishedAt);
  if (Number.isNaN(time.getTime())) return 'Latest build';
  return time.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
}

export function shownReleaseNotes(updateInfo: UpdateCheckResult | null): string[] {
  const notes = (updateInfo?.releaseNotes ?? [])
    .map((note) => note.trim())
    .filter((note) => note !== '' && !technicalNotePattern.test(note))
    .slice(0, 3);
  return notes.length > 0 ? notes : [...fallbackNotes];
}

export function releaseLine(installState: InstallState, updateInfo: UpdateCheckResult | null): string {
  const version = updateInfo ? updateInfo.version : installState.installedVersion;
  return `Game v${formatVersion(version)} · ${formatReleaseDate(updateInfo?.publishedAt)}`;
}

export function primaryLabel(
  gameBusy: boolean,
  installState: InstallState,
  updateInfo: UpdateCheckResult | null
): string {
  if (gameBusy) return 'Preparing your yard…';
  if (!updateInfo && !installState.installed) return 'Retry connection';
  if (installState.installed && updateInfo?.updateAvailable) return 'Update game';
  if (installState.installed) return 'Enter your yard';
  return 'Install game';
}

export function metaLine(installState: InstallState, updateInfo: UpdateCheckResult | null): string {
  if (updateInfo) {
    if (!installState.installed) return `${formatSize(updateInfo.downloadBytes)} download`;
    if (updateInfo.updateAvailable) return `Update to v${formatVersion(updateInfo.version)}`;
    return `Game v${formatVersion(installState.installedVersion)}`;
  }
  return installState.installed
    ? `Installed v${formatVersion(installState.installedVersion)}`
    : 'Release unavailable';
}

export function playerStatusText(
  gameBusy: boolean,
  discordVerified: boolean,
  installState: InstallState,
  updateInfo: UpdateCheckResult | null
): string {
  if (gameBusy) return 'Preparing your yard…';
  if (!discordVerified) return 'Finish Discord setup';
  if (installState.installed && updateInfo?.updateAvailable) return 'Game update available';
  if (installState.installed) return 'Ready to play';
  return 'Ready to install';
}

export function progressPercentText(progress: DownloadProgress): string {
  const percent = progress.percent ?? 0;
  return `${Math.floor(percent + 0.5)}%`;
}

/** The code as shown: its first four characters, "-", then the rest. */
export function displayCode(code: string): string {
  return `${code.slice(0, 4)}-${code.slice(4)}`;
}

export function formatCountdown(secondsLeft: number): string {
  const seconds = secondsLeft % 60;
  return `${Math.floor(secondsLeft / 60)}:${seconds < 10 ? '0' : ''}${seconds}`;
}

/** The text of a failed call: an error's message, otherwise the value as text. */
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'object' && failure !== null && 'message' in failure) {
    const message = (failure as { message: unknown }).message;
    if (typeof message === 'string') return message;
  }
  return String(failure);
}
