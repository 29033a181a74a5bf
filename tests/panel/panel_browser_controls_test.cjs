// The soft front panel in a real browser, its controls: starts `vexlo panel` on a fresh simulated module, works
// the page through its labelled controls (the self-test first, which resets the module, then a DC level, a
// refused value, a sine, a waveform file, a flash write), checks that requests without the token, from another
// site or for another host are refused, and checks the module through the simulator after the panel has stopped. The harness and its environment: panel_harness.cjs.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const h = require('./panel_harness.cjs');
const { label, tile, selectChannel, request } = h;

let panel, browser, page;

test.before(async () => {
  // At 10 frames a second rather than 25, which the pages test's panels keep: a sine's plot changes with
  // every frame, and the page draws each.
  [panel, browser] = await Promise.all([h.startPanel(['--frame-rate', '10'], 'vexlo-panel-controls-test-'),
    h.launchBrowser()]);
  page = await h.openPage(await h.newContext(browser), panel.address);
});

test.after(() => h.teardown());

test('the token leaves the address bar, and the page shows the simulated module', async () => {
  assert.strictEqual(new URL(page.url()).search, '');
  await assert.doesNotReject(page.getByText('simulated', { exact: true }).waitFor());
});

test('the self-test runs from its button and reports its result (it resets the module)', async () => {
  await page.getByRole('button', { name: 'Self-test', exact: true }).click();
  await h.shown(page.locator('#selftest-result').getByText(/Self-test passed/), 15000);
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
  const refusal = await h.refusalOf(page, 'Channel 3 DC level');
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
  // The frames of a second or so, the panel's rate being 10 a second.
  const counted = () => [Number(document.getElementById('plot').dataset.frames || 0), performance.now()];
  const before = await page.evaluate(counted);
  await page.waitForTimeout(1000);
  const after = await page.evaluate(counted);
  const rate = (after[0] - before[0]) / ((after[1] - before[1]) / 1000);
  assert.ok(rate >= 6 && rate <= 12, `${after[0] - before[0]} frames in ${after[1] - before[1]} ms`);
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
  const refusal = await h.refusalOf(page, 'Channel 8 waveform file load');
  await assert.doesNotReject(refusal.getByText(/value 3 of the file \("volts"\) is not a number/).waitFor());
});

test('a flash write waits for its confirmation', async () => {
  const writes = async () => (await page.locator('#log li').allTextContents())
    .filter((line) => line.includes('Vexlo_ConfigCalibrationDate')).length;
  await label(page, 'Calibration date').fill('20250101');
  await page.getByRole('button', { name: 'Calibration date write', exact: true }).click();
  await page.getByRole('button', { name: 'Cancel flash write', exact: true }).click();
  await page.locator('#confirm').waitFor({ state: 'hidden' });
  assert.doesNotMatch(await page.locator('#log').textContent(), /Vexlo_ConfigCalibrationDate/, 'nothing sent');
  await page.getByRole('button', { name: 'Calibration date write', exact: true }).click();
  await page.keyboard.press('Enter');  // the dialog's first button, Write to flash, has the focus
  await h.shown(page.locator('#id-caldate').getByText('20250101'));
  assert.match(await page.locator('#log li').first().textContent(), /Vexlo_ConfigCalibrationDate\(date "20250101"\) → VI_SUCCESS/);
  // The module answers calls in the order they were sent: a call sent by the cancelled dialog would have been
  // answered, and logged, before the confirmed one.
  assert.strictEqual(await writes(), 1, 'the cancelled write was never sent');
});

test('a screenshot of the page is kept', async () => {
  await selectChannel(page, 1);
  // Channel 1's pane shown, and the plot drawn again since.
  await page.waitForFunction(() => document.querySelector('.tile[aria-pressed="true"]')?.dataset.name ===
    'Channel 1 settings');
  await h.plotFrames(page, 2);
  const file = await h.keepScreenshot(page, 'panel.png');
  assert.ok(fs.statSync(file).size > 10000);
});

test('requests without the token, from another site or for another host are refused', async () => {
  const { address, port } = panel;
  assert.strictEqual((await request(port, '/', {})).status, 401);
  assert.strictEqual((await request(port, '/panel.js', {})).status, 401);
  assert.strictEqual((await request(port, `/?token=${'0'.repeat(32)}`, {})).status, 401);
  const token = new URL(address).searchParams.get('token');
  const cookie = `vexlo_panel_${port}=${token}`;
  assert.strictEqual((await request(port, '/', { Cookie: cookie })).status, 200);
  assert.strictEqual((await request(port, '/', { Cookie: cookie, Origin: 'http://evil.example' })).status, 403);
  assert.strictEqual((await request(port, '/', { Cookie: cookie, Host: `evil.example:${port}` })).status, 421);
  const upgrade = { Cookie: cookie, Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
    'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==' };
  assert.strictEqual((await request(port, '/ws', { ...upgrade, Origin: 'http://evil.example' })).status, 403);
  assert.strictEqual((await request(port, '/ws', { ...upgrade })).status, 403, 'an upgrade must name its Origin');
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

test('after the panel stops, the simulated module holds what the page set', async () => {
  await browser.close();
  await h.interrupt(panel.proc);
  const dc = h.runTool(panel, 'dc', '3').channels[0];
  assert.ok(Math.abs(dc.level - 5) < 1e-3, `channel 3 reads ${dc.level} V`);
  assert.strictEqual(h.runTool(panel, 'connect', '3').channels[0].relay, 'connected');
  const control = Number(h.runTool(panel, 'reg', 'CH_CONTROL[1]').value);
  assert.ok((control & (1 << 16)) !== 0, 'channel 1 relay bit set');
});
