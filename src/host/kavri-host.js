// The host object of the application window: the page's only way to the backend and the desktop.
// Injected at document start into the top frame. Every message goes to the window as one JSON
// text; the window answers one JSON text {ok} | {error} | {rejected}.
(() => {
  "use strict";
  if (window.kavriHost !== undefined) return;
  const channel = window.webkit.messageHandlers.kavriHost;
  const eventListeners = new Map();

  // Arguments that JSON cannot carry faithfully are refused here: they would never reach the
  // backend, or would reach it changed (a function silently dropped).
  function encodeArguments(args) {
    const refuse = (_key, value) => {
      if (typeof value === "function" || typeof value === "symbol") {
        throw new TypeError(`a ${typeof value} cannot be sent`);
      }
      return value;
    };
    let text;
    try {
      text = JSON.stringify(args, refuse);
    } catch (error) {
      throw `invalid args: ${error instanceof Error ? error.message : String(error)}`;
    }
    if (text === undefined) throw "invalid args: the arguments are not a JSON value";
    return text;
  }

  async function send(message) {
    const answer = JSON.parse(await channel.postMessage(message));
    if ("ok" in answer) return answer.ok;
    throw "error" in answer ? answer.error : answer.rejected;
  }

  function invoke(command, args) {
    if (typeof command !== "string") {
      return Promise.reject("invalid command: the command name must be a string");
    }
    let argsText;
    try {
      argsText = encodeArguments(args);
    } catch (rejection) {
      return Promise.reject(rejection);
    }
    return send(`{"kind":"invoke","command":${JSON.stringify(command)},"args":${argsText}}`);
  }

  function dialog(kind, options) {
    let optionsText;
    try {
      optionsText = encodeArguments(options ?? {});
    } catch (rejection) {
      return Promise.reject(rejection);
    }
    return send(`{"kind":${JSON.stringify(kind)},"options":${optionsText}}`);
  }

  function listen(eventName, callback) {
    if (typeof callback !== "function") throw new TypeError("listen needs a callback function");
    let callbacks = eventListeners.get(eventName);
    if (callbacks === undefined) {
      callbacks = new Set();
      eventListeners.set(eventName, callbacks);
    }
    // A wrapper per call, so that listening twice with one callback needs two unlistens.
    const entry = (payload) => callback(payload);
    callbacks.add(entry);
    return () => {
      callbacks.delete(entry);
    };
  }

  // Called by the window for every backend event.
  function deliverEvent(eventName, payload) {
    for (const entry of [...(eventListeners.get(eventName) ?? [])]) {
      try {
        entry(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  const host = {
    invoke,
    openDialog: (options) => dialog("openDialog", options),
    saveDialog: (options) => dialog("saveDialog", options),
    appCacheDir: () => send('{"kind":"appCacheDir"}'),
    // Whether the window draws the page through the compositor (true) or in software (false).
    compositing: () => send('{"kind":"compositing"}'),
    assetUrl: (path) => "asset://localhost/" + encodeURIComponent(String(path)),
    listen,
  };
  Object.defineProperty(host, Symbol.for("kavri.host.deliverEvent"), { value: deliverEvent });
  Object.defineProperty(window, "kavriHost", { value: Object.freeze(host), enumerable: true });
})();
