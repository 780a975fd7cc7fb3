// The launcher's own update: the check at mount and the download-and-install
// with its progress. Runs only inside the shell.

import { failureText } from '../rules';
import type { LauncherUpdateMetadata, UpdaterEvent } from '../types';
import type { LauncherPage } from './page.svelte';

// The launcher update kept from the last updater check; outlives the page component.
let heldUpdate: LauncherUpdateMetadata | null = null;

export class LauncherUpdateState {
  launcherUpdate = $state<{ currentVersion: string; version: string } | null>(null);
  launcherUpdateProgress = $state<{ downloadedBytes: number; totalBytes: number; percent: number } | null>(
    null
  );
  launcherUpdating = $state(false);
  launcherStatus = $state('');

  private readonly launcherPage: LauncherPage;

  constructor(launcherPage: LauncherPage) {
    this.launcherPage = launcherPage;
  }

  /** An expired session leaves the launcher update as it is. */
  expire(): void {}

  checkLauncherUpdate = async (): Promise<void> => {
    const commands = this.launcherPage.commands;
    if (!this.launcherPage.inShell || this.launcherUpdating) return;
    this.launcherStatus = '';
    try {
      if (heldUpdate !== null) {
        await commands.closeResource(heldUpdate.rid);
        heldUpdate = null;
      }
      const update = await commands.checkForLauncherUpdate();
      if (update === null) {
        this.launcherUpdate = null;
      } else {
        heldUpdate = update;
        this.launcherUpdate = { currentVersion: update.currentVersion, version: update.version };
      }
    } catch (failure) {
      this.launcherUpdate = null;
      this.launcherStatus = failureText(failure);
    }
  };

  installLauncherUpdate = async (): Promise<void> => {
    if (this.launcherUpdate === null || this.launcherUpdating) return;
    this.launcherUpdating = true;
    try {
      if (heldUpdate === null) throw new Error('Check for a launcher update before installing it.');
      let downloaded = 0;
      let total = 0;
      await this.launcherPage.commands.downloadAndInstallUpdate(heldUpdate.rid, (message: UpdaterEvent) => {
        if (message.event === 'Started') {
          total = message.data.contentLength ?? 0;
          downloaded = 0;
        } else if (message.event === 'Progress') {
          downloaded += message.data.chunkLength;
        } else if (message.event === 'Finished' && total > 0) {
          downloaded = total;
        }
        this.launcherUpdateProgress = {
          downloadedBytes: downloaded,
          totalBytes: total,
          percent: total > 0 ? Math.min(100, (downloaded / total) * 100) : 0
        };
      });
      await this.launcherPage.commands.restartLauncher();
    } catch (failure) {
      this.launcherStatus = failureText(failure);
      this.launcherUpdating = false;
    }
  };
}
