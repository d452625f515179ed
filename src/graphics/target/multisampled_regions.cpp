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

namespace {

struct Box {  // half-open, GL pixels
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    Vec4i rect() const { return Vec4i{x0, y0, x1 - x0, y1 - y0}; }
};

Box box_of(const Vec4i& r) { return Box{r.x, r.y, r.x + std::max(r.z, 0), r.y + std::max(r.w, 0)}; }

Box intersect(const Box& a, const Box& b) {
    return Box{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// `a` without `b`: up to four boxes (below, above, left, right of b).
void subtract(const Box& a, const Box& b, std::vector<Vec4i>& out) {
    const Box inner = intersect(a, b);
    if (inner.empty()) {
        if (!a.empty()) out.push_back(a.rect());
        return;
    }
    const Box parts[] = {{a.x0, a.y0, a.x1, inner.y0}, {a.x0, inner.y1, a.x1, a.y1},
                         {a.x0, inner.y0, inner.x0, inner.y1}, {inner.x1, inner.y0, a.x1, inner.y1}};
    for (const Box& p : parts) {
        if (!p.empty()) out.push_back(p.rect());
    }
}

}  // namespace

void MultisampledRegions::begin(Target& target, const Picture& picture, const std::vector<Vec4i>& regions) {
    Impl& m = *impl_;
    m.target = &target;
    m.window = Vec2i{std::max(picture.windowSize.x, 1), std::max(picture.windowSize.y, 1)};
    m.regions.clear();
    const Box window{0, 0, m.window.x, m.window.y};
    const Box drawn = intersect(box_of(picture.drawn), window);
    std::vector<Vec4i> copied, cleared;
    for (const Vec4i& r : regions) {
        const Box b = intersect(box_of(r), window);
        if (b.empty()) continue;
        m.regions.push_back(b.rect());
        const Box inside = intersect(b, drawn);
        if (!inside.empty()) copied.push_back(inside.rect());
        subtract(b, drawn, cleared);
    }
    const uint32_t targetFbo = target.framebufferId();
    if (!copied.empty()) {
        m.ensurePicture(m.window);
        glDisable(GL_SCISSOR_TEST);
        gl_before_read_from(0);
        gl_before_write_into(m.pictureFbo.id());
        for (const Vec4i& r : copied) {
            // A pixel more to the left and below: llvmpipe's scissored multisampled copy below
            // writes the second half of the samples of the pixel before the box, and gives them
            // the window's value there too (which every region holds in all its samples).
            const int32_t x0 = std::max(r.x - 1, 0), y0 = std::max(r.y - 1, 0);
            glBlitNamedFramebuffer(0, m.pictureFbo.id(), x0, y0, r.x + r.z, r.y + r.w, x0, y0, r.x + r.z, r.y + r.w,
                                   GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, targetFbo);
    set_viewport(0, 0, m.window.x, m.window.y);
    if (!cleared.empty()) {
        // Outside the picture the window holds its one colour: cleared into every sample, the
        // same value (both are 8 bits per channel, converted alike). Before the copies, whose
        // samples past a box's edge carry the window's value over a cleared neighbour's.
        GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
        glGetBooleani_v(GL_COLOR_WRITEMASK, 0, mask);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_SCISSOR_TEST);
        const GLfloat colour[4] = {picture.elsewhere.x, picture.elsewhere.y, picture.elsewhere.z, picture.elsewhere.w};
        gl_before_clear_into(targetFbo);
        for (const Vec4i& r : cleared) {
            glScissor(r.x, r.y, r.z, r.w);
            glClearNamedFramebufferfv(targetFbo, GL_COLOR, 0, colour);
        }
        glDisable(GL_SCISSOR_TEST);
        glColorMaski(0, mask[0], mask[1], mask[2], mask[3]);
    }
    if (!copied.empty()) {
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
        for (const Vec4i& r : copied) {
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
