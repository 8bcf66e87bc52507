// Runs in the page's own world of the main frame, before any page script.
// Defines the API business pages call and hands each posted value, as JSON
// text, to the isolated bridge script through a DOM event.
(() => {
  'use strict';
  const pieces = new Map();
  const webview = {
    postMessage(value) {
      document.dispatchEvent(new CustomEvent('portico-bridge-post', {detail: String(JSON.stringify(value))}));
    },
  };
  // Large replies arrive in pieces; the callback is called once, as for a
  // reply that fits in one script.
  Object.defineProperty(webview, '__porticoPiece', {
    value(key, text) {
      const list = pieces.get(key);
      if (list) list.push(text); else pieces.set(key, [text]);
    },
  });
  Object.defineProperty(webview, '__porticoJoin', {
    value(key, command, id) {
      const text = (pieces.get(key) || []).join('');
      pieces.delete(key);
      window.flutterCallback(command, JSON.parse(text), id);
    },
  });
  if (typeof window.chrome !== 'object' || window.chrome === null) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', {value: Object.freeze(webview), enumerable: true});
})();
