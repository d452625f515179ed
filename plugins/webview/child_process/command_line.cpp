/*
 * Reads the child's ports and version from its command line; anything but five arguments with
 * kChildMarker right after the program name yields a default ChildArguments.
 */
#include "plugins/webview/child_process/command_line.h"

#include <cstdlib>
#include <cstring>

#include "utils/str.h"

namespace Mirn::Webview {

uint16_t port_of(const char* text) {
    if (text == nullptr) return 0;
    // Text without a leading number gives 0, and only the low 16 bits are kept: 70000 becomes
    // 4464.
    const long long value = std::strtoll(text, nullptr, 10);  // saturates, as the 32-bit runtime does
    return static_cast<uint16_t>(static_cast<unsigned long long>(value) & 0xFFFFu);
}

ChildArguments parse_child_arguments(int argc, const char* const* argv) {
    ChildArguments out;
    if (argc != 5 || argv == nullptr || argv[1] == nullptr || std::strcmp(argv[1], kChildMarker) != 0) return out;
    out.linkPort = port_of(argv[2]);
    out.pageScriptPort = port_of(argv[3]);
    out.version = repair_utf8(argv[4] != nullptr ? argv[4] : "");
    return out;
}

}  // namespace Mirn::Webview
