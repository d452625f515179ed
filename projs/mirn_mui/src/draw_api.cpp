/*
 * Turns the layout's boxes, labels and separators into draw calls of the host, and sets up a
 * context with its icon font and two shaders. Boxes come in by their top left corner with y
 * growing upwards, so a box reaches from y down to y - h, while most host calls want a centre.
 * Sizes and thicknesses are multiplied by the scale on their way to the host, positions are not.
 * Shapes go through draw_shape, which puts its shader around the whole shape; the hexagon is built
 * from triangles and handed over by draw_triangles. Text is cut at its first zero byte both when
 * measured and when drawn.
 */
#include "projs/mirn_mui/src/draw_api.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <type_traits>

#include "plugin_sdk/params.h"
#include "projs/mirn_mui/src/ui.h"

namespace Mirn::Mui {
namespace {

constexpr float kSqrt3 = 1.7320508f;
constexpr MirnPluginVec3 kNormal{0, 0, 1};

// Handles are process-wide: every context of every instance gets fonts and shaders of its own.
std::atomic<int32_t> gNextFont{1};
std::atomic<int32_t> gNextShader{1};

// Everything is drawn in the plane z = 0, which kNormal faces.
MirnPluginVec3 at(float x, float y) { return MirnPluginVec3{x, y, 0}; }

// A zero vector comes back unchanged, which avoids dividing 0 by 0 and passing NaN positions on.
Vec2 normalise(Vec2 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    return length > 0 ? Vec2{v.x / length, v.y / length} : v;
}
Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator*(float k, Vec2 v) { return {k * v.x, k * v.y}; }

// Triangle lists of the hexagon: positions relative to nothing (absolute) and their texture
// coordinates, corner offsets d from the centre c mapped by d / S + 0.5.
struct TriangleList {
    Vec2 centre;
    // The offset range that texture coordinates 0 to 1 span; it divides, so it must not be zero.
    // Both lists of the hexagon use 2 * R: the corner at -R maps to 0, and border points outside
    // it fall below 0, with R = 40 and b = 10 down to -0.125.
    float size = 1;
    std::vector<Vec2> positions, uvs;
    void add(Vec2 a, Vec2 b, Vec2 c) {
        for (Vec2 d : {a, b, c}) {
            positions.push_back(centre + d);
            uvs.push_back(Vec2{d.x / size + 0.5f, d.y / size + 0.5f});
        }
    }
};

void draw_hexagon(const Sdk::UpdateParams& update, const Style& style, float x, float y, float w, float h, float b) {
    // A NaN width stands for "same as the height" and must be replaced before std::max, which
    // would return the NaN as its first argument. The larger side decides, and b is taken off so
    // that the border still ends at the box: w = h = 100 and b = 10 give R = 40, a centre at x +
    // 50 and a leftmost border point at exactly x.
    const float R = std::max(std::isnan(w) ? h : w, h) / 2 - b;
    const float H = R * kSqrt3 / 2;
    const std::array<Vec2, 6> corner{Vec2{-R, 0}, Vec2{-R / 2, H}, Vec2{R / 2, H},
                                     Vec2{R, 0},  Vec2{R / 2, -H}, Vec2{-R / 2, -H}};
    const Vec2 centre{x + b + R, y - b - H};
    TriangleList fill{centre, 2 * R, {}, {}};
    // A fan of six triangles round the centre, whose offset is the empty Vec2; the modulo closes
    // the ring from the last corner to the first.
    for (size_t i = 0; i < 6; ++i) fill.add(corner[i], corner[(i + 1) % 6], Vec2{});
    draw_triangles(update, fill.positions, fill.uvs, std::vector<Vec4>(fill.positions.size(), style.frame_color));
    if (b <= 0) return;
    TriangleList edge{centre, 2 * R, {}, {}};
    for (size_t i = 0; i < 6; ++i) {
        const Vec2 p = corner[i], q = corner[(i + 1) % 6];
        // In a regular hexagon centred on the origin the sum of two neighbouring corners points
        // through the middle of their side, so its direction is the side's outward normal.
        const Vec2 n = normalise(p + q);
        const Vec2 A = p + b * n, Bq = q + b * n;
        // Two triangles make the strip of width b along the side.
        edge.add(A, Bq, p);
        edge.add(Bq, p, q);
        // The strips of neighbouring sides leave a wedge open at each corner. Each side fills its
        // half of it, 30 degrees between the corner's direction c and the normal n, with two
        // triangles of 15 degrees whose outer points lie b from the corner. The next side does the
        // other half, so the border is rounded outside.
        const Vec2 c = normalise(p);
        const Vec2 C1 = p + b * c, D = p + b * normalise(c + n);
        edge.add(C1, D, p);
        edge.add(D, A, p);
        const Vec2 c2 = normalise(q);
        const Vec2 E = q + b * c2, G = q + b * normalise(n + c2);
        edge.add(E, G, q);
        edge.add(G, Bq, q);
    }
    draw_triangles(update, edge.positions, edge.uvs, std::vector<Vec4>(edge.positions.size(), style.border_color));
}

}  // namespace

// With a texture only its alpha counts and the colour is the tint's: tint alpha 0.5 over texture
// alpha 0.5 gives 0.25. Without one the tint is used as it is.
const char* const kTintShaderSnippet = R"(
            vec4 frag(Params p) {
                vec4 out_color = vec4(p.tint.xyz, p.tint.w * p.texture_color.w);

                if (use_tex != 1) {
                    out_color = p.tint;
                }

                return out_color;
            })";

// Blends the vertex colour over what lies behind and writes alpha 1, since the mixing is already
// done here: vertex alpha 0.25 keeps three quarters of the background.
const char* const kGlassShaderSnippet = R"(
            vec4 frag(Params p) {
                return vec4(p.back_color.xyz * (1.0 - p.vertex_color.w) + p.vertex_color.xyz * p.vertex_color.w, 1.0);
            })";

Context::Context()
    : windows_(std::make_unique<std::map<uint64_t, WindowState>>()), layout_(std::make_unique<Layout>()) {
    // Nanoseconds of the steady clock, which never runs backwards; only the difference of two
    // readings has a meaning.
    clock = [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
    };
}
Context::~Context() = default;

// Returns null when the host refuses either shader, so callers must check the result. Handles
// taken by a failed attempt are not given out again.
std::unique_ptr<Context> Context::create(const Sdk::InitParams& init, IconFont font) {
    std::unique_ptr<Context> context(new Context());
    context->iconFont_ = gNextFont.fetch_add(1);
    Sdk::FontSource source;
    source.data = font.data;
    source.size = font.size;
    source.ranges.push_back(MirnPluginFontRange{0xF000, 0xF35F});
    init.upload_font(context->iconFont_, 64.0f, {source});
    context->tintShader_ = gNextShader.fetch_add(1);
    if (!init.upload_shader(static_cast<uint32_t>(context->tintShader_), kTintShaderSnippet)) return nullptr;
    context->glassShader_ = gNextShader.fetch_add(1);
    if (!init.upload_shader(static_cast<uint32_t>(context->glassShader_), kGlassShaderSnippet)) return nullptr;
    return context;
}

// "ab\0cd" becomes "ab". The result is a view into the caller's text and lives no longer than
// that. text_size and draw_text both cut here, so a box measured for a text fits what is drawn.
std::string_view text_for_host(std::string_view text) {
    const size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

Vec2 text_size(const Sdk::UpdateParams& update, std::string_view text, float height, int32_t font) {
    const MirnPluginVec2 size =
        update.im_draw_calc_text_size(text_for_host(text), height, std::numeric_limits<float>::infinity(), font);
    return Vec2{size.x, size.y};
}

Vec2 text_size_z(const Sdk::UpdateParams& update, const char* text, float height, int32_t font) {
    const MirnPluginVec2 size =
        update.im_draw_calc_text_size_z(text, height, std::numeric_limits<float>::infinity(), font);
    return Vec2{size.x, size.y};
}

namespace {

// The text call of draw_text with the text as the host reads it.
template <class Text>
void add_text(const Sdk::UpdateParams& update, float s, Text text, float x, float y, float w, float h, float height,
              const Vec4& color, int32_t font) {
    // From top left corner to centre: x = 10, y = 20, w = 40, h = 10 give (30, 15).
    const MirnPluginVec3 centre = at(x + w / 2, y - h / 2);
    const MirnPluginVec2 box{w * s, h * s};
    // Decided at compile time, because the two host calls take different text types: a pointer
    // ends at its zero byte, a view carries its length.
    if constexpr (std::is_same_v<Text, const char*>) {
        update.im_draw_add_text_aligned_z(text, centre, box, height * s, MirnPluginVec3{0, 1, 0},
                                          MirnPluginVec3{1, 0, 0}, 0, color.data(), font);
    } else {
        update.im_draw_add_text_aligned(text, centre, box, height * s, MirnPluginVec3{0, 1, 0},
                                        MirnPluginVec3{1, 0, 0}, 0, color.data(), font);
    }
}

}  // namespace

void draw_text(const Sdk::UpdateParams& update, float s, std::string_view text, float x, float y, float w, float h,
               float height, const Vec4& color, int32_t font) {
    add_text(update, s, text_for_host(text), x, y, w, h, height, color, font);
}

void draw_triangles(const Sdk::UpdateParams& update, const std::vector<Vec2>& positions, const std::vector<Vec2>& uvs,
                    const std::vector<Vec4>& colors) {
    // The shortest list decides, so no list is read past its end; surplus entries of the others
    // are dropped. Three entries in a row make one triangle.
    const size_t count = std::min({positions.size(), uvs.size(), colors.size()});
    std::vector<MirnPluginVec3> p(count);
    std::vector<MirnPluginVec2> t(count);
    std::vector<float> c(count * 4);
    for (size_t i = 0; i < count; ++i) {
        p[i] = at(positions[i].x, positions[i].y);
        t[i] = MirnPluginVec2{uvs[i].x, uvs[i].y};
        // Colours go over as one flat array, four floats a vertex: vertex 2 starts at index 8.
        std::copy(colors[i].data(), colors[i].data() + 4, c.begin() + static_cast<std::ptrdiff_t>(i * 4));
    }
    update.im_draw_add_triangles_with_uvs(p.data(), t.data(), c.data(), static_cast<int32_t>(count));
}

void draw_shape(DrawCtx& ctx, const Style& style, float x, float y, float w, float h,
                std::optional<int32_t> fallbackShader) {
    const Sdk::UpdateParams& u = ctx.update;
    const float s = ctx.scale;
    const float b = style.outline();
    // The style's own shader wins over the caller's fallback; with neither, the shape is drawn
    // without one.
    std::optional<int32_t> shader = style.frame_shader ? std::optional<int32_t>(style.frame_shader->id) : fallbackShader;
    // Pass 0 draws without a shader. The decision is kept for the end of the function, where the
    // pop must match this push; a return from within the switch would leave the shader on the
    // host's stack.
    const bool pushed = shader && ctx.pass != 0;
    if (pushed) u.im_draw_push_shader(static_cast<uint32_t>(*shader));
    auto rectangle_outline = [&] {
        // The path runs b / 2 inside the box, so a stroke of width b centred on it ends at the
        // box's edge: w = 100 and b = 4 give a path 96 wide.
        u.im_draw_add_rectangle_border(at(x + w / 2, y - h / 2), MirnPluginVec2{(w - b) * s, (h - b) * s}, b * s,
                                       style.border_color.data());
    };
    switch (style.frame_style.kind) {
    case FrameStyle::Kind::None: break;
    case FrameStyle::Kind::Rectangle:
        u.im_draw_add_rectangle(at(x + b + (w - b) / 2, y - b - (h - b) / 2), MirnPluginVec2{(w - b) * s, (h - b) * s},
                                style.frame_color.data());
        if (b > 0) rectangle_outline();
        break;
    case FrameStyle::Kind::RoundedRectangle: {
        const float r = style.frame_style.rounding;
        // Here the fill shrinks by b on every side and the border call gets the full box: w = 100
        // and b = 4 give 92 and 100.
        u.im_draw_add_rectangle_rounded(at(x + w / 2, y - h / 2), MirnPluginVec2{(w - 2 * b) * s, (h - 2 * b) * s}, r,
                                        style.frame_color.data());
        if (b > 0)
            u.im_draw_add_rectangle_border_rounded(at(x + w / 2, y - h / 2), MirnPluginVec2{w * s, h * s}, b * s, r, 5,
                                                   style.border_color.data());
        break;
    }
    case FrameStyle::Kind::Circle: {
        // The smaller side decides, unlike in the hexagon, and a NaN width again means the height.
        const float C = std::min(std::isnan(w) ? h : w, h) / 2 - b;
        const MirnPluginVec3 centre = at(x + b + C, y - b - C);
        // The disc is a ring whose thickness equals twice its middle radius, so it closes at the
        // centre. With w = h = 100 and b = 10, C is 40: the ring at radius 20, 40 thick, covers 0
        // to 40, and the outline at radius 45, 10 thick, covers 40 to 50.
        u.im_draw_add_circle(centre, (C / 2) * s, C * s, kNormal, style.frame_color.data(), 32);
        if (b > 0) u.im_draw_add_circle(centre, (C + b / 2) * s, b * s, kNormal, style.border_color.data(), 32);
        break;
    }
    case FrameStyle::Kind::Hexagon: draw_hexagon(u, style, x, y, w, h, b); break;
    case FrameStyle::Kind::Image:
        u.im_draw_add_image(at(x + b + (w - b) / 2, y - b - (h - b) / 2), MirnPluginVec2{(w - b) * s, (h - b) * s},
                            style.frame_style.image.id);
        if (b > 0) rectangle_outline();
        break;
    }
    if (pushed) u.im_draw_pop_shader();
}

void draw_label(DrawCtx& ctx, const LabelData& label, float x, float y, float w, float h) {
    // A positive lift moves the text down, as y grows upwards. The box gets a hair more than the
    // given size.
    add_text(ctx.update, ctx.scale, label.text.c_str(), x, y - label.lift, w + 0.001f, h + 0.001f, label.height,
             label.color,
              label.font);
}

void draw_separator(DrawCtx& ctx, const Vec4& color, float x, float y, float w, float h) {
    // A vertical line down the middle of the box, a tenth of its width thick.
    ctx.update.im_draw_add_line(at(x + w / 2, y), at(x + w / 2, y - h), kNormal, (w / 10) * ctx.scale, color.data());
}

// W and H are the content's size without padding and margin. Drawn from the outside in, so the
// translucent colours add up: green includes the margin, blue the padding, red is the content less
// the inset on both sides. With a left margin of 4 and padding of 6, blue starts at x + 4 and red
// at x + 10 plus the inset.
void draw_debug_boxes(DrawCtx& ctx, float x, float y, const Style& style, float W, float H, Vec2 inset) {
    const Sides& m = style.margin;
    const Sides& p = style.padding;
    const float s = ctx.scale;
    auto box = [&](float left, float top, float bw, float bh, Vec4 colour) {
        ctx.update.im_draw_add_rectangle(at(left + bw / 2, top - bh / 2), MirnPluginVec2{bw * s, bh * s},
                                         colour.data());
    };
    box(x, y, W + p.left + p.right + m.left + m.right, H + p.top + p.bottom + m.top + m.bottom, Vec4{0, 1, 0, 0.2f});
    box(x + m.left, y - m.top, W + p.left + p.right, H + p.top + p.bottom, Vec4{0, 0, 1, 0.2f});
    box(x + m.left + p.left + inset.x, y - m.top - p.top - inset.y, W - 2 * inset.x, H - 2 * inset.y,
        Vec4{1, 0, 0, 0.2f});
}

}  // namespace Mirn::Mui
