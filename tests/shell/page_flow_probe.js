// Page-flow probe (test builds only): plays the launcher page as a player
// would, through its own controls, and reports what it saw in one message.
// Run through LAUNCHER_PROBE_SCRIPT; window.__LAUNCHER_PROBE_INPUT__, set in
// front of it by the test, holds the test's values: manifestUrl, email,
// password.
(() => {
  const input = window.__LAUNCHER_PROBE_INPUT__ || {};
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const $ = (selector) => document.querySelector(selector);
  const text = (selector) => {
    const element = $(selector);
    return element ? element.textContent.replace(/\s+/g, ' ').trim() : null;
  };
  const buttonNamed = (name) =>
    [...document.querySelectorAll('button')].find(
      (b) => (b.getAttribute('aria-label') || b.textContent.replace(/\s+/g, ' ').trim()) === name
    );

  async function until(what, test, ms = 30000) {
    for (let waited = 0; waited < ms; waited += 50) {
      const value = test();
      if (value) return value;
      await sleep(50);
    }
    throw new Error('timed out waiting for ' + what);
  }

  function type(element, value) {
    element.value = value;
    element.dispatchEvent(new Event('input', { bubbles: true }));
  }

  async function click(name) {
    const button = await until('the button ' + name, () => buttonNamed(name));
    button.click();
    await sleep(0);
  }

  const primaryLabel = () => (text('.primary-action') || '').replace(/ →$/, '');

  async function firstStart(r) {
    // Settings: the release manifest of the test's release host.
    await click('Open launcher settings');
    $('details').open = true;
    type(await until('the manifest field', () => $('input[type="url"]')), input.manifestUrl);
    await click('Save settings');

    type($('input[type="email"]'), input.email);
    type($('input[type="password"]'), input.password);
    $('form.launcher-login').requestSubmit();
    await until('the player card', () => $('.player-profile'));
    r.signedIn = { name: text('.player-profile h2'), eyebrow: text('.player-profile .eyebrow'),
                   status: text('.player-status') };
    r.beforeInstall = { label: await until('the install offer', () => primaryLabel() === 'Install game' && primaryLabel()),
                        meta: text('.game-meta span') };

    // Install, watching the progress block as the events arrive.
    const seen = [];
    const watch = new MutationObserver(() => {
      const shown = text('.progress-meta strong');
      const sizes = text('.progress-block small');
      const last = seen[seen.length - 1];
      if (shown && (!last || last.percent !== shown || last.sizes !== sizes)) seen.push({ percent: shown, sizes });
    });
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });
    $('.primary-action').click();
    await until('the install to end', () => primaryLabel() === 'Enter your yard', 120000);
    watch.disconnect();
    r.progress = seen;
    r.afterInstall = { label: primaryLabel(), meta: text('.game-meta span'), status: text('.player-status'),
                       error: text('.form-feedback.error') };
    await until('the progress block to go', () => !$('.progress-block'), 5000);

    // Play.
    $('.primary-action').click();
    r.launched = await until('the launch', () =>
      text('.form-feedback.error') || [...document.querySelectorAll('.form-feedback')]
        .map((p) => p.textContent.trim()).find((t) => t === 'Your yard is opening. See you in game!'));
  }

  async function laterStart(r) {
    r.restored = { name: text('.player-profile h2'), status: text('.player-status'),
                   label: await until('the game state', () => primaryLabel() === 'Enter your yard' && primaryLabel()) };
    await click('Open launcher settings');
    await click('Sign out');
    r.signedOut = await until('the sign-out', () => !$('[role="dialog"]') && $('.launcher-login') &&
      text('.form-feedback'));
    r.emailKept = $('input[type="email"]').value;
  }

  const r = { bridge: !!window.__LAUNCHER_BRIDGE__ };

  async function probe() {
    await until('the page', () => $('main.command-center'));
    await until('the saved-session check', () => !$('.auth-loading'));
    r.preview = !!$('.preview-notice');
    r.start = $('.player-profile') ? 'restored' : 'signed out';
    if (r.start === 'restored') await laterStart(r);
    else await firstStart(r);
    return r;
  }

  // A failure reports what was seen so far, and what the page showed then.
  probe().then(
    (report) => window.__LAUNCHER_BRIDGE__.invoke('plugin:probe|report', { text: JSON.stringify(report) }),
    (e) => {
      r.probeError = String(e && e.message ? e.message : e);
      r.panel = text('.control-panel');
      r.dialog = text('[role="dialog"]');
      window.__LAUNCHER_BRIDGE__.invoke('plugin:probe|report', { text: JSON.stringify(r) });
    });
})();
