#include "graphics/target/multisampled_regions.h"

#include <glad/gl.h>

#include <algorithm>

#include "graphics/gl/deferred_background.h"
#include "graphics/gl/fbo.h"
#include "graphics/gl/global.h"
#include "graphics/gl/vertex_array.h"
#include "graphics/shader/shader.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/target/target.h"
#include "graphics/texture/texture.h"
#include "utils/log.h"

namespace Mirn {

struct MultisampledRegions::Impl {
    Shader copy;
    Vao vao;
    // The window's picture of the regions, single-sampled, for the copy program to read (the
    // window cannot be blitted into a multisampled target, nor read as a texture).
    Texture picture;
    Fbo pictureFbo;
    Target* target = nullptr;
    Vec2i window;
    std::vector<Vec4i> regions;

    ~Impl() { vao.destroy(); }

    void ensurePicture(Vec2i size) {
        if (picture.valid() && picture.size() == size) return;
        picture = Texture::create(size, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                  TextureWrap::ClampToEdge);
        pictureFbo = Fbo();
        pictureFbo.attachTexture(TargetAttachment::Color, picture, CubeFace::None, 0);
    }
};

MultisampledRegions::MultisampledRegions() = default;
MultisampledRegions::~MultisampledRegions() = default;
MultisampledRegions::MultisampledRegions(MultisampledRegions&&) noexcept = default;
MultisampledRegions& MultisampledRegions::operator=(MultisampledRegions&&) noexcept = default;

MultisampledRegions MultisampledRegions::New::create(ShaderFactory& shaders) {
    MultisampledRegions regions;
    if (!shaders.valid()) return regions;
    auto impl = std::make_unique<Impl>();
    impl->copy = shaders.instanceVertFrag("multisample_region");
    if (!impl->copy.valid()) {
        MIRN_LOG_ERROR("The multisampled regions' copy program \"multisample_region\" did not build");
        return regions;
    }
    regions.impl_ = std::move(impl);
    return regions;
}

void MultisampledRegions::begin(Target& target, Vec2i windowSize, const std::vector<Vec4i>& regions) {
    Impl& m = *impl_;
    m.target = &target;
    m.window = Vec2i{std::max(windowSize.x, 1), std::max(windowSize.y, 1)};
    m.regions.clear();
    for (const Vec4i& r : regions) {
        const int32_t x0 = std::clamp(r.x, 0, m.window.x), y0 = std::clamp(r.y, 0, m.window.y);
        const int32_t x1 = std::clamp(r.x + std::max(r.z, 0), 0, m.window.x);
        const int32_t y1 = std::clamp(r.y + std::max(r.w, 0), 0, m.window.y);
        if (x1 > x0 && y1 > y0) m.regions.push_back(Vec4i{x0, y0, x1 - x0, y1 - y0});
    }
    const uint32_t targetFbo = target.framebufferId();
    if (!m.regions.empty()) {
        m.ensurePicture(m.window);
        glDisable(GL_SCISSOR_TEST);
        gl_before_read_from(0);
        gl_before_write_into(m.pictureFbo.id());
        for (const Vec4i& r : m.regions) {
            glBlitNamedFramebuffer(0, m.pictureFbo.id(), r.x, r.y, r.x + r.z, r.y + r.w, r.x, r.y, r.x + r.z, r.y + r.w,
                                   GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, targetFbo);
    set_viewport(0, 0, m.window.x, m.window.y);
    if (!m.regions.empty()) {
        // Every sample of the regions: no depth, stencil, blending or culling, all of colour 0;
        // the switches are given back as they were.
        const GLboolean depth = glIsEnabled(GL_DEPTH_TEST), stencil = glIsEnabled(GL_STENCIL_TEST);
        const GLboolean cull = glIsEnabled(GL_CULL_FACE), blend = glIsEnabledi(GL_BLEND, 0);
        GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
        glGetBooleani_v(GL_COLOR_WRITEMASK, 0, mask);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_CULL_FACE);
        glDisablei(GL_BLEND, 0);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_SCISSOR_TEST);
        m.copy.setTexture("picture", m.picture);
        m.copy.bind();
        m.vao.bind();
        for (const Vec4i& r : m.regions) {
            glScissor(r.x, r.y, r.z, r.w);
            draw_triangles(m.vao, 3);
        }
        m.vao.unbind();
        m.copy.unbind();
        glDisable(GL_SCISSOR_TEST);
        glColorMaski(0, mask[0], mask[1], mask[2], mask[3]);
        if (depth) glEnable(GL_DEPTH_TEST);
        if (stencil) glEnable(GL_STENCIL_TEST);
        if (cull) glEnable(GL_CULL_FACE);
        if (blend) glEnablei(GL_BLEND, 0);
    }
}

void MultisampledRegions::end() {
    Impl& m = *impl_;
    if (m.target == nullptr) return;
    const uint32_t targetFbo = m.target->framebufferId();
    if (!m.regions.empty()) {
        // A blit is cut by the scissor box too: the regions alone decide.
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        glDisable(GL_SCISSOR_TEST);
        glNamedFramebufferReadBuffer(targetFbo, GL_COLOR_ATTACHMENT0);
        gl_before_read_from(targetFbo);
        gl_before_write_into(0);
        for (const Vec4i& r : m.regions) {
            glBlitNamedFramebuffer(targetFbo, 0, r.x, r.y, r.x + r.z, r.y + r.w, r.x, r.y, r.x + r.z, r.y + r.w,
                                   GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        if (scissor) glEnable(GL_SCISSOR_TEST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    set_viewport(0, 0, m.window.x, m.window.y);
    m.target = nullptr;
}

}  // namespace Mirn
