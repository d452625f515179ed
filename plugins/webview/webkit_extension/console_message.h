#pragma once
// What the console extension (libwebview_console.so, loaded by the browser engine into each
// web process of webview_child) sends the child for every console message of the page: a user
// message of this name whose parameters are (level, source kind, text, source address, line),
// the engine's own values. The extension lives in this folder beside the child's executable.
// No state; any thread.

namespace Mirn::Webview {

inline constexpr const char* kConsoleMessageName = "mirn-console";
// level, source kind, text, source address, line (the engine's console level and source kind).
inline constexpr const char* kConsoleMessageType = "(uussu)";
// The engine's console levels as the message carries them (the extension checks them against
// the engine's own enumeration, which only extensions can include).
enum class ConsoleMessageLevel : unsigned { Info = 0, Log = 1, Warning = 2, Error = 3, Debug = 4 };
// The extension's folder, beside the child's executable, and the one module in it.
inline constexpr const char* kExtensionFolder = "webview_extensions";
inline constexpr const char* kConsoleExtensionFile = "libwebview_console.so";

}  // namespace Mirn::Webview
