/*
 * Picks the console extension's messages out of the web view's user messages and sends each one
 * through the bridge as a log entry. The engine's level goes through two mappings on the way,
 * first to a console severity and then to a log level.
 */
#include "plugins/webview/webkit_engine/page_console.h"

#include <cstring>

#include "plugins/webview/child_process/bridge.h"
#include "plugins/webview/child_process/page_events.h"
#include "plugins/webview/webkit_extension/console_message.h"

namespace Mirn::Webview {
namespace {

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, Bridge* bridge) {
    const char* name = webkit_user_message_get_name(message);
    // FALSE leaves a message of another name to other handlers.
    if (name == nullptr || std::strcmp(name, kConsoleMessageName) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    // g_variant_get needs exactly the expected type. A message with our name but another shape is
    // claimed and dropped.
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kConsoleMessageType))) return TRUE;
    guint32 level = 0, kind = 0, line = 0;
    const char* text = nullptr;
    const char* source = nullptr;
    // The & makes the strings borrowed from the variant: they are not freed here and must not be
    // kept.
    g_variant_get(parameters, "(uu&s&su)", &level, &kind, &text, &source, &line);
    bridge->sendLog(log_level_of(console_severity_of(level)), text, source,
                    line > INT32_MAX ? INT32_MAX : static_cast<int32_t>(line));
    return TRUE;
}

}  // namespace

// The number may be outside the enumeration; it then matches no case and gets the Default severity
// after the switch.
int32_t console_severity_of(uint32_t engineLevel) {
    switch (static_cast<ConsoleMessageLevel>(engineLevel)) {
    case ConsoleMessageLevel::Info:
    case ConsoleMessageLevel::Log: return static_cast<int32_t>(ConsoleSeverity::Info);
    case ConsoleMessageLevel::Warning: return static_cast<int32_t>(ConsoleSeverity::Warning);
    case ConsoleMessageLevel::Error: return static_cast<int32_t>(ConsoleSeverity::Error);
    case ConsoleMessageLevel::Debug: return static_cast<int32_t>(ConsoleSeverity::Verbose);
    }
    return static_cast<int32_t>(ConsoleSeverity::Default);
}

void forward_console_messages(WebKitWebView* view, Bridge& bridge) {
    // The handler holds the bridge's bare address, so the bridge must last as long as the view can
    // emit this signal.
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), &bridge);
}

}  // namespace Mirn::Webview
