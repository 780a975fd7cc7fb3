// Keyboard probe (test builds only): opens the Settings dialog and lets the
// window system press keys and click, one step at a time, reporting where the
// focus is after each step. Run through LAUNCHER_PROBE_SCRIPT;
// window.__LAUNCHER_PROBE_INPUT__, set in front of it by the test, holds
// `steps`: for each step the key code (or "click") whose release ends it.
//
// The page asks for each step by opening the community page: the test puts an
// opener beside the launcher that presses the next step's keys instead of
// starting a browser.
(() => {
  const input = window.__LAUNCHER_PROBE_INPUT__ || {};
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const $ = (selector) => document.querySelector(selector);

  async function until(what, test, ms = 30000) {
    for (let waited = 0; waited < ms; waited += 20) {
      if (test()) return;
      await sleep(20);
    }
    throw new Error('timed out waiting for ' + what);
  }

  // The focused element as a player would name it.
  function focused() {
    const element = document.activeElement;
    if (!element || element === document.body) return '(body)';
    const label = element.labels && element.labels[0] ? element.labels[0].textContent : null;
    return (element.getAttribute('aria-label') || label || element.textContent || '').replace(/\s+/g, ' ').trim();
  }

  async function probe() {
    await until('the sign-in view', () => $('.launcher-login'));
    const opener = $('button[aria-label="Open launcher settings"]');
    opener.focus();
    opener.click();
    await until('the focus on the close button', () => focused() === 'Close dialog');

    const keys = [];
    const ends = [];
    document.addEventListener('keydown', (e) => keys.push(e.key + ' ' + e.code), true);
    document.addEventListener('keyup', (e) => ends.push(e.code), true);
    document.addEventListener('click', () => ends.push('click'), true);

    const steps = [];
    for (const end of input.steps) {
      const from = ends.length;
      await window.__LAUNCHER_BRIDGE__.invoke('open_discord_page');
      await until('the step ending with ' + end, () => ends.slice(from).includes(end));
      await frame();
      steps.push({ focus: focused(), dialog: $('.settings-modal') !== null });
    }
    return { steps, keys };
  }

  const report = (r) => window.__LAUNCHER_BRIDGE__.invoke('plugin:probe|report', { text: JSON.stringify(r) });
  probe().then(report, (e) => report({ probeError: String(e) }));
})();
