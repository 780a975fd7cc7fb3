import { fireEvent, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  expiredText,
  flush,
  installedState,
  mountInShell,
  notInstalledState,
  offer,
  text,
  texts,
  mountPage,
  player,
  useTestEnvironment
} from './harness';
import { ScriptedBridge } from './scripted-bridge';

beforeEach(useTestEnvironment);
afterEach(() => {
  vi.useRealTimers();
});

const primary = (container: HTMLElement) => container.querySelector('.primary-action') as HTMLButtonElement;
const label = (container: HTMLElement) => text(container, '.primary-action')?.replace(/ →$/, '');
const repair = () => screen.getByRole('button', { name: 'Repair game' }) as HTMLButtonElement;
const errorLine = (container: HTMLElement) => text(container, '.form-feedback.error');
const progress = (container: HTMLElement) => ({
  percent: text(container, '.progress-meta strong'),
  sizes: text(container, '.progress-block small')
});

describe('the primary action', () => {
  it('installs with a placeholder, follows the events, refreshes and clears the block 1 s later', async () => {
    const { bridge, view } = await mountInShell({ install: notInstalledState, update: offer(true) });
    expect(label(view.container)).toBe('Install game');
    expect(text(view.container, '.game-meta span')).toBe('20 MB download');
    expect(repair().disabled).toBe(true);
    await fireEvent.click(primary(view.container));
    expect(window.localStorage.getItem('velmora-language')).toBe('english');
    expect(bridge.pending('install_release').args).toEqual({
      manifestUrl: 'https://releases.tarqvelmora.com/game/launcher-manifest.json'
    });
    expect(progress(view.container)).toEqual({ percent: '0%', sizes: '0 MB / 20 MB' });
    expect(label(view.container)).toBe('Preparing your yard…');
    expect(primary(view.container).disabled).toBe(true);
    expect(text(view.container, '.player-status')).toBe('Preparing your yard…');

    bridge.emit({ stage: 'runtime', message: '', downloadedBytes: 12058624, totalBytes: 20971520, percent: 42.5 });
    await flush();
    expect(progress(view.container)).toEqual({ percent: '43%', sizes: '12 MB / 20 MB' });

    bridge.answer('install_release', null);
    await flush();
    bridge.answer('get_install_state', { ...installedState, installedVersion: '1.3.0' });
    await flush();
    bridge.answer('check_for_updates', offer(false));
    await flush();
    expect(label(view.container)).toBe('Enter your yard');
    expect(text(view.container, '.game-meta span')).toBe('Game v1.3.0');
    expect(view.container.querySelector('.progress-block')).not.toBeNull();
    await flush(1000);
    expect(view.container.querySelector('.progress-block')).toBeNull();
    expect(texts(view.container, '.form-feedback')).toEqual([]);
  });

  it('an installed game with an update offers "Update game" and installs', async () => {
    const { bridge, view } = await mountInShell({ install: installedState, update: offer(true) });
    expect(label(view.container)).toBe('Update game');
    expect(text(view.container, '.game-meta span')).toBe('Update to v1.3.0');
    expect(text(view.container, '.player-status')).toBe('Game update available');
    await fireEvent.click(primary(view.container));
    expect(bridge.count('install_release')).toBe(1);
  });

  it('a failed install keeps the block at its last record and makes no refresh', async () => {
    const { bridge, view } = await mountInShell({ install: notInstalledState, update: offer(true) });
    await fireEvent.click(primary(view.container));
    bridge.emit({ stage: 'client', message: '', downloadedBytes: 1572864, totalBytes: 20971520, percent: 99.4 });
    bridge.fail('install_release', 'Could not download Tarq Velmora: connection reset');
    await flush(5000);
    expect(errorLine(view.container)).toBe('Could not download Tarq Velmora: connection reset');
    expect(progress(view.container)).toEqual({ percent: '99%', sizes: '1.5 MB / 20 MB' });
    expect(bridge.count('get_install_state')).toBe(1);
    expect(primary(view.container).disabled).toBe(false);
  });

  it.each(['install_release', 'launch_game'])(
    'an expired session from %s drops the session without an error line',
    async (cmd) => {
      const start = cmd === 'launch_game' ? { install: installedState, update: offer(false) } : {
        install: notInstalledState,
        update: offer(true)
      };
      const { bridge, view } = await mountInShell(start);
      await fireEvent.click(primary(view.container));
      bridge.fail(cmd, 'SESSION_EXPIRED: Could not authenticate with user token');
      await flush();
      expect(view.container.querySelector('.launcher-login')).not.toBeNull();
      expect(texts(view.container, '.form-feedback')).toEqual([expiredText]);
    }
  );

  it('plays and shows the success line; each later action starts without the line before it', async () => {
    window.localStorage.setItem('velmora-language', 'klingon');
    const { bridge, view } = await mountInShell({ install: installedState, update: offer(false) });
    await fireEvent.click(primary(view.container));
    await fireEvent.click(primary(view.container));
    expect(bridge.count('launch_game')).toBe(1);
    expect(bridge.pending('launch_game').args).toEqual({ language: 'klingon' });
    bridge.answer('launch_game', null);
    await flush();
    expect(texts(view.container, '.form-feedback')).toEqual(['Your yard is opening. See you in game!']);

    // A repair that succeeds, then one that fails: the failure stands alone.
    await fireEvent.click(repair());
    expect(texts(view.container, '.form-feedback')).toEqual([]);
    bridge.answer('install_release', null);
    await flush();
    bridge.answer('get_install_state', installedState);
    await flush();
    bridge.answer('check_for_updates', offer(false));
    await flush();
    expect(texts(view.container, '.form-feedback')).toEqual(['Game files repaired. Your yard is ready.']);
    await fireEvent.click(repair());
    bridge.fail('install_release', 'Could not write the game files: disk full');
    await flush();
    expect(texts(view.container, '.form-feedback')).toEqual(['Could not write the game files: disk full']);

    // So does the next launch.
    await fireEvent.click(primary(view.container));
    expect(texts(view.container, '.form-feedback')).toEqual([]);
  });

  it('a failed launch shows its text and no success line', async () => {
    const { bridge, view } = await mountInShell({ install: installedState, update: offer(false) });
    await fireEvent.click(primary(view.container));
    bridge.fail('launch_game', 'The installed game files did not pass their check.');
    await flush();
    expect(texts(view.container, '.form-feedback')).toEqual(['The installed game files did not pass their check.']);
  });

  it('retries the connection and goes straight on to the install in the same click', async () => {
    const bridge = new ScriptedBridge();
    bridge.always('plugin:event|listen', () => 1).always('plugin:updater|check', () => null);
    const view = mountPage(bridge);
    await flush();
    bridge.answer('get_install_state', notInstalledState);
    bridge.answer('get_launcher_session', player());
    await flush();
    bridge.fail('check_for_updates', 'Could not fetch the release manifest: timed out');
    await flush();
    expect(label(view.container)).toBe('Retry connection');
    expect(text(view.container, '.game-meta span')).toBe('Release unavailable');
    expect(errorLine(view.container)).toBe('Could not fetch the release manifest: timed out');

    await fireEvent.click(primary(view.container));
    expect(errorLine(view.container)).toBeUndefined();
    bridge.answer('get_install_state', notInstalledState);
    await flush();
    bridge.fail('check_for_updates', 'Could not fetch the release manifest: timed out');
    await flush();
    expect(bridge.count('install_release')).toBe(0);
    expect(view.container.querySelector('.progress-block')).toBeNull();
    expect(label(view.container)).toBe('Retry connection');

    await fireEvent.click(primary(view.container));
    bridge.answer('get_install_state', notInstalledState);
    await flush();
    bridge.answer('check_for_updates', offer(true));
    await flush();
    expect(bridge.count('install_release')).toBe(1);
  });

  it('installed, with a failed update check: "Enter your yard" starts the game', async () => {
    const bridge = new ScriptedBridge();
    bridge.always('plugin:event|listen', () => 1).always('plugin:updater|check', () => null);
    const view = mountPage(bridge);
    await flush();
    bridge.answer('get_install_state', installedState);
    bridge.answer('get_launcher_session', player());
    await flush();
    bridge.fail('check_for_updates', 'Release downloads must use HTTPS. HTTP is allowed only for localhost development.');
    await flush();
    expect(label(view.container)).toBe('Enter your yard');
    expect(text(view.container, '.game-meta span')).toBe('Installed v1.2.0');
    await fireEvent.click(primary(view.container));
    expect(bridge.count('launch_game')).toBe(1);
  });
});

describe('repair', () => {
  it('reinstalls, refreshes and reports, clearing the block at once', async () => {
    const { bridge, view } = await mountInShell({ install: installedState, update: offer(false) });
    await fireEvent.click(repair());
    expect(view.container.querySelector('.progress-block')).toBeNull();
    expect(repair().disabled).toBe(true);
    bridge.emit({ stage: 'verify', message: '', downloadedBytes: 20971520, totalBytes: 20971520, percent: 100 });
    await flush();
    expect(progress(view.container).percent).toBe('100%');
    bridge.answer('install_release', null);
    await flush();
    bridge.answer('get_install_state', installedState);
    await flush();
    bridge.fail('check_for_updates', 'Could not reach the release manifest.');
    await flush();
    expect(texts(view.container, '.form-feedback')).toEqual([
      'Could not reach the release manifest.',
      'Game files repaired. Your yard is ready.'
    ]);
    expect(view.container.querySelector('.progress-block')).toBeNull();
    expect(window.localStorage.getItem('velmora-language')).toBeNull();
  });

  it('shows an expired-session text unchanged and keeps the session', async () => {
    const { bridge, view } = await mountInShell({ install: installedState, update: offer(false) });
    await fireEvent.click(repair());
    bridge.fail('install_release', 'SESSION_EXPIRED: Could not authenticate');
    await flush();
    expect(errorLine(view.container)).toBe('SESSION_EXPIRED: Could not authenticate');
    expect(text(view.container, '.player-profile h2')).toBe('Ava');
  });
});

describe("What's New", () => {
  it('lists the player notes of the offer and follows a new answer while open', async () => {
    const notes = ['Monster hats.', 'The API is faster.', '  ', 'Night yard.', 'Swamp tiles.'];
    const { bridge, view } = await mountInShell({
      install: notInstalledState,
      update: offer(true, { releaseNotes: notes })
    });
    expect(view.container.querySelector('.news-dot')).not.toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: /YARD UPDATES/ }));
    expect(view.container.querySelector('.news-dot')).toBeNull();
    expect(text(view.container, '#dialog-title')).toBe("What's New");
    expect(text(view.container, '.drawer-release-meta')).toBe('Game v1.3.0 · Sep 3, 2026');
    expect(texts(view.container, '.release-notes li')).toEqual(['Monster hats.', 'Night yard.', 'Swamp tiles.']);

    // An install finishing behind the open dialog refreshes its content.
    await fireEvent.click(primary(view.container));
    bridge.answer('install_release', null);
    await flush();
    bridge.answer('get_install_state', { ...installedState, installedVersion: '1.4.0' });
    await flush();
    bridge.answer('check_for_updates', offer(false, { version: '1.4.0-preview.3', publishedAt: '', releaseNotes: ['Deployed to new servers'] }));
    await flush();
    expect(text(view.container, '.drawer-release-meta')).toBe('Game v1.4.0 · Latest build');
    expect(texts(view.container, '.release-notes li')).toEqual([
      'Game news will appear here when a new update is announced.'
    ]);
  });
});

describe('guards', () => {
  it('no action while signed out, busy or during a launcher update', async () => {
    const bridge = new ScriptedBridge();
    bridge
      .always('plugin:event|listen', () => 1)
      .always('plugin:updater|check', () => ({ rid: 4, currentVersion: '0.4.5', version: '0.4.6', date: null, body: null, rawJson: {} }));
    const view = mountPage(bridge);
    await flush();
    bridge.answer('get_install_state', installedState);
    bridge.answer('get_launcher_session', player());
    await flush();
    bridge.answer('check_for_updates', offer(false));
    await flush();
    await fireEvent.click(screen.getByRole('button', { name: 'Update launcher' }));
    expect(primary(view.container).disabled).toBe(true);
    expect(repair().disabled).toBe(true);
    primary(view.container).disabled = false;
    await fireEvent.click(primary(view.container));
    expect(bridge.count('launch_game')).toBe(0);
  });
});
