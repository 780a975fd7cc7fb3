// End-to-end probe (test builds only): calls commands through the real bridge
// the way the page does, then reports every answer to the test in one message.
(() => {
  const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
  // Every wait is for the thing itself; the deadline is one only a hang reaches.
  const deadlineMs = 60000;
  const within = (promise, what) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no ' + what + ' within ' + deadlineMs / 1000 + ' s')), deadlineMs);
    promise.then((v) => { clearTimeout(timer); resolve(v); }, (e) => { clearTimeout(timer); reject(e); });
  });
  // A turn of the page's event loop: work the page scheduled before it starts first.
  const nextTurn = () => new Promise((r) => setTimeout(r, 0));

  // Events and channel messages reach the page through one ordered queue, so an
  // event emitted now arrives after everything queued before it: once it is
  // here, nothing sent earlier is still on its way.
  async function drained(b) {
    let arrived;
    const seen = new Promise((resolve) => { arrived = resolve; });
    const handler = b.transformCallback(() => arrived(), true);
    const id = await b.invoke('plugin:event|listen', { event: 'probe-drained', handler });
    await b.invoke('plugin:event|emit', { event: 'probe-drained' });
    await within(seen, 'event emitted after the others');
    await b.invoke('plugin:event|unlisten', { event: 'probe-drained', eventId: id });
  }

  // Resolves when the document has the element SELECTOR.
  const element = (selector) => within(new Promise((resolve) => {
    const check = () => {
      if (!document.querySelector(selector)) return false;
      observer.disconnect();
      resolve(true);
      return true;
    };
    const observer = new MutationObserver(check);
    observer.observe(document, { childList: true, subtree: true });
    check();
  }), 'element ' + selector);

  const mode = '__LAUNCHER_PROBE_MODE__';
  const arg = __LAUNCHER_PROBE_ARG__;

  // An install as the page runs it, with two listeners of its progress events.
  async function install(b) {
    const r = { mode };
    const first = [], second = [];
    const h1 = b.transformCallback((e) => first.push(e.payload));
    const h2 = b.transformCallback((e) => second.push(e.payload));
    await b.invoke('plugin:event|listen', { event: 'download-progress', target: { kind: 'Any' }, handler: h1 });
    await b.invoke('plugin:event|listen', { event: 'download-progress', target: { kind: 'Any' }, handler: h2 });
    r.install = await settle(b.invoke('install_release', { manifestUrl: arg }));
    // Every progress event was queued before the answer.
    await drained(b);
    r.count = first.length;
    r.secondCount = second.length;
    r.sameOrder = first.every((p, i) => JSON.stringify(p) === JSON.stringify(second[i]));
    r.stages = first.map((p) => p.stage).filter((s, i, all) => i === 0 || all[i - 1] !== s);
    r.bytesNeverGoBack = first.every((p, i) => i === 0 || p.stage !== first[i - 1].stage ||
      p.downloadedBytes >= first[i - 1].downloadedBytes);
    r.last = first[first.length - 1];
    r.installState = await settle(b.invoke('get_install_state'));
    return r;
  }

  // The self-update as the page runs it: check, download and install with
  // progress, then (after the report) restart into the new launcher.
  async function update(b) {
    const r = { mode };
    r.check = await settle(b.invoke('plugin:updater|check', { timeout: 15000 }));
    if (!r.check.ok || !r.check.value) return r;
    const messages = [];
    const onEvent = new b.Channel((m) => messages.push(m));
    r.install = await settle(b.invoke('plugin:updater|download_and_install',
      { rid: r.check.value.rid, timeout: 900000, onEvent }));
    // Every message was queued before the answer.
    await drained(b);
    r.events = {
      first: messages[0],
      last: messages[messages.length - 1],
      progress: messages.filter((m) => m.event === 'Progress').length,
      bytes: messages.reduce((n, m) => n + (m.event === 'Progress' ? m.data.chunkLength : 0), 0),
    };
    r.restartAfterReport = r.install.ok;
    return r;
  }

  async function probe() {
    const b = window.__LAUNCHER_BRIDGE__;
    const r = { bridge: !!b, href: location.href, title: document.title };
    if (!b) return r;
    if (mode === 'update') return update(b);
    if (mode === 'install') return install(b);
    // The page's own scripts ran when they rendered its main element.
    r.pageStarted = await settle(element('main')).then((s) => s.ok);
    r.localStorageBefore = localStorage.getItem('launcher-probe-runs');
    localStorage.setItem('launcher-probe-runs', String(Number(r.localStorageBefore || 0) + 1));

    r.unknown = await settle(b.invoke('no_such_command'));
    r.capitalised = await settle(b.invoke('Sign_out'));
    r.processExit = await settle(b.invoke('plugin:process|exit', { code: 3 }));
    r.windowClose = await settle(b.invoke('plugin:window|close'));
    r.setSize = await settle(b.invoke('plugin:window|set_size', { value: { width: 10, height: 10 } }));
    r.createWindow = await settle(b.invoke('plugin:webview|create_webview_window', {}));
    r.notProvided = await settle(b.invoke('plugin:tray|new', {}));
    r.installState = await settle(b.invoke('get_install_state'));
    r.missingArg = await settle(b.invoke('install_release', {}));
    r.innerSize = await settle(b.invoke('plugin:window|inner_size', { label: 'main' }));
    r.isMaximized = await settle(b.invoke('plugin:window|is_maximized'));
    r.windowTitle = await settle(b.invoke('plugin:window|title'));
    r.appVersion = await settle(b.invoke('plugin:app|version'));
    r.updaterCheck = await settle(b.invoke('plugin:updater|check', { timeout: 15000 }));
    r.closeBadResource = await settle(b.invoke('plugin:resources|close', { rid: 4242 }));

    // The token never reaches page code, and a frame cannot call on its own.
    let leaked = null;
    Object.defineProperty(Object.prototype, 'toJSON', {
      configurable: true,
      value: function () {
        if (typeof this.token === 'string') leaked = this.token;
        return Object.assign({}, this);
      },
    });
    // The message is made when invoke is called; the hook goes before the answer.
    const hooked = settle(b.invoke('plugin:app|version'));
    delete Object.prototype.toJSON;
    r.withPrototypeHook = await hooked;
    r.tokenLeaked = leaked !== null;
    const frame = document.createElement('iframe');
    document.body.appendChild(frame);
    const frameHandler = frame.contentWindow.webkit && frame.contentWindow.webkit.messageHandlers &&
      frame.contentWindow.webkit.messageHandlers.launcher;
    r.frameHasHandler = !!frameHandler;
    r.frameCall = frameHandler
      ? await settle(frameHandler.postMessage(JSON.stringify({ cmd: 'get_install_state', args: {}, token: leaked }))
        .then((reply) => { const v = JSON.parse(reply.slice(1)); if (reply[0] === 'R') return v; throw v; }))
      : { ok: false, error: 'no handler in the frame' };
    frame.remove();

    // Events: two listeners, a burst in order, then one unlistens.
    const first = [], second = [];
    const h1 = b.transformCallback((e) => first.push(e));
    const h2 = b.transformCallback((e) => second.push(e.payload));
    const id1 = await b.invoke('plugin:event|listen', { event: 'probe-event', target: { kind: 'Any' }, handler: h1 });
    const id2 = await b.invoke('plugin:event|listen', { event: 'probe-event', handler: h2 });
    r.listenIds = [id1, id2];
    await Promise.all(Array.from({ length: 50 }, (_, i) => b.invoke('plugin:event|emit', { event: 'probe-event', payload: { n: i } })));
    await b.invoke('plugin:event|unlisten', { event: 'probe-event', eventId: id1 });
    await b.invoke('plugin:event|emit', { event: 'probe-event', payload: { n: 50 } });
    // The listener that stayed gets all 51; that the other got no 51st shows
    // once an event emitted after them has arrived.
    await drained(b);
    r.firstEvents = { count: first.length, ordered: first.every((e, i) => e.payload.n === i),
                      sample: first[0] };
    r.secondEvents = { count: second.length, ordered: second.every((p, i) => p.n === i) };
    r.badEvent = await settle(b.invoke('plugin:event|listen', { event: 'bad name!', handler: h1 }));

    // The policy: an inline script without its hash must not run.
    // An inline script runs as it is inserted; a refused one is reported after.
    const refused = new Promise((resolve) => document.addEventListener('securitypolicyviolation',
      (e) => { if (e.violatedDirective.startsWith('script-src')) resolve(); }));
    const s = document.createElement('script');
    s.textContent = 'window.__probeInline = true;';
    document.head.appendChild(s);
    if (window.__probeInline !== true) await within(refused, 'report of the refused inline script');
    r.inlineBlocked = window.__probeInline !== true;

    // No other window, and no navigation away from the internal origin.
    r.windowOpen = window.open('tarqvelmora://localhost/elsewhere') === null;
    try { location.href = 'http://127.0.0.1:9/away'; } catch (e) { r.navigationThrew = String(e); }
    // The navigation asks the native side when the turn it was scheduled for
    // comes; a call made after that turn is answered after that decision.
    await nextTurn();
    await b.invoke('plugin:app|version');
    r.hrefAfterNavigation = location.href;
    return r;
  }

  probe().then(
    (report) => {
      window.__LAUNCHER_BRIDGE__.invoke('plugin:probe|report', { text: JSON.stringify(report) });
      if (report.restartAfterReport) window.__LAUNCHER_BRIDGE__.invoke('plugin:process|restart');
    },
    (e) => window.__LAUNCHER_BRIDGE__.invoke('plugin:probe|report', { text: JSON.stringify({ probeError: String(e && e.stack || e) }) }));
})();
