import { fireEvent, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  expiredText,
  flush,
  installedState,
  mountInShell,
  mountPage,
  offer,
  player,
  setVisibility,
  text,
  texts,
  useTestEnvironment
} from './harness';
import { ScriptedBridge } from './scripted-bridge';

beforeEach(useTestEnvironment);
afterEach(() => {
  vi.useRealTimers();
});

const feedback = (container: HTMLElement) => texts(container, '.form-feedback');

describe('mount and unmount', () => {
  it('sends the start requests in order; the update check follows the install state', async () => {
    const bridge = new ScriptedBridge();
    const view = mountPage(bridge);
    await flush();
    expect(bridge.names()).toEqual([
      'plugin:event|listen',
      'get_install_state',
      'get_launcher_session',
      'plugin:updater|check'
    ]);
    expect(bridge.calls[0].args).toEqual({
      event: 'download-progress',
      target: { kind: 'Any' },
      handler: expect.any(Number)
    });
    expect(bridge.calls[3].args).toEqual({ timeout: 15000 });
    expect(text(view.container, '.auth-loading')).toBe('Checking saved account…');
    expect(view.container.querySelector('.preview-notice')).toBeNull();

    bridge.answer('get_install_state', installedState);
    await flush();
    expect(bridge.pending('check_for_updates').args).toEqual({
      manifestUrl: 'https://releases.tarqvelmora.com/game/launcher-manifest.json'
    });
  });

  it('a failed install state skips the update check and shows its text; the others still run', async () => {
    const bridge = new ScriptedBridge();
    bridge.always('plugin:event|listen', () => 3).always('plugin:updater|check', () => null);
    const view = mountPage(bridge);
    await flush();
    bridge.fail('get_install_state', 'Could not locate the launcher data directory: no home');
    bridge.answer('get_launcher_session', player());
    await flush();
    expect(bridge.count('check_for_updates')).toBe(0);
    expect(bridge.count('plugin:updater|check')).toBe(1);
    expect(view.container.querySelector('.error[role="alert"]')?.textContent).toBe(
      'Could not locate the launcher data directory: no home'
    );
    expect(text(view.container, '.player-profile h2')).toBe('Ava');
  });

  it('unmount unsubscribes, stops the timers and drops the listeners', async () => {
    const { bridge, view } = await mountInShell();
    expect(bridge.callbacks.size).toBe(1);
    view.unmount();
    await flush();
    expect(bridge.callbacks.size).toBe(0);
    expect(bridge.calls.at(-1)?.cmd).toBe('plugin:event|unlisten');
    expect(bridge.calls.at(-1)?.args).toEqual({ event: 'download-progress', eventId: 7 });
    const before = bridge.calls.length;
    window.dispatchEvent(new Event('focus'));
    await flush(120000);
    expect(bridge.calls.length).toBe(before);
  });

  it('progress events replace the progress block, whoever started the install', async () => {
    const { bridge, view } = await mountInShell();
    bridge.emit({ stage: 'manifest', message: 'm', downloadedBytes: 0, totalBytes: 1, percent: 5 });
    await flush();
    expect(text(view.container, '.progress-meta strong')).toBe('5%');
    expect(text(view.container, '.progress-block small')).toBe('0 MB / 0.0 MB');
  });
});

describe('saved session and sign-in', () => {
  it('a remembered session goes from the loading line straight to the player card', async () => {
    const bridge = new ScriptedBridge();
    bridge.always('plugin:event|listen', () => 1).always('plugin:updater|check', () => null);
    const view = mountPage(bridge);
    await flush();
    expect(view.container.querySelector('.launcher-login')).toBeNull();
    expect(text(view.container, '.hero-copy .eyebrow')).toBe('WELCOME TO THE GROVEWICK');
    bridge.answer('get_launcher_session', player());
    await flush();
    expect(view.container.querySelector('.auth-loading')).toBeNull();
    expect(view.container.querySelector('.launcher-login')).toBeNull();
    expect(text(view.container, '.hero-copy .eyebrow')).toBe('WELCOME BACK, COMMANDER');
  });

  it.each([
    ['SESSION_EXPIRED: Could not authenticate with user token', expiredText],
    ['The saved launcher session could not be read.', 'The saved launcher session could not be read.']
  ])('a restore failing with "%s" shows the sign-in view and its line', async (failure, shown) => {
    const bridge = new ScriptedBridge();
    const view = mountPage(bridge);
    await flush();
    bridge.fail('get_launcher_session', failure);
    await flush();
    expect(view.container.querySelector('.launcher-login')).not.toBeNull();
    expect(feedback(view.container)).toEqual([shown]);
  });

  it('signs in with the e-mail trimmed and the password as typed', async () => {
    const { bridge, view } = await mountInShell({ session: null });
    await fireEvent.input(screen.getByPlaceholderText('Email'), { target: { value: '  ava@example.com ' } });
    await fireEvent.input(screen.getByPlaceholderText('Password'), { target: { value: ' p4ss ' } });
    await fireEvent.click(screen.getByLabelText('Keep me signed in'));
    const form = view.container.querySelector('form') as HTMLFormElement;
    await fireEvent.submit(form);
    await fireEvent.submit(form);
    expect(bridge.count('login_launcher')).toBe(1);
    expect(bridge.pending('login_launcher').args).toEqual({
      email: 'ava@example.com',
      password: ' p4ss ',
      rememberMe: false
    });
    expect(screen.getByRole('button', { name: 'Signing in…' })).toHaveProperty('disabled', true);

    bridge.fail('login_launcher', 'Enter your email and password to continue.');
    await flush();
    expect(feedback(view.container)).toEqual(['Enter your email and password to continue.']);
    expect((screen.getByPlaceholderText('Password') as HTMLInputElement).value).toBe(' p4ss ');

    await fireEvent.submit(form);
    bridge.answer('login_launcher', player({ remembered: false }));
    await flush();
    expect(text(view.container, '.player-profile h2')).toBe('Ava');
    expect(feedback(view.container)).toEqual([]);

    // After a sign-out the form keeps the address but not the password.
    await fireEvent.click(screen.getByRole('button', { name: 'Open launcher settings' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    bridge.answer('sign_out', { removedSavedLogins: 0, launcherSessionCleared: true });
    await flush();
    expect((screen.getByPlaceholderText('Email') as HTMLInputElement).value).toBe('ava@example.com');
    expect((screen.getByPlaceholderText('Password') as HTMLInputElement).value).toBe('');
  });
});

describe('background refresh', () => {
  async function signedIn() {
    const started = await mountInShell({ session: player({ level: 12 }) });
    return started;
  }

  it('focus events 3 s apart start one refresh; after 10 s another may start', async () => {
    const { bridge } = await signedIn();
    window.dispatchEvent(new Event('focus'));
    bridge.answer('refresh_launcher_session', player());
    await flush(3000);
    window.dispatchEvent(new Event('focus'));
    await flush();
    expect(bridge.count('refresh_launcher_session')).toBe(1);
    await flush(7000);
    window.dispatchEvent(new Event('focus'));
    await flush();
    expect(bridge.count('refresh_launcher_session')).toBe(2);
  });

  it('runs every 60 s, never while hidden, and at once when shown again', async () => {
    const { bridge } = await signedIn();
    setVisibility('hidden');
    await flush(60000);
    expect(bridge.count('refresh_launcher_session')).toBe(0);
    setVisibility('visible');
    await flush();
    expect(bridge.count('refresh_launcher_session')).toBe(1);
    bridge.answer('refresh_launcher_session', player());
    await flush(60000);
    expect(bridge.count('refresh_launcher_session')).toBe(2);
  });

  it('keeps the level when the answer has none and ignores another e-mail', async () => {
    const { bridge, view } = await signedIn();
    window.dispatchEvent(new Event('focus'));
    bridge.answer('refresh_launcher_session', player({ username: 'Ava the Bold', level: null }));
    await flush();
    expect(text(view.container, '.player-profile h2')).toBe('Ava the Bold');
    expect(text(view.container, '.player-profile .eyebrow')).toMatch(/^LEVEL 12 · /);

    await flush(10000);
    window.dispatchEvent(new Event('focus'));
    bridge.answer('refresh_launcher_session', player({ email: 'bob@example.com', username: 'Bob' }));
    await flush();
    expect(text(view.container, '.player-profile h2')).toBe('Ava the Bold');
  });

  it('a late answer after a sign-out changes nothing', async () => {
    const { bridge, view } = await signedIn();
    window.dispatchEvent(new Event('focus'));
    await fireEvent.click(screen.getByRole('button', { name: 'Open launcher settings' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    bridge.answer('sign_out', { removedSavedLogins: 1, launcherSessionCleared: true });
    await flush();
    bridge.answer('refresh_launcher_session', player());
    await flush();
    expect(view.container.querySelector('.launcher-login')).not.toBeNull();
    expect(feedback(view.container)).toEqual(['Signed out of the launcher and game.']);
  });

  it('an expired session signs out with the fixed line; other failures are silent', async () => {
    const { bridge, view } = await signedIn();
    window.dispatchEvent(new Event('focus'));
    bridge.fail('refresh_launcher_session', 'Could not reach the Tarq Velmora account server.');
    await flush(10000);
    expect(text(view.container, '.player-profile h2')).toBe('Ava');
    expect(feedback(view.container)).toEqual([]);

    window.dispatchEvent(new Event('focus'));
    bridge.fail('refresh_launcher_session', 'SESSION_EXPIRED: Could not authenticate');
    await flush();
    expect(view.container.querySelector('.launcher-login')).not.toBeNull();
    expect(feedback(view.container)).toEqual([expiredText]);
    expect(text(view.container, '.hero-copy .eyebrow')).toBe('WELCOME TO THE GROVEWICK');
  });

  it('does not start during a sign-in, without a session or outside the shell', async () => {
    const { bridge, view } = await mountInShell({ session: null });
    window.dispatchEvent(new Event('focus'));
    await fireEvent.input(screen.getByPlaceholderText('Email'), { target: { value: 'ava@example.com' } });
    await fireEvent.input(screen.getByPlaceholderText('Password'), { target: { value: 'x' } });
    await fireEvent.submit(view.container.querySelector('form') as HTMLFormElement);
    window.dispatchEvent(new Event('focus'));
    await flush(60000);
    expect(bridge.count('refresh_launcher_session')).toBe(0);
    view.unmount();

    // In the preview a refresh would mark this account linked; none runs.
    const preview = mountPage();
    await flush();
    expect(text(preview.container, '.preview-notice')).toBe(
      'Design preview · account and game actions are simulated'
    );
    await fireEvent.input(screen.getByPlaceholderText('Email'), { target: { value: 'Unverified@x.org' } });
    await fireEvent.input(screen.getByPlaceholderText('Password'), { target: { value: 'x' } });
    await fireEvent.submit(preview.container.querySelector('form') as HTMLFormElement);
    await flush(350);
    expect(text(preview.container, '.player-status')).toBe('Finish Discord setup');
    window.dispatchEvent(new Event('focus'));
    await flush(60000);
    expect(text(preview.container, '.player-status')).toBe('Finish Discord setup');
  });
});

describe('sign-out', () => {
  it('a failure stays in the dialog; a success closes it and the next opening shows the result', async () => {
    const { bridge, view } = await mountInShell({ update: offer(false) });
    await fireEvent.click(screen.getByRole('button', { name: 'Open launcher settings' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    expect(screen.getByRole('button', { name: 'Signing out…' })).toHaveProperty('disabled', true);
    bridge.fail('sign_out', 'Could not remove the saved game logins: busy');
    await flush();
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(screen.getByRole('dialog').querySelector('[role="status"]')?.textContent).toBe(
      'Could not remove the saved game logins: busy'
    );
    expect(text(view.container, '.player-profile h2')).toBe('Ava');

    await fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    bridge.answer('sign_out', { removedSavedLogins: 2, launcherSessionCleared: true });
    await flush();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(feedback(view.container)).toEqual(['Signed out of the launcher and game.']);

    await fireEvent.click(screen.getByRole('button', { name: 'Open launcher settings' }));
    expect(screen.getByRole('button', { name: 'Sign out' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('dialog').querySelector('[role="status"]')?.textContent).toBe(
      'Signed out successfully.'
    );
  });
});

describe('flows that show an expired-session text unchanged', () => {
  const expired = 'SESSION_EXPIRED: Could not authenticate with user token';

  it.each([
    ['the sign-in', 'login_launcher', '.form-feedback'],
    ['the sign-out', 'sign_out', '.settings-modal [role="status"]'],
    ['"Check game updates"', 'get_install_state', '.form-feedback.error'],
    ['"Open game folder"', 'open_install_directory', '.form-feedback.error']
  ])('%s shows it where its failures go and keeps the account state', async (_, cmd, where) => {
    const signIn = cmd === 'login_launcher';
    const { bridge, view } = await mountInShell({ session: signIn ? null : player() });
    if (signIn) {
      await fireEvent.input(screen.getByPlaceholderText('Email'), { target: { value: 'ava@example.com' } });
      await fireEvent.input(screen.getByPlaceholderText('Password'), { target: { value: 'p4ss' } });
      await fireEvent.submit(view.container.querySelector('form') as HTMLFormElement);
    } else {
      await fireEvent.click(screen.getByRole('button', { name: 'Open launcher settings' }));
      const button = { sign_out: 'Sign out', get_install_state: 'Check game updates' }[cmd as string];
      await fireEvent.click(screen.getByRole('button', { name: button ?? 'Open game folder' }));
    }
    bridge.fail(cmd, expired);
    await flush();
    expect(text(view.container, where)).toBe(expired);
    expect(texts(view.container, '.form-feedback').filter((line) => line === expiredText)).toEqual([]);
    if (signIn) expect(view.container.querySelector('.launcher-login')).not.toBeNull();
    else expect(text(view.container, '.player-profile h2')).toBe('Ava');
  });
});
