import { fireEvent, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush, installedState, mountInShell, offer, text, useTestEnvironment } from './harness';

beforeEach(useTestEnvironment);
afterEach(() => {
  vi.useRealTimers();
});

const defaultAddress = 'https://releases.tarqvelmora.com/game/launcher-manifest.json';
const legacyAddress = 'https://downloads.ostrelvane.com/launcher/launcher-manifest.json';

function stored(): Record<string, string> {
  const all: Record<string, string> = {};
  for (let i = 0; i < window.localStorage.length; i++) {
    const key = window.localStorage.key(i) as string;
    all[key] = window.localStorage.getItem(key) as string;
  }
  return all;
}

async function openSettings() {
  await fireEvent.click(screen.getByRole('button', { name: 'Open launcher settings' }));
  return {
    address: screen.getByLabelText('Manifest URL') as HTMLInputElement,
    language: screen.getByLabelText('Game language') as HTMLSelectElement,
    motion: screen.getByLabelText('Reduce ambient motion') as HTMLInputElement,
    save: screen.getByRole('button', { name: 'Save settings' })
  };
}

describe('reading at mount', () => {
  it('starts from the defaults with empty storage and writes nothing', async () => {
    const { bridge, view } = await mountInShell();
    expect(bridge.calls.find((c) => c.cmd === 'check_for_updates')?.args).toEqual({ manifestUrl: defaultAddress });
    expect(view.container.querySelector('main')?.classList.contains('quiet')).toBe(false);
    const { language, motion } = await openSettings();
    expect(language.value).toBe('english');
    expect(motion.checked).toBe(false);
    expect(stored()).toEqual({});
  });

  it.each([
    [legacyAddress, defaultAddress, defaultAddress],
    ['https://mirror.example.org/launcher-manifest.json', 'https://mirror.example.org/launcher-manifest.json', undefined],
    ['', defaultAddress, ''],
    ['  https://spaced.example.org/m.json ', '  https://spaced.example.org/m.json ', undefined]
  ])('a stored address %j is used as %j', async (value, used, afterMount) => {
    window.localStorage.setItem('velmora-manifest-url', value);
    const { bridge } = await mountInShell();
    expect(bridge.calls.find((c) => c.cmd === 'check_for_updates')?.args).toEqual({ manifestUrl: used });
    expect(window.localStorage.getItem('velmora-manifest-url')).toBe(afterMount ?? value);
  });

  it.each([
    ['true', true],
    ['True', false],
    ['1', false],
    ['yes', false]
  ])('a stored motion value %j reduces motion: %s', async (value, quiet) => {
    window.localStorage.setItem('tarq-reduced-motion', value);
    const { view } = await mountInShell();
    expect(view.container.querySelector('main')?.classList.contains('quiet')).toBe(quiet);
  });

  it('a stored language other than english is sent to the game and chooses no option', async () => {
    window.localStorage.setItem('velmora-language', 'finnish');
    const { view, bridge } = await mountInShell({ install: installedState, update: offer(false) });
    const { language } = await openSettings();
    expect(language.selectedIndex).toBe(-1);
    await fireEvent.click(screen.getByRole('button', { name: 'Close dialog' }));
    await fireEvent.click(view.container.querySelector('.primary-action') as HTMLElement);
    expect(bridge.pending('launch_game').args).toEqual({ language: 'finnish' });
  });
});

describe('"Save settings"', () => {
  it('stores the trimmed address and the motion choice, closes and refreshes', async () => {
    const { bridge, view } = await mountInShell();
    const { address, motion, save } = await openSettings();
    await fireEvent.input(address, { target: { value: 'https://mirror.example.org/m.json' } });
    await fireEvent.click(motion);
    expect(view.container.querySelector('main')?.classList.contains('quiet')).toBe(true);
    const before = bridge.count('get_install_state');
    await fireEvent.click(save);
    expect(stored()).toEqual({
      'velmora-language': 'english',
      'velmora-manifest-url': 'https://mirror.example.org/m.json',
      'tarq-reduced-motion': 'true'
    });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(bridge.count('get_install_state')).toBe(before + 1);
    bridge.answer('get_install_state', installedState);
    await flush();
    expect(bridge.pending('check_for_updates').args).toEqual({ manifestUrl: 'https://mirror.example.org/m.json' });
  });

  it('trims the stored copy only: the page keeps sending the text as it holds it', async () => {
    window.localStorage.setItem('velmora-manifest-url', ' https://spaced.example.org/m.json  ');
    const { bridge } = await mountInShell();
    const { save } = await openSettings();
    await fireEvent.click(save);
    expect(window.localStorage.getItem('velmora-manifest-url')).toBe('https://spaced.example.org/m.json');
    bridge.answer('get_install_state', installedState);
    await flush();
    expect(bridge.pending('check_for_updates').args).toEqual({
      manifestUrl: ' https://spaced.example.org/m.json  '
    });
  });

  it('with a blank address stores the language only, stays open and refreshes nothing', async () => {
    const { bridge } = await mountInShell();
    const { address, motion, save } = await openSettings();
    await fireEvent.input(address, { target: { value: '' } });
    await fireEvent.click(motion);
    const before = bridge.calls.length;
    await fireEvent.click(save);
    expect(stored()).toEqual({ 'velmora-language': 'english' });
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(bridge.calls.length).toBe(before);
    expect(screen.getByRole('dialog').querySelector('[role="status"]')).toBeNull();
  });

  it('"Reset to default" then "×" changes the address in use but not the stored one', async () => {
    window.localStorage.setItem('velmora-manifest-url', 'https://mirror.example.org/m.json');
    const { bridge } = await mountInShell();
    await openSettings();
    await fireEvent.click(screen.getByRole('button', { name: 'Reset to default' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Close dialog' }));
    expect(window.localStorage.getItem('velmora-manifest-url')).toBe('https://mirror.example.org/m.json');
    await openSettings();
    await fireEvent.click(screen.getByRole('button', { name: 'Check game updates' }));
    bridge.answer('get_install_state', installedState);
    await flush();
    expect(bridge.pending('check_for_updates').args).toEqual({ manifestUrl: defaultAddress });
  });

  it('storage that refuses writes loses nothing in the page', async () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const { view } = await mountInShell();
    const { motion, save } = await openSettings();
    await fireEvent.click(motion);
    await fireEvent.click(save);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(view.container.querySelector('main')?.classList.contains('quiet')).toBe(true);
    setItem.mockRestore();
  });

  it('"Check game updates" is disabled during a game action; "Save settings" is not', async () => {
    const { view } = await mountInShell({ install: installedState, update: offer(false) });
    await fireEvent.click(view.container.querySelector('.primary-action') as HTMLElement);
    await openSettings();
    expect(screen.getByRole('button', { name: 'Check game updates' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Save settings' })).toHaveProperty('disabled', false);
  });

  it('"Open game folder" reports a failure on the game error line', async () => {
    const { bridge, view } = await mountInShell();
    await openSettings();
    await fireEvent.click(screen.getByRole('button', { name: 'Open game folder' }));
    bridge.fail('open_install_directory', 'Could not open the launcher data directory: no file manager');
    await flush();
    expect(text(view.container, '.form-feedback.error')).toBe(
      'Could not open the launcher data directory: no file manager'
    );
  });
});

describe('dialogs', () => {
  it('shows one dialog by priority, and one close empties every flag', async () => {
    const { view } = await mountInShell();
    expect(view.container.querySelector('.modal-backdrop')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: /MEET THE MONSTERS/ }));
    expect(text(view.container, '#dialog-title')).toBe('Meet your monsters');
    await fireEvent.click(screen.getByRole('button', { name: 'Community' }));
    expect(text(view.container, '#dialog-title')).toBe('The grovewick community');
    expect(view.container.querySelector('.settings-modal p:not(.eyebrow)')?.textContent).toBe(
      'Link your game account with a one-time code to complete setup. You can also share your yard, meet other commanders, and follow game announcements.'
    );
    expect(view.container.querySelectorAll('[role="dialog"]').length).toBe(1);
    await fireEvent.click(screen.getByRole('button', { name: 'Close dialog' }));
    expect(view.container.querySelector('.modal-backdrop')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Open launcher settings' }));
    expect(text(view.container, '#dialog-title')).toBe('Launcher settings');
  });

  it('Escape and "Play" close; a click on the backdrop does not', async () => {
    const { view } = await mountInShell();
    await fireEvent.click(screen.getByRole('button', { name: 'Community' }));
    await fireEvent.click(view.container.querySelector('.modal-backdrop') as HTMLElement);
    expect(screen.getByRole('dialog')).toBeTruthy();
    await fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();

    await fireEvent.click(screen.getByRole('button', { name: "What's New" }));
    const play = screen.getByRole('button', { name: /Play/ });
    await fireEvent.click(play);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(play.classList.contains('active')).toBe(true);
    expect(play.getAttribute('aria-current')).toBe('page');
  });

  it('a failing "Join Discord" shows its text on the game error line', async () => {
    const { bridge, view } = await mountInShell();
    await fireEvent.click(screen.getByRole('button', { name: 'Join the Discord' }));
    bridge.fail('open_discord_page', 'Could not open the web page: no browser');
    await flush();
    expect(text(view.container, '.form-feedback.error')).toBe('Could not open the web page: no browser');
    // runAction neither clears the line first nor disables the buttons.
    await fireEvent.click(screen.getByRole('button', { name: 'Community' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Open account verification' }));
    expect(text(view.container, '.form-feedback.error')).toBe('Could not open the web page: no browser');
    expect(bridge.count('open_discord_verification_channel')).toBe(1);
  });
});
