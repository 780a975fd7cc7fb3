// Stands in for the launcher page until it is built: shows that the page runs
// inside the shell and what the first commands answer.
export async function start(container) {
  const root = document.createElement('main');
  root.innerHTML = `
    <h1>Tarq Velmora Launcher</h1>
    <p class="lead">The launcher page is being built. This placeholder checks the shell.</p>
    <dl>
      <dt>Bridge</dt><dd id="bridge">…</dd>
      <dt>Install state</dt><dd id="install-state">…</dd>
      <dt>Launcher update</dt><dd id="update">…</dd>
    </dl>
    <p id="progress"></p>`;
  (container || document.body).appendChild(root);
  document.body.dataset.pageStarted = 'true';
  const show = (id, text) => { document.getElementById(id).textContent = text; };
  const bridge = window.__LAUNCHER_BRIDGE__;
  if (!bridge) {
    show('bridge', 'absent (design preview)');
    return;
  }
  show('bridge', 'present');
  const handler = bridge.transformCallback((e) => {
    const p = e.payload;
    show('progress', `${p.stage}: ${p.message} (${Math.round(p.percent ?? 0)} %)`);
  });
  await bridge.invoke('plugin:event|listen', { event: 'download-progress', target: { kind: 'Any' }, handler });
  const text = (e) => (typeof e === 'string' ? e : JSON.stringify(e));
  bridge.invoke('get_install_state').then((s) => show('install-state', JSON.stringify(s)), (e) => show('install-state', text(e)));
  bridge.invoke('plugin:updater|check', { timeout: 15000 }).then(
    (u) => show('update', u ? `version ${u.version} is ready` : 'up to date'),
    (e) => show('update', text(e)));
}
