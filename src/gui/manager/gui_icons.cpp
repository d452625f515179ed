// The toolbar icons drawn as strokes: every picture is a set of line segments (arcs and ellipses
// become short segments) and filled discs, rasterised with one pixel of edge smoothing. Coordinates
// are picture pixels, y down, on the kGuiIconWidth x kGuiIconHeight canvas.

#include "gui/manager/gui_icons.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "utils/log.h"

namespace Mirn {

namespace {

constexpr float kStrokeHalfWidth = 1.6f;  // pixels; strokes are about 3 pixels wide
constexpr float kOffAlpha = 0.4f;         // the dimmed "_off" pictures

// The ends may coincide; coverage then treats the segment as a round dot.
struct Segment {
    Vec2 a;
    Vec2 b;
};
struct Disc {
    Vec2 centre;
    float radius;
};

// Collects shapes first and is then asked for the coverage of one pixel at a time. The strongest
// shape wins instead of the sum, so the drawing order does not matter and crossing strokes get no
// brighter.
class Picture {
public:
    void line(Vec2 a, Vec2 b) { segments_.push_back({a, b}); }
    // Joins neighbouring points, so n points give n - 1 segments. The outline closes only if the
    // first point is repeated at the end, as draw_scale does.
    void polyline(std::initializer_list<Vec2> points) {
        for (const Vec2* p = points.begin(); p + 1 < points.end(); ++p) line(p[0], p[1]);
    }
    // An elliptic arc from angle a0 to a1 (degrees, 0 along +x, growing towards +y, i.e. down).
    void arc(Vec2 centre, float rx, float ry, float a0, float a1) {
        // The count is fixed whatever the sweep: a full circle gets 7.5 degrees per segment, which
        // at a radius of 25 pixels strays from the true curve by about 0.05 pixels.
        constexpr int kSteps = 48;
        const float r0 = a0 * std::numbers::pi_v<float> / 180, r1 = a1 * std::numbers::pi_v<float> / 180;
        Vec2 previous{centre.x + rx * std::cos(r0), centre.y + ry * std::sin(r0)};
        for (int i = 1; i <= kSteps; ++i) {
            // Computed from i rather than summed step by step, so rounding errors do not pile up
            // towards the end of the arc.
            const float r = r0 + (r1 - r0) * static_cast<float>(i) / kSteps;
            const Vec2 p{centre.x + rx * std::cos(r), centre.y + ry * std::sin(r)};
            line(previous, p);
            previous = p;
        }
    }
    void ring(Vec2 centre, float radius) { arc(centre, radius, radius, 0, 360); }
    void disc(Vec2 centre, float radius) { discs_.push_back({centre, radius}); }
    // An arrow head at `tip` pointing along `direction`.
    void head(Vec2 tip, Vec2 direction, float size = 6) {
        // Normalised so that only `size` sets the head's dimensions; callers may pass a direction
        // of any length except zero, which would divide by zero here.
        const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
        const Vec2 d{direction.x / length, direction.y / length};
        const Vec2 n{-d.y, d.x};
        // The barbs end `size` behind the tip and `size` to either side, so they open at 45
        // degrees. Tip (35, 4), direction (0, -1) and size 6 give back = (35, 10) and barbs to
        // (41, 10) and (29, 10).
        const Vec2 back{tip.x - d.x * size, tip.y - d.y * size};
        line(tip, {back.x + n.x * size, back.y + n.y * size});
        line(tip, {back.x - n.x * size, back.y - n.y * size});
    }

    // Coverage 0..1 of the pixel whose centre is p.
    float coverage(Vec2 p) const {
        float best = 0;
        for (const Segment& s : segments_) {
            const Vec2 ab{s.b.x - s.a.x, s.b.y - s.a.y};
            const Vec2 ap{p.x - s.a.x, p.y - s.a.y};
            const float len2 = ab.x * ab.x + ab.y * ab.y;
            // The position of the segment's nearest point, 0 at a and 1 at b. Clamping it keeps
            // the stroke from running on past its ends and gives them round caps; the len2 test
            // avoids 0/0 for a segment without length.
            const float t = len2 > 0 ? std::clamp((ap.x * ab.x + ap.y * ab.y) / len2, 0.0f, 1.0f) : 0.0f;
            const float dx = ap.x - ab.x * t, dy = ap.y - ab.y * t;
            // Full coverage up to 1.1 pixels from the line, half at 1.6, none from 2.1 on: the
            // one-pixel ramp is the smoothed edge.
            best = std::max(best, std::clamp(kStrokeHalfWidth + 0.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f));
        }
        for (const Disc& d : discs_) {
            const float dx = p.x - d.centre.x, dy = p.y - d.centre.y;
            best = std::max(best, std::clamp(d.radius + 0.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f));
        }
        return best;
    }

private:
    std::vector<Segment> segments_;
    std::vector<Disc> discs_;
};

// (35, 23). Pictures with literal coordinates, such as the cross, are laid out around the same
// point.
constexpr Vec2 kCentre{kGuiIconWidth / 2.0f, kGuiIconHeight / 2.0f};

void draw_cross(Picture& p) {
    p.line({35, 4}, {35, 42});
    p.line({16, 23}, {54, 23});
    p.ring(kCentre, 9);
}

void draw_home(Picture& p) {
    p.polyline({{17, 24}, {35, 7}, {53, 24}});
    p.polyline({{23, 19}, {23, 40}, {47, 40}, {47, 19}});
    p.polyline({{32, 40}, {32, 31}, {38, 31}, {38, 40}});
}

// Four arrows out of the centre, each `reach` pixels long.
void draw_four_arrows(Picture& p, float reachX, float reachY, float headSize) {
    p.line({kCentre.x, kCentre.y - reachY}, {kCentre.x, kCentre.y + reachY});
    p.line({kCentre.x - reachX, kCentre.y}, {kCentre.x + reachX, kCentre.y});
    p.head({kCentre.x, kCentre.y - reachY}, {0, -1}, headSize);
    p.head({kCentre.x, kCentre.y + reachY}, {0, 1}, headSize);
    p.head({kCentre.x - reachX, kCentre.y}, {-1, 0}, headSize);
    p.head({kCentre.x + reachX, kCentre.y}, {1, 0}, headSize);
}

void draw_rotate(Picture& p) {
    // With y down this runs clockwise on screen from the upper right through the bottom to the
    // upper left, leaving a 90 degree gap at the top. The arrow head then sits at about (22.7,
    // 12.7).
    p.arc(kCentre, 16, 16, -50, 220);
    // The arc ends at 220 degrees; its direction of travel there is (-sin, cos) of that angle.
    const float r = 220 * std::numbers::pi_v<float> / 180;
    p.head({kCentre.x + 16 * std::cos(r), kCentre.y + 16 * std::sin(r)}, {-std::sin(r), std::cos(r)}, 7);
}

void draw_scale(Picture& p) {
    p.polyline({{18, 5}, {52, 5}, {52, 41}, {18, 41}, {18, 5}});
    p.polyline({{18, 27}, {32, 27}, {32, 41}});
    p.line({29, 30}, {47, 10});
    // The direction is that of the line above, (47 - 29, 10 - 30); change both together.
    p.head({47, 10}, {18, -20}, 7);
}

void draw_glasses(Picture& p, bool left) {
    p.ring({24, 23}, 9);
    p.ring({46, 23}, 9);
    p.line({33, 23}, {37, 23});
    // The filled lens marks the eye. Radius 6 leaves a narrow gap to the ring's stroke, whose
    // inner edge is at about 7.4.
    p.disc(left ? Vec2{24, 23} : Vec2{46, 23}, 6);
}

void draw_cadpuck(Picture& p) {
    p.arc({35, 15}, 17, 6, 0, 360);
    p.line({18, 15}, {18, 31});
    p.line({52, 15}, {52, 31});
    // Angles 0 to 180 pass through +y, so only the front half of the lower rim is drawn. Its ends,
    // 35 - 17 and 35 + 17, meet the two side lines.
    p.arc({35, 31}, 17, 6, 0, 180);
}

void draw_eye(Picture& p) {
    p.arc(kCentre, 22, 12, 0, 360);
    p.disc(kCentre, 6);
}

void draw_orbit(Picture& p) {
    p.disc(kCentre, 7);
    p.arc(kCentre, 25, 9, 0, 360);
    // The same angle formula as in arc, so the small disc lies exactly on the ellipse, at about
    // (55.5, 17.8).
    const float r = -35 * std::numbers::pi_v<float> / 180;
    p.disc({kCentre.x + 25 * std::cos(r), kCentre.y + 9 * std::sin(r)}, 3.5f);
}

// The picture of an icon without its dimming, and whether it is an "_off" one.
bool draw_shape(GuiIcon icon, Picture& p) {
    switch (icon) {
        case GuiIcon::cross_on: draw_cross(p); return false;
        case GuiIcon::cross_off:
            draw_cross(p);
            p.line({14, 40}, {56, 6});  // struck through
            return true;
        case GuiIcon::home: draw_home(p); return false;
        case GuiIcon::gizmo_translate: draw_four_arrows(p, 21, 19, 6); return false;
        case GuiIcon::gizmo_translate_off: draw_four_arrows(p, 21, 19, 6); return true;
        case GuiIcon::gizmo_translate_spherical:
        case GuiIcon::gizmo_translate_spherical_off:
            p.ring(kCentre, 19);
            draw_four_arrows(p, 11, 11, 4);
            return icon == GuiIcon::gizmo_translate_spherical_off;
        case GuiIcon::gizmo_rotate: draw_rotate(p); return false;
        case GuiIcon::gizmo_rotate_off: draw_rotate(p); return true;
        case GuiIcon::gizmo_scale: draw_scale(p); return false;
        case GuiIcon::gizmo_scale_off: draw_scale(p); return true;
        case GuiIcon::threedee_l: draw_glasses(p, true); return false;
        case GuiIcon::threedee_r: draw_glasses(p, false); return false;
        case GuiIcon::gizmo_cadpuck: draw_cadpuck(p); return false;
        case GuiIcon::gizmo_cadpuck_off: draw_cadpuck(p); return true;
        case GuiIcon::view_fps: draw_eye(p); return false;
        case GuiIcon::view_orbit: draw_orbit(p); return false;
    }
    // Reached only by a value that is no enumerator; the picture stays empty and its pixels fully
    // transparent.
    return false;
}

}  // namespace

std::vector<uint8_t> draw_gui_icon(GuiIcon icon) {
    Picture picture;
    const bool off = draw_shape(icon, picture);
    const float alpha = off ? kOffAlpha : 1.0f;
    std::vector<uint8_t> pixels(static_cast<size_t>(kGuiIconWidth) * kGuiIconHeight * 4, 0);
    for (int32_t y = 0; y < kGuiIconHeight; ++y) {
        // Bottom row first: picture row y lands in texture row (height - 1 - y).
        uint8_t* row = pixels.data() + static_cast<size_t>(kGuiIconHeight - 1 - y) * kGuiIconWidth * 4;
        for (int32_t x = 0; x < kGuiIconWidth; ++x) {
            // Sampled at the pixel's centre. A vertical line at x = 35 thus lies between pixels 34
            // and 35, both full at distance 0.5, while 33 and 36 get 0.6.
            const float c = picture.coverage({static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f});
            if (c <= 0) continue;
            // The colour is full white wherever there is any coverage; smoothing and dimming go
            // into alpha alone, so edges do not darken when blended.
            row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = 255;
            // Both factors are at most 1, so the result fits a byte: half coverage on a dimmed
            // icon gives 0.5 x 0.4 x 255 = 51.
            row[x * 4 + 3] = static_cast<uint8_t>(std::lround(c * alpha * 255));
        }
    }
    return pixels;
}

GuiIconTextures make_gui_icons() {
    GuiIconTextures textures;
    // Casting i to GuiIcon relies on the enumerators running from 0 without gaps and on
    // kGuiIconCount matching them.
    for (int32_t i = 0; i < kGuiIconCount; ++i) {
        Texture texture = Texture::create({kGuiIconWidth, kGuiIconHeight}, TextureType::Tex2d, TextureFormat::RGBA,
                                          TextureFilter::Mipmap, TextureWrap::ClampToEdge);
        if (!texture.valid()) {
            MIRN_LOG_ERROR("Could not make toolbar icon %d", i);
            continue;
        }
        const std::vector<uint8_t> pixels = draw_gui_icon(static_cast<GuiIcon>(i));
        texture.upload(Slice<const uint8_t>(pixels));
        // Has to follow the upload, since the smaller levels are computed from the full-size one.
        texture.generateMipmaps();
        textures[static_cast<size_t>(i)] = std::move(texture);
    }
    return textures;
}

}  // namespace Mirn
