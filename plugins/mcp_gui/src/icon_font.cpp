/*
 * Embeds the icon font's bytes in the read-only data and hands them out as a pointer and a length.
 */
#include "plugins/mcp_gui/src/icon_font.h"

#include <cstdint>

// MIRN_FORK_AWESOME_TTF: the font file's path, given by the build.
__asm__(".pushsection .rodata\n"
        ".balign 16\n"
        ".hidden mirn_mcp_gui_icon_font\n"
        ".hidden mirn_mcp_gui_icon_font_end\n"
        "mirn_mcp_gui_icon_font:\n"
        ".incbin \"" MIRN_FORK_AWESOME_TTF "\"\n"
        "mirn_mcp_gui_icon_font_end:\n"
        ".popsection\n");

extern "C" const uint8_t mirn_mcp_gui_icon_font[];
extern "C" const uint8_t mirn_mcp_gui_icon_font_end[];

namespace Mirn::McpGui {

// The end label directly follows the included bytes, so the difference is the file's exact size
// without padding.
Mui::IconFont icon_font() {
    return Mui::IconFont{mirn_mcp_gui_icon_font, static_cast<int32_t>(mirn_mcp_gui_icon_font_end - mirn_mcp_gui_icon_font)};
}

}  // namespace Mirn::McpGui
