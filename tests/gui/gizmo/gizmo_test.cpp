// The manipulation gizmo: drags of every handle move, turn and scale the entity by what the
// mouse did, in the parent's frame; hover, highlight and the end of drags; the 3D mouse.

#include "gui/gizmo/gizmo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include <numbers>

#include "common/scene_events.h"
#include "generated_settings/entity_settings.h"
#include "graphics/gl_fixture.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/texture/image_filter.h"
#include "gui/gizmo/gizmo_math.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec_ops.h"

namespace Mirn {
namespace {

// Plays short mouse and 3D-mouse sessions against one Gizmo and checks what it writes into an
// entity's record. The fixture holds that record, the parent and extra matrices and the viewer;
// frame() builds the world matrix from them and hands it to Gizmo::update(), and the changed
// record then feeds the next frame's matrix. A drag is a kPress frame aimed at a handle, then
// kHeld frames, then a kReleased one. Handles grow with the viewer's distance, so a test places
// the viewer and the entity before it works out where to grab.
constexpr uint16_t kPress = 0x0101;  // went down this frame, and held
// The low byte carries the edge and the high byte the state, so a frame with this value goes on
// with a drag but must not start one.
constexpr uint16_t kHeld = 0x0100;
constexpr uint16_t kReleased = 0;

// Only the diagonal is written, so the result is the same whether the matrix is stored by rows or
// by columns.
Mat4 scaling(Vec3 s) {
    Mat4 m = mat4_identity();
    m.m[0] = s.x;
    m.m[5] = s.y;
    m.m[10] = s.z;
    return m;
}

// The angle is in radians.
Mat4 rotation(float angle, Vec3 axis) { return mat4_from_quat(quat_from_angle_axis(angle, axis)); }


// The tolerance is absolute and applies to each component on its own; a NaN component fails.
// Failures are reported at these lines, so loops add a SCOPED_TRACE to tell which case broke.
void expect_near_enough(Vec3 a, Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Parents under which the drags are checked: what the entity does must be what the mouse did
// in the world, whatever frame its record is written in.
struct Parent {
    std::string name;
    Mat4 matrix;
};

// The second parent scales by 2, turns 90 degrees about Z, then moves: local (1, 0, 0) becomes (2,
// 0, 0), (0, 2, 0) and at last (1, 0, 0.5). A gizmo that wrote world offsets straight into the
// record would pass under the identity and fail here. The scale is uniform, so angles survive it.
std::vector<Parent> parents() {
    return {
        {"identity", mat4_identity()},
        {"turned, scaled and moved",
         mat4_mul(mat4_mul(mat4_translation(Vec3{1, -2, 0.5f}), rotation(std::numbers::pi_v<float> / 2, Vec3{0, 0, 1})), scaling(Vec3{2, 2, 2}))},
    };
}

class GizmoTest : public TestUtil::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        context_ = ImDrawContext::createWithFontSize(ImageFilter(), nullptr, 16);
        // A fatal failure in SetUp keeps the test body from running, so no test draws with an
        // invalid context.
        ASSERT_TRUE(context_.valid());
        gizmo_ = std::make_unique<Gizmo>(context_, nullptr);
    }
    // Tears down in the reverse order of SetUp: the gizmo was built on the context, and the
    // context on the GL fixture.
    void TearDown() override {
        gizmo_.reset();
        context_.destroy();
        GlTest::TearDown();
    }

    // The entity's world matrix as the entity tree builds it from the record:
    // parent * R(rotation) * T(position) * R(pre_rotation) * S(scale) * E.
    Mat4 world() const {
        // The rotation stands left of the position and swings the entity about its parent's
        // origin, while pre_rotation stands right of it and turns the entity in place. That is why
        // rotate drags can leave the position alone.
        const Mat4 local = mat4_mul(
            mat4_mul(mat4_mul(mat4_from_quat(settings_.rotation.toQuaternion(settings_.rotation_order)),
                              mat4_translation(settings_.position)),
                     mat4_mul(mat4_from_quat(settings_.pre_rotation.toQuaternion(settings_.pre_rotation_order)),
                              scaling(settings_.scale))),
            extra_);
        return mat4_mul(parent_, local);
    }

    // One frame with the mouse ray from the viewer towards a world point.
    void frame(Vec3 aim, uint16_t buttons, double dt = 1.0 / 60) {
        GizmoFrame f;
        // Taken before update(), so the gizmo sees the entity as the previous frame left it.
        f.world = world();
        f.parentWorld = parent_;
        f.extra = extra_;
        // The aim must differ from the viewer's position, or there is no direction to normalize.
        // The aim gives only a direction: a point twice as far along the same line is the same
        // mouse position.
        f.mouseRay = Ray{viewer_, normalize(aim - viewer_)};
        f.pointerRay = Ray{viewer_, pointerDirection_};
        f.pointerButtons = buttons;
        f.events = &events_;
        f.dt = dt;
        gizmo_->update(f, settings_);
        // Tests query events_ after this call, so has(1) is asked once the frame's events are
        // closed.
        events_.endFrame();
    }

    // Size factor of the handles at the viewer's distance.
    float sizeFactor() const {
        // Beyond 2 units the factor grows with the distance, which keeps the size on screen
        // constant; below 0.5 it shrinks. A viewer 5 away gives 2.5, one 0.25 away gives 0.5. Both
        // ends meet the middle range at 1, so there is no jump.
        const float h = length(viewer_ - translation_of(world()));
        return h > 2 ? h / 2 : (h < 0.5f ? 2 * h : 1.0f);
    }

    ImDrawContext context_;
    std::unique_ptr<Gizmo> gizmo_;
    SceneEvents events_;
    // The record under test: update() changes it, and world() reads it back.
    Config::EntitySettings settings_;
    Mat4 parent_ = mat4_identity();
    Mat4 extra_ = mat4_identity();
    Vec3 viewer_{0, 0, 5};
    Vec3 pointerDirection_{0, 0, -1};
};

TEST_F(GizmoTest, ModeNoneDrawsNothingButStillReplacesTheListAndTheFlag) {
    viewer_ = Vec3{0, 0, 0.2f};
    frame(Vec3{}, kReleased);
    ASSERT_TRUE(gizmo_->getImDraw().isValid());
    EXPECT_EQ(gizmo_->getImDraw().vertexCount(), 0);
    // The viewer is 0.2 away, under the limit of 0.25, so the flag is set by distance even with no
    // mode chosen.
    EXPECT_TRUE(gizmo_->getStateFlag());
    gizmo_->clearImDraw();
    EXPECT_FALSE(gizmo_->getImDraw().isValid());
}

TEST_F(GizmoTest, TooCloseBelowAQuarterUnit) {
    gizmo_->setMode(GizmoMode::Translate);
    // The limit itself does not count as too close. 0.25 is exact in binary, so the middle case
    // really tests the boundary.
    for (const auto& [distance, flag] : std::initializer_list<std::pair<float, bool>>{{0.2f, true}, {0.25f, false}, {3, false}}) {
        SCOPED_TRACE(distance);
        viewer_ = Vec3{0, distance, 0};
        frame(Vec3{5, 5, 5}, kReleased);
        EXPECT_EQ(gizmo_->getStateFlag(), flag);
    }
}

TEST_F(GizmoTest, HandlesKeepTheirSizeOnScreenAndFadeWhenNear) {
    struct Case {
        float distance;
        float w;
        float alpha;
    };
    gizmo_->setMode(GizmoMode::Translate);
    // Alpha follows the distance between a floor of 0.1 and a ceiling of 1: 0.25 away gives 0.25,
    // 4 away gives 1, and 0.05 away is lifted to 0.1.
    for (const Case& c : std::initializer_list<Case>{{0.25f, 0.5f, 0.25f}, {1, 1, 1}, {1.9f, 1, 1}, {4, 2, 1}, {0.05f, 0.1f, 0.1f}}) {
        SCOPED_TRACE(c.distance);
        viewer_ = Vec3{0, 0, c.distance};
        frame(Vec3{5, 5, 5}, kReleased);
        const ImDraw& list = gizmo_->getImDraw();
        float maxX = 0;
        for (const Vec3& p : list.positions()) maxX = std::max(maxX, p.x);
        // The tip of the X arrow: L + B = 0.3 w.
        EXPECT_NEAR(maxX, 0.3f * c.w, 1e-5f);
        EXPECT_NEAR(list.colors().data[0].w, c.alpha, 1e-6f);
    }
    gizmo_->setMode(GizmoMode::Rotate);
    viewer_ = Vec3{0, 0, 0.05f};
    frame(Vec3{5, 5, 5}, kReleased);
    // Rotate mode has a lower floor: the same 0.05 that gave 0.1 for the arrows gives 0.08 for the
    // rings.
    EXPECT_NEAR(gizmo_->getImDraw().colors().data[0].w, 0.08f, 1e-6f);
}

TEST_F(GizmoTest, TranslateAxisDragsMoveTheEntityByTheMouseInItsParentsFrame) {
    for (const Parent& parent : parents()) {
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(parent.name + " axis " + std::to_string(axis));
            parent_ = parent.matrix;
            settings_ = Config::EntitySettings{};
            settings_.position = Vec3{0.5f, 0.25f, 0};
            // Setting the mode already in force leaves a running drag alone, so the step through
            // None makes each round start with no drag.
            gizmo_->setMode(GizmoMode::None);
            gizmo_->setMode(GizmoMode::Translate);
            const Mat4 w0 = world();
            const Vec3 c = translation_of(w0);
            // An oblique view, about 7.07 away, so that none of the three axes is seen end-on and
            // the ray can be matched to a point along each. The size factor is then about 3.54.
            viewer_ = c + Vec3{3, 4, 5};
            // The direction carries the parent's scale; normalizing it makes the drag lengths
            // below world units.
            const Vec3 worldAxis = normalize(mat4_transform_dir(w0, axis == 0 ? Vec3{1, 0, 0} : (axis == 1 ? Vec3{0, 1, 0} : Vec3{0, 0, 1})));
            // Grab the arrow (its hit box reaches 0.275 w out), drag 1.2 units further along.
            const float grab = 0.2f * sizeFactor();
            frame(c + worldAxis * grab, kPress);
            ASSERT_TRUE(gizmo_->isDragging());
            // The cast relies on the enumerators' order: the arrows start at 1, the rings at 5 and
            // the scale handles at 8, each in X, Y, Z order. Inserting a handle shifts these
            // numbers.
            EXPECT_EQ(gizmo_->activeHandle(), static_cast<GizmoHandle>(1 + axis));
            frame(c + worldAxis * (grab + 1.2f), kHeld);
            // The grab offset is kept: the entity moves by the 1.2 units dragged, not to the
            // mouse. Under the parent scaled by 2 the recorded position changes by only 0.6, for X
            // from 0.5 to 1.1.
            expect_near_enough(translation_of(world()), c + worldAxis * 1.2f);
            EXPECT_TRUE(events_.has(1));  // the camera holds still during the drag
            // The rest of the transform is untouched.
            EXPECT_TRUE(settings_.pre_rotation.isIdentity());
            EXPECT_EQ(settings_.scale, (Vec3{1, 1, 1}));
            frame(c, kReleased);
            EXPECT_FALSE(gizmo_->isDragging());
            EXPECT_EQ(gizmo_->activeHandle(), GizmoHandle::None);
        }
    }
}

TEST_F(GizmoTest, TheCentreBoxFollowsTheMouseAtItsGrabbedDistance) {
    for (const Parent& parent : parents()) {
        SCOPED_TRACE(parent.name);
        parent_ = parent.matrix;
        settings_ = Config::EntitySettings{};
        settings_.position = Vec3{0.5f, 0.25f, 0};
        gizmo_->setMode(GizmoMode::None);
        gizmo_->setMode(GizmoMode::Translate);
        const Vec3 c = translation_of(world());
        viewer_ = c + Vec3{0, 0, 5};
        frame(c, kPress);  // straight at the box: its front face B / 2 nearer
        ASSERT_EQ(gizmo_->activeHandle(), GizmoHandle::TranslateCenter);
        // Distance from the viewer to the grabbed point: the factor is 2.5, the box 0.125 wide, so
        // its front face lies at 4.9375.
        const float l = 5 - 0.05f * sizeFactor() / 2;
        const Vec3 aim = c + Vec3{0.5f, 0.3f, 0};
        frame(aim, kHeld);
        // The entity moves by the difference between two points at that distance, one on each ray.
        // Here that is about (0.490, 0.294, 0.033): slightly short of the aim and towards the
        // viewer, because the point travels on a sphere.
        const Vec3 expected = c + normalize(aim - viewer_) * l - Vec3{0, 0, -1} * l;
        expect_near_enough(translation_of(world()), expected);
        frame(aim, kReleased);
    }
}

TEST_F(GizmoTest, TheCentreBoxWinsWhereItOverlapsAnArrow) {
    gizmo_->setMode(GizmoMode::Translate);
    // At factor 2.5 the box reaches 0.0625 from the centre, so 0.03 along X lies on both the box
    // and the arrow.
    frame(Vec3{0.03f, 0, 0}, kPress);
    EXPECT_EQ(gizmo_->activeHandle(), GizmoHandle::TranslateCenter);
}

TEST_F(GizmoTest, AnAxisDragRunningPastItsEndsKeepsTheLastAcceptedPosition) {
    gizmo_->setMode(GizmoMode::Translate);
    viewer_ = Vec3{3, 4, 5};
    const float grab = 0.2f * sizeFactor();
    frame(Vec3{grab, 0, 0}, kPress);
    ASSERT_EQ(gizmo_->activeHandle(), GizmoHandle::TranslateX);
    frame(Vec3{grab + 1, 0, 0}, kHeld);
    expect_near_enough(settings_.position, Vec3{1, 0, 0});
    // A ray running almost along the axis points beyond its far end.
    frame(viewer_ + Vec3{1, 0, -1e-4f}, kHeld);
    // The refused frame neither moves the entity on nor throws it back to where the drag began.
    expect_near_enough(settings_.position, Vec3{1, 0, 0});
}

TEST_F(GizmoTest, ThePressMustBeOverAHandleAndReleaseEndsTheDragAnywhere) {
    gizmo_->setMode(GizmoMode::Translate);
    frame(Vec3{2, 2, 0}, kPress);
    EXPECT_FALSE(gizmo_->isDragging());
    frame(Vec3{2.5f, 2, 0}, kHeld);
    // Compared exactly, since nothing may have been written at all.
    EXPECT_EQ(settings_.position, (Vec3{}));
    // Hovering alone highlights.
    frame(Vec3{}, kReleased);
    EXPECT_EQ(gizmo_->activeHandle(), GizmoHandle::TranslateCenter);
    EXPECT_FALSE(gizmo_->isDragging());
    frame(Vec3{}, kPress);
    ASSERT_TRUE(gizmo_->isDragging());
    frame(Vec3{0.2f, 0, 0}, kHeld);
    const Vec3 moved = settings_.position;
    frame(Vec3{3, 3, 0}, kReleased);  // released far from every handle
    EXPECT_FALSE(gizmo_->isDragging());
    // The release frame's own mouse position is not applied, so the far aim leaves no trace in the
    // record.
    EXPECT_EQ(settings_.position, moved);
}

TEST_F(GizmoTest, AModeChangeEndsTheDrag) {
    gizmo_->setMode(GizmoMode::Translate);
    frame(Vec3{}, kPress);
    ASSERT_TRUE(gizmo_->isDragging());
    gizmo_->setMode(GizmoMode::Translate);  // the same mode: the drag goes on
    EXPECT_TRUE(gizmo_->isDragging());
    gizmo_->setMode(GizmoMode::Rotate);
    EXPECT_FALSE(gizmo_->isDragging());
    EXPECT_EQ(gizmo_->activeHandle(), GizmoHandle::None);
    const Config::EntitySettings before = settings_;
    // The button is still down but carries no press, so the new mode must not pick up a drag by
    // itself.
    frame(Vec3{1, 1, 0}, kHeld);
    EXPECT_TRUE(settings_ == before);
}

TEST_F(GizmoTest, RingDragsTurnTheEntityAboutTheRingsAxis) {
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Parent& parent : parents()) {
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(parent.name + " axis " + std::to_string(axis));
            parent_ = parent.matrix;
            settings_ = Config::EntitySettings{};
            settings_.position = Vec3{0.5f, 0.25f, 0};
            gizmo_->setMode(GizmoMode::None);
            gizmo_->setMode(GizmoMode::Rotate);
            const Mat4 w0 = world();
            const Vec3 c = translation_of(w0);
            // Look down the ring's axis (in the world); u, v span its plane, u x v along the axis.
            const Vec3 a = normalize(mat4_transform_dir(w0, axes[axis]));
            // Taking the next two axes in cyclic order keeps u, v and the ring's axis
            // right-handed, so growing degrees in on_ring() mean a positive turn. For X the pair
            // is Y and Z.
            const Vec3 u = normalize(mat4_transform_dir(w0, axes[(axis + 1) % 3]));
            const Vec3 v = normalize(mat4_transform_dir(w0, axes[(axis + 2) % 3]));
            viewer_ = c + a * 5;
            // With the viewer 5 away the factor is 2.5 and the radius about 0.505. The viewer must
            // be set first.
            const float radius = 0.35f * sizeFactor() / std::sqrt(3.0f);
            const auto on_ring = [&](float degrees) {
                const float t = degrees * std::numbers::pi_v<float> / 180;
                return c + (u * std::cos(t) + v * std::sin(t)) * radius;
            };
            // Seen down this axis, the other two rings are edge-on and lie along u and v. At 45
            // degrees the grab is clear of both.
            frame(on_ring(45), kPress);
            ASSERT_EQ(gizmo_->activeHandle(), static_cast<GizmoHandle>(5 + axis));
            frame(on_ring(75), kHeld);
            // Turned 30 degrees about the ring's axis, in place.
            ASSERT_EQ(settings_.pre_rotation.kind, RotationKind::EulerDeg);
            // The drag ran from 45 to 75 degrees. The angles are those of the entity's own axis,
            // so they are the same under both parents.
            expect_near_enough(settings_.pre_rotation.toEulerDeg(), axes[axis] * 30, 1e-2f);
            const Mat4 w1 = world();
            const Quat turn = quat_from_angle_axis(30 * std::numbers::pi_v<float> / 180, a);
            for (int k = 0; k < 3; ++k) {
                // Normalizing removes the parent's scale, leaving only directions to compare with
                // the world-space turn.
                expect_near_enough(normalize(mat4_transform_dir(w1, axes[k])),
                            quat_rotate(turn, normalize(mat4_transform_dir(w0, axes[k]))), 1e-3f);
            }
            expect_near_enough(translation_of(w1), c);
            // Always measured from the drag start: back at the grab point, back at no turn.
            frame(on_ring(45), kHeld);
            // Steps added up frame by frame would pass the first check too; returning to the grab
            // point shows that the turn is taken from the drag's start.
            expect_near_enough(settings_.pre_rotation.toEulerDeg(), Vec3{}, 1e-2f);
            frame(c, kReleased);
        }
    }
}

TEST_F(GizmoTest, RotatingWithAnExtraTurnKeepsThePosition) {
    extra_ = rotation(std::numbers::pi_v<float> / 2, Vec3{1, 0, 0});
    settings_.position = Vec3{0.5f, 0, 0};
    settings_.pre_rotation_order = RotationOrder::z_y_x;
    gizmo_->setMode(GizmoMode::Rotate);
    viewer_ = Vec3{0.5f, 0, 5};
    // The world Z ring belongs to local Y under the extra turn; grab it at 45 degrees.
    const float radius = 0.35f * sizeFactor() / std::sqrt(3.0f);
    const Vec3 c{0.5f, 0, 0};
    frame(c + Vec3{std::cos(std::numbers::pi_v<float> / 4), std::sin(std::numbers::pi_v<float> / 4), 0} * radius, kPress);
    ASSERT_TRUE(gizmo_->isDragging());
    // From 45 to 60 degrees, a turn of 15, which is the pi / 12 expected below.
    frame(c + Vec3{std::cos(std::numbers::pi_v<float> / 3), std::sin(std::numbers::pi_v<float> / 3), 0} * radius, kHeld);
    EXPECT_EQ(settings_.pre_rotation.kind, RotationKind::EulerDeg);
    expect_near_enough(settings_.position, c);
    // The entity turned 15 degrees about the world's Z, whichever local axis that is.
    const Mat4 w = world();
    const Vec3 xAxis = normalize(mat4_transform_dir(w, Vec3{1, 0, 0}));
    // The extra turn is about X and so leaves the X axis in place; after the drag it points along
    // about (0.966, 0.259, 0).
    expect_near_enough(xAxis, Vec3{std::cos(std::numbers::pi_v<float> / 12), std::sin(std::numbers::pi_v<float> / 12), 0}, 1e-3f);
}

TEST_F(GizmoTest, ScaleDragsScaleByTheRatioOfDistances) {
    struct Case {
        std::string name;
        bool lock;
        int axis;
        float startScale;
        float ratio;
        Vec3 expected;
        Mat4 parent = mat4_identity();
    };
    // The limit of 100 holds only for drags that start within it: 50 times 4 would be 200 and
    // stops at 100, while 150 times 2 reaches 300. With the lock on, the grabbed axis' ratio goes
    // to all three.
    const Case cases[] = {
        {"locked", true, 1, 1, 2, {2, 2, 2}},
        {"free Y", false, 1, 1, 2, {1, 2, 1}},
        {"free X", false, 0, 1, 3, {3, 1, 1}},
        {"clamped at 100", true, 1, 50, 4, {100, 100, 100}},
        {"above 100 from the start", true, 1, 150, 2, {300, 300, 300}},
        {"free Y under a turned, scaled parent", false, 1, 1, 2, {1, 2, 1}, parents()[1].matrix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parent_ = c.parent;
        settings_ = Config::EntitySettings{};
        settings_.lock_scale = c.lock;
        settings_.scale = Vec3{c.startScale, c.startScale, c.startScale};
        gizmo_->setMode(GizmoMode::None);
        gizmo_->setMode(GizmoMode::Scale);
        // The viewer backs away in step with the starting scale, to 250 units for a scale of 50.
        viewer_ = translation_of(world()) + Vec3{0, 0, 5 * c.startScale};
        const Mat4 w0 = world();
        const float L = 0.25f * sizeFactor();
        const Vec3 dir = c.axis == 0 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        frame(mat4_transform_point(w0, dir * (0.5f * L)), kPress);
        ASSERT_EQ(gizmo_->activeHandle(), static_cast<GizmoHandle>(8 + c.axis));
        // Both aims go through the matrix from before the drag, so the entity's scale cancels in
        // their ratio. The grab is at half of L and this point at ratio times that.
        frame(mat4_transform_point(w0, dir * (0.5f * L * c.ratio)), kHeld);
        // The tolerance grows with the starting scale, as float error does: 0.15 for a start at
        // 150.
        expect_near_enough(settings_.scale, c.expected, 1e-3f * c.startScale);
        EXPECT_EQ(settings_.position, (Vec3{}));
        frame(translation_of(w0), kReleased);
    }
}

TEST_F(GizmoTest, AScaleDragAcrossOrOntoTheCentreKeepsTheLastFactors) {
    gizmo_->setMode(GizmoMode::Scale);
    const Mat4 w0 = world();
    const float L = 0.25f * sizeFactor();
    frame(mat4_transform_point(w0, Vec3{0, 0.5f * L, 0}), kPress);
    ASSERT_EQ(gizmo_->activeHandle(), GizmoHandle::ScaleY);
    // Across the centre before anything was accepted: the drag starts from unit factors.
    frame(mat4_transform_point(w0, Vec3{0, -0.5f * L, 0}), kHeld);
    expect_near_enough(settings_.scale, Vec3{1, 1, 1});
    frame(mat4_transform_point(w0, Vec3{0, L, 0}), kHeld);
    // From half of L to L doubles the scale. Only the Y handle was dragged, yet all three change
    // because a fresh record has its scale locked.
    expect_near_enough(settings_.scale, Vec3{2, 2, 2});
    frame(mat4_transform_point(w0, Vec3{0, -L, 0}), kHeld);
    // The ratio would be -2 here. It is refused rather than mirrored, and the last accepted factor
    // stays.
    expect_near_enough(settings_.scale, Vec3{2, 2, 2});
    // Exactly onto the centre: a zero scale is refused.
    frame(Vec3{}, kHeld);
    expect_near_enough(settings_.scale, Vec3{2, 2, 2});
}

TEST_F(GizmoTest, SphericalHandlesMoveAroundTheViewer) {
    struct Case {
        std::string name;
        GizmoHandle handle;
        Vec3 grab;  // from the entity, in the facing frame (X right, Y up)
        float azimuthDegrees;
        float elevationDegrees;
        Vec3 preRotation;
    };
    // Azimuth 180 with elevation 0 is straight down -Z from the viewer, where the entity starts.
    // At azimuth 170 it stands at about (0.868, 0, -4.924) from the viewer, and a turn of -10
    // about Y points its +Z back.
    const Case cases[] = {
        {"horizontal", GizmoHandle::SphericalHorizontal, {0.4f, 0, 0}, 170, 0, {0, -10, 0}},
        {"vertical", GizmoHandle::SphericalVertical, {0, 0.4f, 0}, 180, 10, {10, 0, 0}},
        {"centre", GizmoHandle::SphericalCenter, {0, 0, 0}, 170, 10, {10, -10, 0}},
    };
    // The viewer stands away from the world origin: the sphere is centred on the viewer.
    const Vec3 v{10, 0, 0};
    // No scale in this parent, so the entity stays 5 units from the viewer in both rounds.
    const Mat4 turned = mat4_mul(mat4_translation(Vec3{1, 2, 3}), rotation(std::numbers::pi_v<float> / 2, Vec3{0, 0, 1}));
    for (const Mat4& parent : {mat4_identity(), turned}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (parent == mat4_identity() ? "" : " under a turned parent"));
            parent_ = parent;
            settings_ = Config::EntitySettings{};
            // The inverse places the entity at the same world point under either parent, so the
            // grabs and targets below serve both.
            settings_.position = mat4_transform_point(mat4_inverse(parent), v + Vec3{0, 0, -5});
            gizmo_->setMode(GizmoMode::None);
            gizmo_->setMode(GizmoMode::TranslateSpherical);
            viewer_ = v;
            frame(v + Vec3{0, 0, -5} + c.grab, kPress);
            ASSERT_EQ(gizmo_->activeHandle(), c.handle);
            const float az = c.azimuthDegrees * std::numbers::pi_v<float> / 180, el = c.elevationDegrees * std::numbers::pi_v<float> / 180;
            const Vec3 target = v + Vec3{std::sin(az) * std::cos(el), std::sin(el), std::cos(az) * std::cos(el)} * 5;
            frame(target, kHeld);
            // Unlike a translate drag, this one drops the grab offset: the handle was taken 0.4
            // aside, yet the entity ends exactly on the mouse's ray.
            expect_near_enough(translation_of(world()), target, 1e-3f);
            const Vec3 degrees = settings_.pre_rotation.toEulerDeg();
            // Angles are compared only where one angle changes and the parent adds no turn. The
            // facing check below covers the other cases.
            if (c.handle != GizmoHandle::SphericalCenter && parent == mat4_identity()) {
                expect_near_enough(degrees, c.preRotation, 1e-2f);
            }
            // The entity still faces the viewer: its +Z points back at it.
            const Vec3 facing = normalize(mat4_transform_dir(world(), Vec3{0, 0, 1}));
            expect_near_enough(facing, normalize(v - target), 1e-3f);
            frame(target, kReleased);
        }
    }
}

TEST_F(GizmoTest, SphericalFrameAtTheViewerOrThePolesIsFinite) {
    gizmo_->setMode(GizmoMode::TranslateSpherical);
    // On the entity there is no direction to the viewer, and straight above or below it the
    // direction is parallel to the vertical, so a plain cross product would vanish and normalize
    // to NaN.
    for (const Vec3 viewer : {Vec3{}, Vec3{0, 5, 0}, Vec3{0, -5, 0}}) {
        viewer_ = viewer;
        frame(Vec3{1, 1, 1}, kReleased);
        for (const Vec3& p : gizmo_->getImDraw().positions()) ASSERT_TRUE(is_finite(p));
        // Without this, an empty list would pass the loop above unchecked.
        EXPECT_GT(gizmo_->getImDraw().vertexCount(), 0);
    }
}

// Hands out whatever the test last stored in motion; it starts at zeros, a puck at rest.
class StubCadPuck final : public CadPuckMotionSource {
public:
    void getMotion(float out[6]) const override {
        for (int i = 0; i < 6; ++i) out[i] = motion[i];
    }
    float motion[6] = {};
};

TEST_F(GizmoTest, TheCadPuckMovesAndTurnsTheEntityOnlyWhileItMoves) {
    StubCadPuck puck;
    gizmo_ = std::make_unique<Gizmo>(context_, &puck);
    gizmo_->setMode(GizmoMode::CadPuck);
    const Config::EntitySettings atRest = settings_;
    frame(Vec3{}, kReleased);
    EXPECT_TRUE(settings_ == atRest);
    EXPECT_EQ(settings_.pre_rotation.kind, RotationKind::Quat);  // not rewritten
    EXPECT_FALSE(events_.has(1));

    // Looking down -Z, right is +X: 0.01 * dt * motion.
    puck.motion[0] = 100;
    frame(Vec3{}, kReleased, 0.02);
    // 0.01 * 0.02 * 100 = 0.02.
    expect_near_enough(settings_.position, Vec3{0.02f, 0, 0});
    EXPECT_TRUE(events_.has(1));
    // A stalled frame moves by the clamped frame time only, and never ends the program.
    frame(Vec3{}, kReleased, 1e300);
    // The frame time is cut to 0.1, so the step is 0.01 * 0.1 * 100 = 0.1.
    expect_near_enough(settings_.position, Vec3{0.02f + 0.1f, 0, 0});
    frame(Vec3{}, kReleased, std::nan(""));
    // A frame time that is not a number counts as no time: the position stays finite and where it
    // was.
    expect_near_enough(settings_.position, Vec3{0.12f, 0, 0});

    // Turning about the vertical: 5e-5 radians per unit and frame.
    puck.motion[0] = 0;
    puck.motion[4] = 1000;
    frame(Vec3{}, kReleased);
    // 1000 units give 0.05 radians, about 2.86 degrees. The frame time plays no part in turning,
    // unlike in moving.
    expect_near_enough(settings_.pre_rotation.toEulerDeg(), Vec3{0, 0.05f * 180 / std::numbers::pi_v<float>, 0}, 1e-3f);
    // Looking straight down, the horizontal right is undefined; a pure turn still works.
    pointerDirection_ = Vec3{0, -1, 0};
    frame(Vec3{}, kReleased);
    // The second frame adds to the first, giving 0.1 radians. An undefined right vector must not
    // leak NaN into the record even though the sideways motion is zero.
    expect_near_enough(settings_.pre_rotation.toEulerDeg(), Vec3{0, 0.1f * 180 / std::numbers::pi_v<float>, 0}, 1e-3f);
}

TEST_F(GizmoTest, WithoutA3dMouseTheModeDoesNothing) {
    gizmo_->setMode(GizmoMode::CadPuck);
    const Config::EntitySettings before = settings_;
    frame(Vec3{}, kPress);
    EXPECT_TRUE(settings_ == before);
    // This mode has no handles to draw, so the press at the entity's centre has nothing to grab.
    EXPECT_EQ(gizmo_->getImDraw().vertexCount(), 0);
}

}  // namespace
}  // namespace Mirn
