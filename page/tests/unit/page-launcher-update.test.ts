import { fireEvent, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush, installedState, mountPage, offer, player, text, texts, useTestEnvironment } from './harness';
import { ScriptedBridge } from './scripted-bridge';

// The held update outlives a mounted page; each test starts with none held,
// released the way a page releases it.
beforeEach(async () => {
  useTestEnvironment();
  const bridge = new ScriptedBridge()
    .always('plugin:resources|close', () => null)
    .always('plugin:updater|check', () => null);
  (await mount(bridge)).view.unmount();
});
afterEach(() => {
  vi.useRealTimers();
});

const update = (rid: number) => ({
  rid,
  currentVersion: '0.4.5',
  version: '0.4.6',
  date: '2026-09-01T00:00:00Z',
  body: 'Fixes.',
  rawJson: {}
});

/** Mounts in the shell; the updater check stays pending for the test to answer. */
async function mount(bridge = new ScriptedBridge()) {
  bridge
    .always('plugin:event|listen', () => 1)
    .always('get_install_state', () => installedState)
    .always('check_for_updates', () => offer(false))
    .always('get_launcher_session', () => player());
  const view = mountPage(bridge);
  await flush();
  return { bridge, view };
}

const card = (container: HTMLElement) => container.querySelector('.launcher-update-card');
const bar = (container: HTMLElement) =>
  container.querySelector('progress[aria-label="Launcher update progress"]') as HTMLProgressElement | null;
const updateButton = (container: HTMLElement) =>
  card(container)?.querySelector('button') as HTMLButtonElement;
const statusLines = (container: HTMLElement) => texts(container, '.form-feedback');

async function offered() {
  const started = await mount();
  started.bridge.answer('plugin:updater|check', update(4));
  await flush();
  return started;
}

describe('the update check', () => {
  it('runs only inside the shell: the preview shows no card and no status', async () => {
    const view = mountPage();
    await flush(1000);
    expect(card(view.container)).toBeNull();
    expect(statusLines(view.container)).toEqual([]);
  });

  it('a null answer leaves no card and an empty status line', async () => {
    const { bridge, view } = await mount();
    expect(bridge.pending('plugin:updater|check').args).toEqual({ timeout: 15000 });
    bridge.answer('plugin:updater|check', null);
    await flush();
    expect(card(view.container)).toBeNull();
    expect(statusLines(view.container)).toEqual([]);
  });

  it('a failed check leaves no card and its text on the status line', async () => {
    const { bridge, view } = await mount();
    bridge.fail('plugin:updater|check', 'Could not fetch a valid release JSON from the remote');
    await flush();
    expect(card(view.container)).toBeNull();
    expect(statusLines(view.container)).toEqual(['Could not fetch a valid release JSON from the remote']);
  });

  it('offers a found update on a card at the top of the control panel', async () => {
    const { view } = await offered();
    const panel = view.container.querySelector('.control-panel') as HTMLElement;
    expect(panel.firstElementChild?.classList.contains('launcher-update-card')).toBe(true);
    expect(card(view.container)?.getAttribute('aria-live')).toBe('polite');
    expect(text(view.container, '.launcher-update-card strong')).toBe('An update is ready');
    expect(text(view.container, '.launcher-update-card p')).toBe('Update your launcher to continue the adventure.');
    expect(updateButton(view.container).textContent?.trim()).toBe('Update launcher');
    expect(bar(view.container)).toBeNull();
  });

  it('a new mount first releases the update held from the previous one', async () => {
    const first = await offered();
    first.view.unmount();
    const { bridge } = await mount();
    expect(bridge.names().filter((name) => name.startsWith('plugin:updater') || name.startsWith('plugin:resources'))).toEqual([
      'plugin:resources|close'
    ]);
    expect(bridge.pending('plugin:resources|close').args).toEqual({ rid: 4 });
    bridge.answer('plugin:resources|close', null);
    await flush();
    expect(bridge.count('plugin:updater|check')).toBe(1);
  });

  it('a failed release keeps the update held and shows its text', async () => {
    (await offered()).view.unmount();
    const { bridge, view } = await mount();
    bridge.fail('plugin:resources|close', 'resource id 4 is invalid');
    await flush();
    expect(bridge.count('plugin:updater|check')).toBe(0);
    expect(statusLines(view.container)).toEqual(['resource id 4 is invalid']);
    view.unmount();
    const again = await mount();
    expect(again.bridge.pending('plugin:resources|close').args).toEqual({ rid: 4 });
  });
});

describe('installing the update', () => {
  it('counts a known size, capped at 100, and restarts when installed', async () => {
    const { bridge, view } = await offered();
    await fireEvent.click(updateButton(view.container));
    const call = bridge.pending('plugin:updater|download_and_install');
    expect(call.args).toMatchObject({ rid: 4, timeout: 900000 });
    expect(updateButton(view.container).textContent?.trim()).toBe('Updating…');
    expect(updateButton(view.container).disabled).toBe(true);
    expect(text(view.container, '.launcher-update-card p')).toBe('Preparing your update…');

    const channel = bridge.channels[0];
    const seen: Array<[number, number] | undefined> = [];
    const read = async () => {
      await flush();
      const progress = bar(view.container);
      seen.push(progress ? [progress.value, progress.max] : undefined);
    };
    channel.onmessage({ event: 'Started', data: { contentLength: 1000 } });
    await read();
    channel.onmessage({ event: 'Progress', data: { chunkLength: 400 } });
    await read();
    channel.onmessage({ event: 'Progress', data: { chunkLength: 700 } });
    await read();
    channel.onmessage({ event: 'Finished' });
    await read();
    expect(seen).toEqual([
      [0, 100],
      [40, 100],
      [100, 100],
      [100, 100]
    ]);

    bridge.answer('plugin:updater|download_and_install', null);
    await flush();
    expect(bridge.count('plugin:process|restart')).toBe(1);
    expect(bridge.calls.at(-1)?.args).toBeUndefined();
  });

  it('without a size keeps the bar at 0 through every message', async () => {
    const { bridge, view } = await offered();
    await fireEvent.click(updateButton(view.container));
    const channel = bridge.channels[0];
    const values: number[] = [];
    for (const message of [
      { event: 'Started', data: { contentLength: null } },
      { event: 'Progress', data: { chunkLength: 512 } },
      { event: 'Progress', data: { chunkLength: 512 } },
      { event: 'Finished' }
    ]) {
      channel.onmessage(message);
      await flush();
      values.push((bar(view.container) as HTMLProgressElement).value);
    }
    expect(values).toEqual([0, 0, 0, 0]);
  });

  it('a failure shows its text, keeps the bar and lets a new click try the same update', async () => {
    const { bridge, view } = await offered();
    await fireEvent.click(updateButton(view.container));
    bridge.channels[0].onmessage({ event: 'Started', data: { contentLength: 1000 } });
    bridge.channels[0].onmessage({ event: 'Progress', data: { chunkLength: 250 } });
    await flush();
    bridge.fail('plugin:updater|download_and_install', 'the signature does not verify');
    await flush();
    expect(statusLines(view.container)).toEqual(['the signature does not verify']);
    expect(updateButton(view.container).textContent?.trim()).toBe('Update launcher');
    expect(text(view.container, '.launcher-update-card p')).toBe('Update your launcher to continue the adventure.');
    expect(bar(view.container)?.value).toBe(25);

    await fireEvent.click(updateButton(view.container));
    // While it runs the status line stays hidden, though it still holds the text.
    expect(statusLines(view.container)).toEqual([]);
    expect(bridge.pending('plugin:updater|download_and_install').args).toMatchObject({ rid: 4 });
    bridge.answer('plugin:updater|download_and_install', null);
    await flush();
    bridge.fail('plugin:process|restart', 'Could not restart the launcher: gone');
    await flush();
    expect(statusLines(view.container)).toEqual(['Could not restart the launcher: gone']);
  });

  it('refuses when the held update was released meanwhile', async () => {
    const { view } = await offered();
    // A second page in the same process releases the held update.
    const other = await mount();
    other.bridge.answer('plugin:resources|close', null);
    await flush();
    other.bridge.answer('plugin:updater|check', null);
    await flush();
    other.view.unmount();

    await fireEvent.click(updateButton(view.container));
    await flush();
    expect(statusLines(view.container)).toEqual(['Check for a launcher update before installing it.']);
    expect(updateButton(view.container).disabled).toBe(false);
  });

  it('blocks the game actions while it runs', async () => {
    const { bridge, view } = await offered();
    await fireEvent.click(updateButton(view.container));
    const primary = view.container.querySelector('.primary-action') as HTMLButtonElement;
    expect(primary.disabled).toBe(true);
    expect(screen.getByRole('button', { name: 'Repair game' })).toHaveProperty('disabled', true);
    bridge.fail('plugin:updater|download_and_install', 'invalid updater binary format');
    await flush();
    expect(primary.disabled).toBe(false);
  });
});
