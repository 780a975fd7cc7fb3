// The JSON answers of the launcher's commands, as the page receives them.

export interface InstallState {
  installed: boolean;
  installedVersion: string | null;
  installDirectory: string;
}

export interface UpdateCheckResult {
  version: string;
  channel: string;
  publishedAt: string;
  serverName: string;
  releaseNotes: string[];
  downloadBytes: number;
  updateAvailable: boolean;
}

export interface DownloadProgress {
  stage: string;
  message: string;
  downloadedBytes: number;
  totalBytes: number;
  percent: number | null;
}

export interface LauncherSessionView {
  email: string;
  username: string;
  discordVerified: boolean;
  level?: number | null;
  remembered: boolean;
}

export interface VerificationCodeView {
  verified: boolean;
  code: string | null;
  expiresIn: number | null;
}

export interface SignOutResult {
  removedSavedLogins: number;
  launcherSessionCleared: boolean;
}

/** The shell self-updater's metadata of a published launcher update. */
export interface LauncherUpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

/** A progress message of the self-updater's download-and-install. */
export type UpdaterEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown };
