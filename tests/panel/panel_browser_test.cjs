// The soft front panel in a real browser: Debian's chromium, headless, driven by playwright-core (no browser
// download). Starts `vexlo panel` on a fresh simulated module (its state in a folder of its own), works the
// page through its labelled controls, and checks the module through the simulator after the panel has stopped.
// A second panel, `vexlo panel --preview` on another fresh module, plots what a real module's page plots: the
// preview computed from the settings.
// Environment: VEXLO_TOOL (the vexlo program, or a command line: "wine vexlo.exe"), VEXLO_PANEL_NODE_MODULES,
// VEXLO_ARTIFACTS (where the screenshot goes), CHROMIUM (default /usr/bin/chromium).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const { createRequire } = require('node:module');

const nodeModules = process.env.VEXLO_PANEL_NODE_MODULES;
const { chromium } = createRequire(path.join(nodeModules, 'x.js'))('playwright-core');
const tool = (process.env.VEXLO_TOOL || 'vexlo').split(' ');
const artifacts = process.env.VEXLO_ARTIFACTS || os.tmpdir();
const STEP_MS = 5000;  // the longest any one wait may take

const stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexlo-panel-test-'));
const previewStateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexlo-panel-preview-test-'));
const env = { ...process.env, VEXLO_SIM_STATE: stateDir, WINEDEBUG: '-all' };
let panel, address, port, browser, page, second;
let previewPanel, previewPage;
let previewSquare;  // the preview page's values of the square on channel 1

// Starts `vexlo panel` with extra arguments on the state folder of env; resolves to the process and its address.
function launchPanel(args, panelEnv) {
  return new Promise((resolve, reject) => {
    const proc = spawn(tool[0], [...tool.slice(1), 'panel', '--listen', '127.0.0.1:0', ...args],
      { env: panelEnv, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error(`the panel printed no address: ${out} ${err}`)), 30000);
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /(http:\/\/127\.0\.0\.1:(\d+)\/\?token=[0-9a-f]+)/.exec(out);
      if (m) { clearTimeout(timer); resolve({ proc, address: m[1], port: Number(m[2]) }); }
    });
    proc.stderr.on('data', (d) => { err += d; });
    proc.on('exit', (code) => { clearTimeout(timer); reject(new Error(`the panel ended (${code}): ${err}`)); });
  });
}

function request(pathname, headers) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: pathname, headers }, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on('error', reject);
    req.setTimeout(STEP_MS, () => req.destroy(new Error('no answer')));
    req.end();
  });
}

const label = (p, name) => p.getByLabel(name, { exact: true });
async function refusalOf(p, name) {
  const id = await label(p, name).getAttribute('aria-describedby');
  return p.locator(`#${id}`);
}
async function selectChannel(p, c) {
  await p.getByRole('button', { name: `Channel ${c} settings`, exact: true }).click();
}
const tile = (p, c) => p.getByRole('button', { name: `Channel ${c} settings`, exact: true });

test.before(async () => {
  const [main, preview] = await Promise.all([launchPanel([], env),
    launchPanel(['--preview'], { ...env, VEXLO_SIM_STATE: previewStateDir })]);
  ({ proc: panel, address, port } = main);
  previewPanel = preview.proc;
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: typeof process.getuid === 'function' && process.getuid() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    timeout: 30000,
  });
  const context = await browser.newContext({ viewport: { width: 1400, height: 1300 } });
  context.setDefaultTimeout(STEP_MS);
  page = await context.newPage();
  await page.goto(address);
  await page.waitForFunction(() => document.body.dataset.stateVersion !== undefined);
  second = await context.newPage();
  await second.goto(address.replace(/\?token=.*/, ''));  // the cookie of the first load lets it in
  await second.waitForFunction(() => document.body.dataset.stateVersion !== undefined);
  previewPage = await context.newPage();
  await previewPage.goto(preview.address);
  await previewPage.waitForFunction(() => document.body.dataset.stateVersion !== undefined);
});

test.after(async () => {
  if (browser) await browser.close();
  for (const p of [panel, previewPanel]) if (p && p.exitCode === null) p.kill('SIGTERM');
  fs.rmSync(stateDir, { recursive: true, force: true });
  fs.rmSync(previewStateDir, { recursive: true, force: true });
});

test('the token leaves the address bar, and the page shows the simulated module', async () => {
  assert.strictEqual(new URL(page.url()).search, '');
  await assert.doesNotReject(page.getByText('simulated', { exact: true }).waitFor());
});

test('the self-test runs from its button and reports its result (it resets the module)', async () => {
  await page.getByRole('button', { name: 'Self-test', exact: true }).click();
  await page.locator('#selftest-result').getByText(/Self-test passed/).waitFor({ timeout: 15000 });
});

test('channel 3 set to 5 V through its labelled control', async () => {
  await selectChannel(page, 3);
  await label(page, 'Channel 3 DC level').fill('5');
  await label(page, 'Channel 3 DC level').press('Enter');
  await page.waitForFunction(() => document.querySelector('#log li')?.textContent.includes('Vexlo_ConfigureDcAmplitude'));
  assert.match(await page.locator('#log li').first().textContent(), /level 5\) → VI_SUCCESS/);
  await assert.doesNotReject(tile(page, 3).getByText(/5\.000 V/).waitFor());
  // From the keyboard: the relay is a checkbox that Space toggles.
  await label(page, 'Channel 3 relay').focus();
  await page.keyboard.press('Space');
  await assert.doesNotReject(tile(page, 3).getByText(/relay closed/).waitFor());
});

test('a refused value shows its explanation next to its control', async () => {
  await label(page, 'Channel 3 DC level').fill('31');
  await label(page, 'Channel 3 DC level').press('Enter');
  const refusal = await refusalOf(page, 'Channel 3 DC level');
  await assert.doesNotReject(refusal.getByText(/VI_ERROR_INV_PARAMETER/).waitFor());
  assert.match(await refusal.textContent(), /level 31 V is outside 0 to 30 V for channel 3 in voltage mode/);
  assert.strictEqual(await label(page, 'Channel 3 DC level').getAttribute('aria-invalid'), 'true');
  await assert.doesNotReject(tile(page, 3).getByText(/5\.000 V/).waitFor());  // nothing changed
});

test('a sine on channel 1 arrives as plot frames', async () => {
  const earlierErrors = await page.locator('#log li.error').count();
  await selectChannel(page, 1);
  await label(page, 'Channel 1 output function').selectOption('1');
  await label(page, 'Channel 1 relay').check();
  await label(page, 'Channel 1 waveform shape').selectOption('0');
  await label(page, 'Channel 1 frequency').fill('1000');
  await label(page, 'Channel 1 amplitude').fill('10');
  await label(page, 'Channel 1 offset').fill('15');
  await page.getByRole('button', { name: 'Channel 1 waveform apply', exact: true }).click();
  await label(page, 'Channel 1 trigger source').selectOption(['1']);
  await page.getByRole('button', { name: 'Channel 1 trigger source apply', exact: true }).click();
  await page.getByRole('button', { name: 'Channel 1 initiate', exact: true }).click();
  await page.getByRole('button', { name: 'Trigger force', exact: true }).click();
  await page.waitForFunction(() => document.querySelector('#log li')?.textContent.includes('Vexlo_ForceTrigger'));
  const errors = await page.locator('#log li.error').allTextContents();
  assert.deepStrictEqual(errors.slice(0, errors.length - earlierErrors), [], 'every call of the sine succeeds');
  const before = await page.evaluate(() => Number(document.getElementById('plot').dataset.frames || 0));
  await page.waitForTimeout(1000);
  const after = await page.evaluate(() => Number(document.getElementById('plot').dataset.frames || 0));
  assert.ok(after - before >= 15, `${after - before} frames in a second`);
  const [min, max] = await page.evaluate(() => {
    const ys = plot.data[1];
    return [Math.min(...ys), Math.max(...ys)];
  });
  assert.ok(min > 9 && min < 11 && max > 19 && max < 21, `the sine swings from ${min} to ${max} V`);
  await tile(page, 1).getByText(/sine 1 kHz, 10 V p-p around 15 V\s+2 µs\/sample, continuous/).waitFor();
});

test('a waveform file from the operator\'s machine is sent as its content', async () => {
  await selectChannel(page, 8);
  await label(page, 'Channel 8 waveform file').setInputFiles({ name: 'ramp.txt', mimeType: 'text/plain',
    buffer: Buffer.from('0, 1, 2, 3\n4 5 6 7\n') });
  await page.getByRole('button', { name: 'Channel 8 waveform file load', exact: true }).click();
  await page.waitForFunction(() => document.querySelector('#log li')?.textContent.includes('Vexlo_WaveformSetData'));
  assert.match(await page.locator('#log li').first().textContent(), /channel 8, content \(19 characters\)\) → VI_SUCCESS, 8 samples/);
  await label(page, 'Channel 8 waveform file').setInputFiles({ name: 'bad.txt', mimeType: 'text/plain',
    buffer: Buffer.from('1, 2, volts') });
  await page.getByRole('button', { name: 'Channel 8 waveform file load', exact: true }).click();
  const refusal = await refusalOf(page, 'Channel 8 waveform file load');
  await assert.doesNotReject(refusal.getByText(/value 3 of the file \("volts"\) is not a number/).waitFor());
});

test('two pages see each other\'s changes', async () => {
  // How soon is a figure of bench/panel_bench.cjs; here the bound is the step's time-out.
  await selectChannel(page, 5);
  await label(page, 'Channel 5 DC level').fill('7');
  await label(page, 'Channel 5 DC level').press('Enter');
  await tile(second, 5).getByText(/7\.000 V/).waitFor();
  await selectChannel(second, 6);
  await label(second, 'Channel 6 output mode').selectOption('1');
  await tile(page, 6).getByText(/current/).waitFor();
});

test('a flash write waits for its confirmation', async () => {
  await label(page, 'Calibration date').fill('20250101');
  await page.getByRole('button', { name: 'Calibration date write', exact: true }).click();
  await page.getByRole('button', { name: 'Cancel flash write', exact: true }).click();
  await page.waitForTimeout(200);
  assert.doesNotMatch(await page.locator('#log').textContent(), /Vexlo_ConfigCalibrationDate/, 'nothing sent');
  await page.getByRole('button', { name: 'Calibration date write', exact: true }).click();
  await page.keyboard.press('Enter');  // the dialog's first button, Write to flash, has the focus
  await page.locator('#id-caldate').getByText('20250101').waitFor();
  assert.match(await page.locator('#log li').first().textContent(), /Vexlo_ConfigCalibrationDate\(date "20250101"\) → VI_SUCCESS/);
});

test('requests without the token, from another site or for another host are refused', async () => {
  assert.strictEqual((await request('/', {})).status, 401);
  assert.strictEqual((await request('/panel.js', {})).status, 401);
  assert.strictEqual((await request(`/?token=${'0'.repeat(32)}`, {})).status, 401);
  const token = new URL(address).searchParams.get('token');
  const cookie = `vexlo_panel_${port}=${token}`;
  assert.strictEqual((await request('/', { Cookie: cookie })).status, 200);
  assert.strictEqual((await request('/', { Cookie: cookie, Origin: 'http://evil.example' })).status, 403);
  assert.strictEqual((await request('/', { Cookie: cookie, Host: `evil.example:${port}` })).status, 421);
  const upgrade = { Cookie: cookie, Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
    'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==' };
  assert.strictEqual((await request('/ws', { ...upgrade, Origin: 'http://evil.example' })).status, 403);
  assert.strictEqual((await request('/ws', { ...upgrade })).status, 403, 'an upgrade must name its Origin');
  // A page of another site open in the same browser cannot reach the WebSocket either.
  const foreign = await page.context().newPage();
  await foreign.route('http://evil.example/**', (route) => route.fulfill({ contentType: 'text/html',
    body: '<!DOCTYPE html><title>another site</title>' }));
  await foreign.goto('http://evil.example/');
  const refused = await foreign.evaluate((p) => new Promise((resolve) => {
    const w = new WebSocket(`ws://127.0.0.1:${p}/ws`);
    w.onopen = () => resolve('open');
    w.onerror = () => resolve('refused');
  }), port);
  await foreign.close();
  assert.strictEqual(refused, 'refused');
});

// What the plot holds now: its x values and, per plotted channel, its values and legend.
const plotted = (p) => p.evaluate(() => ({
  x: Array.from(plot.data[0]),
  series: plot.series.slice(1).map((s, i) => ({ label: s.label, ys: Array.from(plot.data[i + 1]) })),
}));

test('a module whose output is not observed plots a preview computed from its settings, labelled as such', async () => {
  const p = previewPage;
  assert.strictEqual(await p.locator('#plot').getAttribute('data-kind'), 'preview');
  assert.match(await p.locator('#plot-kind').textContent(), /^Preview, computed from the programmed settings/);
  await p.locator('.u-title').getByText(/^Preview \(computed from the programmed settings, not measured\)$/).waitFor();
  // Channel 1 before it runs: its relay is open, so the connector carries 0.
  await p.waitForFunction(() => plot && plot.series[1].label.includes('relay open'));
  assert.ok((await plotted(p)).series[0].ys.every((v) => v === 0));

  // A square of 30 % duty and a phase of 90 degrees.
  await label(p, 'Channel 1 output function').selectOption('1');
  await label(p, 'Channel 1 relay').check();
  await p.waitForFunction(() => plot && plot.series[1].label.includes('not running'));
  assert.ok((await plotted(p)).series[0].ys.every((v) => v === null), 'no line while the channel is not running');
  await label(p, 'Channel 1 waveform shape').selectOption('1');
  await label(p, 'Channel 1 frequency').fill('1000');
  await label(p, 'Channel 1 amplitude').fill('10');
  await label(p, 'Channel 1 offset').fill('15');
  await label(p, 'Channel 1 duty cycle').fill('30');
  await label(p, 'Channel 1 phase').fill('90');
  await p.getByRole('button', { name: 'Channel 1 waveform apply', exact: true }).click();
  await label(p, 'Channel 1 trigger source').selectOption(['1']);
  await p.getByRole('button', { name: 'Channel 1 trigger source apply', exact: true }).click();
  await p.getByRole('button', { name: 'Channel 1 initiate', exact: true }).click();
  await p.waitForFunction(() => plot && plot.series[1].label === 'ch 1 (V)');
  // The trigger changes nothing in the preview; the simulated module plays from it (compared at the end).
  await p.getByRole('button', { name: 'Trigger force', exact: true }).click();
  await p.waitForFunction(() => document.querySelector('#log li')?.textContent.includes('Vexlo_ForceTrigger'));
  const { x, series } = await plotted(p);
  assert.strictEqual(x[0], 0, 'a preview starts at the trigger');
  assert.ok(Math.abs(x[x.length - 1] - 5) < 1e-9, 'over the chosen 5 ms');
  const ys = series[0].ys;
  previewSquare = ys;
  const high = ys.filter((v) => Math.abs(v - 20) < 0.05).length;
  const low = ys.filter((v) => Math.abs(v - 10) < 0.05).length;
  assert.strictEqual(high + low, ys.length, 'two levels only, 10 V and 20 V');
  assert.ok(Math.abs(high / ys.length - 0.3) < 0.01, `${high} of ${ys.length} points high`);
  // The phase of a square delays its pattern: low for the first quarter period (1 ms is 400 points), high for
  // the 30 % after it, low again.
  const at = (ms) => ys[Math.round(ms * 1999 / 5)];
  assert.deepStrictEqual([0, 0.24, 0.26, 0.54, 0.56, 1.24, 1.26].map((ms) => Math.round(at(ms))),
    [10, 10, 20, 20, 10, 10, 20], 'the square as the driver synthesises it');
});

test('a waveform the preview did not see stored is labelled as not previewable', async () => {
  const p = previewPage;
  await label(p, 'Plot channel 2').check();
  await selectChannel(p, 2);
  await label(p, 'Channel 2 output function').selectOption('1');
  await label(p, 'Channel 2 relay').check();
  await p.getByRole('button', { name: 'Channel 2 initiate', exact: true }).click();
  await p.waitForFunction(() => plot && plot.series.length === 3 &&
    plot.series[2].label.startsWith('ch 2 (V): not previewable'));
  assert.ok((await plotted(p)).series[1].ys.every((v) => v === null));
  await label(p, 'Plot channel 2').uncheck();
  // Back on channel 1, its pane shows the square the panel synthesised there, as its tile does.
  await selectChannel(p, 1);
  assert.deepStrictEqual(await Promise.all(['waveform shape', 'frequency', 'amplitude', 'offset', 'duty cycle',
    'phase'].map((n) => label(p, `Channel 1 ${n}`).inputValue())), ['1', '1000', '10', '15', '30', '90']);
  await tile(p, 1).getByText(/square 1 kHz, 10 V p-p around 15 V, duty 30 %, phase 90°/).waitFor();
});

test('a screenshot of the page is kept', async () => {
  await selectChannel(page, 1);
  await page.waitForTimeout(300);
  fs.mkdirSync(artifacts, { recursive: true });
  const file = path.join(artifacts, 'panel.png');
  await page.screenshot({ path: file, fullPage: true });
  assert.ok(fs.statSync(file).size > 10000);
  const preview = path.join(artifacts, 'panel-preview.png');
  await previewPage.screenshot({ path: preview, fullPage: true });
  assert.ok(fs.statSync(preview).size > 10000);
});

test('after the panel stops, the simulated module holds what the page set', async () => {
  await browser.close();
  browser = null;
  // Ctrl-C, as an operator stops it (on Windows, under Wine too, the console's interrupt).
  const exited = new Promise((resolve) => panel.once('exit', resolve));
  panel.kill('SIGINT');
  await exited;
  const run = (...args) => JSON.parse(execFileSync(tool[0], [...tool.slice(1), '--json', ...args], { env }).toString());
  const dc = run('dc', '3').channels[0];
  assert.ok(Math.abs(dc.level - 5) < 1e-3, `channel 3 reads ${dc.level} V`);
  assert.strictEqual(run('connect', '3').channels[0].relay, 'connected');
  const control = Number(run('reg', 'CH_CONTROL[1]').value);
  assert.ok((control & (1 << 16)) !== 0, 'channel 1 relay bit set');
});

test('the preview agrees with the simulated module\'s own output after the same trigger', async () => {
  // The preview's panel stopped, the module's own model of what it drove from the trigger on (vexlo scope), one
  // value per 2 us sample of the square.
  const exited = new Promise((resolve) => previewPanel.once('exit', resolve));
  previewPanel.kill('SIGINT');
  await exited;
  execFileSync(tool[0], [...tool.slice(1), 'scope', '1', '-d', '5ms', '--step', '2us', '-o', 'scope.csv'],
    { env: { ...env, VEXLO_SIM_STATE: previewStateDir }, cwd: previewStateDir });
  const csv = fs.readFileSync(path.join(previewStateDir, 'scope.csv'), 'utf8').trim().split(/\r?\n/);  // CRLF on Windows
  assert.strictEqual(csv[0], 'time_s,ch1_V');
  const driven = csv.slice(1).map((line) => Number(line.split(',')[1]));
  let checked = 0;
  previewSquare.forEach((v, k) => {
    const sample = (k * 5 / 1999) / 0.002;  // the point's time in samples of 2 us
    if (sample - Math.floor(sample) > 0.999) return;  // on a sample's edge, where the clocks' rounding decides
    assert.ok(Math.abs(v - driven[Math.floor(sample)]) < 1e-4,
      `point ${k}: the preview ${v} V, the module ${driven[Math.floor(sample)]} V`);
    checked++;
  });
  assert.ok(checked > 1990, `${checked} points compared`);
});
