#pragma once
// The GL side of a custom immediate-drawing shader, read by the drawing code.

#include "graphics/gl/prg.h"
#include "graphics/gl/shd.h"
#include "graphics/im_draw/im_draw_shader.h"
#include "graphics/im_draw/im_draw_types.h"

namespace Mirn {

struct ImDrawShader::Impl {
    Impl();
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    Shd vertexShader;
    Shd fragmentShader;
    Prg program;
    // vp, m, tex, use_tex, tint, time, back_tex, use_back_tex; the video-placement entries stay 0.
    ImDrawUniformLocations locations;
};

}  // namespace Mirn
