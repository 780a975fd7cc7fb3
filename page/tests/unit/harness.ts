// Mounting the launcher page against a scripted bridge, with fake timers.

import { render } from '@testing-library/svelte';
import { vi } from 'vitest';
import Page from '../../src/routes/+page.svelte';
import type { InstallState, LauncherSessionView, UpdateCheckResult } from '../../src/lib/types';
import { ScriptedBridge } from './scripted-bridge';

export const installedState: InstallState = {
  installed: true,
  installedVersion: '1.2.0',
  installDirectory: '/home/player/.local/share/com.tarqvelmora.launcher'
};

export const notInstalledState: InstallState = {
  installed: false,
  installedVersion: null,
  installDirectory: '/home/player/.local/share/com.tarqvelmora.launcher'
};

export function offer(updateAvailable: boolean, extra: Partial<UpdateCheckResult> = {}): UpdateCheckResult {
  return {
    version: '1.3.0',
    channel: 'live',
    publishedAt: '2026-09-03T18:00:00Z',
    serverName: 'Tarq Velmora',
    releaseNotes: ['New monster hats.'],
    downloadBytes: 20971520,
    updateAvailable,
    ...extra
  };
}

export function player(extra: Partial<LauncherSessionView> = {}): LauncherSessionView {
  return {
    email: 'ava@example.com',
    username: 'Ava',
    discordVerified: true,
    level: 12,
    remembered: true,
    ...extra
  };
}

export const expiredText = 'Sign in to the launcher again. Your account and installed game are still here.';

/** Lets pending promise callbacks and due timers run. */
export function flush(ms = 0): Promise<void> {
  return vi.advanceTimersByTimeAsync(ms).then(() => undefined);
}

let visibility: DocumentVisibilityState = 'visible';

export function setVisibility(state: DocumentVisibilityState): void {
  visibility = state;
  document.dispatchEvent(new Event('visibilitychange'));
}

export function useTestEnvironment(): void {
  vi.useFakeTimers();
  visibility = 'visible';
  Object.defineProperty(document, 'visibilityState', {
    configurable: true,
    get: () => visibility
  });
  window.localStorage.clear();
}

export function mountPage(bridge?: ScriptedBridge) {
  if (bridge) window.__LAUNCHER_BRIDGE__ = bridge;
  else delete window.__LAUNCHER_BRIDGE__;
  return render(Page);
}

export interface ShellStart {
  install?: InstallState;
  update?: UpdateCheckResult;
  session?: LauncherSessionView | null;
}

/** Mounts inside a scripted shell and answers the start calls. */
export async function mountInShell(start: ShellStart = {}) {
  const bridge = new ScriptedBridge();
  bridge.always('plugin:event|listen', () => 7).always('plugin:updater|check', () => null);
  const view = mountPage(bridge);
  await flush();
  bridge.answer('get_install_state', start.install ?? installedState);
  await flush();
  bridge.answer('check_for_updates', start.update ?? offer(false));
  bridge.answer('get_launcher_session', start.session === undefined ? player() : start.session);
  await flush();
  return { bridge, view };
}

export function text(container: HTMLElement, selector: string): string | undefined {
  return container.querySelector(selector)?.textContent?.replace(/\s+/g, ' ').trim();
}

export function texts(container: HTMLElement, selector: string): string[] {
  return Array.from(container.querySelectorAll(selector)).map(
    (element) => element.textContent?.replace(/\s+/g, ' ').trim() ?? ''
  );
}
