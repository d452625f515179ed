/*
 * Picks the sizes a GUI frame is laid out in and, from state kept between frames, when the cursor
 * shows or hides. In a frame, step has to come before remember; the other way round every movement
 * would measure zero.
 */
#include "gui/manager/gui_frame_rules.h"

#include <algorithm>
#include <cmath>

#include "generated_settings/mirn_settings.h"
#include "utils/checked_cast.h"

namespace Mirn {

GuiFrameSizes gui_frame_sizes(const Config::MirnSettingsWindow& settings, Vec2i windowSize, Vec2i framebufferSize,
                              const std::vector<MonitorRect>& monitors, float sidebarWidth) {
    const bool dome = settings.rendering_mode == Config::RenderingMode::dome &&
                      settings.window_mode != Config::WindowMode::windowed && !monitors.empty();
    if (!dome) return {windowSize, framebufferSize};
    const int32_t sidebar = MIRN_CAST(int32_t, sidebarWidth);
    const Vec2i size{std::max(sidebar, settings.dome.monitor_res.x), monitors.front().height};
    return {size, size};
}

CursorRequest CursorAutoHide::step(Vec2 cursor, double now) {
    CursorRequest request = CursorRequest::none;
    if (std::fabs(cursor.x - last_.x) >= kMinMovement || std::fabs(cursor.y - last_.y) >= kMinMovement) {
        request = CursorRequest::show;
        since_ = now;
    }
    // A movement has just set since_ to now, so one frame cannot both show and hide.
    if (now - since_ > kRestSeconds) {
        since_ = now;
        request = CursorRequest::hide;
    }
    return request;
}

}  // namespace Mirn
