#pragma once
// The scripts every page of the view gets at document start, in every frame: the console shim
// (console.debug/log/info/warn/error and uncaught errors posted to the engine's message handler
// with the caller's address and line) and, in frames whose origin is trusted, the layout client.
// Main thread only.

#include <string>
#include <vector>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace Mirn::Webview {

void add_page_shims(WebKitUserContentManager* content, const char* consoleHandler,
                    const std::vector<std::string>& trustedOrigins, const std::string& layoutClientScript);
// The console shim's text for the handler name.
std::string console_shim_script(const char* consoleHandler);
// `script` run only where location.origin is one of `origins`.
std::string origin_guarded_script(const std::string& script, const std::vector<std::string>& origins);

}  // namespace Mirn::Webview
