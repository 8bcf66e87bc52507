/*
 * portico-client.js — promises over Portico's page bridge. A plain ES module.
 *
 *   import { connect, toBase64, fromBase64, fromBase64Text } from './portico-client.js';
 *   const host = connect({ timeoutMs: 30000 });
 *   const reply = await host.readFile('/etc/hostname');   // { result: "<Base64>" } or { error: "..." }
 *   if ('result' in reply) console.log(fromBase64Text(reply.result));
 *
 * connect(options) -> PorticoHost
 *   options.timeoutMs   default limit for every call, in ms; 0 or absent = wait for ever.
 *                       Portico never answers a malformed request, so set one where that matters.
 *   options.onRequest   observer ({command, arguments, id}) called when a request is posted.
 *   options.onReply     observer ({command, result, id, ms}) called when its reply arrives.
 *
 * host.call(command, args, {timeoutMs}) -> Promise<result object>
 *   Posts {command, arguments: args, id} and resolves with the result object that
 *   window.flutterCallback received for it, exactly as Portico sent it. Rejects with a
 *   PorticoTimeoutError (message: `Portico: no reply to <command> within <n> ms`) when the limit
 *   passes first; a reply that comes later is dropped. Rejects with an Error when the page is not
 *   running in Portico (window.chrome.webview is missing).
 * host.post(command, args, {timeoutMs}) -> {id, reply}   the same, also giving the request's id.
 *
 * Typed helpers; each takes a last optional {timeoutMs} and resolves like call(). "bytes" is a
 * Uint8Array, an ArrayBuffer or a string (sent as its UTF-8 bytes); integers are checked here,
 * because Portico ignores a request with a non-integer number.
 *   sendTCP(address, port, bytes, hostTimeoutMs)   result: Base64 of the reply, or of the error text
 *   sendUDP(address, port, bytes)                  result: null, or Base64 of the error text
 *   readFile(path)                                 result: Base64 of the bytes | error: text
 *   deleteFile(path)  fileExists(path)  makeDir(path)
 *   moveFile(from, to)  copyFile(from, to)
 *   listFiles(path, recursive = false)             result: [{path, isDirectory, modifiedDateTime, fileSize}]
 *   writeFile(url, path)                           downloads url into path; result: null or Base64 of the error text
 *   getAvailablePrinters()                         result: printer names separated by "\n"
 *   print({base64, path, text, printer})           one of base64 (PDF; Base64 text or bytes), path, text;
 *                                                  printer null or absent = Portico's choice
 *   runCommand(commandLine)                        {cmdOut, cmdErr, exitValue}
 *   writeToSocket(address, port, text, charset = 'utf-8')
 *   writeToComPort(portName, baudRate, bytes)
 *   ping(url)
 * host.printers() -> Promise<string[]>   getAvailablePrinters split into names (throws on a failure text).
 * host.close()   rejects what is pending, gives window.flutterCallback back to the page.
 *
 * toBase64(Uint8Array | ArrayBuffer | string) -> string   (a string is taken as UTF-8 text)
 * fromBase64(text) -> Uint8Array                          (standard or URL-safe alphabet)
 * fromBase64Text(text) -> string                          (the bytes decoded as UTF-8)
 *
 * Sharing window.flutterCallback with the page:
 *   Replies are paired by command and id. Ids are text of the form "pc<random>-<n>" (Portico
 *   answers every id as text), so a reply whose id carries this connection's prefix is the
 *   library's and never reaches the page. Every other reply goes to the page's callback: the one
 *   it had before connect(), or one it assigns later — connect() turns window.flutterCallback into
 *   an accessor, so an assignment after connect() replaces the page's receiver instead of the
 *   library (reading it gives the library's dispatcher). A page callback that wraps "the previous
 *   callback" it read after connect() and hands a reply on to it reaches the callback it replaced,
 *   as it would without the library (one level deep; deeper hand-ons stop there). If the page
 *   declared flutterCallback with `var` or `function` (a property that cannot be redefined), the
 *   library assigns it plainly and takes it back, keeping the page's function as receiver, on its
 *   next call.
 */

export class PorticoTimeoutError extends Error {
  constructor(command, id, timeoutMs) {
    super(`Portico: no reply to ${command} within ${timeoutMs} ms`);
    this.name = 'PorticoTimeoutError';
    this.command = command;
    this.id = id;
    this.timeoutMs = timeoutMs;
  }
}

// ---- Base64 -------------------------------------------------------------------------------

function bytesOf(value) {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (typeof value === 'string') return new TextEncoder().encode(value);
  throw new TypeError('Portico: expected a Uint8Array, an ArrayBuffer or a string');
}

export function toBase64(value) {
  const bytes = bytesOf(value);
  let binary = '';
  // String.fromCharCode takes its arguments on the stack: go in slices.
  for (let i = 0; i < bytes.length; i += 0x8000)
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

export function fromBase64(text) {
  let binary;
  try {
    binary = atob(String(text).replace(/-/g, '+').replace(/_/g, '/'));
  } catch (e) {
    throw new Error(`Portico: not Base64 text (${e.message})`);
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function fromBase64Text(text) {
  return new TextDecoder('utf-8').decode(fromBase64(text));
}

// ---- Arguments ----------------------------------------------------------------------------

function integer(name, value) {
  if (!Number.isSafeInteger(value)) throw new TypeError(`Portico: ${name} must be an integer, got ${value}`);
  return value;
}

function text(name, value) {
  if (typeof value !== 'string') throw new TypeError(`Portico: ${name} must be a string`);
  return value;
}

function textOrNull(name, value) {
  return value === undefined || value === null ? null : text(name, value);
}

// ---- Connection ---------------------------------------------------------------------------

export function connect(options = {}) {
  const prefix = 'pc' + Math.random().toString(36).slice(2, 10) + '-';
  let counter = 0;
  const pending = new Map(); // id -> {command, resolve, reject, timer, started}
  let pageCallback = typeof window.flutterCallback === 'function' ? window.flutterCallback : null;
  let replacedCallback = null; // what the page's latest assignment replaced
  let depth = 0; // > 0 while a page callback is running
  let closed = false;

  const dispatcher = (command, result, id) => {
    const key = String(id);
    if (key.startsWith(prefix)) {
      const entry = pending.get(key);
      // Not pending: it timed out, or the command does not match and is no answer of ours.
      if (!entry || entry.command !== command) return;
      pending.delete(key);
      clearTimeout(entry.timer);
      if (options.onReply)
        options.onReply({command, result, id: key, ms: performance.now() - entry.started});
      entry.resolve(result);
      return;
    }
    // A page callback that wraps the one it replaced calls this dispatcher again (it read it as
    // "the previous callback"): hand the reply to the replaced one, and stop there.
    const target = depth === 0 ? pageCallback : depth === 1 ? replacedCallback : null;
    if (typeof target !== 'function' || target === dispatcher) return;
    depth++;
    try {
      target(command, result, id);
    } finally {
      depth--;
    }
  };

  const descriptor = Object.getOwnPropertyDescriptor(window, 'flutterCallback');
  const accessor = !descriptor || descriptor.configurable;
  if (accessor) {
    Object.defineProperty(window, 'flutterCallback', {
      configurable: true,
      enumerable: true,
      get: () => dispatcher,
      set: (fn) => {
        replacedCallback = pageCallback;
        pageCallback = fn;
      },
    });
  } else {
    window.flutterCallback = dispatcher;
  }

  const reclaim = () => {
    if (!accessor && window.flutterCallback !== dispatcher) {
      replacedCallback = pageCallback;
      pageCallback = window.flutterCallback;
      window.flutterCallback = dispatcher;
    }
  };

  function post(command, args = [], callOptions = {}) {
    const id = prefix + ++counter;
    const reply = new Promise((resolve, reject) => {
      if (closed) throw new Error('Portico: the connection is closed');
      if (typeof command !== 'string') throw new TypeError('Portico: the command must be a string');
      if (!Array.isArray(args)) throw new TypeError('Portico: the arguments must be an array');
      const webview = window.chrome && window.chrome.webview;
      if (!webview || typeof webview.postMessage !== 'function')
        throw new Error('Portico: window.chrome.webview is missing; is this page running in Portico?');
      reclaim();
      const limit = callOptions.timeoutMs ?? options.timeoutMs ?? 0;
      const entry = {command, resolve, reject, timer: undefined, started: performance.now()};
      if (limit > 0) {
        entry.timer = setTimeout(() => {
          pending.delete(id);
          reject(new PorticoTimeoutError(command, id, limit));
        }, limit);
      }
      pending.set(id, entry);
      if (options.onRequest) options.onRequest({command, arguments: args, id});
      webview.postMessage(JSON.stringify({command, arguments: args, id}));
    });
    return {id, reply};
  }

  const call = (command, args, callOptions) => post(command, args, callOptions).reply;
  // Argument errors reject like every other failure instead of throwing at the call site.
  const typed = (build) => (...params) => {
    try {
      return build(...params);
    } catch (e) {
      return Promise.reject(e);
    }
  };

  const host = {
    call,
    post,
    sendTCP: typed((address, port, bytes, hostTimeoutMs, o) =>
      call('sendTCP', [text('address', address), integer('port', port), toBase64(bytes),
        integer('hostTimeoutMs', hostTimeoutMs)], o)),
    sendUDP: typed((address, port, bytes, o) =>
      call('sendUDP', [text('address', address), integer('port', port), toBase64(bytes)], o)),
    readFile: typed((path, o) => call('readFile', [text('path', path)], o)),
    deleteFile: typed((path, o) => call('deleteFile', [text('path', path)], o)),
    fileExists: typed((path, o) => call('fileExists', [text('path', path)], o)),
    makeDir: typed((path, o) => call('makeDir', [text('path', path)], o)),
    moveFile: typed((from, to, o) => call('moveFile', [text('from', from), text('to', to)], o)),
    copyFile: typed((from, to, o) => call('copyFile', [text('from', from), text('to', to)], o)),
    listFiles: typed((path, recursive = false, o) =>
      call('listFiles', [text('path', path), Boolean(recursive)], o)),
    writeFile: typed((url, path, o) => call('writeFile', [text('url', url), text('path', path)], o)),
    getAvailablePrinters: typed((o) => call('getAvailablePrinters', [], o)),
    print: typed(({base64 = null, path = null, text: body = null, printer = null} = {}, o) =>
      call('print', [
        base64 === null || typeof base64 === 'string' ? base64 : toBase64(base64),
        textOrNull('path', path), textOrNull('text', body), textOrNull('printer', printer),
      ], o)),
    runCommand: typed((commandLine, o) => call('runCommand', [text('commandLine', commandLine)], o)),
    writeToSocket: typed((address, port, body, charset = 'utf-8', o) =>
      call('writeToSocket', [text('address', address), integer('port', port), text('text', body),
        text('charset', charset)], o)),
    writeToComPort: typed((portName, baudRate, bytes, o) =>
      call('writeToComPort', [text('portName', portName), integer('baudRate', baudRate),
        toBase64(bytes)], o)),
    ping: typed((url, o) => call('ping', [text('url', url)], o)),

    async printers(o) {
      const {result} = await host.getAvailablePrinters(o);
      if (typeof result !== 'string') return [];
      if (result.startsWith('Failed to list printers: ')) throw new Error(result);
      return result.split('\n').filter((name) => name !== '');
    },

    close() {
      if (closed) return;
      closed = true;
      for (const [id, entry] of pending) {
        clearTimeout(entry.timer);
        entry.reject(new Error(`Portico: the connection closed before the reply to ${entry.command} (${id})`));
      }
      pending.clear();
      if (accessor) {
        Object.defineProperty(window, 'flutterCallback', {
          configurable: true, enumerable: true, writable: true, value: pageCallback,
        });
      } else if (window.flutterCallback === dispatcher) {
        window.flutterCallback = pageCallback;
      }
    },
  };
  return host;
}
