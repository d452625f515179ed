#pragma once
// Mirn::Gizmo: the scene's 3D manipulator of its selected entity. Each frame the entity update
// hands it the entity's world matrix, its parent's, the entity's extra transform, the mouse and
// pointer rays, the pointer buttons and the entity's settings record; the gizmo draws the
// handles of its mode into a fresh draw list of its own, hit-tests them against the mouse ray,
// starts, continues or ends a drag and writes `position`, `pre_rotation` (as Euler degrees) and
// `scale` straight into the record. Every frame of a drag is computed afresh from a snapshot
// taken when the drag started, so nothing accumulates from frame to frame (except in the 3D
// mouse mode, which moves the entity from wherever it is).
//
// Render thread only: updates from the entity update, mode changes from the toolbar, the draw
// list from the cameras.

#include <cstdint>

#include "graphics/im_draw/im_draw.h"
#include "gui/gizmo/cadpuck_motion.h"
#include "math/ray.h"
#include "math/vec.h"

namespace Mirn {

namespace Config {
struct EntitySettings;
}

class ImDrawContext;
class SceneEventsApi;

enum class GizmoMode : int32_t {
    None = 0,
    Translate = 1,           // centre box, three axis arrows
    TranslateSpherical = 2,  // centre box, two arrows tangent to a sphere around the viewer
    Rotate = 3,              // three rings
    Scale = 4,               // three shafts with end cubes
    CadPuck = 5,             // no handles: the 3D mouse moves and turns the entity
};

// The handle being dragged or hovered; None is 0.
enum class GizmoHandle : int32_t {
    None = 0,
    TranslateX = 1,
    TranslateY = 2,
    TranslateZ = 3,
    TranslateCenter = 4,
    RotateX = 5,
    RotateY = 6,
    RotateZ = 7,
    ScaleX = 8,
    ScaleY = 9,
    ScaleZ = 10,
    SphericalHorizontal = 11,
    SphericalVertical = 12,
    SphericalCenter = 13,
};

// The inputs of one frame.
struct GizmoFrame {
    Mat4 world = mat4_identity();        // W: the entity's world matrix
    Mat4 parentWorld = mat4_identity();  // its parent's world matrix
    // E: what the entity's local transform multiplies in last, after
    // R(rotation) T(position) R(pre_rotation) S(scale).
    Mat4 extra = mat4_identity();
    Ray mouseRay;    // world space; unit direction
    Ray pointerRay;  // origin: the viewer
    // Low byte non-zero: the primary button went down this frame. High byte: it is held.
    uint16_t pointerButtons = 0;
    SceneEventsApi* events = nullptr;  // event 1 is raised while the entity is being moved
    double dt = 0;                     // frame time in seconds
};

class Gizmo {
public:
    // Lists are made from the scene manager's shared drawing context; the 3D mouse may be
    // absent (null). Both outlive the gizmo.
    Gizmo(ImDrawContext& drawContext, const CadPuckMotionSource* cadPuck);

    void update(const GizmoFrame& frame, Config::EntitySettings& settings);

    GizmoMode getMode() const { return mode_; }
    // A change of mode ends a drag in progress.
    void setMode(GizmoMode mode);
    // True when, at the last update, the viewer stood less than 0.25 from the entity: the
    // toolbar then refuses the handle modes.
    bool getStateFlag() const { return tooClose_; }
    ImDraw& getImDraw() { return list_; }
    void clearImDraw() { list_.destroy(); }

    GizmoHandle activeHandle() const { return active_; }
    bool isDragging() const { return dragging_; }

private:
    struct Look;  // size factor and colours of a frame

    // Handle drawing and hit testing (gizmo.cpp).
    void endDragOnRelease(const GizmoFrame& frame);
    void endDrag();
    template <typename Visible>
    void centreHandle(GizmoHandle id, const Look& look, Visible&& visible, bool& found, const GizmoFrame& frame,
                      const Config::EntitySettings& settings);
    template <typename Visible, typename Hit>
    void handle(GizmoHandle id, Visible&& visible, Hit&& hit, bool& found, const GizmoFrame& frame,
                const Config::EntitySettings& settings);
    void startDrag(const GizmoFrame& frame, const Config::EntitySettings& settings);
    void drawTranslate(const GizmoFrame& frame, const Config::EntitySettings& settings);
    void drawSphericalTranslate(const GizmoFrame& frame, const Config::EntitySettings& settings);
    void drawRotate(const GizmoFrame& frame, const Config::EntitySettings& settings);
    void drawScale(const GizmoFrame& frame, const Config::EntitySettings& settings);

    // Manipulation and write-back (gizmo_manipulate.cpp).
    void manipulateTranslate(const GizmoFrame& frame, Config::EntitySettings& settings);
    void manipulateSphericalTranslate(const GizmoFrame& frame, Config::EntitySettings& settings);
    void manipulateRotate(const GizmoFrame& frame, Config::EntitySettings& settings);
    void manipulateScale(const GizmoFrame& frame, Config::EntitySettings& settings);
    void manipulateCadPuck(const GizmoFrame& frame, Config::EntitySettings& settings);
    Vec3 axisDragDisplacement(const Ray& mouse, Vec3 axis);
    void applyTranslation(Vec3 d, const GizmoFrame& frame, Config::EntitySettings& settings) const;
    void applyRotation(const Quat& delta, const GizmoFrame& frame, Config::EntitySettings& settings) const;
    void applyMove(Vec3 d, const Quat& delta, const Mat4& extra, Config::EntitySettings& settings) const;
    void applyScale(Vec3 factors, const GizmoFrame& frame, Config::EntitySettings& settings) const;

    ImDrawContext* context_;
    const CadPuckMotionSource* cadPuck_;
    ImDraw list_;
    GizmoHandle active_ = GizmoHandle::None;
    // The snapshot of a drag.
    Ray dragStartRay_;
    Vec3 dragStartPosition_;
    Quat dragStartPreRotation_ = quat_identity();
    Vec3 dragStartScale_;
    Mat4 dragStartWorld_ = mat4_identity();
    Mat4 dragStartParentWorld_ = mat4_identity();
    bool dragging_ = false;
    RayHit dragStartHit_;
    float dragStartDistance_ = 0;  // from the mouse-ray origin to the grabbed point, world units
    GizmoMode mode_ = GizmoMode::None;
    Vec3 lastAxisDisplacement_;
    Vec3 lastScaleFactors_{1, 1, 1};
    bool tooClose_ = false;
};

}  // namespace Mirn
