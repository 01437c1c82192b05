#include "preview/reloadscript.h"

namespace zvk {

namespace {

// Plain ES5 so that it runs in whatever browser a phone on the same network has. The overlay's
// text goes in through textContent: an error text is never read as markup.
constexpr const char* kScriptHead = R"js((function () {
  'use strict';
  if (window.__zvkPreview) return;
  var me = document.currentScript;
  var generation = Number(me && me.getAttribute('data-generation')) || 0;
  var overlay = null;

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

  function showError(text) {
    if (!overlay) {
      overlay = document.createElement('div');
      overlay.id = '__zvk_error';
      overlay.setAttribute('style', 'position:fixed;left:0;top:0;right:0;bottom:0;z-index:2147483647;' +
        'overflow:auto;margin:0;padding:24px;background:rgba(40,0,0,0.92);color:#fff;' +
        'font:14px/1.5 monospace;white-space:pre-wrap;text-align:left');
      var title = document.createElement('div');
      title.setAttribute('style', 'font-weight:bold;font-size:16px;margin-bottom:12px;color:#ff8a80');
      title.textContent = '\u751f\u6210\u5931\u8d25';
      overlay.appendChild(title);
      overlay.appendChild(document.createElement('div'));
      (document.body || document.documentElement).appendChild(overlay);
    }
    overlay.lastChild.textContent = text;
  }

  function clearError() {
    if (overlay && overlay.parentNode) overlay.parentNode.removeChild(overlay);
    overlay = null;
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

  var events = new EventSource(')js";
constexpr const char* kScriptTail = R"js(');
  // Kept on the window: it marks the page as listening (the script runs once) and lets a test see
  // that the stream is open.
  window.__zvkPreview = events;
  events.onmessage = function (e) {
    var m;
    try { m = JSON.parse(e.data); } catch (err) { return; }
    if (m.type === 'hello') {
      if (m.generation !== generation) { location.reload(); return; }
      if (typeof m.error === 'string') showError(m.error); else clearError();
    } else if (m.type === 'reload') {
      location.reload();
    } else if (m.type === 'styles') {
      generation = m.generation;
      clearError();
      swapStyles();
    } else if (m.type === 'error') {
      showError(m.text);
    } else if (m.type === 'clear') {
      clearError();
    }
  };
})();
)js";

char asciilower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Position of the last "</body>" in any letter case, or npos.
std::size_t lastbodyend(const std::string& html) {
    static constexpr std::string_view kTag = "</body>";
    if (html.size() < kTag.size()) return std::string::npos;
    for (std::size_t pos = html.size() - kTag.size() + 1; pos-- > 0;) {
        bool hit = true;
        for (std::size_t i = 0; i < kTag.size() && hit; ++i) hit = asciilower(html[pos + i]) == kTag[i];
        if (hit) return pos;
    }
    return std::string::npos;
}

}  // namespace

const std::string& reloadscript() {
    static const std::string script = std::string(kScriptHead) + kPreviewEventsPath + kScriptTail;
    return script;
}

std::string injectreloadscript(const std::string& html, std::uint64_t generation) {
    const std::string tag = std::string("<script src=\"") + kPreviewScriptPath + "\" data-generation=\"" +
                            std::to_string(generation) + "\"></script>";
    const std::size_t at = lastbodyend(html);
    if (at == std::string::npos) return html + tag;
    std::string out;
    out.reserve(html.size() + tag.size());
    out.append(html, 0, at).append(tag).append(html, at, std::string::npos);
    return out;
}

}  // namespace zvk
