import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as layer from '../../src/lib/bridge';
import type { Commands } from '../../src/lib/bridge';
import type { DownloadProgress } from '../../src/lib/types';
import { ScriptedBridge } from './scripted-bridge';

// The commands under test: the ones the page would connect to.
let bridge: Commands = layer.previewCommands;

function connect(shell: ScriptedBridge): void {
  window.__LAUNCHER_BRIDGE__ = shell;
  bridge = layer.connectBridge();
}

afterEach(() => {
  delete window.__LAUNCHER_BRIDGE__;
  vi.useRealTimers();
});

async function rejection(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    () => {
      throw new Error('expected a failure');
    },
    (failure) => failure
  );
}

describe('inside the shell', () => {
  it.each([
    ['get_install_state', () => bridge.getInstallState(), undefined],
    ['check_for_updates', () => bridge.checkForUpdates('https://x.org/m.json'), { manifestUrl: 'https://x.org/m.json' }],
    ['install_release', () => bridge.installRelease('https://x.org/m.json', () => {}), { manifestUrl: 'https://x.org/m.json' }],
    ['launch_game', () => bridge.launchGame('english'), { language: 'english' }],
    ['login_launcher', () => bridge.loginLauncher('a@b.c', 'pw', true), { email: 'a@b.c', password: 'pw', rememberMe: true }],
    ['get_launcher_session', () => bridge.getLauncherSession(), undefined],
    ['refresh_launcher_session', () => bridge.refreshLauncherSession(), undefined],
    ['get_discord_verification_code', () => bridge.getDiscordVerificationCode(), undefined],
    ['sign_out', () => bridge.signOut(), undefined],
    ['open_account_page', () => bridge.openAccountPage(), undefined],
    ['open_discord_page', () => bridge.openDiscordPage(), undefined],
    ['open_discord_verification_channel', () => bridge.openDiscordVerificationChannel(), undefined],
    ['open_install_directory', () => bridge.openInstallDirectory(), undefined],
    ['plugin:updater|check', () => bridge.checkForLauncherUpdate(), { timeout: 15000 }],
    ['plugin:resources|close', () => bridge.closeResource(9), { rid: 9 }],
    ['plugin:process|restart', () => bridge.restartLauncher(), undefined]
  ])('%s goes to the bridge with its arguments and answers its answer', async (cmd, run, args) => {
    const shell = new ScriptedBridge();
    connect(shell);
    const answer = run();
    expect(shell.calls.map((c) => [c.cmd, c.args])).toEqual([[cmd, args]]);
    shell.answer(cmd, { answered: cmd });
    await expect(answer).resolves.toEqual({ answered: cmd });
  });

  it('passes the failure value on unchanged, also when invoke throws', async () => {
    const shell = new ScriptedBridge();
    connect(shell);
    const failing = bridge.signOut();
    shell.fail('sign_out', 'Could not clear the saved session: read-only');
    expect(await rejection(failing)).toBe('Could not clear the saved session: read-only');

    shell.invoke = () => {
      throw new TypeError('bridge gone');
    };
    const thrown = await rejection(bridge.getInstallState());
    expect(thrown).toBeInstanceOf(TypeError);
  });

  it('is chosen once, by the global present when the page connects', async () => {
    const shell = new ScriptedBridge().always('get_install_state', () => 'native');
    connect(shell);
    expect(bridge.inShell).toBe(true);
    delete window.__LAUNCHER_BRIDGE__;
    await expect(bridge.getInstallState()).resolves.toBe('native');
    const preview = layer.connectBridge();
    expect(preview.inShell).toBe(false);
    await expect(preview.getInstallState()).resolves.toMatchObject({ installDirectory: expect.any(String) });
  });

  it('subscribes to download progress and unsubscribes callback first, then the event', async () => {
    const shell = new ScriptedBridge().always('plugin:event|listen', () => 12);
    connect(shell);
    const seen: DownloadProgress[] = [];
    const stop = await bridge.listenDownloadProgress((p) => seen.push(p));
    const record = { stage: 'manifest', message: 'm', downloadedBytes: 0, totalBytes: 1, percent: 5 };
    shell.emit(record);
    expect(seen).toEqual([record]);

    const order: string[] = [];
    const unregister = shell.unregisterCallback.bind(shell);
    shell.unregisterCallback = (id) => {
      order.push('unregister');
      unregister(id);
    };
    const invoke = shell.invoke.bind(shell);
    shell.invoke = (cmd, args) => {
      order.push(cmd);
      return invoke(cmd, args);
    };
    stop();
    expect(order).toEqual(['unregister', 'plugin:event|unlisten']);
    expect(shell.calls.at(-1)?.args).toEqual({ event: 'download-progress', eventId: 12 });
    shell.emit(record);
    expect(seen.length).toBe(1);
  });

  it('a refused subscription drops its callback', async () => {
    const shell = new ScriptedBridge();
    connect(shell);
    const subscribing = bridge.listenDownloadProgress(() => {});
    shell.fail('plugin:event|listen', 'Command plugin:event|listen not allowed by ACL');
    expect(await rejection(subscribing)).toBe('Command plugin:event|listen not allowed by ACL');
    expect(shell.callbacks.size).toBe(0);
  });

  it('downloads an update with an ordered channel and the long time-out', async () => {
    const shell = new ScriptedBridge();
    connect(shell);
    const messages: unknown[] = [];
    const running = bridge.downloadAndInstallUpdate(5, (m) => messages.push(m));
    const call = shell.pending('plugin:updater|download_and_install');
    expect(call.args?.rid).toBe(5);
    expect(call.args?.timeout).toBe(900000);
    expect(JSON.stringify(call.args)).toBe(`{"rid":5,"timeout":900000,"onEvent":"__CHANNEL__:${shell.channels[0].id}"}`);
    shell.channels[0].onmessage({ event: 'Started', data: { contentLength: 10 } });
    expect(messages).toEqual([{ event: 'Started', data: { contentLength: 10 } }]);
    shell.answer('plugin:updater|download_and_install', null);
    await expect(running).resolves.toBeNull();
  });
});

describe('design preview', () => {
  beforeEach(() => {
    bridge = layer.connectBridge();
    layer.resetPreview();
    vi.useFakeTimers();
  });

  it('installs in four stages of 350 ms each, then reports the game installed', async () => {
    const seen: Array<[number, DownloadProgress]> = [];
    const start = Date.now();
    let done = false;
    const install = bridge.installRelease('ignored', (p) => seen.push([Date.now() - start, p])).then(() => {
      done = true;
    });
    await vi.advanceTimersByTimeAsync(1399);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await install;
    expect(seen).toEqual([
      [0, { stage: 'manifest', message: 'Checking release manifest', percent: 8, totalBytes: 20971520, downloadedBytes: 1677722 }],
      [350, { stage: 'runtime', message: 'Downloading secure game runtime', percent: 52, totalBytes: 20971520, downloadedBytes: 10905190 }],
      [700, { stage: 'client', message: 'Downloading Tarq Velmora', percent: 88, totalBytes: 20971520, downloadedBytes: 18454938 }],
      [1050, { stage: 'verify', message: 'Verifying game files', percent: 100, totalBytes: 20971520, downloadedBytes: 20971520 }]
    ]);
    await expect(bridge.getInstallState()).resolves.toEqual({
      installed: true,
      installedVersion: '0.3.0',
      installDirectory: 'C:\\Users\\Player\\AppData\\Roaming\\com.tarqvelmora.launcher'
    });
    await expect(bridge.checkForUpdates('https://x.org/m.json')).resolves.toMatchObject({ updateAvailable: false });
  });

  it('offers the sample release, and fails for the failure host anywhere in the address', async () => {
    await expect(bridge.getInstallState()).resolves.toMatchObject({ installed: false, installedVersion: null });
    await expect(bridge.checkForUpdates('https://x.org/m.json')).resolves.toEqual({
      version: '0.3.0',
      channel: 'preview',
      publishedAt: '2026-09-03T18:00:00Z',
      serverName: 'Tarq Velmora',
      releaseNotes: [
        'The first Tarq Velmora launcher build.',
        'Secure game downloads with SHA-256 verification.',
        'Automatic runtime setup and one-click launch.'
      ],
      downloadBytes: 20971520,
      updateAvailable: true
    });
    const failure = await rejection(bridge.checkForUpdates(`https://cdn.example.org/?via=${layer.previewFailureHost}`));
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe('Could not reach the release manifest.');
    expect(layer.previewFailureHost.endsWith('.invalid')).toBe(true);
  });

  it.each([
    ['ava@example.com', 'pw', { email: 'ava@example.com', username: 'ava', discordVerified: true, remembered: true }],
    ['@example.com', 'pw', { email: '@example.com', username: 'Commander', discordVerified: true, remembered: true }],
    ['UnVerified.Bob@x.org', 'pw', { email: 'UnVerified.Bob@x.org', username: 'UnVerified.Bob', discordVerified: false, remembered: true }]
  ])('signs %s in after 350 ms', async (email, password, session) => {
    const login = bridge.loginLauncher(email, password, true);
    await vi.advanceTimersByTimeAsync(350);
    await expect(login).resolves.toEqual(session);
    await expect(bridge.getLauncherSession()).resolves.toEqual(session);
  });

  it.each([
    ['', 'pw'],
    ['ava@example.com', '']
  ])('refuses empty fields (%j, %j)', async (email, password) => {
    const login = rejection(bridge.loginLauncher(email, password, false));
    await vi.advanceTimersByTimeAsync(350);
    expect(((await login) as Error).message).toBe('Enter your email and password to continue.');
    await expect(bridge.getLauncherSession()).resolves.toBeNull();
  });

  it('needs a session for the refresh and the code; the refresh links the account', async () => {
    expect(((await rejection(bridge.refreshLauncherSession())) as Error).message).toBe(
      'Sign in to your Tarq Velmora account first.'
    );
    expect(((await rejection(bridge.getDiscordVerificationCode())) as Error).message).toBe(
      'Sign in to the launcher first.'
    );
    const login = bridge.loginLauncher('unverified@x.org', 'pw', false);
    await vi.advanceTimersByTimeAsync(350);
    const first = await login;
    const code = await bridge.getDiscordVerificationCode();
    expect(code).toEqual({ verified: false, code: layer.previewSample.code, expiresIn: 600 });
    expect(code.code).toMatch(/^[ABCDEFGHJKLMNPQRSTUVWXYZ23456789]{8}$/);
    const refreshed = await bridge.refreshLauncherSession();
    expect(refreshed.discordVerified).toBe(true);
    expect(first.discordVerified).toBe(false);
    expect(refreshed).not.toBe(await bridge.getLauncherSession());
    await expect(bridge.getDiscordVerificationCode()).resolves.toMatchObject({ verified: true });
  });

  it('signs out, keeps the install, waits 450 ms to launch and opens invites in a new window', async () => {
    const login = bridge.loginLauncher('ava@example.com', 'pw', false);
    await vi.advanceTimersByTimeAsync(350);
    await login;
    await expect(bridge.signOut()).resolves.toEqual({ removedSavedLogins: 1, launcherSessionCleared: true });
    await expect(bridge.getLauncherSession()).resolves.toBeNull();

    let launched = false;
    const launch = bridge.launchGame('english').then(() => (launched = true));
    await vi.advanceTimersByTimeAsync(449);
    expect(launched).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await launch;

    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await bridge.openDiscordPage();
    await bridge.openDiscordVerificationChannel();
    await bridge.openAccountPage();
    await bridge.openInstallDirectory();
    expect(open.mock.calls).toEqual([
      ['https://discord.gg/tarqvelmora', '_blank', 'noopener,noreferrer'],
      ['https://discord.gg/tarqvelmora-verify', '_blank', 'noopener,noreferrer']
    ]);
    const stop = await bridge.listenDownloadProgress(() => {});
    expect(stop()).toBeUndefined();
    open.mockRestore();
  });
});
