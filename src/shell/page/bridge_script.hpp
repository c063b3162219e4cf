// Document-start script of our own pages: the page-side API `window.__TABULEXA__`.
// "__TABULEXA_KEY__" and "__TABULEXA_LABEL__" are replaced, per window, by JSON string literals.
#pragma once

namespace shell::page {

// Gives a tabulexa: page its calls to the native side, and does nothing on other protocols,
// without the message channel, or when the API already exists. invoke() posts a keyed JSON
// message, with bytes as base64 built in 0x8000-byte chunks to keep each apply() call's argument
// count small. Its promise settles from a text object, an envelope holding a value, or an envelope
// whose body string take() turns into the bytes. runCallback looks up the id that
// transformCallback gave out, and deletes a once entry before calling it, so a nested call cannot
// run it twice. JSON functions are captured first, so later replacements do not affect invoke().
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

  // The web-process extension's reader of reply bodies, when it is loaded: the body itself, a
  // string (JSON, text) or a Uint8Array, or with `json` a JSON body's parsed value {json}. Without
  // it the native side answers a body in the plain form {ok: true, text} (or as a value).
  var take = typeof window.__TABULEXA_TAKE__ === 'function' ? window.__TABULEXA_TAKE__ : null;
  // With options.json: {json} of a text reply (a text that does not parse rejects with the parse
  // error), {value} of a reply that is not text.
  function parsed(reply) {
    if (typeof reply === 'string') return { json: parse(reply) };
    if (reply instanceof Uint8Array) return { json: parse(new TextDecoder().decode(reply)) };
    return reply;
  }

  // options.body: a reply the native side hands over as it is arrives as a string or a Uint8Array
  // where the extension takes bodies, else as the reply's value. options.json: the reply is a JSON
  // text, resolved as its parsed value. The forms of an answer: see WebKitReplySink.
  function invoke(cmd, args, options) {
    return new Promise(function (resolve, reject) {
      var message;
      try {
        if (args === undefined || args === null) args = {};
        message = isBytes(args)
          ? { cmd: String(cmd), key: KEY, kind: 'bytes', body: base64(args) }
          : { cmd: String(cmd), key: KEY, kind: 'json', body: args };
        var json = !!(options && options.json);
        if (take && options && (options.body || json)) message.reply = 'body';
        message = stringify(message, replacer);
      } catch (e) {
        reject(String(e && e.message ? e.message : e));
        return;
      }
      post(message).then(function (text) {
        var answer;
        // A text reply handed over as it is: {ok: true, text}; every other reply is a JSON envelope.
        if (text !== null && typeof text === 'object') {
          if (text.ok !== true || typeof text.text !== 'string') reject('invalid reply from the native side');
          else if (!json) resolve(text.text);
          else { try { resolve(parsed(text.text)); } catch (e) { reject(e); } }
          return;
        }
        try { answer = parse(text); } catch (e) { reject('invalid reply from the native side'); return; }
        if (!answer.ok) { reject(answer.error); return; }
        if (typeof answer.body !== 'string') { resolve(json ? { value: answer.value } : answer.value); return; }
        if (!take) { reject('invalid reply from the native side'); return; }
        take(answer.body, json ? 'json' : 'as-is').then(function (body) {
          if (!json) { resolve(body); return; }
          try { resolve(parsed(body)); } catch (e) { reject(e); }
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
  Object.defineProperty(api, 'takesBodies', Object.assign({ value: !!take }, fixed));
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
