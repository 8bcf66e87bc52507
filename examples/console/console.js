// The demo console: one panel per command, built from the table below, sending through the page
// library and showing each raw reply; a log keeps every request and reply with its round trip.
import { connect, toBase64, fromBase64 } from '../portico-client.js';

// Argument kinds: text, integer, boolean, bytes (text sent as UTF-8, or Base64 as typed),
// nullable (text or null), nullableBase64 (Base64 text or null), printer (a name or null).
const commands = [
  { group: 'Files', name: 'readFile', about: 'Reads a file; the result is its bytes in Base64.',
    args: [{ name: 'path', kind: 'text', value: '/etc/hostname' }] },
  { group: 'Files', name: 'fileExists', about: 'Tells whether a file or directory exists.',
    args: [{ name: 'path', kind: 'text', value: '/etc/hostname' }] },
  { group: 'Files', name: 'makeDir', about: 'Creates a directory and its missing parents.',
    args: [{ name: 'path', kind: 'text', value: '/tmp/portico-demo' }] },
  { group: 'Files', name: 'copyFile', about: 'Copies a file.',
    args: [{ name: 'source', kind: 'text', value: '/etc/hostname' },
      { name: 'destination', kind: 'text', value: '/tmp/portico-demo/a.txt' }] },
  { group: 'Files', name: 'moveFile', about: 'Moves or renames a file.',
    args: [{ name: 'source', kind: 'text', value: '/tmp/portico-demo/a.txt' },
      { name: 'destination', kind: 'text', value: '/tmp/portico-demo/b.txt' }] },
  { group: 'Files', name: 'deleteFile', about: 'Deletes a file, or a directory with its contents.',
    args: [{ name: 'path', kind: 'text', value: '/tmp/portico-demo/b.txt' }] },
  { group: 'Files', name: 'listFiles', about: 'Lists a directory: path, isDirectory, modifiedDateTime, fileSize.',
    args: [{ name: 'directory', kind: 'text', value: '/tmp/portico-demo' },
      { name: 'recursive', kind: 'boolean', value: false }] },
  { group: 'Files', name: 'writeFile', about: 'Downloads a URL into a file.',
    args: [{ name: 'url', kind: 'text', value: 'http://127.0.0.1:8888/console/index.html' },
      { name: 'destination', kind: 'text', value: '/tmp/portico-demo/page.html' }] },
  { group: 'Network', name: 'sendTCP', about: 'Sends bytes over TCP and returns everything the peer sends back until it closes.',
    args: [{ name: 'host', kind: 'text', value: '127.0.0.1' }, { name: 'port', kind: 'integer', value: 7 },
      { name: 'bytes', kind: 'bytes', value: 'hello' },
      { name: 'timeout', hint: 'ms, host side', kind: 'integer', value: 2000 }] },
  { group: 'Network', name: 'sendUDP', about: 'Sends one UDP datagram.',
    args: [{ name: 'address', kind: 'text', value: '127.0.0.1' }, { name: 'port', kind: 'integer', value: 9 },
      { name: 'bytes', kind: 'bytes', value: 'hello' }] },
  { group: 'Network', name: 'writeToSocket', about: 'Writes a text over TCP in the given character set.',
    args: [{ name: 'host', kind: 'text', value: '127.0.0.1' }, { name: 'port', kind: 'integer', value: 9100 },
      { name: 'text', kind: 'multiline', value: 'Hello' }, { name: 'charset', kind: 'text', value: 'utf-8' }] },
  { group: 'Network', name: 'ping', about: 'Checks that the URL\'s host accepts a connection on port 80.',
    args: [{ name: 'url', kind: 'text', value: 'http://127.0.0.1/' }] },
  { group: 'Devices', name: 'getAvailablePrinters', about: 'Lists the printers, one name per line.', args: [] },
  { group: 'Devices', name: 'print', about: 'Prints a PDF (Base64), a PDF file or a plain text; give one of the first three.',
    args: [{ name: 'base64', hint: 'PDF document', kind: 'nullableBase64', value: null },
      { name: 'path', hint: 'PDF file', kind: 'nullable', value: null },
      { name: 'text', hint: 'plain text', kind: 'nullable', value: 'Hello from Portico' },
      { name: 'printer', kind: 'printer', value: null }] },
  { group: 'Devices', name: 'writeToComPort', about: 'Writes bytes to a serial port at a baud rate.',
    args: [{ name: 'port', kind: 'text', value: '/dev/ttyUSB0' }, { name: 'baud rate', kind: 'integer', value: 9600 },
      { name: 'bytes', kind: 'bytes', value: 'hello' }] },
  { group: 'Process', name: 'runCommand',
    about: 'Runs a program and returns its output and exit value. The text is the program itself: no arguments, no shell.',
    args: [{ name: 'program', kind: 'text', value: '/usr/bin/uptime' }] },
];
// Commands whose "result" is Base64 text: of the bytes, or of an error text.
const base64Results = new Set(['sendTCP', 'sendUDP', 'readFile', 'writeFile']);

const $ = (selector, root = document) => root.querySelector(selector);
const el = (tag, props = {}, ...children) => {
  const node = Object.assign(document.createElement(tag), props);
  node.append(...children.filter((c) => c !== null && c !== undefined));
  return node;
};

const limitMs = () => Math.max(0, Number($('#limit').value) || 0);
const host = connect({
  onRequest: ({ command, arguments: args, id }) => {
    log('out', `→ ${command} ${JSON.stringify(args)}`, id);
  },
  onReply: ({ command, result, id, ms }) => {
    log('in', `← ${command} ${clip(JSON.stringify(result), 600)}`, id, ms);
  },
});

// ---- Log ----------------------------------------------------------------------------------

function clip(textValue, max) {
  return textValue.length > max ? `${textValue.slice(0, max)}… (${textValue.length} chars)` : textValue;
}

function log(kind, message, id, ms) {
  const time = new Date().toLocaleTimeString([], { hour12: false });
  const item = el('li', { className: kind },
    el('div', { className: 'head' },
      el('span', { textContent: `${time}${id ? `  #${id}` : ''}` }),
      ms === undefined ? null : el('span', { className: 'ms', textContent: `${ms.toFixed(1)} ms` })),
    el('div', { textContent: message }));
  $('#log').prepend(item);
  while ($('#log').children.length > 500) $('#log').lastElementChild.remove();
}

$('#clear-log').addEventListener('click', () => $('#log').replaceChildren());

// ---- Fields -------------------------------------------------------------------------------

const printerSelects = [];

function nullToggle(inputs, checked) {
  const box = el('input', { type: 'checkbox', checked });
  const sync = () => inputs.forEach((input) => { input.disabled = box.checked; });
  box.addEventListener('change', sync);
  sync();
  return { box, label: el('label', { className: 'null' }, box, 'null') };
}

// Builds one argument's field; returns the element and a reader of its JSON value.
function field(arg) {
  switch (arg.kind) {
    case 'integer': {
      const input = el('input', { type: 'number', step: 1, value: arg.value, required: true });
      return { node: el('div', { className: 'field' }, input), read: () => {
        const n = Number(input.value);
        if (input.value.trim() === '' || !Number.isSafeInteger(n)) throw new Error(`${arg.name} must be an integer`);
        return n;
      } };
    }
    case 'boolean': {
      const box = el('input', { type: 'checkbox', checked: arg.value });
      return { node: el('label', { className: 'field' }, box, 'true'), read: () => box.checked };
    }
    case 'bytes': {
      const area = el('textarea', { value: arg.value, rows: 2 });
      const b64 = el('input', { type: 'checkbox' });
      return { node: el('div', { className: 'field' }, area, el('label', { className: 'b64' }, b64, 'is Base64')),
        read: () => {
          if (!b64.checked) return toBase64(area.value);
          fromBase64(area.value); // say so here rather than wait for a reply that will not come
          return area.value.trim();
        } };
    }
    case 'nullable':
    case 'nullableBase64': {
      const input = arg.kind === 'nullable'
        ? el('input', { type: 'text', value: arg.value ?? '' })
        : el('textarea', { value: arg.value ?? '', rows: 2, placeholder: 'Base64 of a PDF document' });
      const toggle = nullToggle([input], arg.value === null);
      return { node: el('div', { className: 'field' }, input, toggle.label),
        read: () => (toggle.box.checked ? null : input.value) };
    }
    case 'printer': {
      const select = el('select', {}, el('option', { value: '', textContent: '(no printers listed yet)' }));
      printerSelects.push(select);
      const refresh = el('button', { type: 'button', className: 'quiet', textContent: 'Refresh' });
      refresh.addEventListener('click', refreshPrinters);
      const toggle = nullToggle([select], arg.value === null);
      return { node: el('div', { className: 'field' }, select, refresh, toggle.label),
        read: () => (toggle.box.checked ? null : select.value) };
    }
    case 'multiline': {
      const area = el('textarea', { value: arg.value, rows: 2 });
      return { node: el('div', { className: 'field' }, area), read: () => area.value };
    }
    default: {
      const input = el('input', { type: 'text', value: arg.value, spellcheck: false });
      return { node: el('div', { className: 'field' }, input), read: () => input.value };
    }
  }
}

// ---- Replies ------------------------------------------------------------------------------

function decodedView(bytes) {
  const textValue = new TextDecoder().decode(bytes.subarray(0, 64 * 1024));
  // Replacement characters mean binary data: show the first bytes in hex instead.
  if (!textValue.includes('\uFFFD')) return clip(textValue, 20000);
  const hex = Array.from(bytes.subarray(0, 512), (b) => b.toString(16).padStart(2, '0'));
  const lines = [];
  for (let i = 0; i < hex.length; i += 16) lines.push(hex.slice(i, i + 16).join(' '));
  return lines.join('\n') + (bytes.length > 512 ? '\n…' : '');
}

function showReply(box, command, id, outcome, ms) {
  box.hidden = false;
  box.className = 'reply' + (outcome.error ? ' failed' : '');
  const head = el('div', { className: 'reply-head' },
    el('span', {}, 'command ', el('b', { textContent: command })),
    el('span', {}, 'id ', el('b', { textContent: id })),
    el('span', { textContent: `${ms.toFixed(1)} ms` }));
  if (outcome.error) {
    box.replaceChildren(head, el('pre', { textContent: outcome.error.message }));
    return;
  }
  const result = outcome.result;
  const parts = [head, el('pre', {}, el('span', { className: 'label', textContent: 'result' }),
    clip(JSON.stringify(result, null, 2), 100000))];
  if (base64Results.has(command) && result && typeof result.result === 'string') {
    let decoded;
    try {
      const bytes = fromBase64(result.result);
      decoded = `${bytes.length} bytes\n${decodedView(bytes)}`;
    } catch (e) {
      decoded = e.message;
    }
    parts.push(el('pre', { className: 'decoded' },
      el('span', { className: 'label', textContent: 'result, Base64 decoded' }), decoded));
  }
  box.replaceChildren(...parts);
}

// ---- Panels -------------------------------------------------------------------------------

const panels = new Map();

function buildPanel(cmd) {
  const readers = [];
  const form = el('form', { className: 'args' });
  for (const arg of cmd.args) {
    const { node, read } = field(arg);
    readers.push(read);
    form.append(el('div', { className: 'name', textContent: arg.name },
      el('small', { textContent: arg.hint ?? kindText(arg.kind) })), node);
  }
  const meta = el('span', { className: 'meta' });
  form.append(el('div', { className: 'actions' }, el('button', { type: 'submit', className: 'send', textContent: 'Send' }), meta));
  const replyBox = el('div', { className: 'reply', hidden: true });
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    let args;
    try {
      args = readers.map((read) => read());
    } catch (e) {
      meta.textContent = e.message;
      return;
    }
    const started = performance.now();
    let request;
    try {
      request = host.post(cmd.name, args, { timeoutMs: limitMs() });
    } catch (e) {
      meta.textContent = e.message;
      return;
    }
    meta.textContent = `sent as #${request.id}, waiting…`;
    let outcome;
    try {
      outcome = { result: await request.reply };
    } catch (error) {
      outcome = { error };
      log('err', `✕ ${cmd.name}: ${error.message}`, request.id);
    }
    meta.textContent = '';
    showReply(replyBox, cmd.name, request.id, outcome, performance.now() - started);
  });
  return el('section', { className: 'panel', hidden: true },
    el('h2', { textContent: cmd.name }), el('p', { className: 'about', textContent: cmd.about }), form, replyBox);
}

function kindText(kind) {
  return { text: 'string', multiline: 'string', integer: 'integer', boolean: 'boolean',
    bytes: 'bytes, sent as Base64', nullable: 'string or null', nullableBase64: 'Base64 or null',
    printer: 'string or null' }[kind];
}

function select(name) {
  for (const [key, { panel, button }] of panels) {
    panel.hidden = key !== name;
    button.setAttribute('aria-current', String(key === name));
  }
  history.replaceState(null, '', `#${name}`);
}

let group = null;
for (const cmd of commands) {
  if (cmd.group !== group) {
    group = cmd.group;
    $('#commands').append(el('h3', { textContent: group }));
  }
  const button = el('button', { type: 'button', textContent: cmd.name });
  button.addEventListener('click', () => select(cmd.name));
  $('#commands').append(button);
  const panel = buildPanel(cmd);
  $('#panels').append(panel);
  panels.set(cmd.name, { panel, button });
}
select(panels.has(location.hash.slice(1)) ? location.hash.slice(1) : 'readFile');

// ---- Printers -----------------------------------------------------------------------------

async function refreshPrinters() {
  let names;
  try {
    names = await host.printers({ timeoutMs: limitMs() });
  } catch (e) {
    log('err', `✕ printers: ${e.message}`);
    return;
  }
  for (const selectNode of printerSelects) {
    const chosen = selectNode.value;
    selectNode.replaceChildren(...(names.length
      ? names.map((name) => el('option', { value: name, textContent: name, selected: name === chosen }))
      : [el('option', { value: '', textContent: '(no printers)' })]));
  }
}

const status = $('#status');
if (window.chrome && window.chrome.webview) {
  status.textContent = 'bridge ready';
  status.classList.add('ok');
  refreshPrinters();
} else {
  status.textContent = 'not running in Portico: no bridge';
  status.classList.add('off');
}
