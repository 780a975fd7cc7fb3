import type { Locator, Page } from '@playwright/test';
import { expect, screenshotDir, test } from './fixtures';
import { standInShell } from './shell-stand-in';

const start = new Date('2026-09-05T10:00:00Z');

async function openPreview(page: Page, url: string) {
  await page.clock.install({ time: start });
  await page.clock.pauseAt(new Date(start.getTime() + 60 * 60 * 1000));
  await page.goto(url);
  await expect(page.locator('.launcher-login')).toBeVisible();
}

async function signIn(page: Page, email: string) {
  await page.getByPlaceholder('Email').fill(email);
  await page.getByPlaceholder('Password').fill('correct horse');
  await page.getByRole('button', { name: 'Sign in and continue' }).click();
  await page.clock.runFor(350);
  await expect(page.locator('.player-profile h2')).toBeVisible();
}

const installed = { installed: true, installedVersion: '1.2.0', installDirectory: '/home/player/yard' };
const release = {
  version: '1.2.0',
  channel: 'live',
  publishedAt: '2026-09-03T18:00:00Z',
  serverName: 'Tarq Velmora',
  releaseNotes: ['New monster hats.'],
  downloadBytes: 20971520,
  updateAvailable: false
};
const player = (extra: object) => ({
  email: 'ava@example.com',
  username: 'Ava',
  discordVerified: true,
  level: 23,
  remembered: true,
  ...extra
});

test('the level eyebrow shows the display name as it is written', async ({ page, pageUrl }) => {
  await standInShell(page, {
    get_install_state: installed,
    check_for_updates: release,
    get_launcher_session: player({})
  });
  await page.goto(pageUrl);
  const eyebrow = page.locator('.player-profile .eyebrow');
  await expect(eyebrow).toHaveText('LEVEL 23 · Ember Herder');
  // What is drawn, not only what the markup holds.
  expect(await eyebrow.evaluate((element: HTMLElement) => element.innerText)).toBe('LEVEL 23 · Ember Herder');
  await expect(page.locator('img.avatar')).toHaveAttribute('alt', 'Ember Herder — level 23 portrait');
  // The other eyebrow lines are written in capitals and stay so.
  expect(await page.locator('.hero-copy .eyebrow').evaluate((element: HTMLElement) => element.innerText)).toBe(
    'WELCOME BACK, COMMANDER'
  );
});

test('a repair started right after a launch keeps its progress block to the end', async ({ page, pageUrl }) => {
  await openPreview(page, pageUrl);
  await signIn(page, 'ava@example.com');
  await page.locator('.primary-action').click();
  await page.clock.runFor(1400 + 1000);
  await expect(page.locator('.primary-action')).toHaveText(/^Enter your yard/);
  await expect(page.locator('.progress-block')).toHaveCount(0);

  // The launch ends and leaves its 1 s clearing timer behind.
  await page.locator('.primary-action').click();
  await page.clock.runFor(450);
  await expect(page.getByText('Your yard is opening. See you in game!')).toBeVisible();
  await page.clock.runFor(200);
  await page.getByRole('button', { name: 'Repair game' }).click();

  const percent = page.locator('.progress-meta strong');
  const seen: string[] = [];
  // Samples at 0, 350, 700, 850 and 1050 ms of the repair.
  for (const step of [0, 350, 350, 150, 200]) {
    await page.clock.runFor(step);
    await expect(page.locator('.progress-block')).toBeVisible();
    seen.push((await percent.textContent()) ?? '');
  }
  // The launch's timer fell due at 800 ms of the repair and cleared nothing.
  expect(seen).toEqual(['8%', '52%', '88%', '88%', '100%']);
  await page.clock.runFor(350);
  await expect(page.getByText('Game files repaired. Your yard is ready.')).toBeVisible();
  await expect(page.locator('.progress-block')).toHaveCount(0);
});

/** Whether the element is drawn uncovered and unclipped inside the window. */
async function inView(page: Page, target: string | Locator): Promise<string> {
  return (typeof target === 'string' ? page.locator(target) : target).evaluate((element) => {
    const box = element.getBoundingClientRect();
    if (box.top < 0 || box.bottom > window.innerHeight) return `outside the window (${box.top}..${box.bottom})`;
    for (let scroller = element.parentElement; scroller; scroller = scroller.parentElement) {
      const clip = scroller.getBoundingClientRect();
      if (/auto|scroll|hidden/.test(getComputedStyle(scroller).overflowY) && (box.top < clip.top - 0.5 || box.bottom > clip.bottom + 0.5))
        return `clipped by ${scroller.className} (${box.top}..${box.bottom} in ${clip.top}..${clip.bottom})`;
    }
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return hit && (hit === element || element.contains(hit)) ? 'visible' : `covered by ${hit?.className}`;
  });
}

test.describe('at the default window size the play controls stay in view', () => {
  test('signed in, unlinked, with a code and while installing', async ({ page, pageUrl }) => {
    await page.setViewportSize({ width: 1180, height: 720 });
    await openPreview(page, pageUrl);
    await signIn(page, 'unverified-commander@example.com');
    const states: Array<[string, () => Promise<void>]> = [
      ['unlinked', async () => {}],
      ['with a code', async () => {
        await page.getByRole('button', { name: 'Get verification code' }).click();
        await expect(page.locator('#launcher-verification-code')).toBeVisible();
      }],
      ['installing', async () => {
        await page.locator('.primary-action').click();
        await expect(page.locator('.progress-block')).toBeVisible();
      }]
    ];
    for (const [name, enter] of states) {
      await enter();
      for (const selector of ['.play-controls .primary-action', '.game-meta', '.player-status'])
        expect(await inView(page, selector), `${name}: ${selector}`).toBe('visible');
      expect(await page.locator('.control-panel').evaluate((panel) => panel.scrollTop), name).toBe(0);
    }
    await page.screenshot({ path: `${screenshotDir}/1180x720-installing-with-code.png` });
  });

  test('inside the launcher, with an update card, a code and an error line', async ({ page, pageUrl }) => {
    await page.setViewportSize({ width: 1180, height: 720 });
    await standInShell(page, {
      get_install_state: installed,
      check_for_updates: '!Could not reach the release manifest: connection refused',
      get_launcher_session: player({ discordVerified: false }),
      get_discord_verification_code: { verified: false, code: 'TQVR7K2M', expiresIn: 600 },
      refresh_launcher_session: player({ discordVerified: false }),
      'plugin:updater|check': { rid: 4, currentVersion: '0.4.5', version: '0.4.6' }
    });
    await page.goto(pageUrl);
    await expect(page.locator('.launcher-update-card')).toBeVisible();
    await page.getByRole('button', { name: 'Get verification code' }).click();
    await expect(page.locator('#launcher-verification-code')).toBeVisible();
    await expect(page.getByRole('alert')).toHaveText('Could not reach the release manifest: connection refused');
    for (const selector of ['.play-controls .primary-action', '.game-meta', '.form-feedback.error'])
      expect(await inView(page, selector), selector).toBe('visible');
    await page.screenshot({ path: `${screenshotDir}/1180x720-update-code-error.png` });
  });

  test('in every verification state the status line and the section\'s buttons are in view', async ({
    page,
    context,
    pageUrl
  }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.setViewportSize({ width: 1180, height: 720 });
    await standInShell(page, {
      get_install_state: installed,
      check_for_updates: release,
      get_launcher_session: player({ discordVerified: false }),
      get_discord_verification_code: { verified: false, code: 'TQVR7K2M', expiresIn: 600 },
      refresh_launcher_session: player({ discordVerified: false })
    });
    await page.goto(pageUrl);
    const section = page.locator('.verification-setup');
    const message = section.locator('[role="status"]');
    // Pressed as a script would, so that the test itself scrolls nothing.
    const press = (name: string) => section.getByRole('button', { name, exact: true }).dispatchEvent('click');
    const states: Array<[string, () => Promise<void>]> = [
      ['no code', async () => {}],
      ['no code, not linked yet', async () => {
        await press('Check status');
        await expect(message).toHaveText(/^Not linked yet\./);
      }],
      ['with a code', async () => {
        await press('Get verification code');
        await expect(message).toHaveText('Copy this code, then open Discord.');
      }],
      ['with a code, copied', async () => {
        await press('Copy code');
        await expect(message).toHaveText('Code copied. Paste it into the box opened by /verify in Discord.');
      }],
      ['with a code, not linked yet', async () => {
        await press('Check status');
        await expect(message).toHaveText(/^Not linked yet\./);
      }]
    ];
    for (const [name, enter] of states) {
      await enter();
      const shown = ['.verification-setup button', '.verification-setup [role="status"]'];
      for (const selector of shown)
        for (const element of await page.locator(selector).all())
          expect(await inView(page, element), `${name}: ${(await element.textContent())?.trim()}`).toBe('visible');
      for (const selector of ['.player-status', '.play-controls .primary-action'])
        expect(await inView(page, page.locator(selector)), `${name}: ${selector}`).toBe('visible');
      for (const scroller of ['.control-panel', '.player-card-body'])
        expect(await page.locator(scroller).evaluate((element) => element.scrollTop), `${name}: ${scroller}`).toBe(0);
    }
    await page.screenshot({ path: `${screenshotDir}/1180x720-verification-not-linked.png` });

    // A feedback line of the panel: its colour, 11 px here and 12 px in the narrow layout.
    const look = () => message.evaluate((line) => `${getComputedStyle(line).color} ${getComputedStyle(line).fontSize}`);
    expect(await look()).toBe('rgb(210, 219, 183) 11px');
    await page.setViewportSize({ width: 700, height: 900 });
    expect(await look()).toBe('rgb(210, 219, 183) 12px');
  });
});
