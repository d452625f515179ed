#include "plugins/webview/webkit_engine/page_shims.h"

#include <webkit2/webkit2.h>

#include "plugins/webview/child_process/page_script.h"

namespace Mirn::Webview {

std::string console_shim_script(const char* consoleHandler) {
    // The caller's place is the first stack frame outside the user scripts (the engine names them
    // "user-script:<n>").
    return std::string(R"JS((function () {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[")JS") +
           consoleHandler + R"JS("];
  if (!handler) return;
  const post = (record) => { try { handler.postMessage(record); } catch (e) {} };
  const caller = () => {
    const frames = String(new Error().stack || '').split('\n');
    for (const frame of frames) {
      if (frame.indexOf('user-script:') >= 0 || frame.indexOf('mirn-console-shim') >= 0) continue;
      const m = /^(?:[^@]*@)?(.+):(\d+):(\d+)$/.exec(frame);
      if (m) return { source: m[1], line: parseInt(m[2], 10) };
    }
    // The engine leaves the frame of some top-level scripts out (one made only of console
    // calls): the script's own address then, without a line.
    const script = document.currentScript;
    return { source: (script && script.src) || String(window.location.href), line: 0 };
  };
  const text = (value) => {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return String(value);
    if (value !== null && typeof value === 'object') {
      try { return JSON.stringify(value); } catch (e) { return String(value); }
    }
    return String(value);
  };
  const severities = { debug: 1, log: 2, info: 2, warn: 3, error: 4 };
  for (const name of Object.keys(severities)) {
    const original = console[name];
    console[name] = function (...args) {
      const at = caller();
      post({ severity: severities[name], message: args.map(text).join(' '), source: at.source, line: at.line });
      return original.apply(console, args);
    };
  }
  window.addEventListener('error', (e) => {
    post({ severity: 4, message: 'Uncaught ' + (e.message || ''), source: e.filename || '', line: e.lineno || 0 });
  });
})();
//# sourceURL=mirn-console-shim
)JS";
}

std::string origin_guarded_script(const std::string& script, const std::vector<std::string>& origins) {
    std::string list = "[";
    for (const std::string& origin : origins) {
        if (list.size() > 1) list += ",";
        list += "\"" + js_string_content(origin) + "\"";
    }
    list += "]";
    return "if (" + list + ".indexOf(window.location.origin) >= 0) {\n" + script + "\n}\n";
}

void add_page_shims(WebKitUserContentManager* content, const char* consoleHandler,
                    const std::vector<std::string>& trustedOrigins, const std::string& layoutClientScript) {
    const std::string shim = console_shim_script(consoleHandler);
    WebKitUserScript* console = webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, console);
    webkit_user_script_unref(console);
    if (layoutClientScript.empty() || trustedOrigins.empty()) return;
    const std::string guarded = origin_guarded_script(layoutClientScript, trustedOrigins);
    WebKitUserScript* client = webkit_user_script_new(guarded.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, client);
    webkit_user_script_unref(client);
}

}  // namespace Mirn::Webview
