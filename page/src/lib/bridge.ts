// The page's command layer: one operation per launcher command and per shell
// command the page uses. Inside the launcher every operation goes through the
// shell's bridge global; in an ordinary browser (no global) it runs the design
// preview's simulation instead. The test is made again at every call.

import { builtIn } from './config';
import type {
  DownloadProgress,
  InstallState,
  LauncherSessionView,
  LauncherUpdateMetadata,
  SignOutResult,
  UpdateCheckResult,
  UpdaterEvent,
  VerificationCodeView
} from './types';

export interface BridgeChannel<T> {
  readonly id: number;
  onmessage: (message: T) => void;
  toJSON(): string;
}

export interface LauncherBridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>, options?: object): Promise<T>;
  transformCallback<T = unknown>(callback: (payload: T) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  Channel: new <T = unknown>(onmessage?: (message: T) => void) => BridgeChannel<T>;
}

declare global {
  interface Window {
    __LAUNCHER_BRIDGE__?: LauncherBridge;
  }
}

/** The shell's bridge global, or undefined outside the launcher. */
export function shellBridge(): LauncherBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__LAUNCHER_BRIDGE__;
}

export function insideShell(): boolean {
  return shellBridge() !== undefined;
}

// Sends at once (so requests leave in call order) and always answers with a promise.
function send<T>(bridge: LauncherBridge, cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return bridge.invoke<T>(cmd, args);
  } catch (failure) {
    return Promise.reject(failure);
  }
}

// ---------------------------------------------------------------------------
// Design preview: fixed values and short delays.

export const previewSample = {
  version: '0.3.0',
  channel: 'preview',
  publishedAt: '2026-09-03T18:00:00Z',
  serverName: 'Tarq Velmora',
  downloadBytes: 20971520,
  installDirectory: 'C:\\Users\\Player\\AppData\\Roaming\\com.tarqvelmora.launcher',
  codeLifetime: 600,
  code: 'TQVR7K2M',
  releaseNotes: [
    'The first Tarq Velmora launcher build.',
    'Secure game downloads with SHA-256 verification.',
    'Automatic runtime setup and one-click launch.'
  ]
} as const;

/** A manifest address holding this host name cannot be reached in the preview. */
export const previewFailureHost = 'manifest-unreachable.invalid';

const previewStages: ReadonlyArray<[string, string, number]> = [
  ['manifest', 'Checking release manifest', 8],
  ['runtime', 'Downloading secure game runtime', 52],
  ['client', 'Downloading Tarq Velmora', 88],
  ['verify', 'Verifying game files', 100]
];

type PreviewSession = Omit<LauncherSessionView, 'level'>;

// The simulated install and session live as long as the loaded page.
let previewInstalled = false;
let previewSession: PreviewSession | null = null;

/** Starts the preview afresh, as a reload does. */
export function resetPreview(): void {
  previewInstalled = false;
  previewSession = null;
}

function wait(ms: number): Promise<void> {
  return new Promise((done) => setTimeout(done, ms));
}

// Each answer is a copy, as a real answer is parsed anew from JSON.
function sessionCopy(): LauncherSessionView | null {
  return previewSession ? { ...previewSession } : null;
}

function openInvite(address: string): void {
  window.open(address, '_blank', 'noopener,noreferrer');
}

// ---------------------------------------------------------------------------
// Launcher commands.

export function getInstallState(): Promise<InstallState> {
  const bridge = shellBridge();
  if (bridge) return send(bridge, 'get_install_state');
  return Promise.resolve({
    installed: previewInstalled,
    installedVersion: previewInstalled ? previewSample.version : null,
    installDirectory: previewSample.installDirectory
  });
}

export function checkForUpdates(manifestUrl: string): Promise<UpdateCheckResult> {
  const bridge = shellBridge();
  if (bridge) return send(bridge, 'check_for_updates', { manifestUrl });
  if (manifestUrl.includes(previewFailureHost)) {
    return Promise.reject(new Error('Could not reach the release manifest.'));
  }
  return Promise.resolve({
    version: previewSample.version,
    channel: previewSample.channel,
    publishedAt: previewSample.publishedAt,
    serverName: previewSample.serverName,
    releaseNotes: [...previewSample.releaseNotes],
    downloadBytes: previewSample.downloadBytes,
    updateAvailable: !previewInstalled
  });
}

/**
 * Installs the release. Inside the shell progress arrives as "download-progress"
 * events and `onProgress` is not used; the preview hands its stages to it.
 */
export function installRelease(
  manifestUrl: string,
  onProgress?: (progress: DownloadProgress) => void
): Promise<null> {
  const bridge = shellBridge();
  if (bridge) return send(bridge, 'install_release', { manifestUrl });
  return (async () => {
    const total = previewSample.downloadBytes;
    for (const [stage, message, percent] of previewStages) {
      onProgress?.({
        stage,
        message,
        percent,
        totalBytes: total,
        downloadedBytes: Math.round((total * percent) / 100)
      });
      await wait(350);
    }
    previewInstalled = true;
    return null;
  })();
}

export function launchGame(language: string): Promise<null> {
  const bridge = shellBridge();
  if (bridge) return send(bridge, 'launch_game', { language });
  return wait(450).then(() => null);
}

export function loginLauncher(
  email: string,
  password: string,
  rememberMe: boolean
): Promise<LauncherSessionView> {
  const bridge = shellBridge();
  if (bridge) return send(bridge, 'login_launcher', { email, password, rememberMe });
  return wait(350).then(() => {
    if (email === '' || password === '') {
      throw new Error('Enter your email and password to continue.');
    }
    const name = email.split('@')[0];
    previewSession = {
      email,
      username: name === '' ? 'Commander' : name,
      discordVerified: !email.toLowerCase().startsWith('unverified'),
      remembered: rememberMe
    };
    return sessionCopy() as LauncherSessionView;
  });
}

export function getLauncherSession(): Promise<LauncherSessionView | null> {
  const bridge = shellBridge();
  if (bridge) return send(bridge, 'get_launcher_session');
  return Promise.resolve(sessionCopy());
}

export function refreshLauncherSession(): Promise<LauncherSessionView> {
  const bridge = shellBridge();
  if (bridge) return send(bridge, 'refresh_launcher_session');
  if (!previewSession) {
    return Promise.reject(new Error('Sign in to your Tarq Velmora account first.'));
  }
  previewSession.discordVerified = true;
  return Promise.resolve(sessionCopy() as LauncherSessionView);
}

export function getDiscordVerificationCode(): Promise<VerificationCodeView> {
  const bridge = shellBridge();
  if (bridge) return send(bridge, 'get_discord_verification_code');
  if (!previewSession) return Promise.reject(new Error('Sign in to the launcher first.'));
  return Promise.resolve({
    verified: previewSession.discordVerified,
    code: previewSample.code,
    expiresIn: previewSample.codeLifetime
  });
}

export function signOut(): Promise<SignOutResult> {
  const bridge = shellBridge();
  if (bridge) return send(bridge, 'sign_out');
  previewSession = null;
  return Promise.resolve({ removedSavedLogins: 1, launcherSessionCleared: true });
}

export function openAccountPage(): Promise<null> {
  const bridge = shellBridge();
  if (bridge) return send(bridge, 'open_account_page');
  return Promise.resolve(null);
}

export function openDiscordPage(): Promise<null> {
  const bridge = shellBridge();
  if (bridge) return send(bridge, 'open_discord_page');
  openInvite(builtIn.communityInvite);
  return Promise.resolve(null);
}

export function openDiscordVerificationChannel(): Promise<null> {
  const bridge = shellBridge();
  if (bridge) return send(bridge, 'open_discord_verification_channel');
  openInvite(builtIn.verificationInvite);
  return Promise.resolve(null);
}

export function openInstallDirectory(): Promise<null> {
  const bridge = shellBridge();
  if (bridge) return send(bridge, 'open_install_directory');
  return Promise.resolve(null);
}

// ---------------------------------------------------------------------------
// Shell commands.

const progressEvent = 'download-progress';

/**
 * Subscribes to "download-progress"; answers the unsubscribe function.
 * Outside the shell nothing is subscribed and the function does nothing.
 */
export function listenDownloadProgress(
  handler: (progress: DownloadProgress) => void
): Promise<() => void> {
  const bridge = shellBridge();
  if (!bridge) return Promise.resolve(() => {});
  let callbackId: number;
  try {
    callbackId = bridge.transformCallback((event: { payload: DownloadProgress }) =>
      handler(event.payload)
    );
  } catch (failure) {
    return Promise.reject(failure);
  }
  return send<number>(bridge, 'plugin:event|listen', {
    event: progressEvent,
    target: { kind: 'Any' },
    handler: callbackId
  }).then(
    (eventId) => () => {
      // The callback leaves the bridge's table first, so no late event reaches it.
      bridge.unregisterCallback(callbackId);
      send(bridge, 'plugin:event|unlisten', { event: progressEvent, eventId }).catch(() => {});
    },
    (failure) => {
      bridge.unregisterCallback(callbackId);
      throw failure;
    }
  );
}

function shellOnly(): Promise<never> {
  return Promise.reject(new Error('The launcher shell is not available.'));
}

/** The self-updater's check: null when no newer launcher is published. */
export function checkForLauncherUpdate(): Promise<LauncherUpdateMetadata | null> {
  const bridge = shellBridge();
  if (!bridge) return shellOnly();
  return send(bridge, 'plugin:updater|check', { timeout: 15000 });
}

/** Releases a held shell resource (the update object of a check). */
export function closeResource(rid: number): Promise<null> {
  const bridge = shellBridge();
  if (!bridge) return shellOnly();
  return send(bridge, 'plugin:resources|close', { rid });
}

export function downloadAndInstallUpdate(
  rid: number,
  onEvent: (message: UpdaterEvent) => void
): Promise<null> {
  const bridge = shellBridge();
  if (!bridge) return shellOnly();
  let channel: BridgeChannel<UpdaterEvent>;
  try {
    channel = new bridge.Channel<UpdaterEvent>(onEvent);
  } catch (failure) {
    return Promise.reject(failure);
  }
  return send(bridge, 'plugin:updater|download_and_install', {
    rid,
    timeout: 900000,
    onEvent: channel
  });
}

export function restartLauncher(): Promise<null> {
  const bridge = shellBridge();
  if (!bridge) return shellOnly();
  return send(bridge, 'plugin:process|restart');
}
