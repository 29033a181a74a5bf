// What the panel's browser tests share: a panel started on a fresh simulated module (its state in a folder of
// its own), Debian's chromium, headless, driven by playwright-core (no browser download), pages of a panel, the
// page's labelled controls, and the teardown that stops everything a test file started. Each test file starts
// its own panels and its own browser, so that ctest runs the files side by side.
// Environment: VEXLO_TOOL (the vexlo program, or a command line: "wine vexlo.exe"), VEXLO_PANEL_NODE_MODULES,
// VEXLO_ARTIFACTS (where screenshots go), CHROMIUM (default /usr/bin/chromium), VEXLO_PANEL_SEED_STATE (the
// module every panel starts from, see startPanel).
'use strict';
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const { createRequire } = require('node:module');

const { chromium } = createRequire(path.join(process.env.VEXLO_PANEL_NODE_MODULES, 'x.js'))('playwright-core');
const tool = (process.env.VEXLO_TOOL || 'vexlo').split(' ');
const artifacts = process.env.VEXLO_ARTIFACTS || os.tmpdir();
const STEP_MS = 5000;  // the longest any one wait may take
const START_MS = 30000;  // a panel's first open of its module (the module's power-up waits), a browser's start
const STOP_MS = 10000;  // a panel's save of its module after an interrupt
const POLL_MS = 20;  // how often shown() looks

// What the browser need not do for these tests: the pop-up of its address bar, which it loads at every start
// into a renderer of its own, although a page of a test never shows it (a quarter of the processor time of a start and a first page).
const UNUSED_FEATURES = ['WebUIOmniboxPopup', 'WebUIOmniboxAimPopup', 'WebUIOmniboxFullPopup'];

// Debian's chromium, headless, with the flags every browser test uses; its sandbox only where the test does not
// run as root. (Started through chromium_features.sh, which turns the unused features off.)
function launchBrowser() {
  const launched = chromium.launch({
    executablePath: path.join(__dirname, 'chromium_features.sh'),
    env: { ...process.env, VEXLO_CHROMIUM: process.env.CHROMIUM || '/usr/bin/chromium',
      VEXLO_CHROMIUM_DISABLE_FEATURES: UNUSED_FEATURES.join(',') },
    headless: true,
    chromiumSandbox: typeof process.getuid === 'function' && process.getuid() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    timeout: START_MS,
  });
  browsers.push(launched);
  return launched;
}
const browsers = [];  // every browser this file launched, for the teardown

// A new state folder for a simulated module. With VEXLO_PANEL_SEED_STATE (ctest's panel_seed_state) its module
// is a copy of one already through its first open: the start-up sequence's second of busy waits on the real
// clock is paid once a run, not by every panel.
function newStateDir(name) {
  const stateDir = fs.mkdtempSync(path.join(os.tmpdir(), name));
  const seed = process.env.VEXLO_PANEL_SEED_STATE;
  if (seed) {
    // The module's files, not the lock of the process that made them.
    fs.cpSync(seed, stateDir, { recursive: true, filter: (from) => path.basename(from) !== 'lock' });
  }
  return stateDir;
}

// Starts `vexlo panel` with extra arguments on a fresh simulated module; resolves, once the panel prints its
// address, to { proc, address, port, stateDir, env } (env: the environment the tool uses on that module).
function startPanel(args = [], name = 'vexlo-panel-test-') {
  const stateDir = newStateDir(name);
  const env = { ...process.env, VEXLO_SIM_STATE: stateDir, WINEDEBUG: '-all' };
  return new Promise((resolve, reject) => {
    const proc = spawn(tool[0], [...tool.slice(1), 'panel', '--listen', '127.0.0.1:0', ...args],
      { env, stdio: ['ignore', 'pipe', 'pipe'] });
    const panel = { proc, stateDir, env };
    started.push(panel);
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error(`the panel printed no address: ${out} ${err}`)), START_MS);
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /(http:\/\/127\.0\.0\.1:(\d+)\/\?token=[0-9a-f]+)/.exec(out);
      if (m) { clearTimeout(timer); resolve(Object.assign(panel, { address: m[1], port: Number(m[2]) })); }
    });
    proc.stderr.on('data', (d) => { err += d; });
    proc.on('exit', (code) => { clearTimeout(timer); reject(new Error(`the panel ended (${code}): ${err}`)); });
  });
}
const started = [];  // every panel this file started, for the teardown

// A page of the panel at address (with its token, or without it once the context holds the cookie), once it
// shows the module's state. (Polled on a timer: the page may not be the tab the browser draws, see toFront.)
async function openPage(context, address) {
  const page = await context.newPage();
  await page.goto(address);
  await page.waitForFunction(() => document.body.dataset.stateVersion !== undefined, null, { polling: 20 });
  return page;
}

// Makes p the browser's active tab, as an operator looks at the window they work in. Chromium draws the other
// tabs at a frame a second or so, and a click waits until its target has kept its place for two drawn frames.
async function toFront(p) {
  await p.bringToFront();
}

// A browser context of the size the screenshots are taken at, each wait bounded by STEP_MS.
async function newContext(browser) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1300 } });
  context.setDefaultTimeout(STEP_MS);
  return context;
}

// Stops a panel as an operator does, with Ctrl-C (on Windows, under Wine too, the console's interrupt), and
// resolves once it has ended (and saved its module); rejects when it is still running after STOP_MS.
function interrupt(proc) {
  return ended(proc, STOP_MS, () => { throw new Error(`the panel did not stop on Ctrl-C in ${STOP_MS} ms`); });
}
// Interrupts proc unless it has ended; resolves once it has, after onLate() when it is still running after ms.
function ended(proc, ms, onLate) {
  if (proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => { try { onLate(); } catch (e) { reject(e); } }, ms);
    proc.once('exit', () => { clearTimeout(timer); resolve(); });
    proc.kill('SIGINT');
  });
}

// The teardown of a test file: every browser it launched closed, every panel it started stopped (killed if it
// does not stop), their state folders removed.
async function teardown() {
  for (const launched of browsers) {
    const browser = await launched.catch(() => null);
    if (browser && browser.isConnected()) await browser.close();
  }
  await Promise.all(started.map((p) => ended(p.proc, STOP_MS, () => p.proc.kill('SIGKILL'))));
  for (const p of started) fs.rmSync(p.stateDir, { recursive: true, force: true });
}

// The tool's --json answer on a panel's module (after that panel stopped).
function runTool(panel, ...args) {
  return JSON.parse(execFileSync(tool[0], [...tool.slice(1), '--json', ...args], { env: panel.env }).toString());
}

// A plain HTTP request to a panel, outside the browser, with the headers given.
function request(port, pathname, headers) {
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

// The page's controls by their accessible names.
const label = (p, name) => p.getByLabel(name, { exact: true });
async function refusalOf(p, name) {
  const id = await label(p, name).getAttribute('aria-describedby');
  return p.locator(`#${id}`);
}
const tile = (p, c) => p.getByRole('button', { name: `Channel ${c} settings`, exact: true });
async function selectChannel(p, c) {
  await tile(p, c).click();
}
// The sizes in bytes of the plot frames with content (binary messages; Playwright reports no empty one) that
// each page of a context receives, from the page's first load on: a Map from the page to its list. Call it
// before the context opens its pages.
function frameSizes(context) {
  const sizes = new Map();
  context.on('page', (p) => {
    const list = [];
    sizes.set(p, list);
    p.on('websocket', (ws) => ws.on('framereceived', ({ payload }) => {
      if (typeof payload !== 'string') list.push(payload.length);
    }));
  });
  return sizes;
}
// Resolves once the page has drawn `count` plot frames more than it had when called.
async function plotFrames(p, count) {
  const frames = () => Number(document.getElementById('plot').dataset.frames || 0);
  const from = await p.evaluate(frames);
  await p.waitForFunction(([f, n]) => Number(document.getElementById('plot').dataset.frames || 0) >= f + n,
    [from, count]);
}
// Resolves once the locator's element is visible, as locator.waitFor() does, looking every POLL_MS: Playwright's
// own wait looks only every 500 ms once a quarter of a second has passed, and the module's answer to a self-test
// or a flash write takes longer than that.
async function shown(locator, timeout = STEP_MS) {
  const end = Date.now() + timeout;
  while (!(await locator.isVisible())) {
    if (Date.now() > end) throw new Error(`${locator} was not shown within ${timeout} ms`);
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
  }
}
// What the plot holds now: its x values and, per plotted channel, its values and legend.
const plotted = (p) => p.evaluate(() => ({
  x: Array.from(plot.data[0]),
  series: plot.series.slice(1).map((s, i) => ({ label: s.label, ys: Array.from(plot.data[i + 1]) })),
}));

// A full-page screenshot kept as an artifact of the build.
async function keepScreenshot(p, name) {
  fs.mkdirSync(artifacts, { recursive: true });
  const file = path.join(artifacts, name);
  await p.screenshot({ path: file, fullPage: true });
  return file;
}

module.exports = {
  tool, launchBrowser, newStateDir, startPanel, openPage, toFront, newContext, interrupt, teardown, runTool, request,
  label, refusalOf, tile, selectChannel, shown, frameSizes, plotFrames, plotted, keepScreenshot,
};
