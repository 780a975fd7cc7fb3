// The game's install state, release information and download progress, and the
// actions that change them: the refresh, the primary action and the repair.
// Owns the "download-progress" subscription and the progress clearing timer.

import { failureText } from '../rules';
import { storageKeys, writeSetting } from '../settings';
import type { DownloadProgress, InstallState, UpdateCheckResult } from '../types';
import type { LauncherPage } from './page.svelte';

export class GameState {
  installState = $state<InstallState>({
    installed: false,
    installedVersion: null,
    installDirectory: 'Preparing launcher data…'
  });
  updateInfo = $state<UpdateCheckResult | null>(null);
  gameProgress = $state<DownloadProgress | null>(null);
  gameError = $state('');
  gameBusy = $state(false);
  gameMessage = $state('');

  private readonly launcherPage: LauncherPage;
  private unsubscribe = (): void => {};
  // The clearing timer of the last primary action; the next action cancels it,
  // so it never clears that action's progress.
  private clearTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(launcherPage: LauncherPage) {
    this.launcherPage = launcherPage;
  }

  /** Subscribes to "download-progress" until `stop`; a refused subscription shows no progress. */
  start(): void {
    this.unsubscribe = () => {};
    this.launcherPage.commands.listenDownloadProgress(this.showProgress).then(
      (stop) => {
        if (this.launcherPage.mounted) this.unsubscribe = stop;
        else stop();
      },
      () => {}
    );
  }

  stop(): void {
    this.unsubscribe();
    clearTimeout(this.clearTimer);
  }

  expire(): void {
    this.gameMessage = '';
  }

  /** A sign-in starts: the last success line goes. */
  clearSuccessLine(): void {
    this.gameMessage = '';
  }

  /** A sign-out: both lines go. */
  clearLines(): void {
    this.gameMessage = '';
    this.gameError = '';
  }

  /** A failure of an action beside the game's own (a page or the folder that did not open). */
  showError(text: string): void {
    this.gameError = text;
  }

  showProgress = (progress: DownloadProgress): void => {
    this.gameProgress = progress;
  };

  refreshGameState = async (): Promise<boolean> => {
    this.gameError = '';
    try {
      this.installState = await this.launcherPage.commands.getInstallState();
      this.updateInfo = await this.launcherPage.commands.checkForUpdates(this.launcherPage.manifestAddress);
      return true;
    } catch (failure) {
      this.updateInfo = null;
      this.gameError = failureText(failure);
      return false;
    }
  };

  // A new action starts without the last one's success line, so a failure
  // never shows beside an earlier success.
  private begin(): void {
    clearTimeout(this.clearTimer);
    this.gameBusy = true;
    this.gameError = '';
    this.gameMessage = '';
  }

  runPrimaryAction = async (): Promise<void> => {
    const launcherPage = this.launcherPage;
    if (this.gameBusy || launcherPage.launcher.launcherUpdating || launcherPage.account.session === null) return;
    this.begin();
    writeSetting(storageKeys.language, launcherPage.gameLanguage);
    try {
      if (!this.installState.installed && this.updateInfo === null) {
        if (!(await this.refreshGameState())) return;
      }
      if (!this.installState.installed || this.updateInfo?.updateAvailable) {
        this.gameProgress = {
          stage: '',
          message: '',
          percent: 0,
          downloadedBytes: 0,
          totalBytes: this.updateInfo?.downloadBytes ?? 0
        };
        try {
          await launcherPage.commands.installRelease(launcherPage.manifestAddress, this.showProgress);
        } catch (failure) {
          this.gameError = launcherPage.commandErrorText(failure);
          return;
        }
        await this.refreshGameState();
      } else {
        try {
          await launcherPage.commands.launchGame(launcherPage.gameLanguage);
          this.gameMessage = 'Your yard is opening. See you in game!';
        } catch (failure) {
          this.gameError = launcherPage.commandErrorText(failure);
        }
      }
    } finally {
      this.gameBusy = false;
      if (this.gameError === '') {
        this.clearTimer = setTimeout(() => {
          this.gameProgress = null;
        }, 1000);
      }
    }
  };

  repairGame = async (): Promise<void> => {
    const launcherPage = this.launcherPage;
    if (
      this.gameBusy ||
      launcherPage.launcher.launcherUpdating ||
      !this.installState.installed ||
      launcherPage.account.session === null
    ) {
      return;
    }
    this.begin();
    try {
      await launcherPage.commands.installRelease(launcherPage.manifestAddress, this.showProgress);
      await this.refreshGameState();
      this.gameMessage = 'Game files repaired. Your yard is ready.';
    } catch (failure) {
      this.gameError = failureText(failure);
    } finally {
      this.gameBusy = false;
      this.gameProgress = null;
    }
  };
}
