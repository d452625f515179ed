#include "entity/panorama/horizon_drag_tool.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/engine.h"
#include "entity/update_context.h"
#include "gui/gizmo/gizmo_math.h"
#include "gui/gui_parameters.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/ray.h"
#include "math/rotation.h"
#include "math/vec_ops.h"
#include "window/window.h"

namespace Mirn {

namespace {
// The scene event that keeps the camera from turning with the mouse while a tool owns the drag.
constexpr int32_t kSceneEventInhibitMouseLook = 1;

// Angles (x, y, z) in degrees with R = Rz Ry Rx. Straight up or down (|y| at 90 degrees) the x
// and z turns are about the same axis: all of it goes to z and x stays 0, so a level drag
// through the pole does not show x and z jumping to 180.
Vec3 degrees_of(const Quat& q) {
    const Mat4 r = mat4_from_quat(q);
    const float sinY = std::clamp(-r.at(2, 0), -1.0f, 1.0f);
    if (std::fabs(sinY) > 0.99999f) {
        return radians_to_degrees(Vec3{0, std::asin(sinY), std::atan2(-r.at(0, 1), r.at(1, 1))});
    }
    return radians_to_degrees(
        Vec3{std::atan2(r.at(2, 1), r.at(2, 2)), std::asin(sinY), std::atan2(r.at(1, 0), r.at(0, 0))});
}

}  // namespace

Vec3 rig_euler_degrees(const Rotation& rotation) {
    switch (rotation.kind) {
        case RotationKind::EulerDeg:
        case RotationKind::EulerRad: return rotation.toEulerDeg();
        case RotationKind::Quat: return degrees_of(rotation.toQuaternion(RotationOrder::x_y_z));
        case RotationKind::Invalid: break;
    }
    return Vec3{};
}

std::unique_ptr<HorizonDragTool> HorizonDragTool::create(Engine* engine) {
    return std::make_unique<HorizonDragTool>(engine);
}

void HorizonDragTool::setSceneInput(const GuiParameters& parameters) { sceneInput_ = parameters.viewHovered; }

HorizonDragMouse HorizonDragTool::readMouse() const {
    HorizonDragMouse mouse;
    if (engine_ == nullptr || !engine_->window().valid()) return mouse;
    const Window& window = engine_->window();
    mouse.leftHeld = window.isMouseButtonDown(0);
    mouse.leftPressed = window.isMouseButtonPressed(0);
    mouse.rightPressed = window.isMouseButtonPressed(1);
    return mouse;
}

void HorizonDragTool::update(UpdateContext* context, const Mat4& world, Vec3& angles) {
    update(context, world, angles, readMouse());
}

void HorizonDragTool::update(UpdateContext* context, const Mat4& world, Vec3& angles, HorizonDragMouse mouse) {
    // The mouse ray in the panorama's own frame (direction not renormalised by the transform).
    const Vec3 direction = context != nullptr ? context->mouseRay.transform(mat4_inverse(world)).direction : Vec3{};
    const auto inhibitMouseLook = [context] {
        if (context != nullptr && context->events != nullptr) context->events->raise(kSceneEventInhibitMouseLook);
    };

    if (dragging_) {
        if (mouse.leftHeld) {
            inhibitMouseLook();
            const Vec3 c = normalize(direction);
            const Vec3 s = startDirectionUnit_;
            const float angle = std::acos(std::clamp(dot(c, s), -1.0f, 1.0f));
            // No rotation to form at the start point itself or exactly opposite it (the axis is
            // undefined there): the angles keep their last value for this frame.
            if (std::isfinite(angle) && std::fabs(angle) > 0.0001f && std::fabs(angle - std::numbers::pi_v<float>) > 0.001f) {
                const Vec3 axis = normalize(cross(s, c));
                if (is_finite(axis)) {
                    // The turn that carries the start direction onto the current one, after the
                    // orientation the rig had when the drag started.
                    angles = degrees_of(quat_multiply(quat_from_angle_axis(angle, axis), startOrientation_));
                }
            }
        } else {
            dragging_ = false;
        }
    }

    if (!dragging_ && mouse.leftPressed) {
        inhibitMouseLook();
        if (sceneInput_) {
            startDirection_ = direction;
            savedAngles_ = angles;
            startOrientation_ = quat_from_euler_x_y_z(degrees_to_radians(angles));
            startDirectionUnit_ = normalize(startDirection_);
            dragging_ = true;
        } else {
            dragging_ = false;
        }
    }

    // Cancel: a right click while the left button is held restores the angles of the drag start.
    if (mouse.rightPressed && mouse.leftHeld) {
        angles = savedAngles_;
        dragging_ = false;
    }
}

}  // namespace Mirn
