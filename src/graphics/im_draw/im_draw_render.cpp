// Drawing a list with a context: vertex upload, the matrices of the coordinate spaces, program
// and uniform set-up per command, back-buffer latches for custom shaders.

#include <algorithm>
#include <cmath>
#include <optional>

#include "generated_settings/panorama_video_settings.h"
#include "graphics/gl/deferred_background.h"
#include "graphics/gl/global.h"
#include "graphics/gl/tex.h"
#include "graphics/im_draw/detail/im_draw_context_impl.h"
#include "graphics/im_draw/detail/im_draw_geometry.h"
#include "graphics/im_draw/detail/im_draw_impl.h"
#include "graphics/im_draw/detail/im_draw_shader_impl.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_environment.h"
#include "math/mat4.h"
#include "utils/checked_cast.h"
#include "utils/chrono.h"

namespace Mirn {

namespace {

Mat4 scaling(Vec3 s) {
    Mat4 m = mat4_identity();
    m.m[0] = s.x;
    m.m[5] = s.y;
    m.m[10] = s.z;
    return m;
}

// View space: x and y are clip coordinates, z maps to depth 0.5 - 0.5 z.
Mat4 view_space_matrix() { return mat4_mul(mat4_translation(Vec3{0, 0, 0.5f}), scaling(Vec3{1, 1, -0.5f})); }

// Pixel space: pixel (0, 0) at the viewport's bottom-left corner, z negated.
Mat4 pixel_space_matrix(const ImDrawViewport& viewport) {
    if (viewport.kind != 0) return view_space_matrix();
    return mat4_mul(mat4_mul(scaling(Vec3{1, 1, -1}), mat4_translation(Vec3{-1, -1, 0})),
                    scaling(Vec3{2.0f / static_cast<float>(viewport.width), 2.0f / static_cast<float>(viewport.height), 1}));
}

// Three texture units of the calling thread, given back when the draw ends.
struct TextureUnits {
    int32_t tex = Tex::allocateTextureUnit();
    int32_t videoPlacement = Tex::allocateTextureUnit();
    int32_t back = Tex::allocateTextureUnit();
    ~TextureUnits() {
        release_texture_unit();
        release_texture_unit();
        release_texture_unit();
    }
};

void upload_vertices(ImDrawContext::Impl& ctx, ImDraw::Impl& list) {
    const int32_t count = list.vertexCount();
    const float* positions = reinterpret_cast<const float*>(list.positions.data);
    const float* uvs = reinterpret_cast<const float*>(list.uvs.data);
    const float* colors = reinterpret_cast<const float*>(list.colors.data);
    if (count != ctx.bufferVertexCount) {
        ctx.positionBuffer.upload(positions, count * 3);
        ctx.uvBuffer.upload(uvs, count * 2);
        ctx.colorBuffer.upload(colors, count * 4);
        ctx.bufferVertexCount = count;
        ++ctx.vertexUploads;
    } else if (ctx.lastUploaded != &list || list.dirty) {
        ctx.positionBuffer.update(positions, count * 3);
        ctx.uvBuffer.update(uvs, count * 2);
        ctx.colorBuffer.update(colors, count * 4);
        ++ctx.vertexUploads;
    }
    list.dirty = false;
    ctx.lastUploaded = &list;
}

// Where the walk over the commands stands.
struct DrawLoop {
    bool depthTest = true;
    bool depthWrite = true;
    bool blending = true;
    bool usedVideoPlacement = false;
    Texture back;  // the latest latched back buffer (after its blur passes)
};

void apply_latch(ImDrawContext::Impl& ctx, const ImDrawState& state, const ImDrawViewport& viewport, DrawLoop& loop) {
    if (viewport.kind != 0 || !ctx.latchTexture.valid()) return;
    const uint32_t framebuffer = get_bound_framebuffer();
    // The window's own framebuffer cannot be read back here; the capture stays as it was.
    if (framebuffer == 0) return;
    ctx.latchTarget.blitFrom(framebuffer, Vec2i{viewport.x, viewport.y}, Vec2i{viewport.width, viewport.height});
    if (state.latchPasses < 1 || !ctx.imageFilter.valid()) {
        loop.back = ctx.latchTexture;
        return;
    }
    set_blending(false, BlendFactor::One, BlendFactor::Zero);
    Config::FilterSettings blur;
    blur.filter_type = Config::FilterType::blur;
    blur.blur_kernel = Config::BlurKernel::box15;
    blur.passes = state.latchPasses;
    blur.sharpen_amount = 2.0f;
    blur.edge_cutoff = 0.05f;
    ctx.imageFilter.apply(blur, ctx.latchTexture);
    set_blending(true, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
    set_viewport_rect(ViewportRect{viewport.x, viewport.y, viewport.width, viewport.height});
    loop.back = ctx.imageFilter.outputTexture();
}

void bind_texture(const Prg& program, int32_t samplerLocation, int32_t flagLocation, int32_t unit,
                  const Texture& texture) {
    program.uniform1i(samplerLocation, unit);
    program.uniform1i(flagLocation, texture.valid() ? 1 : 0);
    if (texture.valid()) texture.bindUnit(unit);
}

void set_up_program(ImDrawContext::Impl& ctx, const ImDrawState& state, const Mat4 spaceMatrices[3],
                    const TextureUnits& units, float time, DrawLoop& loop) {
    const bool videoPlacement = ctx.environment->automaticVideoPacking() &&
                                (state.videoPlacementId >= 0 || state.videoPlacementTexture.valid());
    const Prg* program = nullptr;
    const ImDrawUniformLocations* loc = nullptr;
    if (videoPlacement) {
        program = &ctx.videoPlacementProgram;
        loc = &ctx.videoPlacementLocations;
        program->use();
        program->uniform1i(loc->remoteStreamerVpId, state.videoPlacementId);
        program->uniform1i(loc->remoteStreamerId, state.remoteStreamerId);
        bind_texture(*program, loc->videoPlacementTex, loc->useVideoPlacementTex, units.videoPlacement,
                     state.videoPlacementTexture);
        if (!loop.usedVideoPlacement) set_draw_buffers(0x3);
    } else {
        const ImDrawShader::Impl* custom = state.shader.impl();
        program = custom != nullptr ? &custom->program : &ctx.program;
        loc = custom != nullptr ? &custom->locations : &ctx.locations;
        program->use();
        if (loop.usedVideoPlacement) set_draw_buffers(0x1);
        if (custom != nullptr) {
            bind_texture(*program, loc->backTex, loc->useBackTex, units.back, loop.back);
            program->uniform1f(loc->time, time);
        }
    }
    bind_texture(*program, loc->tex, loc->useTex, units.tex, state.texture);
    program->uniformMatrix4fv(loc->vp, spaceMatrices[static_cast<int32_t>(state.space)].m, 1);
    program->uniformMatrix4fv(loc->m, state.matrix.m, 1);
    program->uniform4f(loc->tint, state.tint.x, state.tint.y, state.tint.z, state.tint.w);
    if (state.depthTest != loop.depthTest) {
        set_depth_test(state.depthTest);
        loop.depthTest = state.depthTest;
    }
    if (state.writeZ != loop.depthWrite) {
        set_depth_write(state.writeZ);
        loop.depthWrite = state.writeZ;
    }
    loop.usedVideoPlacement = videoPlacement;
}

// An opaque image is drawn unblended by the list's own program, which writes every fragment
// (a custom shader may discard, the video-placement program writes a second buffer) and only
// while the tint keeps its alpha at 1.
bool draws_unblended(const ImDrawContext::Impl& ctx, const ImDrawState& state) {
    const bool videoPlacement = ctx.environment->automaticVideoPacking() &&
                                (state.videoPlacementId >= 0 || state.videoPlacementTexture.valid());
    return state.opaque && state.tint.w == 1.0f && !state.shader.impl() && !videoPlacement;
}

// Whether one of the command's quads covers the whole viewport: an image's two triangles
// (top-left, top-right, bottom-left; top-right, bottom-right, bottom-left) placed without
// perspective as a rectangle of normalised device coordinates that reaches past every edge
// and lies inside the depth range. The edges may fall short by a 64th of a pixel, which is the
// float rounding of the pixel-space matrix and nearer to the edge than any sample lies.
bool covers_viewport(const ImDraw::Impl& list, const ImDrawState& state, const Mat4& space,
                     const ImDrawViewport& viewport) {
    if (state.strip || viewport.width <= 0 || viewport.height <= 0) return false;
    const Mat4 m = mat4_mul(space, state.matrix);
    if (m.m[3] != 0.0f || m.m[7] != 0.0f || m.m[11] != 0.0f || m.m[15] != 1.0f) return false;
    const float slackX = 2.0f / (64.0f * static_cast<float>(viewport.width));
    const float slackY = 2.0f / (64.0f * static_cast<float>(viewport.height));
    const float flat = 1e-6f;  // the sides of an axis-aligned quad agree to rounding
    for (int32_t i = state.firstVertex; i + 6 <= state.endVertex; i += 6) {
        const Vec3* p = list.positions.data + i;
        if (!(p[1] == p[3] && p[2] == p[5])) continue;  // not the two triangles of one quad
        const Vec3 tl = mat4_transform_point(m, p[0]), tr = mat4_transform_point(m, p[1]);
        const Vec3 bl = mat4_transform_point(m, p[2]), br = mat4_transform_point(m, p[4]);
        const bool axisAligned = std::fabs(tl.x - bl.x) < flat && std::fabs(tr.x - br.x) < flat &&
                                 std::fabs(tl.y - tr.y) < flat && std::fabs(bl.y - br.y) < flat;
        // Inside the clip volume's depth under either clip convention (0..1 and -1..1).
        const bool inDepth = tl.z >= 0.0f && tl.z <= 1.0f && tr.z >= 0.0f && tr.z <= 1.0f && bl.z >= 0.0f &&
                             bl.z <= 1.0f && br.z >= 0.0f && br.z <= 1.0f;
        if (!axisAligned || !inDepth) continue;
        const float left = std::min(tl.x, tr.x), right = std::max(tl.x, tr.x);
        const float bottom = std::min(tl.y, bl.y), top = std::max(tl.y, bl.y);
        if (left <= -1.0f + slackX && right >= 1.0f - slackX && bottom <= -1.0f + slackY && top >= 1.0f - slackY) {
            return true;
        }
    }
    return false;
}

void draw_vertices(const Vao& vao, const ImDrawState& state) {
    if (!state.strip) {
        draw_triangles_range(vao, state.firstVertex, state.endVertex);
        return;
    }
    int32_t begin = state.firstVertex;
    for (int32_t restart : state.stripRestarts) {
        draw_triangle_strip_range(vao, begin, restart);
        begin = restart;
    }
    draw_triangle_strip_range(vao, begin, state.endVertex);
}

}  // namespace

void ImDraw::draw(ImDrawContext& context, const Mat4& viewProjection, const ImDrawViewport& viewport) {
    if (!impl_ || impl_->states.empty() || impl_->vertexCount() == 0) return;
    Impl& list = *impl_;
    ImDrawContext::Impl& ctx = *context.impl();

    if (list.latchUsed && viewport.kind == 0 && viewport.width > 0 && viewport.height > 0 &&
        (!ctx.latchTexture.valid() || ctx.latchTexture.size() != Vec2i{viewport.width, viewport.height})) {
        ctx.latchTexture = Texture::create({viewport.width, viewport.height}, TextureType::Tex2d, TextureFormat::RGBA,
                                           TextureFilter::Linear, TextureWrap::ClampToEdge);
        ctx.latchTarget = Target::fromTexture(ctx.latchTexture, CubeFace::None, TextureFormat::DepthStencil);
    }

    set_blending(true, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
    const Mat4 spaceMatrices[3] = {viewProjection, view_space_matrix(), pixel_space_matrix(viewport)};
    upload_vertices(ctx, list);
    const TextureUnits units;
    const float time = MIRN_CAST(r32, std::fmod(time_now_s(), 1000.0));

    // Stable: recording order within a layer. Lists are mostly in order already.
    const auto byLayer = [](const ImDrawState& a, const ImDrawState& b) { return a.layer < b.layer; };
    if (!std::is_sorted(list.states.begin(), list.states.end(), byLayer)) {
        std::stable_sort(list.states.begin(), list.states.end(), byLayer);
    }

    DrawLoop loop;
    bool anyProgram = false;
    for (const ImDrawState& state : list.states) {
        if (state.latch) {
            apply_latch(ctx, state, viewport, loop);
            set_blending(true, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
            loop.blending = true;
            continue;
        }
        if (!state.hasVertices()) continue;
        ctx.vertexArray.bind();
        if (!state.continues || !anyProgram) {
            set_up_program(ctx, state, spaceMatrices, units, time, loop);
            anyProgram = true;
        }
        if (state.space == ImDrawSpace::Pixel && viewport.kind != 0) continue;
        const bool unblended = draws_unblended(ctx, state);
        if (unblended == loop.blending) {
            set_blending(!unblended, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
            loop.blending = !unblended;
        }
        std::optional<CoveringDraws> covering;
        if (unblended && covers_viewport(list, state, spaceMatrices[static_cast<int32_t>(state.space)], viewport)) {
            covering.emplace();
        }
        draw_vertices(ctx.vertexArray, state);
    }

    ctx.program.unuse();
    ctx.vertexArray.unbind();
    if (!loop.depthWrite) set_depth_write(true);
    if (!loop.depthTest) set_depth_test(true);
    if (loop.usedVideoPlacement) set_draw_buffers(0x1);
    set_blending(false, BlendFactor::One, BlendFactor::Zero);
}

}  // namespace Mirn
