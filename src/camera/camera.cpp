/*
 * Draws a scene through a camera-to-world transform and a projection, and turns a cursor position
 * into a world-space ray. drawToScreen clears the target and hands the whole window to drawView,
 * which sets the viewport, the eye and the matrices once, or once per eye in stereo, and runs
 * drawScene for each pass. drawScene relies on that setup and fixes the order of layers, calling
 * the virtual drawBackground and drawOverlays so that derived cameras add their own. The matrices
 * are the only state kept between calls, and the engine may be null throughout.
 */
#include "camera/camera.h"

#include <cmath>

#include "entity/entity.h"
#include "entity/entity_context.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/deferred_background.h"
#include "graphics/gl/global.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_context.h"
#include "gui/gizmo/gizmo.h"
#include "math/mat4.h"
#include "math/vec_ops.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "window/window.h"

namespace Mirn {

namespace {

// Column-major: m[12], m[13] and m[14] hold the translation. The resulting w is kept because
// unproject has to divide by it.
Vec4 mat4_mul_point4(const Mat4& m, Vec4 v) {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
            m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w, m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

Vec3 unproject(const Mat4& inverse, float x, float y, float z) {
    // The inverse of a perspective matrix gives a homogeneous point whose w is generally not 1;
    // dividing by it yields the world position.
    const Vec4 p = mat4_mul_point4(inverse, Vec4{x, y, z, 1});
    return Vec3{p.x, p.y, p.z} / p.w;
}

// The eye of the project's `camera_eye` for a single-pass view.
void eye_from_setting(Config::CameraEye eye, DrawContext& context) {
    switch (eye) {
        case Config::CameraEye::left:
            context.stereoMode = StereoPass::oneEye;
            context.eye = StereoEye::left;
            break;
        case Config::CameraEye::right:
            context.stereoMode = StereoPass::oneEye;
            context.eye = StereoEye::right;
            break;
        // Every other setting draws for both eyes in a single pass.
        default:
            context.stereoMode = StereoPass::everyEye;
            context.eye = StereoEye::both;
            break;
    }
}

void draw_list(ImDrawContext& imDraw, ImDraw& list, const Mat4& viewProjection, const DrawContext& context) {
    if (!imDraw.valid() || !list.isValid()) return;
    const Vec4i v = context.viewport;
    list.draw(imDraw, viewProjection, ImDrawViewport{0, v.x, v.y, v.z, v.w});
}

}  // namespace

Ray ray_through_pixel(const Mat4& viewProjection, Vec2 cursor, Vec2 framebuffer, Vec2 pixelOffset) {
    // The offset shortens the view as well as shifting it, so it enters both terms. With cursor
    // 500, framebuffer 1000 and offset -200, x is 2 * 300 / 800 - 1 = -0.25. In y the sign flips,
    // since the cursor counts downwards and device y upwards.
    const float x = 2.0f * (cursor.x + pixelOffset.x) / (framebuffer.x + pixelOffset.x) - 1.0f;
    const float y = 1.0f - 2.0f * (cursor.y + pixelOffset.y) / (framebuffer.y + pixelOffset.y);
    const Mat4 inverse = mat4_inverse(viewProjection);
    // With the reversed-depth projection, depth 1 lies on the near plane and depth -1 the same
    // distance behind the eye. The line from n to p therefore passes through the eye and points
    // forward.
    const Vec3 n = unproject(inverse, x, y, -1.0f);
    const Vec3 p = unproject(inverse, x, y, 1.0f);
    Ray ray;
    ray.origin = n;
    ray.direction = normalize(p - n);
    return ray;
}

Camera::Camera(Engine* engine) : engine_(engine) {}

Camera::~Camera() = default;

void Camera::update(const CameraUpdateArgs&) {}

void Camera::drawGui() {}

void Camera::drawBackground(ImDrawContext&, Scene&, const DrawContext&, const Mat4&) {}

void Camera::drawOverlays(ImDrawContext&, Scene&, const DrawContext&, const Mat4&) {}

Mat4 Camera::getViewProjection() const { return mat4_mul(projection_, mat4_inverse(transform_)); }

Ray Camera::getForwardRay() const {
    Ray ray;
    ray.origin = Vec3{transform_[12], transform_[13], transform_[14]};
    ray.direction = Vec3{-transform_[8], -transform_[9], -transform_[10]};
    return ray;
}

PointerButtons Camera::getPointerButtons() {
    PointerButtons buttons;
    if (engine_ == nullptr || !engine_->window().valid()) return buttons;
    const Window& window = engine_->window();
    buttons.b[0] = window.isMouseButtonPressed(0) ? 1 : 0;
    buttons.b[1] = window.isMouseButtonDown(0) ? 1 : 0;
    return buttons;
}

Ray Camera::screenPointToRay(Vec2 pixelOffset) {
    // Without a window there is no cursor to read, and the caller gets a default-constructed ray.
    if (engine_ == nullptr || !engine_->window().valid()) return Ray();
    const Window& window = engine_->window();
    const Vec2i c = window.cursorPosition();
    const Vec2i f = window.framebufferSize();
    return ray_through_pixel(getViewProjection(), Vec2{static_cast<float>(c.x), static_cast<float>(c.y)},
                             Vec2{static_cast<float>(f.x), static_cast<float>(f.y)}, pixelOffset);
}

void Camera::clearTarget(Vec4 clearColour) {
    set_clear_color(clearColour);
    const bool stereo = engine_ != nullptr && engine_->settings().window.use_3d;
    // The id attachment exists only on the render thread's off-screen target; frames drawn
    // straight to the window have none.
    const bool packing = engine_ != nullptr && engine_->projectSettings().automatic_video_packing &&
                         get_bound_framebuffer() != 0;
    // Stereo is tested first, so with both settings on the packing branch does not run. The clear
    // colour set above applies to both eye buffers, and the ordinary back buffer is selected again
    // at the end.
    if (stereo) {
        select_stereo_back_buffer(1);
        clear_buffers();
        select_stereo_back_buffer(2);
        clear_buffers();
        select_back_buffer();
    } else if (packing) {
        // Only colour 0 stays selected: video programs select the id attachment themselves, any
        // other program would leave undefined values there. The ids start each frame at zero,
        // meaning no video.
        set_draw_buffers(0x1);
        clear_buffers();
        set_draw_buffers(0x2);
        // The ids are integers, and an ordinary colour clear of an integer attachment is undefined
        // in OpenGL, so they get a clear of their own while attachment 1 alone is selected.
        clear_draw_buffer_uint_zero(0);
        set_draw_buffers(0x1);
    } else {
        clear_buffers();
    }
}

void Camera::drawToScreen(ImDrawContext& imDraw, Scene& scene, Vec4 clearColour) {
    clearTarget(clearColour);
    // Without a window the viewport shrinks to one pixel, never to zero size.
    const Vec2i size = engine_ != nullptr && engine_->window().valid() ? engine_->window().size() : Vec2i{1, 1};
    drawView(imDraw, scene, Vec4i{0, 0, size.x, size.y});
}

void Camera::drawView(ImDrawContext& imDraw, Scene& scene, Vec4i viewport, bool depthCleared, bool leaveDepthCleared) {
    DrawContext context;
    // The target size is the whole window even when the viewport covers just part of it.
    context.targetSize = engine_ != nullptr && engine_->window().valid() ? engine_->window().size()
                                                                         : Vec2i{viewport.z, viewport.w};
    context.viewport = viewport;
    context.camera = this;
    context.offscreenView = false;
    const bool stereo = engine_ != nullptr && engine_->settings().window.use_3d;
    if (!stereo) {
        set_viewport(viewport.x, viewport.y, viewport.z, viewport.w);
        // Without an engine the view is drawn for both eyes at once.
        eye_from_setting(engine_ != nullptr ? engine_->projectSettings().camera_eye : Config::CameraEye::all, context);
        set_view_and_projection(context, mat4_inverse(transform_), projection_);
        drawScene(imDraw, scene, context, getViewProjection(), depthCleared, leaveDepthCleared);
        return;
    }
    // Quad-buffer stereo: each eye half the separation to its side along the camera's right axis.
    const float separation = engine_->settings().window.eye_separation_3d;
    const Vec3 right{transform_[0], transform_[1], transform_[2]};
    for (int32_t eye = 1; eye <= 2; ++eye) {
        // Both eye buffers share one depth buffer, and the left pass may have drawn a gizmo after
        // its own depth clear. The right eye must not be tested against that depth.
        if (eye == 2) clear_depth();
        select_stereo_back_buffer(eye);
        set_viewport(viewport.x, viewport.y, viewport.z, viewport.w);
        context.stereoMode = StereoPass::oneEye;
        context.eye = eye == 1 ? StereoEye::left : StereoEye::right;
        Mat4 eyeTransform = transform_;
        // A separation of 0.06 moves the left eye by -0.03 and the right eye by +0.03. Just the
        // position changes, so the two lines of sight stay parallel.
        const Vec3 shift = right * (eye == 1 ? -0.5f * separation : 0.5f * separation);
        eyeTransform[12] += shift.x;
        eyeTransform[13] += shift.y;
        eyeTransform[14] += shift.z;
        set_view_and_projection(context, mat4_inverse(eyeTransform), projection_);
        // getViewProjection would use the unshifted transform, so the product is built here from
        // this eye's own.
        drawScene(imDraw, scene, context, mat4_mul(projection_, mat4_inverse(eyeTransform)));
    }
    select_back_buffer();
}

void Camera::drawScene(ImDrawContext& imDraw, Scene& scene, const DrawContext& context, const Mat4& viewProjection,
                       bool depthCleared, bool leaveDepthCleared) {
    {
        // Drawn first, or held back behind the entities' opaque draws and drawn only where they
        // left the depth cleared (DeferredBackground): under a video that fills the view the sky
        // then shades nothing, and an opaque image of the scene's list that covers the view (a
        // web page) drops it.
        DeferredBackground background([&] { drawBackground(imDraw, scene, context, viewProjection); }, depthCleared);
        if (Entity* root = scene.getRootEntity()) {
            DrawContext entityContext = context;  // entities may note what they drew on it
            root->drawRecursive(&entityContext, mat4_identity(), viewProjection);
        }
        if (engine_ != nullptr && engine_->sceneManager()) {
            for (Entity* global : engine_->sceneManager().globalEntities()) {
                // Each global entity gets a fresh copy, so what one tree notes on its context does
                // not reach the next.
                DrawContext globalContext = context;
                global->drawRecursive(&globalContext, mat4_identity(), viewProjection);
            }
        }
        draw_list(imDraw, scene.getImDraw(), viewProjection, context);
    }
    // The block above has closed, so the background object is already destroyed when the overlays
    // are drawn.
    drawOverlays(imDraw, scene, context, viewProjection);
    // The gizmo goes over everything the scene drew.
    Scene* active = engine_ != nullptr && engine_->sceneManager() ? engine_->sceneManager().getActiveScene() : nullptr;
    // The gizmo comes from the active scene, which need not be the scene passed in.
    Gizmo* gizmo = active != nullptr ? active->getGizmo() : nullptr;
    // The gizmo's list is made afresh every frame, empty while nothing is selected.
    const bool hasGizmo = gizmo != nullptr && gizmo->getImDraw().isValid();
    // Clearing the depth keeps the scene from hiding the gizmo. With an empty gizmo list and
    // leaveDepthCleared false, the clear is skipped.
    if ((hasGizmo && gizmo->getImDraw().vertexCount() > 0) || leaveDepthCleared) clear_depth();
    if (hasGizmo) {
        draw_list(imDraw, gizmo->getImDraw(), viewProjection, context);
        gizmo->clearImDraw();
    }
}

}  // namespace Mirn
