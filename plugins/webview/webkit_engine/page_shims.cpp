/*
 * Wraps a script in a JavaScript test of the frame's origin and registers the result with the
 * content manager, so each frame decides for itself at run time.
 */
#include "plugins/webview/webkit_engine/page_shims.h"

#include <webkit2/webkit2.h>

#include "plugins/webview/child_process/page_script.h"

namespace Mirn::Webview {

std::string origin_guarded_script(const std::string& script, const std::vector<std::string>& origins) {
    std::string list = "[";
    for (const std::string& origin : origins) {
        if (list.size() > 1) list += ",";
        list += "\"" + js_string_content(origin) + "\"";
    }
    list += "]";
    // indexOf compares whole strings: an entry with a trailing slash or a default port never
    // matches. The newline before the brace keeps a final // comment in the script from swallowing
    // it.
    return "if (" + list + ".indexOf(window.location.origin) >= 0) {\n" + script + "\n}\n";
}

void add_page_shims(WebKitUserContentManager* content, const std::vector<std::string>& trustedOrigins,
                    const std::string& layoutClientScript) {
    if (layoutClientScript.empty() || trustedOrigins.empty()) return;
    const std::string guarded = origin_guarded_script(layoutClientScript, trustedOrigins);
    // The null lists set no URL filter, leaving the origin test as the only one.
    WebKitUserScript* client = webkit_user_script_new(guarded.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, client);
    webkit_user_script_unref(client);
}

}  // namespace Mirn::Webview
