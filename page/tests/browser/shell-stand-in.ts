import type { Page } from '@playwright/test';

/**
 * Standing answers of a launcher shell, by command. An answer that is a string
 * starting with "!" fails the call with the rest of the string.
 */
export type ShellAnswers = Record<string, unknown>;

/**
 * Puts a shell bridge global in front of the page before its scripts run, so
 * the page runs as inside the launcher, against fixed answers.
 */
export async function standInShell(page: Page, answers: ShellAnswers): Promise<void> {
  await page.addInitScript((table: ShellAnswers) => {
    let next = 1;
    window.__LAUNCHER_BRIDGE__ = {
      invoke<T>(cmd: string): Promise<T> {
        const answer = cmd in table ? table[cmd] : null;
        if (typeof answer === 'string' && answer.startsWith('!')) return Promise.reject(answer.slice(1));
        return Promise.resolve(structuredClone(answer) as T);
      },
      transformCallback: () => next++,
      unregisterCallback: () => {},
      Channel: class {
        id = next++;
        onmessage: (message: unknown) => void;
        constructor(onmessage?: (message: unknown) => void) {
          this.onmessage = onmessage ?? (() => {});
        }
        toJSON() {
          return `__CHANNEL__:${this.id}`;
        }
      } as never
    };
  }, answers);
}
