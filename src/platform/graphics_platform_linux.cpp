/*
 * Gives the fixed answers of a platform without these services.
 */
#include "platform/graphics_platform.h"

namespace Mirn::Platform {

std::vector<std::string> virtual_display_monitor_names() { return {}; }

void* load_d3d11_library() { return nullptr; }

}  // namespace Mirn::Platform
