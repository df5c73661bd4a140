// The page side of the bridge, as small as the tests need it.
window.received = [];
window.__FENNICK_NATIVE__ = { receive: (message) => window.received.push(message) };
window.call = (cmd, args) => window.webkit.messageHandlers.fennick.postMessage({ cmd, args: args || {} });
