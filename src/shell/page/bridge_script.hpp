// Document-start script of our own pages: the page-side API `window.__TABULEXA__`.
// "__TABULEXA_KEY__" and "__TABULEXA_LABEL__" are replaced, per window, by JSON string literals.
#pragma once

namespace shell::page {

inline constexpr const char* kBridgeScript = R"JS((function () {
  'use strict';
  if (window.location.protocol !== 'tabulexa:' || window.__TABULEXA__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.tabulexa;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var KEY = __TABULEXA_KEY__;
  var LABEL = __TABULEXA_LABEL__;
  var stringify = JSON.stringify;
  var parse = JSON.parse;

  function isBytes(v) {
    return v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  }
  function toNumbers(v) {
    return Array.prototype.slice.call(v instanceof ArrayBuffer ? new Uint8Array(v)
      : new Uint8Array(v.buffer, v.byteOffset, v.byteLength));
  }
  function replacer(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value);
    if (isBytes(value)) return toNumbers(value);
    return value;
  }
  function base64(v) {
    var bytes = toNumbers(v), text = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.slice(i, i + 0x8000));
    }
    return btoa(text);
  }

  var fetchBody = window.fetch.bind(window);
  var BODY_BASE = 'tabulexa://localhost/__tabulexa/reply/';

  // options.body: a reply the native side hands over as it is arrives as a Response.
  function invoke(cmd, args, options) {
    return new Promise(function (resolve, reject) {
      var message;
      try {
        if (args === undefined || args === null) args = {};
        message = isBytes(args)
          ? { cmd: String(cmd), key: KEY, kind: 'bytes', body: base64(args) }
          : { cmd: String(cmd), key: KEY, kind: 'json', body: args };
        if (options && options.body) message.reply = 'body';
        message = stringify(message, replacer);
      } catch (e) {
        reject(String(e && e.message ? e.message : e));
        return;
      }
      post(message).then(function (text) {
        var answer;
        // A text reply handed over as it is: {ok: true, text}; every other reply is a JSON envelope.
        if (text !== null && typeof text === 'object') {
          if (text.ok === true && typeof text.text === 'string') resolve(text.text);
          else reject('invalid reply from the native side');
          return;
        }
        try { answer = parse(text); } catch (e) { reject('invalid reply from the native side'); return; }
        if (!answer.ok) { reject(answer.error); return; }
        if (typeof answer.body !== 'string') { resolve(answer.value); return; }
        fetchBody(BODY_BASE + answer.body, { cache: 'no-store' }).then(function (response) {
          if (response.ok) resolve(response); else reject('the reply could not be read');
        }, function () { reject('the reply could not be read'); });
      }, function (error) {
        reject(String(error && error.message ? error.message : error));
      });
    });
  }

  var callbacks = new Map();
  var nextId = 1 + Math.floor(Math.random() * 1000000);
  function transformCallback(fn, once) {
    var id = nextId++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function runCallback(id, payload) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    if (typeof entry.fn === 'function') entry.fn(payload);
  }

  var api = {};
  var fixed = { writable: false, configurable: false, enumerable: true };
  Object.defineProperty(api, 'invoke', Object.assign({ value: invoke }, fixed));
  Object.defineProperty(api, 'transformCallback', Object.assign({ value: transformCallback }, fixed));
  Object.defineProperty(api, 'unregisterCallback', Object.assign({ value: unregisterCallback }, fixed));
  Object.defineProperty(api, 'runCallback', { value: runCallback, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(api, 'metadata', Object.assign({
    value: Object.freeze({
      currentWindow: Object.freeze({ label: LABEL }),
      currentWebview: Object.freeze({ label: LABEL })
    })
  }, fixed));
  Object.defineProperty(window, '__TABULEXA__', { value: api, writable: false, configurable: false, enumerable: false });
})();
)JS";

}  // namespace shell::page
