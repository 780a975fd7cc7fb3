import { fireEvent, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { expiredText, flush, mountInShell, player, setVisibility, text, texts, useTestEnvironment } from './harness';

beforeEach(useTestEnvironment);
afterEach(() => {
  vi.useRealTimers();
});

const unlinked = () => player({ discordVerified: false });
const section = (container: HTMLElement) => container.querySelector('.verification-setup');
const message = (container: HTMLElement) => text(container, '.verification-setup [role="status"]');

async function withCodeShown(expiresIn = 600) {
  const started = await mountInShell({ session: unlinked() });
  await fireEvent.click(screen.getByRole('button', { name: 'Get verification code' }));
  started.bridge.answer('get_discord_verification_code', { verified: false, code: 'TQVR7K2M', expiresIn });
  await flush();
  return started;
}

describe('the player card', () => {
  it('shows the level portrait, and the default one when the image fails', async () => {
    const { view } = await mountInShell({ session: player({ level: 23 }) });
    const avatar = view.container.querySelector('img.avatar') as HTMLImageElement;
    expect(avatar.getAttribute('src')).toBe('/portraits/C16.jpg');
    expect(avatar.classList.contains('level-portrait')).toBe(true);
    expect(avatar.title).toMatch(/^Next portrait: .+ at level 26$/);
    await fireEvent.error(avatar);
    expect(avatar.getAttribute('src')).toBe('/commander-portrait.webp');
    expect(avatar.alt).toMatch(/ — level 23 portrait$/);
    expect(text(view.container, '.player-profile .eyebrow')).toMatch(/^LEVEL 23 · /);
  });

  it('without a level shows COMMANDER, the default image and no title', async () => {
    const { view } = await mountInShell({ session: player({ level: 0 }) });
    const avatar = view.container.querySelector('img.avatar') as HTMLImageElement;
    expect(text(view.container, '.player-profile .eyebrow')).toBe('COMMANDER');
    expect(avatar.getAttribute('src')).toBe('/commander-portrait.webp');
    expect(avatar.hasAttribute('title')).toBe(false);
    expect(avatar.classList.contains('level-portrait')).toBe(false);
    expect(avatar.alt).toBe('');
  });

  it('marks an unlinked account and opens the monsters from the preview button', async () => {
    const { view } = await mountInShell({ session: unlinked() });
    const status = view.container.querySelector('.player-status') as HTMLElement;
    expect(status.classList.contains('unverified')).toBe(true);
    expect(text(view.container, '.player-status')).toBe('Finish Discord setup');
    expect(text(view.container, '#verification-title')).toBe('Link Discord once');
    // The texts exactly as written, not only as a browser would collapse them.
    expect(Array.from(view.container.querySelectorAll('.verification-setup li'), (li) => li.textContent)).toEqual([
      'Get and copy your code below.',
      "Join Discord. Use /verify in #register-account, then paste the code into the bot's box.",
      "Return here. We'll check the link automatically."
    ]);
    await fireEvent.click(screen.getByRole('button', { name: /MEET YOUR MONSTERS/ }));
    expect(text(view.container, '#dialog-title')).toBe('Meet your monsters');
  });
});

describe('verification code', () => {
  it('shows the code with its dash, counts down and expires', async () => {
    const { view } = await withCodeShown();
    expect((view.container.querySelector('#launcher-verification-code') as HTMLInputElement).value).toBe(
      'TQVR-7K2M'
    );
    expect(text(view.container, '.verification-code small')).toBe('Expires in 10:00');
    expect(message(view.container)).toBe('Copy this code, then open Discord.');
    expect(screen.getByRole('button', { name: 'Get a new code' })).toBeTruthy();
    await flush(1000);
    expect(text(view.container, '.verification-code small')).toBe('Expires in 9:59');
    await flush(599000);
    expect(view.container.querySelector('#launcher-verification-code')).toBeNull();
    expect(message(view.container)).toBe('Your code expired. Get a new code to continue.');
    expect(screen.getByRole('button', { name: 'Get verification code' })).toBeTruthy();
  });

  it('a lifetime of 65 s starts at 1:05', async () => {
    const { view } = await withCodeShown(65);
    expect(text(view.container, '.verification-code small')).toBe('Expires in 1:05');
  });

  it('copies nine characters, and nothing once the deadline has passed', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    const { view } = await withCodeShown(2);
    await fireEvent.click(screen.getByRole('button', { name: 'Copy code' }));
    await flush();
    expect(writeText).toHaveBeenCalledWith('TQVR-7K2M');
    expect(message(view.container)).toBe('Code copied. Paste it into the box opened by /verify in Discord.');

    // Past the deadline, before the tick notices.
    vi.setSystemTime(Date.now() + 2500);
    await fireEvent.click(screen.getByRole('button', { name: 'Copy code' }));
    await flush();
    expect(writeText).toHaveBeenCalledTimes(1);

    writeText.mockRejectedValue(new Error('denied'));
    vi.setSystemTime(Date.now() - 2500);
    await fireEvent.click(screen.getByRole('button', { name: 'Copy code' }));
    await flush();
    expect(message(view.container)).toBe('Select the code above and press Ctrl+C to copy it.');
  });

  it.each([
    [{ verified: false, code: null, expiresIn: 600 }],
    [{ verified: false, code: '', expiresIn: 600 }],
    [{ verified: false, code: 'TQVR7K2M', expiresIn: 0 }],
    [{ verified: false, code: 'TQVR7K2M', expiresIn: null }]
  ])('an answer without a code or lifetime asks to try again (%o)', async (answer) => {
    const { bridge, view } = await mountInShell({ session: unlinked() });
    await fireEvent.click(screen.getByRole('button', { name: 'Get verification code' }));
    expect(screen.getByRole('button', { name: 'Getting code…' })).toHaveProperty('disabled', true);
    expect(message(view.container)).toBe('Getting your code…');
    bridge.answer('get_discord_verification_code', answer);
    await flush();
    expect(message(view.container)).toBe('Could not get a code. Please try again.');
    expect(screen.getByRole('button', { name: 'Get verification code' })).toHaveProperty('disabled', false);
  });

  it('a failed request shows its text unchanged', async () => {
    const { bridge, view } = await mountInShell({ session: unlinked() });
    await fireEvent.click(screen.getByRole('button', { name: 'Get verification code' }));
    bridge.fail('get_discord_verification_code', 'Could not reach the verification service. Please try again.');
    await flush();
    expect(message(view.container)).toBe('Could not reach the verification service. Please try again.');
  });

  it('an answer that the account is linked runs the check, which hides the section', async () => {
    const { bridge, view } = await mountInShell({ session: unlinked() });
    await fireEvent.click(screen.getByRole('button', { name: 'Get verification code' }));
    bridge.answer('get_discord_verification_code', { verified: true, code: null, expiresIn: null });
    await flush();
    bridge.answer('refresh_launcher_session', player({ level: null }));
    await flush();
    expect(section(view.container)).toBeNull();
    expect(text(view.container, '.player-status')).toBe('Ready to play');
    expect(text(view.container, '.player-profile .eyebrow')).toMatch(/^LEVEL 12 · /);
  });
});

describe('the generation rule', () => {
  it('a background refresh that finds the account linked drops the late code answer', async () => {
    const { bridge, view } = await mountInShell({ session: unlinked() });
    await fireEvent.click(screen.getByRole('button', { name: 'Get verification code' }));
    window.dispatchEvent(new Event('focus'));
    bridge.answer('refresh_launcher_session', player());
    await flush();
    expect(section(view.container)).toBeNull();
    bridge.answer('get_discord_verification_code', { verified: false, code: 'TQVR7K2M', expiresIn: 600 });
    await flush();
    expect(section(view.container)).toBeNull();
  });

  it('a code answer after a sign-out never shows in the next session', async () => {
    const { bridge, view } = await mountInShell({ session: unlinked() });
    await fireEvent.click(screen.getByRole('button', { name: 'Get verification code' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Open launcher settings' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    bridge.answer('sign_out', { removedSavedLogins: 0, launcherSessionCleared: true });
    await flush();

    await fireEvent.input(screen.getByPlaceholderText('Email'), { target: { value: 'ava@example.com' } });
    await fireEvent.input(screen.getByPlaceholderText('Password'), { target: { value: 'pw' } });
    await fireEvent.submit(view.container.querySelector('form') as HTMLFormElement);
    bridge.answer('login_launcher', unlinked());
    await flush();
    bridge.answer('get_discord_verification_code', { verified: false, code: 'TQVR7K2M', expiresIn: 600 });
    await flush();
    expect(section(view.container)).not.toBeNull();
    expect(view.container.querySelector('#launcher-verification-code')).toBeNull();
    expect(message(view.container)).toBeUndefined();
    expect(screen.getByRole('button', { name: 'Get verification code' })).toHaveProperty('disabled', false);
  });

  it('a newer request makes the older answer stale', async () => {
    const { bridge, view } = await withCodeShown();
    await fireEvent.click(screen.getByRole('button', { name: 'Get a new code' }));
    expect(view.container.querySelector('#launcher-verification-code')).toBeNull();
    bridge.answer('get_discord_verification_code', { verified: false, code: 'ABCD2345', expiresIn: 300 });
    await flush();
    expect((view.container.querySelector('#launcher-verification-code') as HTMLInputElement).value).toBe(
      'ABCD-2345'
    );
  });
});

describe('status check and poll', () => {
  it('"Check status" reports an unlinked account and keeps the code', async () => {
    const { bridge, view } = await withCodeShown();
    await fireEvent.click(screen.getByRole('button', { name: 'Check status' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Check status' }));
    expect(bridge.count('refresh_launcher_session')).toBe(1);
    bridge.answer('refresh_launcher_session', unlinked());
    await flush();
    expect(message(view.container)).toBe(
      'Not linked yet. In Discord, use /verify in #register-account and paste your code.'
    );
    expect(view.container.querySelector('#launcher-verification-code')).not.toBeNull();

    await fireEvent.click(screen.getByRole('button', { name: 'Check status' }));
    bridge.fail('refresh_launcher_session', 'Could not reach the Tarq Velmora account server.');
    await flush();
    expect(message(view.container)).toBe('Could not reach the Tarq Velmora account server.');
    expect(view.container.querySelector('#launcher-verification-code')).not.toBeNull();
  });

  it('polls every 5 s while a code is shown and the page is visible', async () => {
    const { bridge, view } = await withCodeShown();
    await flush(5000);
    expect(bridge.count('refresh_launcher_session')).toBe(1);
    bridge.answer('refresh_launcher_session', unlinked());
    setVisibility('hidden');
    await flush(20000);
    expect(bridge.count('refresh_launcher_session')).toBe(1);
    setVisibility('visible');
    // The page became visible: that is the background refresh (10 s passed since none ran).
    expect(bridge.count('refresh_launcher_session')).toBe(2);
    await flush(5000);
    // The poll holds back while that refresh runs.
    expect(bridge.count('refresh_launcher_session')).toBe(2);
    bridge.answer('refresh_launcher_session', player());
    await flush();
    expect(section(view.container)).toBeNull();
    // No code, no poll (the 60 s refresh is not due yet).
    await flush(20000);
    expect(bridge.count('refresh_launcher_session')).toBe(2);
  });

  it.each([
    ['the code request', 'get_discord_verification_code'],
    ['the status check', 'refresh_launcher_session']
  ])('an expired session from %s gives way to the sign-in view', async (_, cmd) => {
    const { bridge, view } = await mountInShell({ session: unlinked() });
    const button = cmd === 'refresh_launcher_session' ? 'Check status' : 'Get verification code';
    await fireEvent.click(screen.getByRole('button', { name: button }));
    bridge.fail(cmd, 'SESSION_EXPIRED: Could not authenticate');
    await flush();
    expect(view.container.querySelector('.launcher-login')).not.toBeNull();
    expect(texts(view.container, '.form-feedback')).toEqual([expiredText]);
  });
});
