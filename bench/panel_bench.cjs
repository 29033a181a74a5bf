// The soft front panel's figures, each beside its baseline in the same run, in Debian's headless chromium:
//   first load    the page from its address until it shows the module's state, beside a plain text file of the
//                 same server (the cost of the connection and the browser's navigation alone);
//   plot cost     the panel process's processor time while one page plots 4 channels x 2,000 points at the
//                 panel's frame rate, each channel playing a sine, beside the same page plotting nothing (the
//                 state poll and the idle page); with --preview, of the preview a real module's page plots;
//   round trip    a DC level typed into its control until the channel's tile shows it (page to driver to
//                 register write, the state of the module back to every page, drawn), beside a register peek
//                 (page to driver and back, one register read, no state);
//   other page    a DC level set on one page until another page's tile shows it, beside the same page's own
//                 round trip;
//   tool change   on vexlo serve --http, a DC level set by `vexlo --server ADDRESS dc` until the page's tile
//                 shows it, from the end of the tool's run (below 0 when the page had it first) and from its
//                 start, beside the tool's run itself.
// Run: node bench/panel_bench.cjs [build/default] [--preview]. Targets: first load under 1 s, plot under 30 % of
// one core, round trip under 50 ms median, another page and the tool's change under 200 ms.
'use strict';
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { createRequire } = require('node:module');

const options = process.argv.slice(2);
const preview = options.includes('--preview');
const build = path.resolve(options.find((a) => !a.startsWith('--')) || path.join(__dirname, '..', 'build', 'default'));
const { chromium } = createRequire(path.join(build, 'panel-npm', 'node_modules', 'x.js'))('playwright-core');
const tool = process.env.VEXLO_TOOL || path.join(build, 'tools', 'vexlo');
const LOADS = 7;
const TRIPS = 40;
const PLOT_SECONDS = 5;
const TOOL_RUNS = 10;

function median(xs) { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; }
function p90(xs) { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(s.length * 0.9))]; }
function launch(args, env, pattern) {
  const proc = spawn(tool, args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const found = new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = pattern.exec(out);
      if (m) resolve(m);
    });
    proc.on('exit', (code) => reject(new Error(`${args.join(' ')} ended (${code})`)));
  });
  return { proc, found };
}
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;  // utime + stime, in ticks of 1/100 s
}

// A DC level set by the tool through the module server, until a page of the server's panel shows it.
async function toolChange(browser) {
  const stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexlo-panel-bench-serve-'));
  const env = { ...process.env, VEXLO_SIM_STATE: stateDir };
  const { proc, found } = launch(['serve', '--listen', '127.0.0.1:0', '--http', '127.0.0.1:0'], env,
    /listening on (127\.0\.0\.1:\d+)[\s\S]*panel of \S+ on (http:\/\/\S+)/);
  try {
    const [, grpc, address] = await found;
    try {
      execFileSync(tool, ['--server', grpc, 'dc', '3', '1V'], { env, stdio: 'ignore' });
    } catch {
      console.log('tool change    not measured: this vexlo runs no subcommand through a server');
      return;
    }
    const page = await (await browser.newContext()).newPage();
    await page.goto(address);
    await page.waitForFunction(() => document.body.dataset.stateVersion !== undefined);
    const after = [];
    const fromStart = [];
    const runs = [];
    for (let i = 0; i < TOOL_RUNS; i++) {
      const value = (2 + i).toFixed(3);
      const seen = page.evaluate((v) => new Promise((resolve) => {
        const tile = document.querySelectorAll('.tile')[2];
        const watch = new MutationObserver(() => {
          if (tile.textContent.includes(`${v} V`)) { watch.disconnect(); resolve(Date.now()); }
        });
        watch.observe(tile, { subtree: true, childList: true, characterData: true });
      }), value);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));  // the observer is set
      const start = Date.now();
      execFileSync(tool, ['--server', grpc, 'dc', '3', `${value}V`], { env, stdio: 'ignore' });
      const end = Date.now();
      const at = await seen;
      runs.push(end - start);
      fromStart.push(at - start);
      after.push(at - end);  // below 0 when the page had it before the tool's process ended
    }
    console.log(`tool change    median ${median(after).toFixed(1)} ms, p90 ${p90(after).toFixed(1)} ms after the ` +
      `tool ended (${median(fromStart).toFixed(1)} ms from its start)   baseline, the tool's run: median ` +
      `${median(runs).toFixed(1)} ms   target < 200 ms`);
  } finally {
    proc.kill('SIGTERM');
    await new Promise((resolve) => proc.once('exit', resolve));
    fs.rmSync(stateDir, { recursive: true, force: true });
  }
}

async function main() {
  const stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexlo-panel-bench-'));
  const panel = spawn(tool, ['panel', '--listen', '127.0.0.1:0', ...(preview ? ['--preview'] : [])],
    { env: { ...process.env, VEXLO_SIM_STATE: stateDir }, stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    panel.stdout.on('data', (d) => {
      out += d;
      const m = /(http:\/\/\S+)/.exec(out);
      if (m) resolve(m[1]);
    });
    panel.on('exit', (code) => reject(new Error(`vexlo panel ended (${code})`)));
  });
  const base = address.replace(/\/\?token=.*/, '');
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
    chromiumSandbox: process.getuid() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  try {
    const context = await browser.newContext();
    const first = await context.newPage();
    await first.goto(address);  // sets the cookie
    await first.close();

    // First load.
    const loads = [];
    const plain = [];
    for (let i = 0; i < LOADS; i++) {
      const p = await context.newPage();
      let t = Date.now();
      await p.goto(`${base}/licenses/uPlot.txt`);
      plain.push(Date.now() - t);
      t = Date.now();
      await p.goto(`${base}/`);
      await p.waitForFunction(() => document.body.dataset.stateVersion !== undefined);
      loads.push(Date.now() - t);
      await p.close();
    }
    console.log(`first load     median ${median(loads)} ms (max ${Math.max(...loads)})   ` +
      `baseline, a text file of the same server: ${median(plain)} ms   target < 1000 ms`);

    // Plot cost.
    const page = await context.newPage();
    await page.goto(`${base}/`);
    await page.waitForFunction(() => document.body.dataset.stateVersion !== undefined);
    // Channels 1 to 4 play sines of 1 to 4 kHz (the page's own calls, in order on its socket).
    await page.evaluate(() => {
      for (const c of [1, 2, 3, 4]) {
        call('Vexlo_ConfigOutputFunction', { channel: c, function: 1, mode: 0 });
        call('Vexlo_ConfigWaveform', { channel: c, shape: 0, frequency: 1000 * c, amplitude: 10, offset: 15,
          phase: 0, duty_cycle: 50 });
        call('Vexlo_ConfigTrigSource', { channel: c, source: 1, flag: 0 });
        call('Vexlo_InitiateTrigger', { channel: c });
      }
      call('Vexlo_ForceTrigger', { mask: 1 });
    });
    await page.waitForFunction(() => document.querySelector('#log li')?.textContent.includes('Vexlo_ForceTrigger'));
    if ((await page.locator('#log li.error').count()) !== 0) throw new Error('the sines were refused');
    await page.getByLabel('Plot channel 1', { exact: true }).uncheck();
    await page.waitForTimeout(500);
    let c0 = cpuSeconds(panel.pid);
    await page.waitForTimeout(PLOT_SECONDS * 1000);
    const idle = (cpuSeconds(panel.pid) - c0) / PLOT_SECONDS;
    for (const c of [1, 2, 3, 4]) await page.getByLabel(`Plot channel ${c}`, { exact: true }).check();
    await page.waitForTimeout(500);
    const f0 = await page.evaluate(() => Number(document.getElementById('plot').dataset.frames || 0));
    c0 = cpuSeconds(panel.pid);
    await page.waitForTimeout(PLOT_SECONDS * 1000);
    const plotting = (cpuSeconds(panel.pid) - c0) / PLOT_SECONDS;
    const f1 = await page.evaluate(() => Number(document.getElementById('plot').dataset.frames || 0));
    const points = await page.evaluate(() => plot.data.slice(1).map((s) => s.length));
    const drawn = await page.evaluate(() => plot.series.slice(1).every((s) => s.label.endsWith('(V)')));
    if (!drawn) throw new Error('a plotted channel shows no output');
    console.log(`plot cost      ${(plotting * 100).toFixed(1)} % of one core at ${((f1 - f0) / PLOT_SECONDS).toFixed(1)} ` +
      `frames/s of ${points.length} x ${points[0]} points (${preview ? 'the preview' : 'the simulated output'}, ` +
      `sines)   baseline, nothing plotted: ${(idle * 100).toFixed(1)} %   target < 30 %`);

    // Round trip, on channel 3 back at a DC level (its tile shows the level).
    await page.evaluate(() => {
      call('Vexlo_AbortTrigger', { channel: 3 });
      call('Vexlo_ConfigOutputFunction', { channel: 3, function: 0, mode: 0 });
    });
    await page.getByRole('button', { name: 'Channel 3 settings', exact: true }).click();
    await page.getByLabel('Register peek', { exact: true }).check();
    await page.getByLabel('Register name', { exact: true }).fill('CH_DC_LEVEL[3]');
    const trips = await page.evaluate(async (n) => {
      const input = document.querySelector('[data-name="Channel 3 DC level"]');
      const tile = document.querySelectorAll('.tile')[2];
      const out = [];
      for (let i = 0; i < n; i++) {
        const value = (1 + (i % 20)).toFixed(3);
        const seen = new Promise((resolve) => {
          const watch = new MutationObserver(() => {
            if (tile.textContent.includes(`${value} V`)) { watch.disconnect(); resolve(); }
          });
          watch.observe(tile, { subtree: true, childList: true, characterData: true });
        });
        const t = performance.now();
        input.value = value;
        input.dispatchEvent(new Event('change'));
        await seen;
        out.push(performance.now() - t);
      }
      return out;
    }, TRIPS);
    const peeks = await page.evaluate(async (n) => {
      const button = document.querySelector('[data-name="Register read"]');
      const result = document.getElementById('peek-result');
      const out = [];
      for (let i = 0; i < n; i++) {
        result.textContent = '';
        const seen = new Promise((resolve) => {
          const watch = new MutationObserver(() => { if (result.textContent) { watch.disconnect(); resolve(); } });
          watch.observe(result, { subtree: true, childList: true, characterData: true });
        });
        const t = performance.now();
        button.click();
        await seen;
        out.push(performance.now() - t);
      }
      return out;
    }, TRIPS);
    console.log(`round trip     median ${median(trips).toFixed(1)} ms, p90 ${p90(trips).toFixed(1)} ms   ` +
      `baseline, a register peek: median ${median(peeks).toFixed(1)} ms, p90 ${p90(peeks).toFixed(1)} ms   ` +
      'target < 50 ms median');

    // Seen by another page.
    const other = await context.newPage();
    await other.goto(`${base}/`);
    await other.waitForFunction(() => document.body.dataset.stateVersion !== undefined);
    const seenBy = [];
    for (let i = 0; i < TRIPS; i++) {
      const value = (21 + (i % 8)).toFixed(3);
      const seen = other.evaluate((v) => new Promise((resolve) => {
        const tile = document.querySelectorAll('.tile')[2];
        const watch = new MutationObserver(() => {
          if (tile.textContent.includes(`${v} V`)) { watch.disconnect(); resolve(Date.now()); }
        });
        watch.observe(tile, { subtree: true, childList: true, characterData: true });
      }), value);
      await other.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));  // the observer is set
      const sent = await page.evaluate((v) => {
        const input = document.querySelector('[data-name="Channel 3 DC level"]');
        input.value = v;
        const t = Date.now();
        input.dispatchEvent(new Event('change'));
        return t;
      }, value);
      seenBy.push((await seen) - sent);
    }
    console.log(`other page     median ${median(seenBy).toFixed(1)} ms, p90 ${p90(seenBy).toFixed(1)} ms   ` +
      `baseline, the page's own round trip: median ${median(trips).toFixed(1)} ms   target < 200 ms`);
    await toolChange(browser);
  } finally {
    await browser.close();
    panel.kill('SIGTERM');
    await new Promise((resolve) => panel.once('exit', resolve));
    fs.rmSync(stateDir, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
