// Runs in an isolated world of the main frame only, so neither the page nor
// its frames can reach the channel to the host. Forwards what the page posts,
// in order, with the origin of the document that posted it; what is posted
// before the channel is up waits in a queue.
(() => {
  'use strict';
  const queue = [];
  let host = null;
  document.addEventListener('portico-bridge-post', (event) => {
    const message = [location.origin, String(event.detail)];
    if (host) host.post(message[0], message[1]); else queue.push(message);
  });
  // The transport normally exists already; if not, look again for a while.
  let attempts = 0;
  const connect = () => {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
      if (++attempts < 500) setTimeout(connect, 10);
      return;
    }
    new QWebChannel(qt.webChannelTransport, (channel) => {
      host = channel.objects.porticoHost;
      for (const [origin, text] of queue.splice(0)) host.post(origin, text);
    });
  };
  connect();
})();
