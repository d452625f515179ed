// The two per-frame walks over an entity subtree and the local transform they use.

#include "common/scene_events.h"
#include "entity/entity.h"
#include "generated_settings/entity_settings.h"
#include "gui/gizmo/gizmo.h"
#include "math/mat4.h"
#include "utils/thread.h"
#include "utils/timer.h"

namespace Mirn {

namespace {

// Serves both rotations of a record, each of which carries an axis order of its own.
Mat4 rotation_matrix(const Rotation& r, RotationOrder order) { return mat4_from_quat(r.toQuaternion(order)); }

// Entries 0, 5 and 10 are the diagonal of the 16-element matrix; the last diagonal entry stays 1,
// so translations multiplied with it still work.
Mat4 scale_matrix(Vec3 s) {
    Mat4 m = mat4_identity();
    m.m[0] = s.x;
    m.m[5] = s.y;
    m.m[10] = s.z;
    return m;
}

// Timings of a subtree, smoothed by half.
double smoothed(double old, double sampleMs) { return old + (sampleMs - old) * 0.5; }

}  // namespace

// Read as a product for column vectors, the last factor acts first: extraTransform_, scale,
// pre-rotation, translation, rotation. The rotation therefore also swings the position around the
// parent's origin: with position (0, 0, 2) and a half turn about y the entity stands at (0, 0,
// -2), whereas pre_rotation turns it in place.
Mat4 Entity::getLocalMatrix() const {
    if (settings_ == nullptr) return extraTransform_;
    const Config::EntitySettings& s = *settings_;
    Mat4 m = rotation_matrix(s.rotation, s.rotation_order);
    m = mat4_mul(m, mat4_translation(s.position));
    m = mat4_mul(m, rotation_matrix(s.pre_rotation, s.pre_rotation_order));
    m = mat4_mul(m, scale_matrix(s.scale));
    return mat4_mul(m, extraTransform_);
}

void Entity::updateRecursive(UpdateContext* context, const Mat4& parentWorld) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Timer timer;
    if (!isDisabled()) {
        Mat4 world = mat4_mul(parentWorld, getLocalMatrix());
        // The update receives a pointer to the local matrix and may change it. worldMatrix_ is
        // stored only afterwards, so the gizmo, the children and later draws see the changed
        // matrix.
        doUpdate(context, &world);
        worldMatrix_ = world;
        if (settings_ != nullptr && context->selectedEntity == this && context->gizmo != nullptr) {
            GizmoFrame frame;
            frame.world = worldMatrix_;
            frame.parentWorld = parentWorld;
            frame.extra = extraTransform_;
            frame.mouseRay = context->mouseRay;
            frame.pointerRay = context->pointerRay;
            frame.pointerButtons = context->pointerButtons;
            frame.events = context->events;
            frame.dt = context->deltaTime;
            context->gizmo->update(frame, *settings_);
        }
        // By index: an update may queue removals but never changes this vector itself.
        for (size_t i = 0; i < children_.size(); ++i) {
            if (children_[i]) children_[i]->updateRecursive(context, worldMatrix_);
        }
    }
    // Outside the enabled check, so a disabled entity still sheds its queued children, and after
    // the loop, so no child disappears while it is being walked.
    processChildRemovals(context->deferredCalls);
    updateTimeMs_ = smoothed(updateTimeMs_, timer.elapsedMs());
}

// Relies on worldMatrix_ from the last update; `base` is put in front of it for this view only and
// nothing is stored.
void Entity::drawRecursive(DrawContext* context, const Mat4& base, const Mat4& viewProjection) {
    MIRN_DEBUG_ASSERT_THREAD(kThreadRender);
    Timer timer;
    if (isDisabled()) return;
    const StereoEye eye = getEye();
    // In a one-eye pass for the left eye, entities set to left or both draw and those set to right
    // don't. The test covers this entity alone: its children are visited whatever the result.
    if (eye != StereoEye::none && (context->stereoMode == StereoPass::everyEye || eye == StereoEye::both || eye == context->eye)) {
        doDraw(context, mat4_mul(base, worldMatrix_), viewProjection);
    }
    for (const std::unique_ptr<Entity>& child : children_) {
        if (child) child->drawRecursive(context, base, viewProjection);
    }
    drawTimeMs_ = smoothed(drawTimeMs_, timer.elapsedMs());
}

}  // namespace Mirn
