/*
 * Works out the room a frame shape takes around its content, and draws the panel controls that
 * change a Style in place. Style::edit passes the shape controls to FrameStyle::edit and merges
 * both results into one changed flag. Values are written straight into the object, so the flag
 * only reports that something differs; nothing here stores the style.
 */
#include "projs/mirn_mui/src/frame.h"

#include <cmath>

#include "plugin_sdk/params.h"

namespace Mirn::Mui {
namespace {

// √3 as the f32 the shapes use.
constexpr float kSqrt3 = 1.7320508f;

}  // namespace

// The inset is per side: x applies left and right, y top and bottom. An invisible outline adds
// nothing, because outline() is then 0.
std::pair<float, float> Style::shape_inset(float w, float h) const {
    const float b = outline();
    switch (frame_style.kind) {
    case FrameStyle::Kind::None: return {0.0f, 0.0f};
    case FrameStyle::Kind::Rectangle:
    case FrameStyle::Kind::RoundedRectangle:
    case FrameStyle::Kind::Image: return {b, b};
    case FrameStyle::Kind::Circle: {
        // Half the box diagonal, the radius of the circle through its corners. For w = 6, h = 8 it
        // is 5, so the inset is (2, 1) plus the outline.
        const float r = 0.5f * std::sqrt(w * w + h * h);
        return {r - w / 2 + b, r - h / 2 + b};
    }
    case FrameStyle::Kind::Hexagon: {
        const float r = 0.5f * std::sqrt(w * w + h * h);
        // The hexagon needs extra width only. With r = 5, k is about 0.67, giving (2.67, 1) plus
        // the outline for the same 6 x 8 box.
        const float k = r - (kSqrt3 / 2) * r;
        return {r + k - w / 2 + b, r - h / 2 + b};
    }
    }
    return {0.0f, 0.0f};
}

bool FrameStyle::edit(const Sdk::GuiParams& gui) {
    static const std::vector<std::string> kItems{"None", "Rectangle", "RoundedRectangle", "Circle", "Hexagon"};
    bool changed = false;
    int32_t index = static_cast<int32_t>(kind);
    if (gui.combo("Frame Style", index, kItems)) {
        changed = true;
        if (index >= 0 && index < 6) {
            // A new shape starts with a fresh payload.
            *this = FrameStyle{static_cast<Kind>(index), index == 2 ? 0.05f : 0.0f, Image{}};
        }
    }
    // Tested after the combo, so choosing RoundedRectangle shows its rounding, starting at 0.05,
    // in the same call.
    if (kind == Kind::RoundedRectangle) changed |= gui.drag_float("Rounding", rounding, 0.001f, 0, 0, "%0.3f", 1);
    return changed;
}

bool Style::edit(const Sdk::GuiParams& gui) {
    bool changed = false;
    auto colour = [&](const char* label, Vec4& field) {
        Vec4 copy = field;
        if (gui.color_edit4(label, copy.data())) {
            field = copy;
            changed = true;
        }
    };
    auto length = [&](const char* label, float& value, float max) {
        changed |= gui.drag_float(label, value, 0.01f, 0, max, "%0.3f", 1);
    };

    colour("Frame Color", frame_color);
    // `|=` makes the call whatever `changed` already holds; a short-circuiting `||` would drop
    // controls from the panel after an earlier edit.
    changed |= frame_style.edit(gui);

    bool glass = glass_frame.has_value();
    if (gui.checkbox("Glass Frame", glass)) {
        changed = true;
        glass_frame = glass ? std::optional<int32_t>(3) : std::nullopt;
    }
    if (glass_frame) changed |= gui.drag_int("Glass Frame Passes", *glass_frame, 0.01f, 0, 5, "%.0f");

    length("Border Width", border_width, 100);
    colour("Border Color", border_color);
    colour("Text Color", text_color);
    colour("Inactive Color", inactive_color);
    length("Padding Top", padding.top, 100);
    length("Padding Bottom", padding.bottom, 100);
    length("Padding Left", padding.left, 100);
    length("Padding Right", padding.right, 100);
    length("Margin Top", margin.top, 100);
    length("Margin Bottom", margin.bottom, 100);
    length("Margin Left", margin.left, 100);
    length("Margin Right", margin.right, 100);
    length("Text Height", text_height, 1000);

    if (shadow_dir) {
        bool on = true;
        const bool toggled = gui.checkbox("Shadow", on);
        float dir[2] = {shadow_dir->x, shadow_dir->y};
        if (gui.drag_float2("Shadow Dir", dir)) {
            shadow_dir = Vec2{dir[0], dir[1]};
            changed = true;
        }
        changed |= gui.drag_float("Shadow Scale", shadow_scale, 0.001f, 0, 10, "%.2f", 1);
        colour("Shadow Color", shadow_color);
        // Applied after the direction control, whose assignment would otherwise switch the shadow
        // on again. The direction is lost, while scale and colour stay for the next time.
        if (toggled) {
            shadow_dir.reset();
            changed = true;
        }
    } else {
        bool on = false;
        if (gui.checkbox("Shadow", on)) {
            shadow_dir = Vec2{3.0f, -3.0f};
            changed = true;
        }
    }

    changed |= gui.checkbox("Debug", debug);
    // Comes last so it overrides edits made in the same call. It also clears fields without a
    // control here, such as align, fonts and shaders.
    if (gui.button("Reset")) {
        *this = Style{};
        changed = true;
    }
    return changed;
}

}  // namespace Mirn::Mui
