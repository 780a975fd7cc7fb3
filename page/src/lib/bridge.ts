// The page's command layer: one operation per launcher command and per shell
// command the page uses, behind one interface with two implementations. Inside
// the launcher every operation goes through the shell's bridge global; in an
// ordinary browser (no global) the design preview simulates it. The page picks
// one when it starts (`connectBridge`) and keeps it.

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

/** The shell's script-bridge global. */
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

/** Everything the page asks of the launcher. */
export interface Commands {
  /** True for the shell's implementation, false for the design preview. */
  readonly inShell: boolean;
  getInstallState(): Promise<InstallState>;
  checkForUpdates(manifestUrl: string): Promise<UpdateCheckResult>;
  /**
   * Installs the release. Inside the shell progress arrives as "download-progress"
   * events and `onProgress` is not used; the preview hands its stages to it.
   */
  installRelease(manifestUrl: string, onProgress?: (progress: DownloadProgress) => void): Promise<null>;
  launchGame(language: string): Promise<null>;
  loginLauncher(email: string, password: string, rememberMe: boolean): Promise<LauncherSessionView>;
  getLauncherSession(): Promise<LauncherSessionView | null>;
  refreshLauncherSession(): Promise<LauncherSessionView>;
  getDiscordVerificationCode(): Promise<VerificationCodeView>;
  signOut(): Promise<SignOutResult>;
  openAccountPage(): Promise<null>;
  openDiscordPage(): Promise<null>;
  openDiscordVerificationChannel(): Promise<null>;
  openInstallDirectory(): Promise<null>;
  /** Subscribes to "download-progress"; answers the unsubscribe function. */
  listenDownloadProgress(handler: (progress: DownloadProgress) => void): Promise<() => void>;
  /** The self-updater's check: null when no newer launcher is published. */
  checkForLauncherUpdate(): Promise<LauncherUpdateMetadata | null>;
  /** Releases a held shell resource (the update object of a check). */
  closeResource(rid: number): Promise<null>;
  downloadAndInstallUpdate(rid: number, onEvent: (message: UpdaterEvent) => void): Promise<null>;
  restartLauncher(): Promise<null>;
}

/** The shell's bridge global, or undefined outside the launcher. */
export function shellBridge(): LauncherBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__LAUNCHER_BRIDGE__;
}

/** The commands of this page: the shell's when its global is present, else the preview's. */
export function connectBridge(): Commands {
  const bridge = shellBridge();
  return bridge ? shellCommands(bridge) : previewCommands;
}

// ---------------------------------------------------------------------------
// Inside the launcher.

const progressEvent = 'download-progress';

export function shellCommands(bridge: LauncherBridge): Commands {
  // Sends at once (so requests leave in call order) and always answers with a promise.
  function send<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
    try {
      return bridge.invoke<T>(cmd, args);
    } catch (failure) {
      return Promise.reject(failure);
    }
  }

  return {
    inShell: true,
    getInstallState: () => send('get_install_state'),
    checkForUpdates: (manifestUrl) => send('check_for_updates', { manifestUrl }),
    installRelease: (manifestUrl) => send('install_release', { manifestUrl }),
    launchGame: (language) => send('launch_game', { language }),
    loginLauncher: (email, password, rememberMe) => send('login_launcher', { email, password, rememberMe }),
    getLauncherSession: () => send('get_launcher_session'),
    refreshLauncherSession: () => send('refresh_launcher_session'),
    getDiscordVerificationCode: () => send('get_discord_verification_code'),
    signOut: () => send('sign_out'),
    openAccountPage: () => send('open_account_page'),
    openDiscordPage: () => send('open_discord_page'),
    openDiscordVerificationChannel: () => send('open_discord_verification_channel'),
    openInstallDirectory: () => send('open_install_directory'),

    listenDownloadProgress(handler) {
      let callbackId: number;
      try {
        callbackId = bridge.transformCallback((event: { payload: DownloadProgress }) => handler(event.payload));
      } catch (failure) {
        return Promise.reject(failure);
      }
      return send<number>('plugin:event|listen', {
        event: progressEvent,
        target: { kind: 'Any' },
        handler: callbackId
      }).then(
        (eventId) => () => {
          // The callback leaves the bridge's table first, so no late event reaches it.
          bridge.unregisterCallback(callbackId);
          send('plugin:event|unlisten', { event: progressEvent, eventId }).catch(() => {});
        },
        (failure) => {
          bridge.unregisterCallback(callbackId);
          throw failure;
        }
      );
    },

    checkForLauncherUpdate: () => send('plugin:updater|check', { timeout: 15000 }),
    closeResource: (rid) => send('plugin:resources|close', { rid }),
    downloadAndInstallUpdate(rid, onEvent) {
      let channel: BridgeChannel<UpdaterEvent>;
      try {
        channel = new bridge.Channel<UpdaterEvent>(onEvent);
      } catch (failure) {
        return Promise.reject(failure);
      }
      return send('plugin:updater|download_and_install', { rid, timeout: 900000, onEvent: channel });
    },
    restartLauncher: () => send('plugin:process|restart')
  };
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

function openInvite(address: string): Promise<null> {
  window.open(address, '_blank', 'noopener,noreferrer');
  return Promise.resolve(null);
}

function shellOnly(): Promise<never> {
  return Promise.reject(new Error('The launcher shell is not available.'));
}

export const previewCommands: Commands = {
  inShell: false,

  getInstallState: () =>
    Promise.resolve({
      installed: previewInstalled,
      installedVersion: previewInstalled ? previewSample.version : null,
      installDirectory: previewSample.installDirectory
    }),

  checkForUpdates(manifestUrl) {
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
  },

  async installRelease(_manifestUrl, onProgress) {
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
  },

  launchGame: () => wait(450).then(() => null),

  loginLauncher: (email, password, rememberMe) =>
    wait(350).then(() => {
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
    }),

  getLauncherSession: () => Promise.resolve(sessionCopy()),

  refreshLauncherSession() {
    if (!previewSession) {
      return Promise.reject(new Error('Sign in to your Tarq Velmora account first.'));
    }
    previewSession.discordVerified = true;
    return Promise.resolve(sessionCopy() as LauncherSessionView);
  },

  getDiscordVerificationCode() {
    if (!previewSession) return Promise.reject(new Error('Sign in to the launcher first.'));
    return Promise.resolve({
      verified: previewSession.discordVerified,
      code: previewSample.code,
      expiresIn: previewSample.codeLifetime
    });
  },

  signOut() {
    previewSession = null;
    return Promise.resolve({ removedSavedLogins: 1, launcherSessionCleared: true });
  },

  openAccountPage: () => Promise.resolve(null),
  openDiscordPage: () => openInvite(builtIn.communityInvite),
  openDiscordVerificationChannel: () => openInvite(builtIn.verificationInvite),
  openInstallDirectory: () => Promise.resolve(null),

  // Nothing to subscribe to: the simulated install hands its stages over directly.
  listenDownloadProgress: () => Promise.resolve(() => {}),

  // The self-update is not simulated; the page never calls these in the preview.
  checkForLauncherUpdate: shellOnly,
  closeResource: shellOnly,
  downloadAndInstallUpdate: shellOnly,
  restartLauncher: shellOnly
};
