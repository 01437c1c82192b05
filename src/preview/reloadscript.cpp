/*
 * Builds the live-reload scripts the preview serves and puts a tag for the page script into each
 * HTML page. In the page, the script hears of builds through a shared worker that holds one event
 * stream for all tabs. Where there is no shared worker or event stream, it polls the state path
 * each second instead. It then reloads, swaps style sheets, or shows error, connection and warning
 * boxes. Messages are compared with the generation in the tag's data-generation attribute, and the
 * paths are filled into the placeholders once, on first use.
 */
#include "preview/reloadscript.h"

#include "preview/htmlscan.h"

namespace zvk {

namespace {

// Plain ES5 so that it runs in whatever browser a phone on the same network has. The overlay's
// text goes in through textContent: an error text is never read as markup.
constexpr const char* kPageScript = R"js((function () {
  'use strict';
  if (window.__zvkPreview) return;
  var me = document.currentScript;
  var WORKER = '@WORKER@', STATE = '@STATE@';
  // Kept on the window: it marks the page as listening (the script runs once) and lets a test see
  // how the page hears of builds.
  var status = window.__zvkPreview = { transport: '', connected: false };
  var mine = parse(me && me.getAttribute('data-generation'));
  var overlay = null, note = null, leaving = false;

  // "RUN-COUNT": RUN differs at every start of the server.
  function parse(text) {
    var s = String(text || ''), at = s.lastIndexOf('-');
    return { run: s.slice(0, at < 0 ? 0 : at), count: Number(s.slice(at + 1)) || 0 };
  }

  function reload() {
    if (leaving) return;
    leaving = true;
    location.reload();
  }

  // A reload comes back where the reader was, also on a page that a script fills in after it has
  // loaded, where the browser's own restoration finds the page too short. The position is kept
  // for this tab when the page goes and applied again as the page grows, for a few seconds or
  // until the reader scrolls. A reload that comes before it was reached keeps the same target.
  (function keepScroll() {
    var store, key = '__zvkScroll:' + location.pathname + location.search, target = null;
    try { store = window.sessionStorage; } catch (e) { return; }
    if (!store) return;
    window.addEventListener('pagehide', function () {
      var x = target ? target[0] : window.pageXOffset, y = target ? target[1] : window.pageYOffset;
      try { store.setItem(key, x + ',' + y); } catch (e) {}
    });
    var nav = performance.getEntriesByType ? performance.getEntriesByType('navigation')[0] : null;
    var reloaded = nav ? nav.type === 'reload' : !!performance.navigation && performance.navigation.type === 1;
    var kept = store.getItem(key);
    if (!reloaded || !kept) return;
    target = kept.split(',').map(Number);
    var until = Date.now() + 3000;
    function stop() { target = null; }
    ['wheel', 'touchstart', 'keydown', 'mousedown'].forEach(function (type) {
      window.addEventListener(type, stop, { passive: true, once: true });
    });
    (function apply() {
      if (!target || Date.now() > until) { target = null; return; }
      if (Math.abs(window.pageXOffset - target[0]) < 1 && Math.abs(window.pageYOffset - target[1]) < 1) {
        target = null;
        return;
      }
      window.scrollTo(target[0], target[1]);
      setTimeout(apply, 50);
    })();
  })();

  // The preview's own boxes over the page: the error, the note about the connection, the warnings.
  function box(id, style) {
    var el = document.createElement('div');
    el.id = id;
    el.setAttribute('style', style);
    (document.body || document.documentElement).appendChild(el);
    return el;
  }

  function unbox(el) {
    if (el && el.parentNode) el.parentNode.removeChild(el);
    return null;
  }

  function showError(text) {
    if (!overlay) {
      overlay = box('__zvk_error', 'position:fixed;left:0;top:0;right:0;bottom:0;z-index:2147483647;' +
        'overflow:auto;margin:0;padding:24px;background:rgba(40,0,0,0.92);color:#fff;' +
        'font:14px/1.5 monospace;white-space:pre-wrap;text-align:left');
      var title = document.createElement('div');
      title.setAttribute('style', 'font-weight:bold;font-size:16px;margin-bottom:12px;color:#ff8a80');
      title.textContent = '\u751f\u6210\u5931\u8d25';
      overlay.appendChild(title);
      overlay.appendChild(document.createElement('div'));
    }
    overlay.lastChild.textContent = text;
  }

  function clearError() {
    overlay = unbox(overlay);
  }

  function errorIs(text) {
    if (typeof text === 'string') showError(text); else clearError();
  }

  // A line at the foot of the page about the preview's own connection.
  function showNote(text) {
    if (!note) {
      note = box('__zvk_note', 'position:fixed;left:0;right:0;bottom:0;z-index:2147483646;margin:0;' +
        'padding:6px 12px;background:#fff3cd;color:#5c4400;font:13px/1.4 sans-serif;text-align:left');
    }
    note.textContent = text;
  }

  function clearNote() {
    note = unbox(note);
  }

  // The build's warnings: this page's own and the project's go to the console, once each; this
  // page's own also to a small note that a click on its cross takes away.
  var warned = {}, dismissed = {}, warningNote = null;
  function showWarnings(list) {
    var path = location.pathname;
    try { path = decodeURIComponent(path); } catch (e) {}
    if (/\/$/.test(path)) path += 'index.html';
    var own = [];
    for (var i = 0; i < (list || []).length; i++) {
      var w = list[i];
      var ofpage = !!w.page && path.slice(-w.page.length - 1) === '/' + w.page;
      if ((ofpage || !w.page) && !warned[w.text]) { warned[w.text] = true; console.warn(w.text); }
      if (ofpage && !dismissed[w.text]) own.push(w.text);
    }
    warningNote = unbox(warningNote);
    if (!own.length) return;
    warningNote = box('__zvk_warnings', 'position:fixed;right:12px;bottom:12px;max-width:480px;z-index:2147483646;' +
      'padding:8px 28px 8px 12px;background:#fff8e1;color:#5d4037;border:1px solid #ffb300;' +
      'border-radius:4px;font:13px/1.5 sans-serif;text-align:left;box-shadow:0 2px 6px rgba(0,0,0,0.2)');
    var close = document.createElement('button');
    close.textContent = '\u00d7';
    close.setAttribute('style', 'position:absolute;right:4px;top:2px;border:0;background:none;' +
      'font-size:16px;cursor:pointer;color:inherit');
    close.onclick = function () {
      for (var k = 0; k < own.length; k++) dismissed[own[k]] = true;
      warningNote = unbox(warningNote);
    };
    warningNote.appendChild(close);
    for (var j = 0; j < own.length; j++) {
      var line = document.createElement('div');
      line.textContent = own[j];
      warningNote.appendChild(line);
    }
  }

  // Each local style sheet is loaded again under a new query; the old one goes once the new one
  // has arrived, so the page never shows unstyled in between.
  function swapStyles() {
    var links = document.querySelectorAll('link[rel]');
    var stamp = String(Date.now());
    for (var i = 0; i < links.length; i++) {
      var link = links[i];
      if (!/(^|\s)stylesheet(\s|$)/i.test(link.rel) || !link.href) continue;
      var url;
      try { url = new URL(link.href, location.href); } catch (e) { continue; }
      if (url.origin !== location.origin) continue;
      url.searchParams.set('zvkreload', stamp);
      var fresh = link.cloneNode(false);
      fresh.href = url.href;
      (function (old, fresh) {
        fresh.onload = fresh.onerror = function () {
          if (old.parentNode) old.parentNode.removeChild(old);
        };
      })(link, fresh);
      link.parentNode.insertBefore(fresh, link.nextSibling);
    }
  }

  // A generation from another run of the server, or later than the page's own, is news.
  function act(m) {
    if (m.type !== 'reload' && m.type !== 'refused' && m.type !== 'down') showWarnings(m.warnings);
    var g = parse(m.generation);
    var other = g.run !== mine.run, later = !other && g.count > mine.count;
    if (m.type === 'hello') {
      // Changes since the last reload were style sheets only: swapping them brings the page up.
      if (other || (later && mine.count < parse(m.base).count)) return reload();
      if (later) { mine = g; swapStyles(); }
      errorIs(m.error);
      clearNote();
      status.connected = true;
    } else if (m.type === 'reload') {
      if (other || later) reload();
    } else if (m.type === 'styles') {
      if (other) return reload();
      if (later) { mine = g; swapStyles(); errorIs(m.error); }
    } else if (m.type === 'error') {
      showError(m.text);
    } else if (m.type === 'clear') {
      clearError();
    } else if (m.type === 'refused') {
      status.connected = false;
      showNote(m.text);
    } else if (m.type === 'down') {
      status.connected = false;
    }
  }

  function poll() {
    status.transport = 'poll';
    var ask = function () {
      var x = new XMLHttpRequest();
      x.open('GET', STATE, true);
      x.onload = function () {
        var m = null;
        try { m = JSON.parse(x.responseText); } catch (e) {}
        if (x.status === 200 && m) act(m); else status.connected = false;
        setTimeout(ask, 1000);
      };
      x.onerror = function () { status.connected = false; setTimeout(ask, 1000); };
      x.send();
    };
    ask();
  }

  function share() {
    var worker;
    try { worker = new SharedWorker(WORKER, { name: 'zvk-preview' }); } catch (e) { return false; }
    var port = worker.port, polling = false;
    var fallback = function () {
      if (polling) return;
      polling = true;
      port.close();
      poll();
    };
    port.onmessage = function (e) {
      if (e.data && e.data.type === 'nostream') fallback(); else if (!polling && e.data) act(e.data);
    };
    worker.onerror = fallback;
    port.start();
    port.postMessage({ type: 'join' });
    // A tab kept in the back-forward cache leaves and comes back.
    window.addEventListener('pagehide', function () { port.postMessage({ type: 'leave' }); });
    window.addEventListener('pageshow', function (e) { if (e.persisted) port.postMessage({ type: 'join' }); });
    status.transport = 'shared';
    return true;
  }

  if (typeof SharedWorker !== 'function' || !share()) poll();
})();
)js";

// The shared worker: one event stream for every tab of this browser on this server. It keeps the
// latest state, so a tab that joins later hears where the site stands at once.
constexpr const char* kWorkerScript = R"js('use strict';
var EVENTS = '@EVENTS@';
var ports = [];
var last = null;
var source = null;

function post(m) {
  for (var i = 0; i < ports.length; i++) ports[i].postMessage(m);
}

function remember(m) {
  if (m.type === 'hello') { last = m; return; }
  if (!last) return;
  if (m.type !== 'error' && m.type !== 'refused') {
    if (m.warnings) last.warnings = m.warnings; else delete last.warnings;
  }
  if (m.type === 'reload' || m.type === 'styles') {
    last.generation = m.generation;
    if (m.type === 'reload') last.base = m.generation;
    if (typeof m.error === 'string') last.error = m.error; else delete last.error;
  } else if (m.type === 'error') {
    last.error = m.text;
  } else if (m.type === 'clear') {
    delete last.error;
  }
}

function connect() {
  if (typeof EventSource !== 'function') { post({ type: 'nostream' }); return; }
  source = new EventSource(EVENTS);
  source.onmessage = function (e) {
    var m;
    try { m = JSON.parse(e.data); } catch (err) { return; }
    if (m.type !== 'refused') remember(m);
    post(m);
  };
  source.onerror = function () {
    post({ type: 'down' });
    // A stream that is closed for good (an answer other than a stream) is asked for again.
    if (source.readyState === 2) { source = null; setTimeout(connect, 3000); }
  };
}

onconnect = function (e) {
  var port = e.ports[0];
  ports.push(port);
  port.onmessage = function (ev) {
    var m = ev.data || {}, at = ports.indexOf(port);
    if (m.type === 'leave') {
      if (at >= 0) ports.splice(at, 1);
    } else if (m.type === 'join') {
      if (at < 0) ports.push(port);
      if (last) port.postMessage(last);
    }
  };
  port.start();
  if (!source) connect();
};
)js";

// Replaces every occurrence of key, resuming the search past the inserted value, so a value that
// contains key is not replaced again. For example, key "@K@" in "a@K@b@K@" with value "x" gives
// "axbx".
std::string substituted(std::string text, const std::string& key, const std::string& value) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

}  // namespace

// A function-local static, built on the first call and returned by reference afterwards. In the
// page, the script returns at once if window.__zvkPreview is set, so a second copy does nothing.
// On hello it reloads when the run differs or when the message's base count is above the page's
// own count. When only its count is behind, it swaps style sheets and takes the new count. Reload
// and styles messages act only when they come from another run or a later count. Before a reload
// it saves the scroll position and applies it for up to 3 seconds.
const std::string& reloadscript() {
    // The two placeholders are filled one after the other; each call returns a new string that the
    // next one works on.
    static const std::string script =
        substituted(substituted(kPageScript, "@WORKER@", kPreviewWorkerPath), "@STATE@", kPreviewStatePath);
    return script;
}

// The worker script with the events path filled in. The worker opens one EventSource when the
// first tab connects and forwards each parsed message to every joined port. It also folds those
// messages into the last hello, so a tab that joins later gets the current generation, base, error
// and warnings at once. Without EventSource it sends nostream, and the tabs poll instead. A stream
// closed for good (readyState 2) is opened again after 3 seconds.
const std::string& reloadworkerscript() {
    static const std::string script = substituted(kWorkerScript, "@EVENTS@", kPreviewEventsPath);
    return script;
}

// Puts the tag where findscriptplace chooses: after the last markup "</body>" or "</html>", else
// at the end of the page. A closer, when there is one, goes first to end the comment, raw text or
// tag the page stops inside. For example, a page ending in "<!-- note" gets "-->" and then the tag
// appended.
std::string injectreloadscript(const std::string& html, const std::string& generation) {
    const ScriptPlace place = findscriptplace(html);
    // generation goes into the attribute as it is, so it must hold no double quote. It is read as
    // RUN-COUNT, split at the last "-": "abc-7" gives run "abc" and count 7.
    const std::string tag = place.closer + "<script src=\"" + kPreviewScriptPath + "\" data-generation=\"" +
                            generation + "\"></script>";
    std::string out;
    // Reserves exactly the final size: the page plus the tag.
    out.reserve(html.size() + tag.size());
    // The page up to place.at, then the tag, then whatever followed that point, which is empty
    // when the tag goes at the end.
    out.append(html, 0, place.at).append(tag).append(html, place.at, std::string::npos);
    return out;
}

}  // namespace zvk
