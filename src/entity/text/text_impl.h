#pragma once
// Mirn::Text::Impl: the private state of a Text entity (text.h), shared by its update, drawing
// and property editor. Render thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "entity/text/text.h"
#include "entity/text/text_font.h"
#include "graphics/gl/fbo.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "graphics/texture/texture.h"

namespace Mirn {

struct Text::Impl {
    Engine* engine = nullptr;
    bool graphics = false;  // the engine has mesh and shader factories (a GL context)
    Mesh quad_mesh;
    Mesh full_render_quad_mesh;
    Shader text_convert_shader;
    Shader image_shader;
    Shader filter_blur_shader;
    std::unique_ptr<Fbo> fbo;
    Texture mask_texture;
    Texture output_texture;
    Texture blur_texture_a;
    Texture blur_texture_b;
    bool dirty = true;
    TextFont font;  // the loaded file's bytes and stb_truetype's state over them
    std::vector<FontEntry> fonts;
    int32_t font_count = 1;
    int32_t font_index = 0;
    int32_t margin = 0;
    float quad_scale = 1.0f;
    std::string label;
    std::string error;  // why the last rebuild was refused, shown on the entity every frame

    Impl(Engine* engine, const std::vector<std::string>& fontFolders);
};

// The blur kernel of the glow: 9 taps (the centre and four on each side), Gaussian weights that
// sum to 1, as the define lines of the "filter_blur" shader.
std::vector<std::string> text_glow_blur_defines();
// The weights of that kernel, centre first (for checks).
std::vector<float> text_glow_blur_weights();

}  // namespace Mirn
