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

  private readonly page: LauncherPage;
  private unsubscribe = (): void => {};
  // The clearing timer of the last primary action; the next action cancels it,
  // so it never clears that action's progress.
  private clearTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(page: LauncherPage) {
    this.page = page;
  }

  /** Subscribes to "download-progress" until `stop`; a refused subscription shows no progress. */
  start(): void {
    this.unsubscribe = () => {};
    this.page.commands.listenDownloadProgress(this.showProgress).then(
      (stop) => {
        if (this.page.mounted) this.unsubscribe = stop;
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

  showProgress = (progress: DownloadProgress): void => {
    this.gameProgress = progress;
  };

  refreshGameState = async (): Promise<boolean> => {
    this.gameError = '';
    try {
      this.installState = await this.page.commands.getInstallState();
      this.updateInfo = await this.page.commands.checkForUpdates(this.page.manifestAddress);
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
    const page = this.page;
    if (this.gameBusy || page.launcher.launcherUpdating || page.account.session === null) return;
    this.begin();
    writeSetting(storageKeys.language, page.gameLanguage);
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
          await page.commands.installRelease(page.manifestAddress, this.showProgress);
        } catch (failure) {
          this.gameError = page.commandErrorText(failure);
          return;
        }
        await this.refreshGameState();
      } else {
        try {
          await page.commands.launchGame(page.gameLanguage);
          this.gameMessage = 'Your yard is opening. See you in game!';
        } catch (failure) {
          this.gameError = page.commandErrorText(failure);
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
    const page = this.page;
    if (
      this.gameBusy ||
      page.launcher.launcherUpdating ||
      !this.installState.installed ||
      page.account.session === null
    ) {
      return;
    }
    this.begin();
    try {
      await page.commands.installRelease(page.manifestAddress, this.showProgress);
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
