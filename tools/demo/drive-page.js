// Drives the real launcher page the way a player would, through its own
// controls, and reports what happened in one message. Loaded only by test
// builds, when LAUNCHER_PROBE_SCRIPT names this file.
//
// A first run (nothing remembered) signs in with a demo account and "Keep me
// signed in", installs the game, and starts it. A run that finds the session
// restored signs out through the settings dialog.
(() => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const $ = (sel) => document.querySelector(sel);
  const text = (sel) => ($(sel) ? $(sel).textContent.trim() : null);

  async function until(what, test, ms) {
    for (let waited = 0; waited < ms; waited += 100) {
      const value = test();
      if (value) return value;
      await sleep(100);
    }
    throw new Error('timed out waiting for ' + what);
  }

  function fill(input, value) {
    input.focus();
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }

  const primary = () => $('.play-controls .primary-action');
  const primaryText = () => (primary() ? primary().textContent.replace('→', '').trim() : '');
  const errorLine = () => text('.form-feedback.error');

  async function drive() {
    const r = { bridge: !!window.__LAUNCHER_BRIDGE__, steps: [] };
    const step = (name, extra) => r.steps.push(Object.assign({ step: name }, extra || {}));

    await until('the page', () => $('main'), 20000);
    const first = await until('the sign-in view or the player card',
      () => ($('form.launcher-login') ? 'sign-in' : $('.player-card') ? 'restored' : null), 20000);
    r.firstScreen = first;
    step('first screen', { view: first });
    await sleep(3000); // the first screen stays a moment for its screenshot

    if (first === 'restored') {
      r.player = text('.player-name');
      $('button[aria-label="Settings"]') ? $('button[aria-label="Settings"]').click()
        : [...document.querySelectorAll('.nav-item')].find((b) => /settings/i.test(b.textContent)).click();
      const signOut = await until('the sign-out button',
        () => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Sign out'), 10000);
      signOut.click();
      await until('the sign-in view', () => $('form.launcher-login'), 20000);
      r.signedOut = true;
      step('signed out');
      return r;
    }

    const form = $('form.launcher-login');
    fill(form.querySelector('input[type="email"]'), 'pilot@example.com');
    fill(form.querySelector('input[type="password"]'), 'velmora');
    const keep = form.querySelector('.remember-option input[type="checkbox"]');
    if (!keep.checked) keep.click();
    form.querySelector('button[type="submit"]').click();
    await until('the player card', () => $('.player-card') || errorLine(), 20000);
    if (errorLine()) throw new Error('sign-in failed: ' + errorLine());
    r.player = text('.player-name');
    r.signedIn = true;
    step('signed in', { player: r.player });

    const label = await until('the release check',
      () => /^(Install game|Update game|Enter your yard)$/.test(primaryText()) && primaryText(), 30000);
    step('release checked', { label });
    if (label !== 'Enter your yard') {
      const seen = new Set();
      primary().click();
      await until('the install', () => {
        const p = text('.progress-block strong');
        if (p) seen.add(p);
        return primaryText() === 'Enter your yard' || errorLine();
      }, 120000);
      if (errorLine()) throw new Error('install failed: ' + errorLine());
      r.installed = true;
      r.progressSeen = seen.size;
      step('installed', { meta: text('.game-meta span') });
    } else {
      r.installed = true;
    }
    await sleep(1500); // the installed state stays a moment for its screenshot

    primary().click();
    await until('the launch', () => (!primary().disabled && primaryText() === 'Enter your yard') || errorLine(), 30000);
    await sleep(500);
    if (errorLine()) throw new Error('launch failed: ' + errorLine());
    r.launched = true;
    step('game started', { message: text('.form-feedback[role="status"]') });
    return r;
  }

  const post = (value) => window.__LAUNCHER_BRIDGE__.invoke('plugin:probe|report', { text: JSON.stringify(value) });
  drive().then(post, (e) => post({ driveError: String((e && e.message) || e) }));
})();
