// Document-start script of our pages: event and window helpers on window.__TABULEXA__, and the
// drag region.
#pragma once

namespace shell::windows {

// Runs in the page and returns at once when the bridge is absent or T.event exists, so a second
// run changes nothing. Everything goes through listen: it registers a callback, sends its id to
// the shell and resolves to a function that undoes both. In once, `done` drops repeats, and a
// message arriving before `off` is set is covered by the later `if (done) u()`. onCloseRequested
// registers as preventable, which makes the shell keep the window open; the script must then call
// destroy itself, and does so unless preventDefault was called, even when the handler throws.
// Method names become snake case: toggleMaximize calls toggle_maximize.
inline constexpr const char* kWindowPageScript = R"JS((function () {
  'use strict';
  var T = window.__TABULEXA__;
  if (!T || typeof T.invoke !== 'function' || T.event) return;
  var invoke = T.invoke;
  var ownLabel = function () {
    var m = T.metadata || {};
    return (m.currentWindow && m.currentWindow.label) || m.label || 'main';
  };

  function listen(name, fn, target, preventable) {
    var handler = T.transformCallback(function (message) { fn(message); });
    var args = { event: name, handler: handler,
                 target: target == null ? { kind: 'Any' } : { kind: 'Window', label: String(target) } };
    if (preventable) args.preventable = true;
    return invoke('plugin:event|listen', args).then(function (eventId) {
      return function () {
        if (T.unregisterCallback) T.unregisterCallback(handler);
        return invoke('plugin:event|unlisten', { event: name, eventId: eventId }).catch(function () {});
      };
    });
  }
  function once(name, fn, target) {
    var done = false, off = null;
    return listen(name, function (m) {
      if (done) return;
      done = true;
      if (off) off();
      fn(m);
    }, target).then(function (u) { off = u; if (done) u(); return u; });
  }
  var event = {
    listen: function (name, fn, target) { return listen(name, fn, target, false); },
    once: once,
    emit: function (name, payload) {
      return invoke('plugin:event|emit', { event: name, payload: payload === undefined ? null : payload });
    },
    emitTo: function (label, name, payload) {
      return invoke('plugin:event|emit_to', { target: { kind: 'Window', label: String(label) }, event: name,
                                               payload: payload === undefined ? null : payload });
    }
  };

  function handle(label) {
    var cmd = function (name, extra) {
      var args = { label: label };
      if (extra) for (var k in extra) args[k] = extra[k];
      return invoke('plugin:window|' + name, args);
    };
    var h = { label: label };
    ['minimize', 'maximize', 'toggleMaximize', 'isMaximized', 'isMinimized', 'setFocus', 'show', 'hide',
     'close', 'destroy', 'title', 'innerSize', 'outerSize', 'innerPosition', 'outerPosition', 'scaleFactor',
     'startDragging', 'isFocused', 'isVisible'].forEach(function (n) {
      var snake = n.replace(/[A-Z]/g, function (c) { return '_' + c.toLowerCase(); });
      h[n] = function () { return cmd(snake); };
    });
    h.setTitle = function (t) { return cmd('set_title', { value: String(t) }); };
    h.listen = function (name, fn) { return listen(name, fn, label, false); };
    h.once = function (name, fn) { return once(name, fn, label); };
    h.emit = event.emit;
    h.emitTo = function (name, payload) { return event.emitTo(label, name, payload); };
    h.onResized = function (fn) { return h.listen('tabulexa://resize', function (m) { fn(m.payload); }); };
    h.onDestroyed = function (fn) { return h.once('tabulexa://destroyed', function () { fn(); }); };
    h.onCloseRequested = function (fn) {
      return listen('tabulexa://close-requested', function (m) {
        var prevented = false;
        var e = { event: m.event, id: m.id, payload: m.payload,
                  preventDefault: function () { prevented = true; },
                  isPreventDefault: function () { return prevented; } };
        Promise.resolve().then(function () { return fn(e); }).then(function () {
          if (!prevented) return cmd('destroy');
        }, function (err) {
          console.error(err);
          return cmd('destroy');
        });
      }, label, true);
    };
    return h;
  }
  var win = {
    current: function () { return handle(ownLabel()); },
    get: function (label) { return handle(String(label)); },
    create: function (options) {
      var h = handle(String(options && options.label));
      h.created = invoke('plugin:webview|create_webview_window', { options: options });
      h.created.catch(function () {});
      return h;
    }
  };
  Object.defineProperty(T, 'event', { value: Object.freeze(event), enumerable: true });
  Object.defineProperty(T, 'window', { value: Object.freeze(win), enumerable: true });

  // Drag region: only the element that carries the marker reacts, not its unmarked children.
  var ATTR = 'data-tabulexa-drag-region';
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0) return;
    var el = e.target;
    if (!el || el.nodeType !== 1 || !el.hasAttribute(ATTR) || el.getAttribute(ATTR) === 'false') return;
    e.preventDefault();
    if (e.detail === 2) {
      invoke('plugin:window|internal_toggle_maximize', {}).catch(function () {});
    } else {
      invoke('plugin:window|start_dragging', {}).catch(function () {});
    }
  });
})();
)JS";

}  // namespace shell::windows
