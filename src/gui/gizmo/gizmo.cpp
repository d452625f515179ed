// The gizmo's frame update, its handles and the protocol that hit-tests them.

#include "gui/gizmo/gizmo.h"

#include <algorithm>
#include <cmath>

#include "generated_settings/entity_settings.h"
#include "graphics/im_draw/im_draw_context.h"
#include "gui/gizmo/gizmo_math.h"
#include "math/mat4.h"
#include "math/vec_ops.h"

namespace Mirn {

namespace {

constexpr Vec3 kAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// Hit shapes are drawn fully transparent: they exist to be hit-tested and are taken back.
constexpr Vec4 kHitColor{0.8f, 0.8f, 0.8f, 0.0f};

Vec3 with_component(Vec3 v, int i, float value) {
    if (i == 0) v.x = value;
    if (i == 1) v.y = value;
    if (i == 2) v.z = value;
    return v;
}

// A vector with `along` on axis i and `across` on the other two, each divided by the
// per-axis scale s.
Vec3 axis_size(int i, float along, float across, Vec3 s) {
    return with_component(Vec3{across / s.x, across / s.y, across / s.z}, i, along / component(s, i));
}

}  // namespace

// What every handle of a frame shares: the size factor from the viewer's distance, so the
// handles keep about the same size on screen, and the colours.
struct Gizmo::Look {
    float w = 1;
    Vec4 axis[3];
    Vec4 centre;
    Vec4 highlight;

    Look(float distance, float alphaFactor) {
        if (distance > 2) {
            w = distance / 2;
        } else if (distance < 0.5f) {
            w = 2 * distance;
        }
        const float a = std::min(std::max(distance, 0.1f), 1.0f) * alphaFactor;
        axis[0] = Vec4{0.7f, 0.2f, 0.2f, a};
        axis[1] = Vec4{0.2f, 0.7f, 0.2f, a};
        axis[2] = Vec4{0.2f, 0.2f, 0.7f, a};
        centre = Vec4{0.8f, 0.8f, 0.8f, a};
        highlight = Vec4{0.8f, 0.8f, 0.0f, a};
    }
};

Gizmo::Gizmo(ImDrawContext& drawContext, const CadPuckMotionSource* cadPuck)
    : context_(&drawContext), cadPuck_(cadPuck) {}

void Gizmo::setMode(GizmoMode mode) {
    // A drag belongs to the handles of its mode: switching modes ends it.
    if (mode != mode_) endDrag();
    mode_ = mode;
}

void Gizmo::update(const GizmoFrame& frame, Config::EntitySettings& settings) {
    ImDraw fresh = ImDraw::create(*context_, frame.mouseRay);
    ImDraw::replace(list_, fresh);
    tooClose_ = length(frame.pointerRay.origin - translation_of(frame.world)) < 0.25f;
    switch (mode_) {
        case GizmoMode::Translate:
            drawTranslate(frame, settings);
            manipulateTranslate(frame, settings);
            break;
        case GizmoMode::TranslateSpherical:
            drawSphericalTranslate(frame, settings);
            manipulateSphericalTranslate(frame, settings);
            break;
        case GizmoMode::Rotate:
            drawRotate(frame, settings);
            manipulateRotate(frame, settings);
            break;
        case GizmoMode::Scale:
            drawScale(frame, settings);
            manipulateScale(frame, settings);
            break;
        case GizmoMode::CadPuck: manipulateCadPuck(frame, settings); break;
        case GizmoMode::None: break;
    }
}

void Gizmo::endDrag() {
    dragging_ = false;
    active_ = GizmoHandle::None;
}

void Gizmo::endDragOnRelease(const GizmoFrame& frame) {
    if (dragging_ && (frame.pointerButtons >> 8) == 0) endDrag();
}

void Gizmo::startDrag(const GizmoFrame& frame, const Config::EntitySettings& settings) {
    dragging_ = true;
    dragStartHit_ = list_.lastItemHit();
    // The hit is in the handle's own space; the distance along the mouse ray is a world length.
    const Vec3 grabbed = mat4_transform_point(list_.matrixStackTop(), dragStartHit_.point());
    dragStartDistance_ = dragStartHit_.hit() ? length(grabbed - frame.mouseRay.origin) : 0.0f;
    dragStartRay_ = frame.mouseRay;
    dragStartPosition_ = settings.position;
    dragStartPreRotation_ = settings.pre_rotation.kind == RotationKind::Invalid
                                ? quat_identity()
                                : settings.pre_rotation.toQuaternion(settings.pre_rotation_order);
    dragStartScale_ = settings.scale;
    dragStartWorld_ = frame.world;
    dragStartParentWorld_ = frame.parentWorld;
    // Every drag starts from zero displacement and unit factors: a first frame that falls back
    // on the last accepted values must not replay the previous drag.
    lastAxisDisplacement_ = Vec3{};
    lastScaleFactors_ = Vec3{1, 1, 1};
}

// The centre boxes are their own hit shape: added in the centre colour, tested, and re-added
// in the highlight colour when they win.
template <typename Visible>
void Gizmo::centreHandle(GizmoHandle id, const Look& look, Visible&& visible, bool& found, const GizmoFrame& frame,
                         const Config::EntitySettings& settings) {
    visible(look.centre);
    if (found) return;
    const bool hovered = list_.isLastItemHovered();
    const bool wins = dragging_ ? active_ == id : hovered;
    if (!wins) return;
    if (!dragging_ && (frame.pointerButtons & 0xFF) != 0) startDrag(frame, settings);
    list_.removeLastItem();
    visible(look.highlight);
    active_ = id;
    found = true;
}

// Other handles: a transparent hit shape is tested first and always taken back; the visible
// shapes follow in the handle's colour, or the highlight colour for the first hovered handle
// (or the dragged one, which keeps the highlight whatever the mouse does).
template <typename Visible, typename Hit>
void Gizmo::handle(GizmoHandle id, Visible&& visible, Hit&& hit, bool& found,
                   const GizmoFrame& frame, const Config::EntitySettings& settings) {
    hit();
    bool wins = false;
    if (!found) {
        const bool hovered = list_.isLastItemHovered();
        wins = dragging_ ? active_ == id : hovered;
        if (wins) {
            if (!dragging_ && (frame.pointerButtons & 0xFF) != 0) startDrag(frame, settings);
            active_ = id;
            found = true;
        }
    }
    list_.removeLastItem();
    visible(wins);
}

void Gizmo::drawTranslate(const GizmoFrame& frame, const Config::EntitySettings& settings) {
    endDragOnRelease(frame);
    const Look look(length(frame.pointerRay.origin - translation_of(frame.world)), 1.0f);
    const Vec3 s = mat4_column_lengths(frame.world);
    const float L = 0.25f * look.w, B = 0.05f * look.w, k = 0.01f * look.w;
    list_.pushMatrix(frame.world);
    bool found = false;
    centreHandle(
        GizmoHandle::TranslateCenter, look,
        [&](Vec4 color) { list_.addBox(Vec3{}, Vec3{B / s.x, B / s.y, B / s.z}, color); }, found, frame, settings);
    for (int i = 0; i < 3; ++i) {
        const float si = component(s, i);
        const Vec3 shaftCentre = kAxes[i] * (L / (2 * si) + B / (4 * si));
        const Vec3 shaftSize = axis_size(i, L - B / 2, k, s);
        const Vec3 hitSize = axis_size(i, L + B / 2, 0.05f * look.w, s);
        const float coneRadius = B / (s.x + s.y + s.z - si);
        handle(
            static_cast<GizmoHandle>(1 + i),
            [&](bool highlighted) {
                const Vec4 c = highlighted ? look.highlight : look.axis[i];
                list_.addBox(shaftCentre, shaftSize, c);
                list_.addCone(kAxes[i] * (L / si), kAxes[i], coneRadius, B / si, c, 10);
            },
            [&] { list_.addBox(shaftCentre, hitSize, kHitColor); }, found, frame, settings);
    }
    list_.popMatrix();
}

void Gizmo::drawSphericalTranslate(const GizmoFrame& frame, const Config::EntitySettings& settings) {
    endDragOnRelease(frame);
    const Vec3 viewer = frame.pointerRay.origin;
    const Vec3 t = translation_of(frame.world);
    const Look look(length(viewer - t), 1.0f);
    // A frame facing the viewer: X the horizontal tangent of the sphere around the viewer, Y the
    // vertical one, Z towards the viewer. At the viewer's own position, or straight above or
    // below it, the tangents are undefined: fixed axes stand in.
    const Vec3 rel = t - viewer;
    const Vec3 n = length(rel) > 1e-6f ? normalize(rel) : Vec3{0, 0, -1};
    Vec3 x = cross(n, Vec3{0, 1, 0});
    x = length(x) > 1e-6f ? normalize(x) : Vec3{1, 0, 0};
    const Vec3 y = normalize(cross(x, n));
    const Vec3 z = -n;
    Mat4 facing = mat4_identity();
    for (int r = 0; r < 3; ++r) {
        facing.at(r, 0) = component(x, r);
        facing.at(r, 1) = component(y, r);
        facing.at(r, 2) = component(z, r);
        facing.at(r, 3) = component(t, r);
    }
    facing.m[3] = frame.world.m[3];
    facing.m[7] = frame.world.m[7];
    facing.m[11] = frame.world.m[11];
    const float L = 0.25f * look.w, B = 0.05f * look.w, k = 0.01f * look.w;
    const Vec3 one{1, 1, 1};
    list_.pushMatrix(facing);
    bool found = false;
    centreHandle(
        GizmoHandle::SphericalCenter, look, [&](Vec4 color) { list_.addBox(Vec3{}, Vec3{B, B, B}, color); }, found,
        frame, settings);
    for (int i = 0; i < 2; ++i) {
        const Vec3 shaftCentre = kAxes[i] * (L / 2 + B / 4);
        handle(
            i == 0 ? GizmoHandle::SphericalHorizontal : GizmoHandle::SphericalVertical,
            [&](bool highlighted) {
                const Vec4 c = highlighted ? look.highlight : look.axis[i];
                list_.addBox(shaftCentre, axis_size(i, L - B / 2, k, one), c);
                list_.addCone(kAxes[i] * L, kAxes[i], B / 2, B, c, 10);
            },
            [&] { list_.addBox(shaftCentre, axis_size(i, L + B / 2, B, one), kHitColor); }, found, frame, settings);
    }
    list_.popMatrix();
}

void Gizmo::drawRotate(const GizmoFrame& frame, const Config::EntitySettings& settings) {
    endDragOnRelease(frame);
    const Look look(length(frame.pointerRay.origin - translation_of(frame.world)), 0.8f);
    const float sigma = length(mat4_signed_scale(frame.world));
    const float ring = 0.35f * look.w / sigma;
    list_.pushMatrix(frame.world);
    bool found = false;
    for (int i = 0; i < 3; ++i) {
        handle(
            static_cast<GizmoHandle>(5 + i),
            [&](bool highlighted) {
                const Vec4 c = highlighted ? look.highlight : look.axis[i];
                list_.addTorus(Vec3{}, kAxes[i], ring, 0.01f * look.w / sigma, c, 6, 30);
            },
            [&] { list_.addTorus(Vec3{}, kAxes[i], ring, 0.05f * look.w / sigma, kHitColor, 3, 8); }, found, frame,
            settings);
    }
    list_.popMatrix();
}

void Gizmo::drawScale(const GizmoFrame& frame, const Config::EntitySettings& settings) {
    endDragOnRelease(frame);
    const Look look(length(frame.pointerRay.origin - translation_of(frame.world)), 1.0f);
    list_.pushMatrix(frame.world);
    const Vec3 s = mat4_signed_scale(frame.world);
    const float L = 0.25f * look.w, k = 0.01f * look.w, cube = 0.05f * look.w;
    bool found = false;
    for (int i = 0; i < 3; ++i) {
        const float si = component(s, i);
        // The X shaft covers the junction at the origin; the others start just beyond it. L is
        // not divided by the scale: the handles grow with the entity.
        const float shaftLength = i == 0 ? L + k / (2 * si) : L - k / (2 * si);
        const float shaftCentreAt = i == 0 ? L / 2 - k / (4 * si) : L / 2 + k / (4 * si);
        const Vec3 shaftSize = with_component(axis_size(i, 0, k, s), i, shaftLength);
        const Vec3 hitSize = with_component(axis_size(i, 0, cube, s), i, shaftLength + cube / si);
        const Vec3 shaftCentre = kAxes[i] * shaftCentreAt;
        const Vec3 cubeSize{cube / (3 * s.x), cube / (3 * s.y), cube / (3 * s.z)};
        const Vec3 cubeCentre = kAxes[i] * (L + cube / (6 * si));
        handle(
            static_cast<GizmoHandle>(8 + i),
            [&](bool highlighted) {
                const Vec4 c = highlighted ? look.highlight : look.axis[i];
                list_.addBox(shaftCentre, shaftSize, c);
                list_.addBox(cubeCentre, cubeSize, c);
            },
            [&] { list_.addBox(shaftCentre, hitSize, kHitColor); }, found, frame, settings);
    }
    list_.popMatrix();
}

}  // namespace Mirn
