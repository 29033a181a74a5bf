// The soft front panel's page: one WebSocket to the module server, every control a call of one export, the
// module's state as the server reports it after every change (from any client), and a live plot.
'use strict';

const CHANNELS = 16;
const PXI_LINES = 9;
const SAMPLE_CLOCKS = 4;
const DIO_PORTS = 2;
const DIO_LINES = 4;
const TRIGGER_SOURCES = [  // bit, name (the trigger source mask of a channel)
  [0x001, 'software'], [0x002, 'PXI line 8'], [0x004, 'PXI line 0'], [0x008, 'PXI line 1'], [0x010, 'PXI line 2'],
  [0x020, 'PXI line 3'], [0x040, 'PXI line 4'], [0x080, 'PXI line 5'], [0x100, 'PXI line 6'],
  [0x200, 'PXI line 7'], [0x400, 'source 11'],
];
const SAMPLE_CLOCK_SOURCES = [[0, 'default'], [10, 'PXI line 8'], [20, 'PXI line 0'], [21, 'PXI line 1'],
  [22, 'PXI line 2'], [23, 'PXI line 3'], [24, 'PXI line 4'], [25, 'PXI line 5'], [26, 'PXI line 6'],
  [27, 'PXI line 7'], [29, 'source 11']];

let socket = null;
let nextId = 1;
const pending = new Map();  // id -> {call, args, control, sent}
let state = null;
let selected = 1;
let plot = null;
let plotChannels = [1];
let previewPlot = false;  // the plot is a preview computed from the settings, not the simulated module's output
let frames = [];  // arrival times of the last frames, for the rate shown

// ---- small helpers ----
function el(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'class') e.className = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (k in e && k !== 'list') e[k] = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
}
// A control with its visible label (the accessible name is `name`, which contains the label's text) and a place
// for the explanation of a refusal.
function field(label, name, control, unit = '') {
  control.setAttribute('aria-label', name);
  control.dataset.name = name;
  const id = 'c-' + name.replace(/[^A-Za-z0-9]+/g, '-');
  control.id = id;
  const refusal = el('span', { class: 'refusal', id: id + '-refusal', role: 'alert' });
  control.setAttribute('aria-describedby', refusal.id);
  const text = el('label', { htmlFor: id }, label);
  const box = control.type === 'checkbox';  // a checkbox's label follows it, as people expect
  return el('div', { class: 'field' }, box ? control : text, box ? text : control,
    unit ? el('span', { class: 'unit' }, unit) : '', refusal);
}
function select(options, onchange) {
  const s = el('select', { onchange });
  for (const [value, text] of options) s.append(el('option', { value: String(value) }, text));
  return s;
}
function number(onchange, step = 'any') {
  const input = el('input', { type: 'number', step, onchange });
  return input;
}
function button(text, name, onclick) {
  const b = el('button', { type: 'button', onclick }, text);
  b.setAttribute('aria-label', name);
  b.dataset.name = name;
  b.id = 'c-' + name.replace(/[^A-Za-z0-9]+/g, '-');
  return b;
}
function withRefusal(b) {
  const refusal = el('span', { class: 'refusal', id: b.id + '-refusal', role: 'alert' });
  b.setAttribute('aria-describedby', refusal.id);
  return el('span', { class: 'field' }, b, refusal);
}
function byName(name) { return document.querySelector(`[data-name="${name}"]`); }
// Writes only what differs: a state that changed nothing (the poll's, most of them) then costs the page no layout
// and no paint.
function setText(e, value) {
  const text = value === null || value === undefined ? '' : String(value);  // as textContent takes them
  if (e.textContent !== text) e.textContent = text;
}
function setAttr(e, name, value) { if (e.getAttribute(name) !== value) e.setAttribute(name, value); }
// Whether a call made from this control is still unanswered.
function awaiting(c) {
  for (const p of pending.values()) if (p.control === c || p.holds.includes(c)) return true;
  return false;
}
// Sets a control from the module's state, unless the operator is editing it right now, or a call it made is
// still on its way: a state sent before that call arrived must not undo the operator's click. The answer
// settles it (a refusal puts the module's value back).
function show(name, value) {
  const c = byName(name);
  if (!c || document.activeElement === c && c.tagName === 'INPUT' && c.type !== 'checkbox') return;
  if (awaiting(c)) return;
  if (c.type === 'checkbox') { if (c.checked !== !!value) c.checked = !!value; }
  else if (c.value !== String(value)) c.value = String(value);
}
// Three decimals, and never "-0.000" for a level that reads back a hair below zero.
function fixed3(v) { const r = Number(v.toFixed(3)); return (r === 0 ? 0 : r).toFixed(3); }
function formatLevel(value, current) {
  return current ? `${fixed3(value * 1e3)} mA` : `${fixed3(value)} V`;
}
// A level in its field, in the unit of the field (V or A), to the tile's 1 mV or 1 µA, and never "-0".
function fieldLevel(value, current) {
  const r = Number(value.toFixed(current ? 6 : 3));
  return r === 0 ? 0 : r;
}

// ---- calls ----
function call(name, args, control, holds = []) {
  if (!socket || socket.readyState !== WebSocket.OPEN) {
    logLine(`${name}: not sent, the panel is not connected`, 'error');
    return;
  }
  const id = nextId++;
  pending.set(id, { call: name, args, control, holds, sent: performance.now() });
  socket.send(JSON.stringify({ id, call: name, args }));
}
function describeArgs(args) {
  return Object.entries(args || {}).map(([k, v]) =>
    `${k} ${k === 'content' ? `(${v.length} characters)` : JSON.stringify(v)}`).join(', ');
}
function onResult(msg) {
  const p = pending.get(msg.id);
  pending.delete(msg.id);
  const st = msg.status;
  const failed = st.code === null || st.code < 0;  // null: the panel refused it before any export was called
  const samples = msg.outputs && msg.outputs.samples !== undefined ? `, ${msg.outputs.samples} samples` : '';
  const text = `${msg.call}(${describeArgs(p ? p.args : {})}) → ${st.name}${samples}` +
    (st.code !== 0 ? `: ${st.explanation || st.meaning}` : '');
  logLine(text, failed ? 'error' : st.code > 0 ? 'warning' : 'ok');
  const control = p && p.control ? p.control : null;
  if (control) {
    const refusal = document.getElementById(control.id + '-refusal');
    if (refusal) refusal.textContent = failed ? `${st.name}: ${st.explanation || st.meaning}` : '';
    control.setAttribute('aria-invalid', failed ? 'true' : 'false');
    // Refused: the control shows what the module holds again, not the value the operator asked for.
    if (failed && state) renderPane(state);
  }
  if (msg.call === 'panel.peek' && !failed) {
    document.getElementById('peek-result').textContent =
      `${msg.outputs.register} = ${msg.outputs.value}`;
  }
  if (msg.call === 'Vexlo_PerformSelfTest' || msg.call === 'Vexlo_PerformExtendedSelfTest') {
    const out = document.getElementById('selftest-result');
    out.textContent = failed ? `not run to the end: ${st.name}` :
      `${msg.call === 'Vexlo_PerformSelfTest' ? 'Self-test' : 'Extended self-test'} ${msg.outputs.result}`;
    document.getElementById('selftest-progress').value = failed ? 0 : 1;
  }
}
function onProgress(msg) {
  const bar = document.getElementById('selftest-progress');
  bar.value = Math.min(0.99, msg.elapsed_s / msg.expected_s);
  document.getElementById('selftest-result').textContent =
    `running: ${msg.elapsed_s.toFixed(1)} s of about ${msg.expected_s.toFixed(0)} s (estimate)`;
}
function logLine(text, kind) {
  const log = document.getElementById('log');
  const time = new Date().toLocaleTimeString();
  log.prepend(el('li', { class: kind }, `${time} ${text}`));
  while (log.children.length > 200) log.lastChild.remove();
}

// ---- header and tiles ----
function renderHeader(s, hello) {
  if (hello) {
    document.getElementById('id-resource').textContent = hello.resource;
    document.getElementById('id-kind').textContent = hello.simulated ? 'simulated' : 'real';
    previewPlot = !!hello.preview;
    document.getElementById('plot').dataset.kind = previewPlot ? 'preview' : 'output';
    document.getElementById('plot-kind').textContent = previewPlot ?
      'Preview, computed from the programmed settings (the module\'s registers and waveform memory), not ' +
      'measured: what each channel drives from its trigger at 0 ms. An open relay shows 0; a channel that is ' +
      'not running holds its last output, which the settings do not tell, and shows no line.' :
      'The simulated module\'s output over time, up to now (0 ms); an open relay shows 0.';
    plot = null;  // the next frame draws the plot anew, with its title
  }
  if (!s) return;
  const id = s.identity;
  setText(document.getElementById('id-serial'), id.serial_number);
  setText(document.getElementById('id-board'), id.board_revision);
  setText(document.getElementById('id-fpga'), id.fpga_revision);
  setText(document.getElementById('id-driver'), id.driver_revision);
  setText(document.getElementById('id-slot'), id.slot);
  setText(document.getElementById('id-caldate'), id.calibration_date);
  setText(document.getElementById('id-status'), s.module_status);
}
function buildTiles() {
  const tiles = document.getElementById('tiles');
  for (let c = 1; c <= CHANNELS; c++) {
    const b = el('button', { type: 'button', class: 'tile', onclick: () => selectChannel(c) });
    b.setAttribute('aria-label', `Channel ${c} settings`);
    b.dataset.name = `Channel ${c} settings`;
    b.append(el('span', { class: 'tile-title' }, `Channel ${c}`), el('span', { class: 'tile-body' }));
    tiles.append(b);
  }
}
const SHAPES = ['sine', 'square', 'triangle'];
// Four significant digits and the unit, for a summary.
function brief(value, current) { return current ? `${+(value * 1e3).toPrecision(4)} mA` : `${+value.toPrecision(4)} V`; }
function hertz(f) { return f >= 1000 ? `${+(f / 1e3).toPrecision(4)} kHz` : `${+f.toPrecision(4)} Hz`; }
// A channel's function in a line or two; w is what this panel stored in it (null: not known, the module does
// not report a waveform's length or the settings it came from).
function summary(ch, w) {
  if (ch.function !== 'waveform') return `DC ${formatLevel(ch.dc_level, ch.mode === 'current')}`;
  if (!ch.playback) return 'waveform (no waveform memory)';
  const p = ch.playback;
  const timing = `${p.sample_period_us} µs/sample, ${p.mode === 'counted' ? `${p.repeat_count}×` : 'continuous'}`;
  if (!w) return `waveform, ${timing}`;
  if (!w.shape) return `${w.samples} samples, ${timing}`;
  const current = ch.mode === 'current';
  // The frequency played: one period of the wave is its samples at the sample period.
  return `${w.shape} ${hertz(1e6 / (w.samples * p.sample_period_us))}, ${brief(w.amplitude, current)} p-p ` +
    `around ${brief(w.offset, current)}${w.shape === 'square' ? `, duty ${w.duty_cycle} %` : ''}` +
    `${w.phase ? `, phase ${w.phase}°` : ''}\n${timing}`;
}
function renderTiles(s) {
  const tiles = document.querySelectorAll('.tile');
  s.channels.forEach((ch, i) => {
    const t = tiles[i];
    t.classList.toggle('selected', i + 1 === selected);
    setAttr(t, 'aria-pressed', i + 1 === selected ? 'true' : 'false');
    t.classList.toggle('fault', !!ch.fault);
    const run = ['idle', 'initiated', 'running'][ch.run] || String(ch.run);
    setText(t.querySelector('.tile-body'), ch.fault ? `fault: ${ch.fault}` :
      `${ch.mode}, relay ${ch.relay ? 'closed' : 'open'}, ${run}\n${summary(ch, s.waveforms ? s.waveforms[i] : null)}`);
  });
}

// ---- the channel pane ----
function selectChannel(c) {
  selected = c;
  buildPane();
  if (state) { renderTiles(state); renderPane(state); }
}
function buildPane() {
  const c = selected;
  const N = `Channel ${c}`;
  document.getElementById('pane-heading').textContent = N;
  const pane = document.getElementById('pane');
  pane.replaceChildren();
  const dc = number((e) => call('Vexlo_ConfigureDcAmplitude', { channel: c, level: Number(e.target.value) }, e.target));
  const fn = select([['0', 'DC'], ['1', 'waveform']], () => applyFunction());
  const mode = select([['0', 'voltage'], ['1', 'current']], () => applyFunction());
  function applyFunction() {
    call('Vexlo_ConfigOutputFunction', { channel: c, function: Number(fn.value), mode: Number(mode.value) }, fn,
      [mode]);
  }
  const relay = el('input', { type: 'checkbox', onchange: (e) =>
    call('Vexlo_SingleChOutputConnect', { channel: c, state: e.target.checked ? 1 : 0 }, e.target) });
  pane.append(el('fieldset', {}, el('legend', {}, 'Output'),
    field('DC level', `${N} DC level`, dc, state && state.channels[c - 1].mode === 'current' ? 'A' : 'V'),
    field('Output function', `${N} output function`, fn),
    field('Output mode', `${N} output mode`, mode),
    field('Relay closed', `${N} relay`, relay)));

  const shape = select([['0', 'sine'], ['1', 'square'], ['2', 'triangle']]);
  const freq = number(null); freq.value = '1000';
  const amp = number(null); amp.value = '10';
  const off = number(null); off.value = '15';
  const duty = number(null); duty.value = '50';
  const phase = number(null); phase.value = '0';
  const apply = button('Apply waveform', `${N} waveform apply`, (e) => call('Vexlo_ConfigWaveform', {
    channel: c, shape: Number(shape.value), frequency: Number(freq.value), amplitude: Number(amp.value),
    offset: Number(off.value), phase: Number(phase.value), duty_cycle: Number(duty.value) }, e.currentTarget));
  const file = el('input', { type: 'file', accept: '.txt,.csv,text/plain' });
  const upload = button('Load file', `${N} waveform file load`, async (e) => {
    const b = e.currentTarget;
    if (!file.files.length) { logLine('choose a waveform file first', 'error'); return; }
    // The file's content goes to the server; the server never opens a path.
    call('Vexlo_WaveformSetData', { channel: c, content: await file.files[0].text() }, b);
  });
  const del = button('Delete waveform', `${N} waveform delete`, (e) =>
    call('Vexlo_WaveformDelete', { channel: c }, e.currentTarget));
  pane.append(el('fieldset', {}, el('legend', {}, 'Waveform'),
    field('Waveform shape', `${N} waveform shape`, shape),
    field('Frequency', `${N} frequency`, freq, 'Hz'),
    field('Amplitude', `${N} amplitude`, amp, 'V peak to peak'),
    field('Offset', `${N} offset`, off, 'V'),
    field('Duty cycle', `${N} duty cycle`, duty, '%'),
    field('Phase', `${N} phase`, phase, '°'),
    withRefusal(apply),
    field('Waveform file', `${N} waveform file`, file), withRefusal(upload), withRefusal(del)));

  const pmode = select([['0', 'continuous'], ['1', 'counted']]);
  const count = number(null, '1');
  const period = number(null, '2');
  const papply = button('Apply playback', `${N} playback apply`, (e) => call('Vexlo_ConfigWaveformPlayback', {
    channel: c, mode: Number(pmode.value), count: Number(count.value), period_us: Number(period.value) },
  e.currentTarget));
  pane.append(el('fieldset', {}, el('legend', {}, 'Playback'),
    field('Playback mode', `${N} playback mode`, pmode),
    field('Repeat count', `${N} repeat count`, count),
    field('Sample period', `${N} sample period`, period, 'µs'),
    withRefusal(papply)));

  const sources = el('select', { multiple: true, size: 4 });
  for (const [bit, text] of TRIGGER_SOURCES) sources.append(el('option', { value: String(bit) }, text));
  const flag = el('input', { type: 'checkbox' });
  const tapply = button('Apply trigger source', `${N} trigger source apply`, (e) => {
    let mask = 0;
    for (const o of sources.selectedOptions) mask |= Number(o.value);
    call('Vexlo_ConfigTrigSource', { channel: c, source: mask, flag: flag.checked ? 1 : 0 }, e.currentTarget);
  });
  pane.append(el('fieldset', {}, el('legend', {}, 'Trigger'),
    field('Trigger source', `${N} trigger source`, sources),
    field('Trigger flag', `${N} trigger flag`, flag), withRefusal(tapply),
    withRefusal(button('Initiate', `${N} initiate`, (e) => call('Vexlo_InitiateTrigger', { channel: c }, e.currentTarget))),
    withRefusal(button('Abort', `${N} abort`, (e) => call('Vexlo_AbortTrigger', { channel: c }, e.currentTarget)))));
}
function renderPane(s) {
  const c = selected;
  const N = `Channel ${c}`;
  const ch = s.channels[c - 1];
  const current = ch.mode === 'current';
  show(`${N} DC level`, fieldLevel(ch.dc_level, current));
  show(`${N} output function`, ch.function === 'waveform' ? 1 : 0);
  show(`${N} output mode`, ch.mode === 'current' ? 1 : 0);
  show(`${N} relay`, ch.relay);
  // The waveform this panel synthesised on the channel, when it is still what the channel holds.
  const w = s.waveforms ? s.waveforms[c - 1] : null;
  if (w && w.shape) {
    show(`${N} waveform shape`, SHAPES.indexOf(w.shape));
    show(`${N} frequency`, w.frequency);
    show(`${N} amplitude`, w.amplitude);
    show(`${N} offset`, w.offset);
    show(`${N} duty cycle`, w.duty_cycle);
    show(`${N} phase`, w.phase);
  }
  const unit = (name) => byName(`${N} ${name}`).parentElement.querySelector('.unit');
  const u = current ? 'A' : 'V';
  setText(unit('DC level'), u);
  setText(unit('amplitude'), `${u} peak to peak`);
  setText(unit('offset'), u);
  if (ch.playback) {
    show(`${N} playback mode`, ch.playback.mode === 'counted' ? 1 : 0);
    show(`${N} repeat count`, ch.playback.repeat_count);
    show(`${N} sample period`, ch.playback.sample_period_us);
  }
  const sources = byName(`${N} trigger source`);
  if (document.activeElement !== sources) {
    for (const o of sources.options) {
      const on = (ch.trigger_source & Number(o.value)) !== 0;
      if (o.selected !== on) o.selected = on;
    }
  }
  show(`${N} trigger flag`, ch.trigger_flag);
}

// ---- triggers, clocks, digital I/O ----
function buildTiming() {
  const t = document.getElementById('timing');
  const strobe = select([['1', '1 (software)'], ['2', '2'], ['3', '3']]);
  t.append(el('fieldset', {}, el('legend', {}, 'Trigger'),
    field('Trigger force strobe', 'Trigger force strobe', strobe),
    withRefusal(button('Force trigger', 'Trigger force', (e) =>
      call('Vexlo_ForceTrigger', { mask: Number(strobe.value) }, e.currentTarget))),
    withRefusal(button('Initiate all', 'Trigger initiate all', (e) => {
      for (let c = 1; c <= CHANNELS; c++) call('Vexlo_InitiateTrigger', { channel: c }, e.currentTarget);
    })),
    withRefusal(button('Abort all', 'Trigger abort all', (e) => {
      for (let c = 1; c <= CHANNELS; c++) call('Vexlo_AbortTrigger', { channel: c }, e.currentTarget);
    }))));
  const pxi = el('fieldset', {}, el('legend', {}, 'PXI trigger lines'));
  for (let n = 0; n < PXI_LINES; n++) {
    const s = select([['0', 'input'], ['1', 'driven, mode 1'], ['2', 'driven, mode 2']], (e) =>
      call('Vexlo_ConfigPxiTriggers', { line: n, direction: Number(e.target.value) }, e.target));
    pxi.append(field(`Line ${n}`, `PXI line ${n} direction`, s));
  }
  t.append(pxi);
  const clocks = el('fieldset', {}, el('legend', {}, 'Clocks'));
  for (let k = 1; k <= SAMPLE_CLOCKS; k++) {
    const s = select(SAMPLE_CLOCK_SOURCES, (e) =>
      call('Vexlo_ConfigSampleClockSource', { clock: k, source: Number(e.target.value) }, e.target));
    clocks.append(field(`Sample clock ${k}`, `Sample clock ${k} source`, s));
  }
  clocks.append(field('System clock', 'System clock source', select([['0', 'source 0'], ['1', 'source 1'],
    ['2', 'source 2']], (e) => call('Vexlo_ConfigClkSource', { source: Number(e.target.value) }, e.target))));
  clocks.append(field('Front clock I/O', 'Front clock state', select([['0', 'state 0'], ['1', 'state 1']], (e) =>
    call('Vexlo_ConfigFrontClkIO', { state: Number(e.target.value) }, e.target))));
  t.append(clocks);
  const dio = el('fieldset', {}, el('legend', {}, 'Digital I/O'));
  for (let p = 1; p <= DIO_PORTS; p++) {
    dio.append(field(`Port ${p} direction`, `Digital I/O port ${p} direction`,
      select([['0', 'input'], ['1', 'output']], (e) =>
        call('Vexlo_ConfigDigitalIODirection', { port: p, direction: Number(e.target.value) }, e.target))));
    for (let l = 1; l <= DIO_LINES; l++) {
      const box = el('input', { type: 'checkbox', onchange: (e) => {
        const lines = [];
        for (let k = 1; k <= DIO_LINES; k++) lines.push(byName(`Digital I/O port ${p} line ${k}`).checked ? 1 : 0);
        call('Vexlo_ConfigDigitalIOLines', { port: p, lines }, e.target);
      } });
      dio.append(field(`Line ${l}`, `Digital I/O port ${p} line ${l}`, box));
    }
  }
  t.append(dio);
}
function renderTiming(s) {
  s.pxi_lines.forEach((d, n) => show(`PXI line ${n} direction`, d));
  s.sample_clocks.forEach((src, k) => show(`Sample clock ${k + 1} source`, src));
  show('System clock source', s.system_clock);
  show('Front clock state', s.front_clock);
  s.dio.forEach((port, i) => {
    show(`Digital I/O port ${i + 1} direction`, port.direction);
    port.lines.forEach((v, l) => show(`Digital I/O port ${i + 1} line ${l + 1}`, v));
  });
}

// ---- maintenance ----
function confirmFlash(text, then) {
  const dialog = document.getElementById('confirm');
  document.getElementById('confirm-text').textContent = text;
  document.getElementById('confirm-yes').onclick = () => { dialog.close(); then(); };
  document.getElementById('confirm-no').onclick = () => dialog.close();
  dialog.showModal();
}
function buildMaintenance() {
  const m = document.getElementById('maintenance');
  const progress = el('progress', { id: 'selftest-progress', max: 1, value: 0 });
  progress.setAttribute('aria-label', 'Self-test progress');
  m.append(el('fieldset', {}, el('legend', {}, 'Self-test and reset'),
    withRefusal(button('Self-test', 'Self-test', (e) => call('Vexlo_PerformSelfTest', {}, e.currentTarget))),
    withRefusal(button('Extended self-test', 'Extended self-test', (e) =>
      call('Vexlo_PerformExtendedSelfTest', {}, e.currentTarget))),
    withRefusal(button('Reset', 'Reset', (e) => call('Vexlo_Reset', {}, e.currentTarget))),
    progress, el('output', { id: 'selftest-result', 'aria-live': 'polite' })));
  const date = el('input', { type: 'text', maxLength: 8, placeholder: 'YYYYMMDD' });
  const serial = el('input', { type: 'text', maxLength: 20 });
  const revision = el('input', { type: 'text', maxLength: 8 });
  m.append(el('fieldset', {}, el('legend', {}, 'Flash (written only after a confirmation)'),
    field('Calibration date', 'Calibration date', date),
    withRefusal(button('Write calibration date', 'Calibration date write', (e) => {
      const b = e.currentTarget;
      confirmFlash(`Write the calibration date ${date.value} to the module's flash?`, () =>
        call('Vexlo_ConfigCalibrationDate', { date: date.value }, b));
    })),
    field('Serial number', 'Board serial number', serial),
    field('Board revision', 'Board revision', revision),
    withRefusal(button('Write board information', 'Board information write', (e) => {
      const b = e.currentTarget;
      confirmFlash(`Write serial number ${serial.value} and board revision ${revision.value} to the module's flash?`,
        () => call('Vexlo_ConfigBoardInformation', { serial: serial.value, revision: revision.value }, b));
    }))));
  const toggle = el('input', { type: 'checkbox' });
  const peekBox = el('div', { id: 'peek', hidden: true });
  toggle.addEventListener('change', () => { peekBox.hidden = !toggle.checked; });
  const name = el('input', { type: 'text', list: 'register-names' });
  name.setAttribute('list', 'register-names');
  peekBox.append(el('datalist', { id: 'register-names' }), field('Register', 'Register name', name),
    withRefusal(button('Read register', 'Register read', (e) =>
      call('panel.peek', { register: name.value }, e.currentTarget))),
    el('output', { id: 'peek-result' }));
  m.append(el('fieldset', {}, el('legend', {}, 'Debugging'),
    field('Register peek', 'Register peek', toggle), peekBox));
}

// ---- plot ----
function buildPlotControls() {
  const box = document.getElementById('plot-controls');
  const span = select([['0.001', '1 ms'], ['0.005', '5 ms'], ['0.02', '20 ms'], ['0.1', '100 ms'], ['1', '1 s']],
    () => subscribePlot());
  span.value = '0.005';
  box.append(field('Time span', 'Plot time span', span));
  for (let c = 1; c <= CHANNELS; c++) {
    const b = el('input', { type: 'checkbox', checked: plotChannels.includes(c), onchange: () => subscribePlot() });
    box.append(field(`${c}`, `Plot channel ${c}`, b));
  }
}
function subscribePlot() {
  plotChannels = [];
  for (let c = 1; c <= CHANNELS; c++) if (byName(`Plot channel ${c}`).checked) plotChannels.push(c);
  const span = Number(byName('Plot time span').value);
  if (socket && socket.readyState === WebSocket.OPEN) {
    socket.send(JSON.stringify({ id: nextId++, call: 'panel.plot', args: { channels: plotChannels, span_s: span } }));
  }
}
const COLOURS = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#17becf', '#8c564b', '#e377c2',
  '#7f7f7f', '#bcbd22', '#393b79', '#637939', '#8c6d31', '#843c39', '#7b4173', '#3182bd'];
// What a channel's values show, by the code its frame carries: the simulated output (0), or a preview (1 to 5).
const SHOWS = { 0: '', 1: '', 2: 'relay open, 0 at the connector', 3: 'not running, holds its last output',
  4: 'not previewable, a read of the module failed', 5: 'not previewable, no waveform memory',
  6: 'not previewable, a waveform this panel did not store (its length is not readable)' };
const NO_VALUES = new Set([3, 4, 5, 6]);
function makePlot(channels, units, shows) {
  const div = document.getElementById('plot');
  div.replaceChildren();
  const series = [{ label: 'time (ms)' }];
  channels.forEach((c, i) => series.push({ label: `ch ${c} (${units[i]})${SHOWS[shows[i]] ? `: ${SHOWS[shows[i]]}` : ''}`,
    stroke: COLOURS[(c - 1) % 16], width: 1.5 }));
  plot = new uPlot({ width: Math.max(600, (div.clientWidth || 900) - 2), height: 300, series,
    title: previewPlot ? 'Preview (computed from the programmed settings, not measured)' : 'Simulated module output',
    scales: { x: { time: false } }, axes: [{ label: previewPlot ? 'ms after the trigger' : 'ms' }, {}],
    legend: { live: false } },
  [[], ...channels.map(() => [])], div);
  plot.key = channels.join(',') + '|' + units.join(',') + '|' + shows.join(',');
}
// A frame: Float64 header [channels, points, start s, step s, then per channel: number, 1 if amperes, what its
// values show], then Float32 values, channel after channel; or empty, the last frame again: the plot stays as it
// is, and counts as drawn.
function onFrame(buffer) {
  if (buffer.byteLength === 0) {
    if (plot) frameShown();
    return;
  }
  const head = new Float64Array(buffer, 0, 4);
  const n = head[0], points = head[1], start = head[2], step = head[3];
  const info = new Float64Array(buffer, 32, 3 * n);
  const values = new Float32Array(buffer, 32 + 24 * n);
  const channels = [], units = [], shows = [];
  for (let i = 0; i < n; i++) {
    channels.push(info[3 * i]); units.push(info[3 * i + 1] ? 'mA' : 'V'); shows.push(info[3 * i + 2]);
  }
  if (typeof uPlot === 'undefined') return;
  if (!plot || plot.key !== channels.join(',') + '|' + units.join(',') + '|' + shows.join(',')) {
    makePlot(channels, units, shows);
  }
  const x = new Float64Array(points);
  for (let k = 0; k < points; k++) x[k] = (start + k * step) * 1e3;
  const data = [x];
  for (let i = 0; i < n; i++) {
    const ys = values.subarray(i * points, (i + 1) * points);
    if (NO_VALUES.has(shows[i])) data.push(new Array(points).fill(null));  // no line: uPlot leaves a gap
    else data.push(units[i] === 'mA' ? ys.map((v) => v * 1e3) : ys);
  }
  plot.setData(data);
  frameShown();
}
// The rate of frames shown (a frame of an unchanged plot too), and their count for the tests.
function frameShown() {
  frames.push(performance.now());
  showRate();
  const div = document.getElementById('plot');
  div.dataset.frames = String(Number(div.dataset.frames || 0) + 1);
}
// The frames of the last second; also once a second without frames, so that a plot the panel stopped sending
// (no channel chosen, the module busy with a long call) does not go on showing its last rate.
function showRate() {
  const now = performance.now();
  while (frames.length && now - frames[0] > 1000) frames.shift();
  setText(document.getElementById('plot-rate'), `${frames.length} frames a second`);
}

// ---- connection ----
function connect() {
  socket = new WebSocket(`ws://${location.host}/ws`);
  socket.binaryType = 'arraybuffer';
  socket.onopen = () => {
    document.getElementById('connection').textContent = 'connected';
    subscribePlot();
  };
  socket.onclose = () => {
    document.getElementById('connection').textContent = 'disconnected: reconnecting…';
    for (const p of pending.values()) logLine(`${p.call}: no answer, the connection was lost`, 'error');
    pending.clear();
    setTimeout(connect, 1000);
  };
  socket.onmessage = (e) => {
    if (typeof e.data !== 'string') { onFrame(e.data); return; }
    const msg = JSON.parse(e.data);
    if (msg.type === 'hello') {
      renderHeader(null, msg);
      const list = document.getElementById('register-names');
      list.replaceChildren(...msg.registers.map((r) => el('option', { value: r })));
    } else if (msg.type === 'state') {
      state = msg;
      renderHeader(msg);
      renderTiles(msg);
      renderPane(msg);
      renderTiming(msg);
      document.body.dataset.stateVersion = String(msg.version);
    } else if (msg.type === 'result') {
      onResult(msg);
    } else if (msg.type === 'progress') {
      onProgress(msg);
    } else if (msg.type === 'error') {
      logLine(msg.text, 'error');
    }
  };
}

buildTiles();
buildPane();
buildTiming();
buildMaintenance();
buildPlotControls();
connect();
setInterval(showRate, 1000);
