// libwebview_console.so: the browser engine loads it into each web process of webview_child.
// Every console message of the page (console calls, uncaught errors, network and security
// messages) goes to the child with the engine's own level, source address and line: the page
// reaches none of it, so what the station logs as a page's place is the engine's, never a
// record the page made up. A message without an address of its own (an unhandled rejection)
// carries the page's address. Runs on the web process's main thread.

#include <webkit2/webkit-web-extension.h>

#include "plugins/webview/webkit_extension/console_message.h"

// The console signal stays what this engine offers its GTK 3 extensions (marked deprecated
// there in favour of the GTK 4 API, which this process does not have).
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

using Mirn::Webview::ConsoleMessageLevel;
static_assert(static_cast<unsigned>(ConsoleMessageLevel::Info) == WEBKIT_CONSOLE_MESSAGE_LEVEL_INFO);
static_assert(static_cast<unsigned>(ConsoleMessageLevel::Log) == WEBKIT_CONSOLE_MESSAGE_LEVEL_LOG);
static_assert(static_cast<unsigned>(ConsoleMessageLevel::Warning) == WEBKIT_CONSOLE_MESSAGE_LEVEL_WARNING);
static_assert(static_cast<unsigned>(ConsoleMessageLevel::Error) == WEBKIT_CONSOLE_MESSAGE_LEVEL_ERROR);
static_assert(static_cast<unsigned>(ConsoleMessageLevel::Debug) == WEBKIT_CONSOLE_MESSAGE_LEVEL_DEBUG);

void on_console_message(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer) {
    const char* source = webkit_console_message_get_source_id(message);
    if (source == nullptr || source[0] == '\0') source = webkit_web_page_get_uri(page);
    const char* text = webkit_console_message_get_text(message);
    GVariant* parameters = g_variant_new(
        Mirn::Webview::kConsoleMessageType, static_cast<guint32>(webkit_console_message_get_level(message)),
        static_cast<guint32>(webkit_console_message_get_source(message)), text != nullptr ? text : "",
        source != nullptr ? source : "", static_cast<guint32>(webkit_console_message_get_line(message)));
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(Mirn::Webview::kConsoleMessageName, parameters),
                                         nullptr, nullptr, nullptr);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "console-message-sent", G_CALLBACK(on_console_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
