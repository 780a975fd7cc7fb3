// The signed-in player and the Discord verification: restore, sign-in, the
// background refresh, sign-out, and the one-time code with its countdown and
// poll. Owns the refresh, countdown and poll timers and the wake listeners.

import { displayCode, failureText, portraitFor } from '../rules';
import type { LauncherSessionView } from '../types';
import type { LauncherPage } from './page.svelte';

export const expiredSessionText =
  'Sign in to the launcher again. Your account and installed game are still here.';

// A refreshed session keeps the level it had when the answer carries none.
function keepLevel(answer: LauncherSessionView, start: LauncherSessionView): LauncherSessionView {
  return { ...answer, level: answer.level ?? start.level };
}

export class AccountState {
  session = $state<LauncherSessionView | null>(null);
  sessionLoading = $state(true);
  readonly portrait = $derived(portraitFor(this.session?.level));
  failedPortrait = $state('');
  signingIn = $state(false);
  signingOut = $state(false);
  accountMessage = $state('');
  signOutMessage = $state('');
  emailInput = $state('');
  passwordInput = $state('');
  keepSignedIn = $state(true);
  refreshInFlight = false;
  lastRefreshAt = 0;

  codeText = $state('');
  codeExpiresAt = 0;
  codeSecondsLeft = $state(0);
  codeLoading = $state(false);
  verificationMessage = $state('');
  verificationGeneration = 0;
  verificationCheckInFlight = false;

  private stopTimers = (): void => {};

  private readonly launcherPage: LauncherPage;

  constructor(launcherPage: LauncherPage) {
    this.launcherPage = launcherPage;
  }

  /** The three timers and the two wake listeners, from mount to unmount. */
  start(): void {
    const refreshTimer = setInterval(this.backgroundRefresh, 60000);
    const countdownTimer = setInterval(this.countdownTick, 1000);
    const pollTimer = setInterval(this.verificationPoll, 5000);
    const onWake = () => void this.backgroundRefresh();
    window.addEventListener('focus', onWake);
    document.addEventListener('visibilitychange', onWake);
    this.stopTimers = () => {
      clearInterval(refreshTimer);
      clearInterval(countdownTimer);
      clearInterval(pollTimer);
      this.resetVerification();
      window.removeEventListener('focus', onWake);
      document.removeEventListener('visibilitychange', onWake);
    };
  }

  stop(): void {
    this.stopTimers();
    this.stopTimers = () => {};
  }

  expire(): void {
    this.session = null;
    this.resetVerification();
    this.accountMessage = expiredSessionText;
  }

  restoreSession = async (): Promise<void> => {
    this.sessionLoading = true;
    this.accountMessage = '';
    try {
      const answer = await this.launcherPage.commands.getLauncherSession();
      this.session = answer;
      if (answer) this.emailInput = answer.email;
    } catch (failure) {
      const text = this.launcherPage.commandErrorText(failure);
      if (text !== '') this.accountMessage = text;
    } finally {
      this.sessionLoading = false;
    }
  };

  submitSignIn = async (event: SubmitEvent): Promise<void> => {
    event.preventDefault();
    if (this.signingIn) return;
    this.signingIn = true;
    this.resetVerification();
    this.accountMessage = '';
    this.launcherPage.signInStarted();
    try {
      this.session = await this.launcherPage.commands.loginLauncher(
        this.emailInput.trim(),
        this.passwordInput,
        this.keepSignedIn
      );
      this.passwordInput = '';
      this.accountMessage = '';
    } catch (failure) {
      this.accountMessage = failureText(failure);
    } finally {
      this.signingIn = false;
    }
  };

  backgroundRefresh = async (): Promise<void> => {
    const launcherPage = this.launcherPage;
    if (
      !launcherPage.mounted ||
      !launcherPage.inShell ||
      this.session === null ||
      this.sessionLoading ||
      this.signingIn ||
      this.signingOut ||
      this.refreshInFlight ||
      this.verificationCheckInFlight ||
      document.visibilityState === 'hidden' ||
      Date.now() - this.lastRefreshAt < 10000
    ) {
      return;
    }
    const start = this.session;
    this.refreshInFlight = true;
    this.lastRefreshAt = Date.now();
    try {
      const answer = await launcherPage.commands.refreshLauncherSession();
      if (launcherPage.mounted && this.session === start && !this.signingOut && answer.email === start.email) {
        this.session = keepLevel(answer, start);
        if (answer.discordVerified) this.resetVerification();
      }
    } catch (failure) {
      if (this.session === start) launcherPage.commandErrorText(failure);
    } finally {
      this.refreshInFlight = false;
    }
  };

  signOutOfLauncher = async (): Promise<void> => {
    if (this.signingOut) return;
    this.signingOut = true;
    this.resetVerification();
    this.signOutMessage = '';
    try {
      await this.launcherPage.commands.signOut();
      this.session = null;
      this.passwordInput = '';
      this.accountMessage = 'Signed out of the launcher and game.';
      this.signOutMessage = 'Signed out successfully.';
      this.launcherPage.signedOut();
    } catch (failure) {
      this.signOutMessage = failureText(failure);
    } finally {
      this.signingOut = false;
    }
  };

  // ---- Discord verification

  resetVerification(): void {
    this.verificationGeneration += 1;
    this.codeText = '';
    this.codeExpiresAt = 0;
    this.codeSecondsLeft = 0;
    this.codeLoading = false;
    this.verificationMessage = '';
  }

  requestVerificationCode = async (): Promise<void> => {
    if (this.session === null || this.codeLoading) return;
    this.resetVerification();
    const generation = this.verificationGeneration;
    const email = this.session.email;
    this.codeLoading = true;
    this.verificationMessage = 'Getting your code…';
    try {
      const answer = await this.launcherPage.commands.getDiscordVerificationCode();
      if (this.launcherPage.mounted && this.verificationGeneration === generation && this.session?.email === email) {
        if (answer.verified) {
          await this.checkVerificationStatus();
        } else {
          if (!answer.code || !answer.expiresIn) {
            throw new Error('Could not get a code. Please try again.');
          }
          this.codeText = displayCode(answer.code);
          this.codeExpiresAt = Date.now() + answer.expiresIn * 1000;
          this.codeSecondsLeft = answer.expiresIn;
          this.verificationMessage = 'Copy this code, then open Discord.';
        }
      }
    } catch (failure) {
      if (this.verificationGeneration === generation) {
        this.verificationMessage = this.launcherPage.commandErrorText(failure);
      }
    } finally {
      if (this.verificationGeneration === generation) this.codeLoading = false;
    }
  };

  checkVerificationStatus = async (): Promise<void> => {
    if (this.session === null || this.verificationCheckInFlight) return;
    const start = this.session;
    this.verificationCheckInFlight = true;
    try {
      const answer = await this.launcherPage.commands.refreshLauncherSession();
      if (this.launcherPage.mounted && this.session === start) {
        this.session = keepLevel(answer, start);
        if (answer.discordVerified) {
          this.resetVerification();
        } else {
          this.verificationMessage =
            'Not linked yet. In Discord, use /verify in #register-account and paste your code.';
        }
      }
    } catch (failure) {
      if (this.session === start) this.verificationMessage = this.launcherPage.commandErrorText(failure);
    } finally {
      this.verificationCheckInFlight = false;
    }
  };

  countdownTick = (): void => {
    if (this.codeText === '') return;
    this.codeSecondsLeft = Math.max(0, Math.ceil((this.codeExpiresAt - Date.now()) / 1000));
    if (this.codeSecondsLeft === 0) {
      this.resetVerification();
      this.verificationMessage = 'Your code expired. Get a new code to continue.';
    }
  };

  verificationPoll = (): void => {
    if (this.codeText !== '' && document.visibilityState !== 'hidden' && !this.refreshInFlight) {
      void this.checkVerificationStatus();
    }
  };

  copyVerificationCode = async (): Promise<void> => {
    if (this.codeText === '' || Date.now() >= this.codeExpiresAt) return;
    try {
      await navigator.clipboard.writeText(this.codeText);
      this.verificationMessage = 'Code copied. Paste it into the box opened by /verify in Discord.';
    } catch {
      this.verificationMessage = 'Select the code above and press Ctrl+C to copy it.';
    }
  };
}
