// The page's way to the native side. Injected at document start into the top
// frame of the internal page origin only; see bridge.md for its shape.
(() => {
  'use strict';
  if (window.__LAUNCHER_BRIDGE__) return;
  // The engine's way to post one message text; it answers a promise of the reply.
  const post = __LAUNCHER_BRIDGE_POST__;
  if (!post) return;
  const token = '__LAUNCHER_BRIDGE_TOKEN__';
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = String;

  const callbacks = new Map();
  let nextId = 1;

  function transformCallback(callback, once = false) {
    const id = nextId++;
    callbacks.set(id, { callback, once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  class Channel {
    #next = 0;
    #early = new Map();
    constructor(onmessage) {
      this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
      // Messages carry their index; any that come early wait for their turn.
      this.id = transformCallback(({ index, message }) => {
        if (index !== this.#next) {
          this.#early.set(index, message);
          return;
        }
        this.#deliver(message);
        while (this.#early.has(this.#next)) {
          const m = this.#early.get(this.#next);
          this.#early.delete(this.#next);
          this.#deliver(m);
        }
      });
    }
    #deliver(message) {
      this.#next++;
      try {
        this.onmessage(message);
      } catch (e) {
        console.error(e);
      }
    }
    toJSON() {
      return '__CHANNEL__:' + this.id;
    }
  }

  function invoke(cmd, args = {}, options) {
    let body;
    try {
      // The envelope is put together from texts, so no page hook (a toJSON on
      // a prototype) ever sees an object that holds the token.
      const argsText = stringify(args === undefined ? {} : args);
      body = '{"cmd":' + stringify(toText(cmd)) + ',"args":' +
        (argsText === undefined ? 'null' : argsText) + ',"token":"' + token + '"}';
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return post(body).then((reply) => {
      const value = parse(reply.slice(1));
      if (reply[0] === 'R') return value;
      throw value;
    }, (error) => {
      throw String(error && error.message ? error.message : error);
    });
  }

  // Called by the native side with a batch of [callbackId, payload] pairs.
  function run(batch) {
    for (const [id, payload] of batch) {
      const entry = callbacks.get(id);
      if (!entry) continue;
      if (entry.once) callbacks.delete(id);
      try {
        entry.callback(payload);
      } catch (e) {
        console.error(e);
      }
    }
  }

  const bridge = Object.freeze({
    invoke,
    transformCallback,
    unregisterCallback,
    Channel,
    metadata: Object.freeze({ windowLabel: 'main', origin: 'tarqvelmora://localhost' }),
    __run: run,
  });
  Object.defineProperty(window, '__LAUNCHER_BRIDGE__', {
    value: bridge, writable: false, configurable: false, enumerable: false,
  });
})();
