#pragma once
// The page's console messages as the engine reports them, from the console extension in each
// web process (webkit_extension/): each becomes one Log reply with the engine's level, text,
// source address and line. Nothing a page's script does reaches this path but what it writes to
// its console. Main thread only.

#include <webkit2/webkit2.h>

#include <cstdint>

namespace Mirn::Webview {

class Bridge;

// Connects the view's user messages to `bridge` (for the view's life).
void forward_console_messages(WebKitWebView* view, Bridge& bridge);
// The console severity (page_events.h) of the engine's console level.
int32_t console_severity_of(uint32_t engineLevel);

}  // namespace Mirn::Webview
