#pragma once
// The drawing half of the GUI plug-ins' library: library boxes (top-left corner and size in the
// plane z = 0, y up) turned into the host's immediate-drawing calls of the update record, and the
// per-instance library context (icon font and the two shader snippets uploaded at init).
//
// Sizes, outline and line thicknesses and text heights handed to the host are multiplied by the
// draw scale; positions, the rounding and the hexagon corners are not. Shapes follow the frame
// style exactly, asymmetries included: the Rectangle and Image fills are shortened by the outline
// on their left and top only, and circle and hexagon sizes come from min/max of the box.
//
// Threads: the update callback's (contexts are made in init). The two handle counters are
// process-wide atomics, so contexts made by several instances never share a handle.
//
// The trap: a host without a drawing function stops the call (the SDK's "too old" panic); the
// plug-in's update guard turns that into a crashed entity, never a stop of the host.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "projs/mirn_mui/src/frame.h"

namespace Mirn::Sdk {
class InitParams;
class UpdateParams;
}  // namespace Mirn::Sdk

namespace Mirn::Mui {

struct ItemRect {
    float x = 0, y = 0, w = 0, h = 0;
    uint64_t id = 0;
};

// Made once per window draw and handed to every drawing callback.
struct DrawCtx {
    std::array<float, 16> transform{};
    std::vector<ItemRect> items;
    std::map<uint64_t, ItemRect> itemMap;
    const Sdk::UpdateParams& update;
    uint32_t pass = 1;  // 0 while drop shadows are drawn
    float scale = 1.0f;
};

// Per-window memory kept across frames and the arrays of a window's tree (layout, ui.h).
struct WindowState;
struct Layout;

// The icon font's bytes (embedded by the plug-in) and the snippets' texts.
struct IconFont {
    const uint8_t* data = nullptr;
    int32_t size = 0;
};
extern const char* const kTintShaderSnippet;
extern const char* const kGlassShaderSnippet;

// One per plug-in instance: the window memory and the uploaded handles.
class Context {
public:
    // Uploads the icon font (U+F000 to U+F35F at 64 px) and the two snippets. Empty when the host
    // refuses a snippet (the caller reports the init as failed).
    static std::unique_ptr<Context> create(const Sdk::InitParams& init, IconFont font);
    ~Context();

    int32_t iconFont() const { return iconFont_; }
    int32_t tintShader() const { return tintShader_; }
    int32_t glassShader() const { return glassShader_; }

    // Monotonic nanoseconds for the click rules; tests replace it.
    std::function<int64_t()> clock;
    std::map<uint64_t, WindowState>& windows();  // ui.cpp
    // The arrays the windows of this context build their trees in, reused frame after frame; null
    // while a window holds them (a window opened inside another's content uses arrays of its own).
    Layout* borrowLayout() {
        if (layoutBorrowed_) return nullptr;
        layoutBorrowed_ = true;
        return layout_.get();
    }
    void returnLayout() { layoutBorrowed_ = false; }

private:
    Context();
    int32_t iconFont_ = 0;
    int32_t tintShader_ = 0;
    int32_t glassShader_ = 0;
    std::unique_ptr<std::map<uint64_t, WindowState>> windows_;
    std::unique_ptr<Layout> layout_;
    bool layoutBorrowed_ = false;
};

// Text cut at its first zero character (trailing zeros included), as the host will read it.
std::string_view text_for_host(std::string_view text);
// One line of text at height `height` (unscaled) with no width limit.
Vec2 text_size(const Sdk::UpdateParams& update, std::string_view text, float height, int32_t font);
// The same for a text already cut as text_for_host cuts it (zero-terminated, handed on as it is).
Vec2 text_size_z(const Sdk::UpdateParams& update, const char* text, float height, int32_t font);
void draw_text(const Sdk::UpdateParams& update, float scale, std::string_view text, float x, float y, float w,
               float h, float height, const Vec4& color, int32_t font);
// The frame shape of `style` and its outline into the box; `fallbackShader` when the style has
// no frame shader (the frame shader is left out of the shadow pass).
void draw_shape(DrawCtx& ctx, const Style& style, float x, float y, float w, float h,
                std::optional<int32_t> fallbackShader);
// 2-D positions become (x, y, 0); the count is the shortest list's.
void draw_triangles(const Sdk::UpdateParams& update, const std::vector<Vec2>& positions,
                    const std::vector<Vec2>& uvs, const std::vector<Vec4>& colors);

// Element drawing callbacks: label text and vertical separator.
struct LabelData {
    Vec4 color;
    std::string text;  // as text_for_host cuts it
    float lift = 0;
    float height = 0;
    int32_t font = 0;
};
void draw_label(DrawCtx& ctx, const LabelData& label, float x, float y, float w, float h);
void draw_separator(DrawCtx& ctx, const Vec4& color, float x, float y, float w, float h);

// The margin, padding and content boxes of an element whose style has `debug`: (x, y) the top-left
// corner of its margin box, w x h its frame-box size as laid out (h the row's height for an
// element drawn with the row height), `inset` its shape inset.
void draw_debug_boxes(DrawCtx& ctx, float x, float y, const Style& style, float w, float h, Vec2 inset);

}  // namespace Mirn::Mui
