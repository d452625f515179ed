/*
 * Two fixed lookups that keep no state between calls: a switch turns a console severity into a log
 * level, and a constant array pairs CSS cursor names with numbers for a caller that walks it.
 */
#include "plugins/webview/child_process/page_events.h"

#include <iterator>

namespace Mirn::Webview {
namespace {

// The numbers are not consecutive: they jump from 19 to 29, and "move" shares 29 with
// "all-scroll", so a position in the array cannot stand in for the number.
constexpr NamedCursor kCursors[] = {
    {"default", 0},      {"crosshair", 1},    {"pointer", 2},      {"text", 3},          {"wait", 4},
    {"help", 5},         {"e-resize", 6},     {"n-resize", 7},     {"ne-resize", 8},     {"nw-resize", 9},
    {"s-resize", 10},    {"se-resize", 11},   {"sw-resize", 12},   {"w-resize", 13},     {"ns-resize", 14},
    {"ew-resize", 15},   {"nesw-resize", 16}, {"nwse-resize", 17}, {"col-resize", 18},   {"row-resize", 19},
    {"all-scroll", 29},  {"move", 29},        {"vertical-text", 30}, {"cell", 31},       {"context-menu", 32},
    {"alias", 33},       {"progress", 34},    {"no-drop", 35},     {"copy", 36},         {"none", 37},
    {"not-allowed", 38}, {"zoom-in", 39},     {"zoom-out", 40},    {"grab", 41},         {"grabbing", 42},
};

}  // namespace

int32_t log_level_of(int32_t severity) {
    switch (static_cast<ConsoleSeverity>(severity)) {
    case ConsoleSeverity::Default: return 2;
    case ConsoleSeverity::Verbose: return 0;
    case ConsoleSeverity::Info: return 2;
    case ConsoleSeverity::Warning: return 3;
    case ConsoleSeverity::Error: return 4;
    case ConsoleSeverity::Fatal: return 5;
    case ConsoleSeverity::Disable: return 6;
    }
    // Reached by a value outside the enum: 7, say, gives 0, the same level as Verbose.
    return 0;
}

const NamedCursor* named_cursors(int32_t* count) {
    *count = static_cast<int32_t>(std::size(kCursors));
    return kCursors;
}

}  // namespace Mirn::Webview
