#pragma once
// The script that pages of trusted origins get at document start, in every frame: the layout
// client, run only where the frame's origin is one of them. Console messages do not pass
// through any script of the page's: the engine's own reach the child through the console
// extension (webkit_extension/), out of every page's reach. Main thread only.

#include <string>
#include <vector>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace Mirn::Webview {

void add_page_shims(WebKitUserContentManager* content, const std::vector<std::string>& trustedOrigins,
                    const std::string& layoutClientScript);
// `script` run only where location.origin is one of `origins`.
std::string origin_guarded_script(const std::string& script, const std::vector<std::string>& origins);

}  // namespace Mirn::Webview
