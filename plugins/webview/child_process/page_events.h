#pragma once
// The numbers the plug-in receives for what a page does: console levels (the Log reply's level
// from the engine's console severity) and cursor shapes (the SetMouseCursor number of a CSS
// cursor name). Tables only; any thread.

#include <cstdint>
#include <string_view>

namespace Mirn::Webview {

// Console severities as the page's console shim reports them.
enum class ConsoleSeverity : int32_t { Default = 0, Verbose = 1, Info = 2, Warning = 3, Error = 4, Fatal = 5, Disable = 99 };

// Default 2, verbose 0, info 2, warning 3, error 4, fatal 5, disable 6, anything else 0.
int32_t log_level_of(int32_t severity);
// The CSS cursor names that have a number, for engines that look cursors up by name: "default"
// 0, "crosshair" 1, "pointer" 2, "text" 3, "wait" 4, "help" 5, the resize cursors 6 to 19
// ("e-resize" ... "row-resize"), "move" 29 ... "grabbing" 42; a name not listed counts as 0.
struct NamedCursor {
    std::string_view name;
    int32_t number;
};
const NamedCursor* named_cursors(int32_t* count);

}  // namespace Mirn::Webview
