#pragma once
// Mirn::ImDrawShader: a plug-in's fragment function compiled into the template program of
// immediate drawing. The plug-in's code defines `vec4 frag(Params params)`, where Params holds,
// in order: tint, vertex_color, texture_color, back_color (the latched back buffer under the
// fragment, white without one), pos (normalised device coordinates), uv and time (seconds
// modulo 1000). The result is written premultiplied, like every colour of immediate drawing.
//
// A shared handle: draw-list states and the plug-in host hold the same program, which is
// deleted with its last holder. Compile and link errors of plug-in code never end the program:
// they are printed with the numbered source and the handle stays empty.
// Render thread only (the GL objects belong to its context).

#include <memory>

namespace Mirn {

class ImDrawShader {
public:
    struct Impl;

    ImDrawShader() = default;
    // Empty on failure (printed: the template with the code inserted, and the driver's log).
    static ImDrawShader create(const char* code);

    bool valid() const { return impl_ != nullptr; }
    Impl* impl() const { return impl_.get(); }
    // Identity: the same compiled program.
    bool operator==(const ImDrawShader& other) const { return impl_ == other.impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace Mirn
