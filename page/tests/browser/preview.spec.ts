import type { Locator, Page } from '@playwright/test';
import { expect, screenshotDir, test } from './fixtures';

// The page's clock is paused and moved by hand, so the preview's delays, the
// countdown and the 5 s poll take no real time.
const start = new Date('2026-09-05T10:00:00Z');

async function openPreview(page: Page, url: string) {
  await page.clock.install({ time: start });
  await page.clock.pauseAt(new Date(start.getTime() + 60 * 60 * 1000));
  await page.goto(url);
  await expect(page.locator('.preview-notice')).toHaveText(
    'Design preview · account and game actions are simulated'
  );
}

async function shot(page: Page, name: string) {
  await page.screenshot({ path: `${screenshotDir}/${name}.png` });
}

async function signIn(page: Page, email: string) {
  await page.getByPlaceholder('Email').fill(email);
  await page.getByPlaceholder('Password').fill('correct horse');
  await page.getByRole('button', { name: 'Sign in and continue' }).click();
  await expect(page.getByRole('button', { name: 'Signing in…' })).toBeDisabled();
  await page.clock.runFor(350);
  await expect(page.locator('.player-profile h2')).toBeVisible();
}

/** A short description of the focused element: its accessible label or text. */
function focused(page: Page): Promise<string> {
  return page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    if (!element || element === document.body) return '(body)';
    const labels = (element as HTMLInputElement).labels;
    const text = element.getAttribute('aria-label') ?? labels?.[0]?.textContent ?? element.textContent;
    return (text ?? '').replace(/\s+/g, ' ').trim();
  });
}

async function tabThroughDialog(page: Page): Promise<string[]> {
  const seen: string[] = [await focused(page)];
  for (let i = 0; i < 20; i++) {
    await page.keyboard.press('Tab');
    const now = await focused(page);
    if (now === seen[0]) break;
    seen.push(now);
  }
  return seen;
}

test('a whole design-preview run', async ({ page, context, pageUrl }) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  const failures: string[] = [];
  page.on('pageerror', (error) => failures.push(String(error)));
  await openPreview(page, pageUrl);
  await expect(page.locator('.hero-copy .eyebrow')).toHaveText('WELCOME TO THE GROVEWICK');
  await expect(page.locator('.launcher-login')).toBeVisible();
  await shot(page, '01-signed-out');

  // Sign in as an account whose Discord setup is not finished.
  await signIn(page, 'unverified.ava@example.com');
  await expect(page.locator('.player-profile h2')).toHaveText('unverified.ava');
  await expect(page.locator('.player-profile .eyebrow')).toHaveText('COMMANDER');
  await expect(page.locator('img.avatar')).toHaveAttribute('src', '/commander-portrait.webp');
  await expect(page.locator('.player-status')).toHaveText('Finish Discord setup');
  await expect(page.locator('.hero-copy .eyebrow')).toHaveText('WELCOME BACK, COMMANDER');
  await shot(page, '02-signed-in-unverified');

  // Get and copy a code.
  await page.getByRole('button', { name: 'Get verification code' }).click();
  const code = page.locator('#launcher-verification-code');
  await expect(code).toHaveValue(/^[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$/);
  await expect(page.getByText('Expires in 10:00')).toBeVisible();
  await page.getByRole('button', { name: 'Copy code' }).click();
  await expect(page.locator('.verification-setup [role="status"]')).toHaveText(
    'Code copied. Paste it into the box opened by /verify in Discord.'
  );
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(await code.inputValue());
  await page.clock.runFor(2000);
  await expect(page.getByText(/^Expires in 9:5\d$/)).toBeVisible();
  await shot(page, '03-verification-code');

  // The 5 s poll finds the account linked.
  await page.clock.runFor(3000);
  await expect(page.locator('.verification-setup')).toHaveCount(0);
  await expect(page.locator('.player-status')).toHaveText('Ready to install');
  await expect(page.locator('.primary-action')).toHaveText(/^Install game/);
  await expect(page.locator('.game-meta span')).toHaveText('20 MB download');

  // Install with the four stages.
  await page.locator('.primary-action').click();
  const percent = page.locator('.progress-meta strong');
  await expect(percent).toHaveText('8%');
  await expect(page.locator('.progress-block small')).toHaveText('1.6 MB / 20 MB');
  await expect(page.locator('.primary-action')).toBeDisabled();
  await page.clock.runFor(350);
  await expect(percent).toHaveText('52%');
  await shot(page, '04-installing');
  await page.clock.runFor(350);
  await expect(percent).toHaveText('88%');
  await page.clock.runFor(350);
  await expect(percent).toHaveText('100%');
  await expect(page.locator('.progress-block small')).toHaveText('20 MB / 20 MB');
  await page.clock.runFor(350);
  await expect(page.locator('.primary-action')).toHaveText(/^Enter your yard/);
  await expect(page.locator('.game-meta span')).toHaveText('Game v0.3.0');
  await expect(page.locator('.player-status')).toHaveText('Ready to play');
  await page.clock.runFor(1000);
  await expect(page.locator('.progress-block')).toHaveCount(0);

  // Play.
  await page.locator('.primary-action').click();
  await expect(page.locator('.primary-action')).toHaveText(/^Preparing your yard…/);
  await page.clock.runFor(450);
  await expect(page.getByText('Your yard is opening. See you in game!')).toBeVisible();
  await shot(page, '05-playing');

  // What's New: the sample notes are all technical, so the fallback shows.
  await expect(page.locator('.news-dot')).toHaveCount(1);
  await page.getByRole('button', { name: "What's New" }).click();
  await expect(page.locator('#dialog-title')).toHaveText("What's New");
  await expect(page.locator('.drawer-release-meta')).toHaveText('Game v0.3.0 · Sep 3, 2026');
  await expect(page.locator('.release-notes li')).toHaveText([
    'Game news will appear here when a new update is announced.'
  ]);
  await expect(page.locator('.news-dot')).toHaveCount(0);
  await shot(page, '06-whats-new');
  await page.keyboard.press('Escape');

  // Save settings: reduced motion and a new address, stored trimmed.
  await page.getByRole('button', { name: 'Open launcher settings' }).click();
  await page.getByText('Advanced update settings').click();
  await page.getByLabel('Reduce ambient motion').check();
  await expect(page.locator('main')).toHaveClass(/quiet/);
  await page.getByLabel('Manifest URL').fill('https://mirror.example.org/launcher-manifest.json');
  await shot(page, '07-settings');
  await page.getByRole('button', { name: 'Save settings' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  expect(
    await page.evaluate(() => [
      localStorage.getItem('velmora-language'),
      localStorage.getItem('velmora-manifest-url'),
      localStorage.getItem('tarq-reduced-motion')
    ])
  ).toEqual(['english', 'https://mirror.example.org/launcher-manifest.json', 'true']);

  // The failure host: the refresh fails, the installed game can still be played.
  await page.getByRole('button', { name: 'Open launcher settings' }).click();
  await page.getByText('Advanced update settings').click();
  await page.getByLabel('Manifest URL').fill('https://manifest-unreachable.invalid/launcher-manifest.json');
  await page.getByRole('button', { name: 'Save settings' }).click();
  await expect(page.getByRole('alert')).toHaveText('Could not reach the release manifest.');
  await expect(page.locator('.primary-action')).toHaveText(/^Enter your yard/);
  await expect(page.locator('.game-meta span')).toHaveText('Installed v0.3.0');
  await shot(page, '08-failure-host');

  // Sign out.
  await page.getByRole('button', { name: 'Open launcher settings' }).click();
  await page.getByRole('button', { name: 'Sign out' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await expect(page.locator('.launcher-login')).toBeVisible();
  await expect(page.getByText('Signed out of the launcher and game.')).toBeVisible();
  await expect(page.getByRole('alert')).toHaveCount(0);
  await expect(page.locator('.hero-copy .eyebrow')).toHaveText('WELCOME TO THE GROVEWICK');
  await page.getByRole('button', { name: 'Open launcher settings' }).click();
  await expect(page.getByRole('button', { name: 'Sign out' })).toBeDisabled();
  await expect(page.getByRole('dialog').getByRole('status')).toHaveText('Signed out successfully.');
  await shot(page, '09-signed-out-again');
  expect(failures).toEqual([]);
});

test('every dialog takes the focus, keeps it inside and gives it back', async ({ page, pageUrl }) => {
  await openPreview(page, pageUrl);
  await page.clock.runFor(10);

  const openers: Array<[string, Locator, string]> = [
    ['whats-new', page.getByRole('button', { name: "What's New" }), "What's New"],
    ['yard-updates', page.getByRole('button', { name: /YARD UPDATES/ }), "What's New"],
    ['community', page.getByRole('button', { name: 'Community' }), 'The grovewick community'],
    ['monsters', page.getByRole('button', { name: /MEET THE MONSTERS/ }), 'Meet your monsters'],
    ['settings', page.getByRole('button', { name: 'Open launcher settings' }), 'Launcher settings']
  ];
  for (const [name, opener, title] of openers) {
    await opener.click();
    await expect(page.locator('#dialog-title')).toHaveText(title);
    await expect.poll(() => focused(page)).toBe('Close dialog');
    await shot(page, `dialog-${name}`);

    const cycle = await tabThroughDialog(page);
    expect(cycle[0]).toBe('Close dialog');
    await page.keyboard.press('Shift+Tab');
    expect(await focused(page)).toBe(cycle.at(-1));
    await page.keyboard.press('Tab');
    expect(await focused(page)).toBe('Close dialog');

    if (name === 'settings') {
      // Closed disclosure: its field and button are out of the cycle; so is the
      // disabled "Sign out" while nobody is signed in.
      expect(cycle).toEqual([
        'Close dialog',
        'Game language English',
        'Reduce ambient motion',
        'Open game folder',
        'Check game updates',
        'Advanced update settings',
        'Save settings'
      ]);
      await page.getByText('Advanced update settings').click();
      await page.getByRole('button', { name: 'Close dialog' }).focus();
      expect(await tabThroughDialog(page)).toContain('Reset to default');
    }

    // A click on the backdrop leaves the dialog open; Escape closes it.
    await page.mouse.click(5, 5);
    await expect(page.getByRole('dialog')).toBeVisible();
    await page.getByRole('button', { name: 'Close dialog' }).focus();
    await page.keyboard.press('Escape');
    await expect(page.getByRole('dialog')).toHaveCount(0);
    await expect.poll(() => opener.evaluate((el) => el === document.activeElement)).toBe(true);
  }

  // "×", "Back to your yard" and "Play" close as well.
  await page.getByRole('button', { name: /MEET THE MONSTERS/ }).click();
  await page.getByRole('button', { name: 'Back to your yard' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await page.getByRole('button', { name: 'Community' }).click();
  await page.getByRole('button', { name: 'Close dialog' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
});

test('the keys stay with the open dialog: Shift+Tab as WebKitGTK reports it, and after a click on the backdrop', async ({
  page,
  pageUrl
}) => {
  await openPreview(page, pageUrl);
  await page.clock.runFor(10);
  const opener = page.getByRole('button', { name: 'Open launcher settings' });
  await opener.click();
  await expect.poll(() => focused(page)).toBe('Close dialog');

  // WebKitGTK gives Shift+Tab the key "Unidentified" and the code "Tab".
  const cdp = await page.context().newCDPSession(page);
  const webkitShiftTab = async () => {
    for (const type of ['rawKeyDown', 'keyUp'] as const)
      await cdp.send('Input.dispatchKeyEvent', {
        type,
        key: 'Unidentified',
        code: 'Tab',
        windowsVirtualKeyCode: 9,
        nativeVirtualKeyCode: 9,
        modifiers: 8
      });
  };
  await webkitShiftTab();
  expect(await focused(page)).toBe('Save settings');

  // A click on the backdrop leaves the focus on the body; the keys still act
  // on the dialog.
  const backdrop = async () => {
    await page.mouse.click(5, 5);
    expect(await focused(page)).toBe('(body)');
  };
  await backdrop();
  await page.keyboard.press('Tab');
  expect(await focused(page)).toBe('Close dialog');
  await backdrop();
  await page.keyboard.press('Shift+Tab');
  expect(await focused(page)).toBe('Save settings');
  await backdrop();
  await webkitShiftTab();
  expect(await focused(page)).toBe('Save settings');
  await backdrop();
  await page.keyboard.press('Escape');
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await expect.poll(() => opener.evaluate((el) => el === document.activeElement)).toBe(true);
});

test('the keyboard focus follows the player\'s next step when its control is disabled or replaced', async ({
  page,
  pageUrl
}) => {
  await openPreview(page, pageUrl);
  await page.getByPlaceholder('Email').fill('unverified.ava@example.com');
  await page.getByPlaceholder('Password').fill('correct horse');
  await page.getByRole('button', { name: 'Sign in and continue' }).focus();
  await page.keyboard.press('Enter');
  await page.clock.runFor(350);
  await expect(page.locator('.player-profile h2')).toBeVisible();
  await expect.poll(() => focused(page)).toBe('Install game →');

  await page.getByRole('button', { name: 'Get verification code' }).focus();
  await page.keyboard.press('Enter');
  await expect(page.locator('#launcher-verification-code')).toBeVisible();
  await expect.poll(() => focused(page)).toBe('Copy code');

  await page.locator('.primary-action').focus();
  await page.keyboard.press('Enter');
  await expect(page.locator('.primary-action')).toBeDisabled();
  await page.clock.runFor(1400);
  await expect(page.locator('.primary-action')).toHaveText(/^Enter your yard/);
  await expect.poll(() => focused(page)).toBe('Enter your yard →');
  await page.keyboard.press('Tab');
  expect(await focused(page)).toBe('Repair game');
});

test('the invites open in a new window; the account links do nothing', async ({ page, context, pageUrl }) => {
  await openPreview(page, pageUrl);
  await page.clock.runFor(10);
  const popup = context.waitForEvent('page');
  await page.getByRole('button', { name: 'Join the Discord' }).click();
  expect((await popup).url()).toMatch(/^https:\/\/discord\.gg\/tarqvelmora\/?$/);

  await page.getByRole('button', { name: 'Community' }).click();
  const verification = context.waitForEvent('page');
  await page.getByRole('button', { name: 'Open account verification' }).click();
  expect((await verification).url()).toMatch(/^https:\/\/discord\.gg\/tarqvelmora-verify\/?$/);
  await expect(page.getByRole('dialog')).toBeVisible();
  await page.keyboard.press('Escape');

  const before = context.pages().length;
  await page.getByRole('button', { name: 'Forgot password?' }).click();
  await page.getByRole('button', { name: 'Create an account' }).click();
  expect(context.pages().length).toBe(before);
  await expect(page.getByRole('alert')).toHaveCount(0);
});

test('with the failure host stored, nothing can be installed', async ({ page, pageUrl }) => {
  await page.addInitScript(() => {
    localStorage.setItem('velmora-manifest-url', 'https://manifest-unreachable.invalid/m.json');
  });
  await openPreview(page, pageUrl);
  await expect(page.getByRole('alert')).toHaveText('Could not reach the release manifest.');
  await signIn(page, 'ava@example.com');
  await expect(page.locator('.player-status')).toHaveText('Ready to install');
  await expect(page.locator('.primary-action')).toHaveText(/^Retry connection/);
  await expect(page.locator('.game-meta span')).toHaveText('Release unavailable');
  await page.locator('.primary-action').click();
  await expect(page.getByRole('alert')).toHaveText('Could not reach the release manifest.');
  await expect(page.locator('.progress-block')).toHaveCount(0);
  await page.clock.runFor(2000);
  await expect(page.locator('.primary-action')).toHaveText(/^Retry connection/);
  await expect(page.locator('.primary-action')).toBeEnabled();
});
