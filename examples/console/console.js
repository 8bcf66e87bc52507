'use strict';
// Example arguments per command; edit them before sending.
const examples = {
  sendTCP: ['127.0.0.1', 7, btoa('hello'), 2000],
  sendUDP: ['127.0.0.1', 9, btoa('hello')],
  readFile: ['/etc/hostname'],
  deleteFile: ['/tmp/portico-demo.txt'],
  fileExists: ['/etc/hostname'],
  makeDir: ['/tmp/portico-demo'],
  moveFile: ['/tmp/portico-demo/a.txt', '/tmp/portico-demo/b.txt'],
  copyFile: ['/etc/hostname', '/tmp/portico-demo/a.txt'],
  listFiles: ['/tmp', false],
  writeFile: ['http://127.0.0.1:8888/console/index.html', '/tmp/portico-demo/page.html'],
  getAvailablePrinters: [],
  print: [null, null, 'Hello from Portico', null],
  runCommand: ['/usr/bin/uptime'],
  writeToSocket: ['127.0.0.1', 9100, 'Hello', 'utf-8'],
  writeToComPort: ['/dev/ttyUSB0', 9600, btoa('hello')],
  ping: ['http://127.0.0.1/'],
};
// Commands whose result is Base64 text.
const base64Results = new Set(['sendTCP', 'sendUDP', 'readFile', 'writeFile']);

const $ = (id) => document.getElementById(id);
const pending = new Map();

for (const name of Object.keys(examples)) $('command').add(new Option(name, name));
const showExample = () => { $('arguments').value = JSON.stringify(examples[$('command').value], null, 1); };
$('command').addEventListener('change', showExample);
showExample();

function log(cls, text) {
  const entry = document.createElement('div');
  entry.className = 'entry ' + cls;
  entry.textContent = text;
  $('log').prepend(entry);
}

function decodeBase64(text) {
  try {
    const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    return new TextDecoder().decode(bytes.slice(0, 4096));
  } catch (e) {
    return null;
  }
}

window.flutterCallback = (command, result, id) => {
  const started = pending.get(command + '/' + id);
  pending.delete(command + '/' + id);
  const ms = started === undefined ? '?' : (performance.now() - started).toFixed(1);
  let text = `← ${command} #${id} (${ms} ms)\n${JSON.stringify(result, null, 1)}`;
  const value = result && result.result;
  if (base64Results.has(command) && typeof value === 'string') {
    const decoded = decodeBase64(value);
    if (decoded !== null) text += `\ndecoded: ${decoded}`;
  }
  log('reply', text);
};

$('request').addEventListener('submit', (event) => {
  event.preventDefault();
  let args;
  try {
    args = JSON.parse($('arguments').value);
  } catch (e) {
    log('sent', 'The arguments are not JSON: ' + e.message);
    return;
  }
  const command = $('command').value;
  const id = $('id').value;
  pending.set(command + '/' + id, performance.now());
  window.chrome.webview.postMessage(JSON.stringify({command, arguments: args, id}));
  log('sent', `→ ${command} #${id} ${JSON.stringify(args)}`);
  $('id').value = String(Number(id) + 1 || 1);
});
