#pragma once
// How one element of the GUI plug-ins' drawing library looks: the frame style record `Style` with
// its nested types and defaults, the shape inset that layout keeps free around content, the
// properties-panel editor and the stored form (CBOR map of 21 pairs, then standard base64 without
// padding) that the plug-in keeps in its entity settings.
//
// Plain values without heap data: elements carry their own copy. The editor runs in the gui
// callback, drawing in the update callback, both on the render thread of one entity.
//
// The trap: the stored form is compared byte for byte by saved projects; the writer's field order
// and value widths must not change, and the reader must refuse everything its rules refuse (a
// refused text gives the default style, silently).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Mirn::Sdk {
class GuiParams;
}

namespace Mirn::Mui {

struct Vec2 {
    float x = 0, y = 0;
    bool operator==(const Vec2&) const = default;
};
// As a colour: red, green, blue, alpha.
struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
    const float* data() const { return &x; }
    float* data() { return &x; }
    bool operator==(const Vec4&) const = default;
};

struct Sides {
    float top = 0, bottom = 0, left = 0, right = 0;
    bool operator==(const Sides&) const = default;
};

struct Font {
    int32_t id = 0;
    bool operator==(const Font&) const = default;
};
struct Shader {
    int32_t id = 0;
    bool operator==(const Shader&) const = default;
};
struct Image {
    int32_t id = 0, width = 0, height = 0;
    bool operator==(const Image&) const = default;
};

// The shape behind an element's content; numbered as the "Frame Style" combo lists them.
struct FrameStyle {
    enum class Kind : int32_t { None = 0, Rectangle = 1, RoundedRectangle = 2, Circle = 3, Hexagon = 4, Image = 5 };
    Kind kind = Kind::Rectangle;
    float rounding = 0;  // RoundedRectangle
    Image image;         // Image
    bool operator==(const FrameStyle&) const = default;
    // Draws the "Frame Style" combo (and "Rounding"); true when it changed.
    bool edit(const Sdk::GuiParams& gui);
};

enum class Align : int32_t { Right = 0, Left = 1, Center = 2 };
enum class VertAlign : int32_t { Top = 0, Bottom = 1, Center = 2 };

struct Style {
    FrameStyle frame_style;
    Vec4 frame_color{0.2f, 0.2f, 0.2f, 0.5f};
    std::optional<Shader> frame_shader;
    std::optional<int32_t> glass_frame;
    float border_width = 0.0f;
    Vec4 border_color{0.4f, 0.4f, 0.4f, 1.0f};
    Vec4 text_color{0.8f, 0.8f, 0.8f, 1.0f};
    Vec4 inactive_color{0.4f, 0.4f, 0.4f, 1.0f};
    std::optional<Vec4> hovered_color;
    Sides margin;
    Sides padding;
    float text_height = 20.0f;
    std::optional<Align> align;
    VertAlign vert_align = VertAlign::Top;
    std::optional<Font> font;
    std::optional<Font> icon_font;
    std::optional<Shader> shader;
    std::optional<Vec2> shadow_dir;
    float shadow_scale = 1.0f;
    Vec4 shadow_color{0.1f, 0.1f, 0.1f, 0.9f};
    bool debug = false;

    bool operator==(const Style&) const = default;

    // The outline thickness actually drawn: border_width when it and the border alpha are above 0.
    float outline() const { return border_width > 0 && border_color.w > 0 ? border_width : 0.0f; }
    // Extra space per side that the frame shape and outline need around content of w x h.
    std::pair<float, float> shape_inset(float w, float h) const;
    // The properties-panel editor; true when anything changed or "Reset" was pressed.
    bool edit(const Sdk::GuiParams& gui);
};

// The stored form. Writing cannot fail.
std::vector<uint8_t> style_to_cbor(const Style& style);
std::string style_to_setting(const Style& style);
// Nothing when the bytes (one CBOR item; bytes after it are ignored) break a rule of the form.
std::optional<Style> style_from_cbor(std::span<const uint8_t> bytes);
// The style a stored text gives: the default for an absent or unreadable text.
Style style_from_setting(const std::optional<std::string>& text);

}  // namespace Mirn::Mui
