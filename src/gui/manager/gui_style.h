#pragma once
// The program's look: its Dear ImGui style (sizes and colours over the library's defaults) and
// the two colour modes of the setting gui_color_mode, which rewrite eight colours of a style.
// Pure functions over a style record; the GUI manager copies the result into the library's
// current style at start-up and applies the colour mode again when the setting changes.

#include <imgui.h>

#include "generated_settings/mirn_settings.h"

namespace Mirn {

// The library's default style with the program's sizes (scaled by `scale`) and colours.
ImGuiStyle make_gui_style(float scale);
// The colours of the mode; a value outside the known modes changes nothing.
void apply_gui_color_mode(ImGuiStyle& style, Config::GuiColorMode mode);

}  // namespace Mirn
