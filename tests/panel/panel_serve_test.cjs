// The panel as a front-end of the module server (vexlo serve --http): a change made by a gRPC client (the
// Python package's vexlo.remote, the tool with --server) reaches the page, which shares the server's module host
// and queue.
// Environment: VEXLO_TOOL, VEXLO_PANEL_NODE_MODULES, PYTHON, PYTHONPATH, VEXLO_GRPC_STUBS, VEXLO_LIBRARY,
// VEXLO_PANEL_SEED_STATE (panel_harness.cjs).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const h = require('./panel_harness.cjs');

const stateDir = h.newStateDir('vexlo-panel-serve-test-');
const env = { ...process.env, VEXLO_SIM_STATE: stateDir };
let server, grpcAddress, pageAddress, browser, page;

test.before(async () => {
  server = spawn(process.env.VEXLO_TOOL, ['serve', '--listen', '127.0.0.1:0', '--http', '127.0.0.1:0'],
    { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const listening = new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error(`no addresses: ${out} ${err}`)), 30000);
    server.stderr.on('data', (d) => { err += d; });
    server.stdout.on('data', (d) => {
      out += d;
      const g = /listening on (127\.0\.0\.1:\d+)/.exec(out);
      const p = /panel of \S+ on (http:\/\/\S+)/.exec(out);
      if (g && p) { clearTimeout(timer); grpcAddress = g[1]; pageAddress = p[1]; resolve(); }
    });
    server.on('exit', (code) => { clearTimeout(timer); reject(new Error(`vexlo serve ended (${code}): ${err}`)); });
  });
  // The browser starts while the server opens its module.
  [browser] = await Promise.all([h.launchBrowser(), listening]);
  const context = await browser.newContext();
  context.setDefaultTimeout(5000);
  page = await h.openPage(context, pageAddress);
});

test.after(async () => {
  await h.teardown();
  if (server && server.exitCode === null) {
    const exited = new Promise((resolve) => server.once('exit', resolve));
    server.kill('SIGTERM');
    await exited;
  }
  fs.rmSync(stateDir, { recursive: true, force: true });
});

test('a Python client\'s change over gRPC appears on the page', async () => {
  const script = [
    'import sys, vexlo.remote',
    'with vexlo.remote.open(sys.argv[1]) as module:',
    '    module.channels[6].dc_level = 2.5',
  ].join('\n');
  execFileSync(process.env.PYTHON || 'python3', ['-c', script, grpcAddress], { env, stdio: 'inherit' });
  const tile = page.getByRole('button', { name: 'Channel 6 settings', exact: true });
  await tile.getByText(/2\.500 V/).waitFor();
});

test('the page\'s change is seen by the server\'s other clients', async () => {
  await page.getByRole('button', { name: 'Channel 7 settings', exact: true }).click();
  await page.getByLabel('Channel 7 DC level', { exact: true }).fill('4');
  await page.getByLabel('Channel 7 DC level', { exact: true }).press('Enter');
  await page.getByRole('button', { name: 'Channel 7 settings', exact: true }).getByText(/4\.000 V/).waitFor();
  const script = [
    'import sys, vexlo.remote',
    'with vexlo.remote.open(sys.argv[1]) as module:',
    '    print(module.channels[7].dc_level)',
  ].join('\n');
  const level = Number(execFileSync(process.env.PYTHON || 'python3', ['-c', script, grpcAddress], { env }).toString());
  assert.ok(Math.abs(level - 4) < 1e-3, `channel 7 reads ${level} V`);
});

test('a change made by the tool through the server appears on the page', async (t) => {
  // How soon is a figure of bench/panel_bench.cjs; here the bound is the step's time-out.
  const tile = page.getByRole('button', { name: 'Channel 3 settings', exact: true });
  const seen = page.evaluate(() => new Promise((resolve) => {
    const t = document.querySelectorAll('.tile')[2];
    const watch = new MutationObserver(() => {
      if (t.textContent.includes('7.000 V')) { watch.disconnect(); resolve(Date.now()); }
    });
    watch.observe(t, { subtree: true, childList: true, characterData: true });
  }));
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));  // the observer is set
  const out = JSON.parse(execFileSync(process.env.VEXLO_TOOL, ['--server', grpcAddress, '--json', 'dc', '3', '7V'],
    { env }).toString());
  const done = Date.now();
  assert.ok(Math.abs(out.channels[0].level - 7) < 1e-3, `the tool reports ${JSON.stringify(out)}`);
  const at = await seen;
  await tile.getByText(/7\.000 V/).waitFor();
  t.diagnostic(`the page showed it ${at - done} ms after the tool ended`);
});

test('a waveform another client stores replaces the one the page stored in the channel\'s tile', async () => {
  // The module does not report a waveform's settings or length: the page names only what its own store put there.
  const name = (n) => page.getByLabel(`Channel 9 ${n}`, { exact: true });
  const tile = () => page.evaluate(() => document.querySelectorAll('.tile')[8].textContent);
  await page.getByRole('button', { name: 'Channel 9 settings', exact: true }).click();
  await name('output function').selectOption('1');
  await name('waveform shape').selectOption('2');
  await name('frequency').fill('500');
  await name('amplitude').fill('4');
  await name('offset').fill('5');
  await page.getByRole('button', { name: 'Channel 9 waveform apply', exact: true }).click();
  await page.getByRole('button', { name: 'Channel 9 settings', exact: true }).getByText(/triangle 500 Hz, 4 V p-p around 5 V/)
    .waitFor();
  const script = [
    'import sys, vexlo.remote',
    'with vexlo.remote.open(sys.argv[1]) as module:',
    '    module.channels[9].sine(2000, 4, 5)',
  ].join('\n');
  execFileSync(process.env.PYTHON || 'python3', ['-c', script, grpcAddress], { env, stdio: 'inherit' });
  await page.waitForFunction(() => !document.querySelectorAll('.tile')[8].textContent.includes('triangle'));
  assert.match(await tile(), /waveform, 2 µs\/sample, continuous/);
});
