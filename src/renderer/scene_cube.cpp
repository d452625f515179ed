/*
 * Draws a scene once per cube-map face around one camera, and holds the GL state shared by the
 * passes that re-project the result. ensure has to succeed before render does anything, because
 * render returns at once while there is no cube texture. The gizmo's draw list belongs to the
 * engine's active scene, and release_active_gizmo_list clears it, so that call must follow the
 * last view that draws the list.
 */
#include "renderer/scene_cube.h"

#include <algorithm>

#include "camera/camera.h"
#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/entity_context.h"
#include "graphics/environment/environment_cube.h"
#include "graphics/gl/global.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/mesh/cubemap_background.h"
#include "graphics/mesh/mesh_factory.h"
#include "gui/gizmo/gizmo.h"
#include "math/mat4.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// Kind 1: a cube face, no pixel rectangle (pixel-space items and the video-placement pass skip it).
constexpr ImDrawViewport kCubeFaceViewport{1, 0, 0, 0, 0};

void draw_face_list(ImDrawContext& imDraw, ImDraw& list, const Mat4& viewProjection) {
    if (imDraw.valid() && list.isValid()) list.draw(imDraw, viewProjection, kCubeFaceViewport);
}

}  // namespace

void draw_output_pass(const Mesh& quad, Shader& shader, Vec4i rect) {
    // A rect of 0 x 600 becomes a viewport of 1 x 600, so a collapsed output still passes a
    // positive size; x and y go through unchanged.
    set_viewport(rect.x, rect.y, std::max(rect.z, 1), std::max(rect.w, 1));
    set_clear_color({0, 0, 0, 1});
    clear_buffers();
    // The source colour counts as already multiplied by its alpha: (0.5, 0, 0, 0.5) over the black
    // just cleared gives red 0.5, not 0.25, and alpha 0.5 + 1 x 0.5 = 1.
    set_blending(true, BlendFactor::One, BlendFactor::OneMinusSrcAlpha);
    set_depth_test(false);
    quad.draw(shader);
    set_depth_test(true);
    set_blending(false, BlendFactor::One, BlendFactor::Zero);
}

void release_active_gizmo_list(Engine& engine) {
    if (!engine.sceneManager()) return;
    Scene* active = engine.sceneManager().getActiveScene();
    if (Gizmo* gizmo = active != nullptr ? active->getGizmo() : nullptr) gizmo->clearImDraw();
}

bool SceneCube::ensure(int32_t size, TextureFormat depthFormat) {
    if (cube_.valid() && size == size_ && depthFormat == depthFormat_) return true;
    // The old faces go before the size is checked, so a refused size leaves the cube invalid and
    // render idle instead of drawing at the former size.
    destroy();
    if (size < 1 || size > max_cube_size()) {
        MIRN_LOG_ERROR("Cube map size %d is outside 1..%d", size, max_cube_size());
        return false;
    }
    cube_ = Texture::create({size, size}, TextureType::CubeMap, TextureFormat::RGBA, TextureFilter::Linear,
                            TextureWrap::ClampToEdge);
    for (int32_t k = 0; k < kFaces; ++k) {
        // Face index 0 is CubeFace value 1 and index 5 is value 6; environment_face_view in render
        // takes the index without this shift.
        faces_[k] = Target::fromTexture(cube_, static_cast<CubeFace>(k + 1), depthFormat);
    }
    size_ = size;
    depthFormat_ = depthFormat;
    return true;
}

void SceneCube::destroy() {
    for (Target& face : faces_) face.destroy();
    cube_ = Texture();
    size_ = 0;
    depthFormat_ = TextureFormat::Invalid;
}

void SceneCube::render(Engine& engine, Camera& camera, ImDrawContext& imDraw, Scene& scene, bool withBackground) {
    if (!valid()) return;
    const Mat4& t = camera.getTransform();
    const Mat4 view = mat4_inverse(t);
    CubemapBackground* background = nullptr;
    if (withBackground && engine.cubemapBackground().valid() && engine.cubemapBackground().cubeMap().valid()) {
        background = &engine.cubemapBackground();
    }
    Gizmo* gizmo = nullptr;
    if (engine.sceneManager()) {
        if (Scene* active = engine.sceneManager().getActiveScene()) gizmo = active->getGizmo();
    }
    for (int32_t k = 0; k < kFaces; ++k) {
        Target& face = faces_[k];
        face.bind();
        face.clear({0, 0, 0, 1});
        // Applied right to left: world to camera, then camera to face.
        const Mat4 faceView = mat4_mul(environment_face_view(k), view);
        const Mat4 projection = environment_face_projection();
        const Mat4 m = mat4_mul(projection, faceView);
        // The sky is a large cube around its viewer: centred on the camera.
        if (background != nullptr) draw_cubemap_background(*background, mat4_mul(m, mat4_translation(Vec3{t[12], t[13], t[14]})));
        DrawContext context;
        context.targetSize = Vec2i{size_, size_};
        context.viewport = Vec4i{0, 0, size_, size_};
        context.camera = &camera;
        set_view_and_projection(context, faceView, projection);
        if (Entity* root = scene.getRootEntity()) root->drawRecursive(&context, mat4_identity(), m);
        draw_face_list(imDraw, scene.getImDraw(), m);
        if (gizmo != nullptr && gizmo->getImDraw().isValid()) {
            // With the scene's depth gone, nothing drawn earlier can hide the gizmo; the colours
            // stay.
            face.clearDepth();
            draw_face_list(imDraw, gizmo->getImDraw(), m);
        }
        face.unbind();
    }
}

}  // namespace Mirn
