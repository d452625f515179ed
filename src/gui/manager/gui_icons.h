#pragma once
// The toolbar icons of the editing interface: 17 small line-art pictures (white strokes on a
// transparent ground) drawn into RGBA pixels at start-up, so the program needs no image files
// for them. The "_off" pictures are their shapes dimmed, for buttons whose mode is inactive.
//
// draw_gui_icon is plain CPU work and may run anywhere; make_gui_icons makes GL textures and
// runs on the render thread with the window's context current. The rows are stored bottom row
// first (the GL origin), so the toolbars draw them with the texture coordinates (0, 1)-(1, 0).

#include <array>
#include <cstdint>
#include <vector>

#include "graphics/texture/texture.h"

namespace Mirn {

enum class GuiIcon : int32_t {
    cross_on = 0,
    cross_off,
    home,
    gizmo_translate,
    gizmo_translate_spherical,
    gizmo_rotate,
    gizmo_scale,
    gizmo_translate_off,
    gizmo_translate_spherical_off,
    gizmo_rotate_off,
    gizmo_scale_off,
    threedee_l,
    threedee_r,
    gizmo_cadpuck,
    gizmo_cadpuck_off,
    view_fps,
    view_orbit,
};
inline constexpr int32_t kGuiIconCount = 17;
// The pictures' size in pixels: twice the toolbar buttons' unscaled size (35 x 23), so they stay
// sharp up to a GUI scale of 2.
inline constexpr int32_t kGuiIconWidth = 70;
inline constexpr int32_t kGuiIconHeight = 46;

// The icon's RGBA8 pixels, kGuiIconWidth x kGuiIconHeight, bottom row first.
std::vector<uint8_t> draw_gui_icon(GuiIcon icon);

// The textures of all icons, in the order of GuiIcon; a slot stays empty if its texture could
// not be made.
using GuiIconTextures = std::array<Texture, kGuiIconCount>;
GuiIconTextures make_gui_icons();

}  // namespace Mirn
