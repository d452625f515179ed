#pragma once
// Mirn::Border: a coloured frame drawn around a flat image in the 3D scene, a given width beyond
// the image on every side, with straight or round corners and a soft outer edge. The owner
// draws it right before the image (the quad -1..1 by -h/w..h/w under the same model matrix),
// which then covers the inner part. Render thread only.

#include <memory>

#include "math/vec.h"

namespace Mirn {

class Engine;
namespace Config {
struct BorderSettings;
}

class Border {
public:
    static Border create(Engine* engine);
    Border();
    ~Border();
    Border(Border&&) noexcept;
    Border& operator=(Border&&) noexcept;

    bool valid() const { return impl_ != nullptr; }
    // Draws when `active`; `imageSize` in pixels.
    void draw(const Config::BorderSettings& settings, Vec2 imageSize, const Mat4& model, const Mat4& viewProjection);
    // "Border" with its settings (inside a Dear ImGui frame). Null is a programming error.
    static void drawGui(Config::BorderSettings* settings);
    void destroy();
    int32_t draws() const;  // draw calls made, for tests

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
