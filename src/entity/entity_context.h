#pragma once
// The records that travel with the two walks over an entity tree: what a scene hands every
// entity's update once per frame (UpdateContext), what a camera or an off-screen pass hands every
// entity's drawing once per view and eye (DrawContext), and the calls an entity defers until every
// scene of the frame was updated (DeferredCall). Render thread only.

#include <cstdint>
#include <vector>

#include "common/settings_enums.h"
#include "common/window_event.h"
#include "math/mat4.h"
#include "math/ray.h"
#include "math/vec.h"

namespace Mirn {

class Camera;
class Entity;
class Gizmo;
class ImDraw;
class SceneEvents;

// A call the scene manager makes after every scene was updated, in the order the calls were
// added. The owner is the entity that added it: removing the owner (or an ancestor) from its
// tree drops its calls before they can run on a destroyed entity.
struct DeferredCall {
    void (*function)(void* argument) = nullptr;
    void* argument = nullptr;
    Entity* owner = nullptr;
};

// Filled once per frame by the scene and passed to every doUpdate of its tree; every field is
// zero or null until then.
struct UpdateContext {
    double deltaTime = 0;  // seconds since the scene manager's previous update
    double time = 0;       // monotonic seconds at this update
    SceneEvents* events = nullptr;
    ImDraw* imDraw = nullptr;  // the scene's draw list of this frame (empty without a GL context)
    Ray mouseRay;              // the desktop camera's ray through the mouse position
    // Of the camera that gives pointerRay: low byte, a press of the primary button was reported
    // this frame; high byte, the primary button is held.
    uint16_t pointerButtons = 0;
    Entity* selectedEntity = nullptr;
    Ray pointerRay;
    Gizmo* gizmo = nullptr;  // the scene's gizmo while the scene is the active one, else null
    std::vector<WindowEvent> inputEvents;  // this frame's copy of the window's last input events
    std::vector<DeferredCall>* deferredCalls = nullptr;
};

// Whether a view's pass draws what every eye sees or what one eye sees.
enum class StereoPass : int32_t {
    everyEye = 1,
    oneEye = 2,  // DrawContext::eye names the eye
};

// Filled by whoever draws a view (cameras, output renderers, off-screen passes).
struct DrawContext {
    Vec2i targetSize;  // of the window or render target drawn into
    Vec4i viewport;    // x, y, width, height
    StereoPass stereoMode = StereoPass::everyEye;
    StereoEye eye = StereoEye::both;  // the eye of a one-eye pass (left or right)
    Camera* camera = nullptr;          // the camera drawing the view, or null
    bool offscreenView = false;        // an off-screen pass of a virtual camera, persistence map or light probe
    // The two factors of the view-projection that the entities are drawn with (projection x
    // view), for drawing that needs them apart (plug-ins: view-space lighting, sizes in pixels).
    // False: the view gave only the product, and `view` and `projection` mean nothing.
    bool hasViewAndProjection = false;
    Mat4 view = mat4_identity();
    Mat4 projection = mat4_identity();
};

// Where the eye of the view stands (world), from the view matrix; false when the view gave only
// the product of view and projection.
inline bool view_eye_position(const DrawContext& context, Vec3& eye) {
    if (!context.hasViewAndProjection) return false;
    const Mat4 toWorld = mat4_inverse(context.view);
    eye = Vec3{toWorld[12], toWorld[13], toWorld[14]};
    return true;
}

// Records the view and projection a view is drawn with; the entities get projection x view.
inline void set_view_and_projection(DrawContext& context, const Mat4& view, const Mat4& projection) {
    context.hasViewAndProjection = true;
    context.view = view;
    context.projection = projection;
}

}  // namespace Mirn
