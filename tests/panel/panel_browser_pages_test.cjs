// The soft front panel in a real browser, beyond one page: two pages of one `vexlo panel` (on a fresh simulated
// module) see each other's changes; a second panel, `vexlo panel --preview` on another fresh module, plots what a
// real module's page plots, the preview computed from the settings, which is compared with what the simulated
// module drove from the same trigger once that panel has stopped. The harness and its environment:
// panel_harness.cjs.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./panel_harness.cjs');
const { label, tile, selectChannel, plotted } = h;

let panel, previewPanel, browser, page, second, previewPage;
let square;  // the preview's values of the square on channel 1
let frameSizes;  // of every page's plot frames

test.before(async () => {
  [panel, previewPanel, browser] = await Promise.all([h.startPanel([], 'vexlo-panel-pages-test-'),
    h.startPanel(['--preview'], 'vexlo-panel-preview-test-'), h.launchBrowser()]);
  const context = await h.newContext(browser);
  frameSizes = h.frameSizes(context);
  // The second page without the token: the cookie of the first load lets it in. The preview's page meanwhile.
  const pages = async () => {
    page = await h.openPage(context, panel.address);
    second = await h.openPage(context, panel.address.replace(/\?token=.*/, ''));
  };
  [, previewPage] = await Promise.all([pages(), h.openPage(context, previewPanel.address)]);
});

test.after(() => h.teardown());

test('two pages see each other\'s changes', async () => {
  // How soon is a figure of bench/panel_bench.cjs; here the bound is the step's time-out.
  await h.toFront(page);
  await selectChannel(page, 5);
  await label(page, 'Channel 5 DC level').fill('7');
  await label(page, 'Channel 5 DC level').press('Enter');
  await tile(second, 5).getByText(/7\.000 V/).waitFor();
  await h.toFront(second);
  await selectChannel(second, 6);
  await label(second, 'Channel 6 output mode').selectOption('1');
  await tile(page, 6).getByText(/current/).waitFor();
});

test('a plot that does not change is sent once, then as empty frames that the page counts', async () => {
  // Channel 1 of the first panel stays as the panel found it, its relay open: every frame the same.
  await h.plotFrames(second, 10);
  const counted = await second.evaluate(() => Number(document.getElementById('plot').dataset.frames));
  const sizes = frameSizes.get(second);
  assert.ok(sizes.length === 1 && sizes[0] > 2000 * 4, `one frame with content, then none: ${sizes}`);
  assert.ok(counted > 10, `the page counted ${counted} frames`);
  const rate = Number(/^(\d+) frames a second$/.exec(await second.locator('#plot-rate').textContent())[1]);
  assert.ok(rate >= 15, `the page shows ${rate} frames a second, the panel sending 25`);
  const { x, series } = await plotted(second);
  assert.ok(x.length === 2000 && series[0].ys.every((v) => v === 0), 'the plot still shows the open relay\'s 0 V');
  assert.match(series[0].label, /relay open/);
  // No channel chosen, no frames: the figure says so within a second or two.
  await label(second, 'Plot channel 1').uncheck();
  await second.locator('#plot-rate').getByText('0 frames a second', { exact: true }).waitFor();
});

test('a module whose output is not observed plots a preview computed from its settings, labelled as such', async () => {
  const p = previewPage;
  await h.toFront(p);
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
  square = ys;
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

test('a screenshot of the preview\'s page is kept', async () => {
  const file = await h.keepScreenshot(previewPage, 'panel-preview.png');
  assert.ok(fs.statSync(file).size > 10000);
});

test('the preview agrees with the simulated module\'s own output after the same trigger', async () => {
  // The preview's panel stopped, the module's own model of what it drove from the trigger on (vexlo scope), one
  // value per 2 us sample of the square.
  await browser.close();
  await h.interrupt(previewPanel.proc);
  execFileSync(h.tool[0], [...h.tool.slice(1), 'scope', '1', '-d', '5ms', '--step', '2us', '-o', 'scope.csv'],
    { env: previewPanel.env, cwd: previewPanel.stateDir });
  const scope = path.join(previewPanel.stateDir, 'scope.csv');
  const csv = fs.readFileSync(scope, 'utf8').trim().split(/\r?\n/);  // CRLF on Windows
  assert.strictEqual(csv[0], 'time_s,ch1_V');
  const driven = csv.slice(1).map((line) => Number(line.split(',')[1]));
  let checked = 0;
  square.forEach((v, k) => {
    const sample = (k * 5 / 1999) / 0.002;  // the point's time in samples of 2 us
    if (sample - Math.floor(sample) > 0.999) return;  // on a sample's edge, where the clocks' rounding decides
    assert.ok(Math.abs(v - driven[Math.floor(sample)]) < 1e-4,
      `point ${k}: the preview ${v} V, the module ${driven[Math.floor(sample)]} V`);
    checked++;
  });
  assert.ok(checked > 1990, `${checked} points compared`);
});
