#include "platform/graphics_platform.h"

#include <cstdio>

namespace Mirn::Platform {

void warning_message_box(const char* caption, const char* text) {
    std::fprintf(stderr, "%s\n\n%s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
}

std::vector<std::string> virtual_display_monitor_names() { return {}; }

void* load_d3d11_library() { return nullptr; }

}  // namespace Mirn::Platform
