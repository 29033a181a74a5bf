// The soft front panel in a real browser, its pages and its guards: two pages of one `vexlo panel` (on a fresh
// simulated module) see each other's changes, a flash write waits for its confirmation, and requests without the
// token, from another site or for another host are refused. The harness and its environment: panel_harness.cjs.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const h = require('./panel_harness.cjs');
const { label, tile, selectChannel, request } = h;

let panel, browser, page, second;

test.before(async () => {
  [panel, browser] = await Promise.all([h.startPanel([], 'vexlo-panel-pages-test-'), h.launchBrowser()]);
  const context = await h.newContext(browser);
  page = await h.openPage(context, panel.address);
  second = await h.openPage(context, panel.address.replace(/\?token=.*/, ''));  // the cookie of the first load lets it in
});

test.after(() => h.teardown(browser));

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
  await h.toFront(page);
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
  await page.locator('#id-caldate').getByText('20250101').waitFor();
  assert.match(await page.locator('#log li').first().textContent(), /Vexlo_ConfigCalibrationDate\(date "20250101"\) → VI_SUCCESS/);
  // The module answers calls in the order they were sent: a call sent by the cancelled dialog would have been
  // answered, and logged, before the confirmed one.
  assert.strictEqual(await writes(), 1, 'the cancelled write was never sent');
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
