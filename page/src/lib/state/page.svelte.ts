// The launcher page's state as a whole: the chosen command layer, the dialog
// flags and the three settings, and the three parts that hold the account,
// the game and the launcher update. The page component creates and mounts one
// as it starts.

import { connectBridge, previewCommands, type Commands } from '../bridge';
import { defaultManifestAddress, legacyManifestAddress } from '../config';
import { failureText } from '../rules';
import { readSettings, saveSettings } from '../settings';
import { AccountState } from './account.svelte';
import { GameState } from './game.svelte';
import { LauncherUpdateState } from './launcher-update.svelte';

/** A part of the page's state that an expired session changes. */
export interface Expiring {
  expire(): void;
}

export class LauncherPage {
  /** Chosen once, at mount. */
  commands: Commands = previewCommands;
  /** True between mount and unmount; answers arriving outside it are dropped. */
  mounted = false;
  inShell = $state(false);

  settingsOpen = $state(false);
  communityOpen = $state(false);
  monstersOpen = $state(false);
  whatsNewOpen = $state(false);
  whatsNewSeen = $state(false);
  readonly dialogOpen = $derived(this.whatsNewOpen || this.settingsOpen || this.communityOpen || this.monstersOpen);

  manifestAddress = $state(defaultManifestAddress);
  gameLanguage = $state('english');
  reducedMotion = $state(false);

  readonly account: AccountState;
  readonly game: GameState;
  readonly launcher: LauncherUpdateState;

  constructor() {
    this.account = new AccountState(this);
    this.game = new GameState(this);
    this.launcher = new LauncherUpdateState(this);
  }

  /** Mounts in the order the page's first requests must leave in; answers the unmount. */
  mount(): () => void {
    this.mounted = true;
    this.commands = connectBridge();
    this.inShell = this.commands.inShell;
    const stored = readSettings(defaultManifestAddress, legacyManifestAddress);
    this.reducedMotion = stored.reducedMotion;
    this.manifestAddress = stored.manifestAddress;
    this.gameLanguage = stored.gameLanguage;

    this.game.start();
    void this.game.refreshGameState();
    void this.account.restoreSession();
    void this.launcher.checkLauncherUpdate();
    this.account.start();

    return () => {
      this.mounted = false;
      this.game.stop();
      this.account.stop();
    };
  }

  /** The text to show for a failed command; an expired session signs the page out. */
  commandErrorText = (failure: unknown): string => {
    const text = failureText(failure);
    if (!text.startsWith('SESSION_EXPIRED:')) return text;
    const parts: Expiring[] = [this.account, this.game, this.launcher];
    for (const part of parts) part.expire();
    return '';
  };

  /** Open-page and open-folder actions: a failure goes to the game error line. */
  runAction = async (action: (commands: Commands) => Promise<unknown>): Promise<void> => {
    try {
      await action(this.commands);
    } catch (failure) {
      this.game.showError(failureText(failure));
    }
  };

  /** A sign-in starts: the game's last success line goes. */
  signInStarted = (): void => {
    this.game.clearSuccessLine();
  };

  /** The player signed out: the game's lines go and the Settings dialog closes. */
  signedOut = (): void => {
    this.game.clearLines();
    this.settingsOpen = false;
  };

  closeDialogs = (): void => {
    this.whatsNewOpen = false;
    this.settingsOpen = false;
    this.communityOpen = false;
    this.monstersOpen = false;
  };

  openWhatsNew = (): void => {
    this.whatsNewOpen = true;
    this.whatsNewSeen = true;
  };

  saveLauncherSettings = (): void => {
    const { gameLanguage, manifestAddress, reducedMotion } = this;
    if (!saveSettings({ gameLanguage, manifestAddress, reducedMotion })) return;
    this.settingsOpen = false;
    void this.game.refreshGameState();
  };
}
