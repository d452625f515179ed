#pragma once
// The command line of webview_child's browser role: exactly four arguments after the program,
// the marker "MIRN_CEF_CHILD_PROCESS" (compared case-sensitively), the link port, the
// page-script port (decimal, as the C runtime reads them: leading blanks and a sign taken, the
// digits up to the first other character, none giving 0; then the low 16 bits) and the host's
// version text. Any other command line gives both ports 0: the process then does nothing.
// No state; any thread.

#include <cstdint>
#include <string>

namespace Mirn::Webview {

inline constexpr const char* kChildMarker = "MIRN_CEF_CHILD_PROCESS";

struct ChildArguments {
    uint16_t linkPort = 0;
    uint16_t pageScriptPort = 0;  // the page script's WebSocket service of the plug-in
    std::string version;          // valid UTF-8
};

ChildArguments parse_child_arguments(int argc, const char* const* argv);
// "70000" is 4464, "12ab" 12, "abc" 0, " -1" 65535.
uint16_t port_of(const char* text);

}  // namespace Mirn::Webview
