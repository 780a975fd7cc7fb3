// Settings-look probe (test builds only): opens the Settings dialog and reports
// where the window, the language select and the wordmark behind the dialog
// are, so that the test can read their pixels in its screenshot.
(() => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const box = (selector) => {
    const r = document.querySelector(selector).getBoundingClientRect();
    return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };
  };
  async function probe() {
    for (let i = 0; i < 600 && !document.querySelector('.launcher-login, .player-card'); i++) await sleep(50);
    document.querySelector('button[aria-label="Open launcher settings"]').click();
    for (let i = 0; i < 100 && !document.querySelector('.settings-modal select'); i++) await sleep(50);
    // Two frames, so the dialog and the blur are on screen when the report goes.
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return { window: { x: window.screenX, y: window.screenY }, select: box('.settings-modal select'),
             wordmark: box('.wordmark strong') };
  }
  probe().then(
    (report) => window.__LAUNCHER_BRIDGE__.invoke('plugin:probe|report', { text: JSON.stringify(report) }),
    (e) => window.__LAUNCHER_BRIDGE__.invoke('plugin:probe|report', { text: JSON.stringify({ probeError: String(e) }) }));
})();
