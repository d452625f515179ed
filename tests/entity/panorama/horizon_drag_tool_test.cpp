// The horizon drag tool driven with synthetic mouse states: the rig turns so that the point first
// clicked follows the mouse (for any starting angles and any placement of the panorama), the
// degenerate turns are skipped, release and right-click cancel, and no drag starts while the
// GUI owns the mouse.

#include <gtest/gtest.h>

#include <cmath>

#include "config/panorama_video_settings_helpers.h"
#include "entity/panorama/horizon_drag_tool.h"
#include "entity/update_context.h"
#include "gui/gui_parameters.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/rotation.h"
#include "math/vec_ops.h"

namespace Mirn {
namespace {

constexpr HorizonDragMouse kPress{true, true, false};
constexpr HorizonDragMouse kHold{true, false, false};
constexpr HorizonDragMouse kRelease{false, false, false};
constexpr HorizonDragMouse kRightWhileHolding{true, false, true};
constexpr HorizonDragMouse kRightAlone{false, false, true};

struct Frame {
    SceneEvents events;
    UpdateContext context;
    Frame() { context.events = &events; }
    void aim(Vec3 direction) { context.mouseRay = Ray{Vec3{0.3f, 1.7f, -0.2f}, direction}; }
    // Whether the tool raised the mouse-look inhibit event this frame.
    bool inhibited() {
        events.endFrame();
        return events.has(1);
    }
};

void expect_near(Vec3 a, Vec3 b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

Vec3 local_direction(const Mat4& world, Vec3 worldDirection) {
    return normalize(mat4_transform_dir(mat4_inverse(world), worldDirection));
}

TEST(HorizonDragTool, QuarterTurnToTheRightIsMinusNinetyAboutY) {
    HorizonDragTool tool(nullptr);
    tool.setSceneInput(true);
    Frame frame;
    Vec3 angles{0, 0, 0};
    frame.aim(Vec3{0, 0, -1});
    tool.update(&frame.context, mat4_identity(), angles, kPress);
    EXPECT_TRUE(tool.dragging());
    expect_near(angles, Vec3{0, 0, 0}, 1e-6f);
    // From straight ahead (-z) to the right (+x): a turn of -90 degrees about the vertical.
    frame.aim(Vec3{2, 0, 0});  // the ray's length does not matter
    tool.update(&frame.context, mat4_identity(), angles, kHold);
    expect_near(angles, Vec3{0, -90, 0}, 1e-3f);
}

TEST(HorizonDragTool, TheClickedPointFollowsTheMouse) {
    Mat4 placed = mat4_mul(mat4_from_quat(quat_from_angle_axis(0.7f, normalize(Vec3{1, 2, 0.5f}))),
                           mat4_identity());
    placed[12] = 4;
    placed[13] = -1;
    placed[14] = 2;
    struct Case {
        Vec3 start;
        Mat4 world;
    };
    const Case cases[] = {{{0, 0, 0}, mat4_identity()},
                          {{10, 20, 30}, mat4_identity()},
                          {{-35, 60, 5}, placed},
                          {{170, -80, 45}, placed}};
    const Vec3 from = normalize(Vec3{0.2f, -0.1f, -1});
    const Vec3 to = normalize(Vec3{-0.6f, 0.4f, -0.7f});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start.x << " " << c.start.y << " " << c.start.z);
        HorizonDragTool tool(nullptr);
        tool.setSceneInput(true);
        Frame frame;
        Vec3 angles = c.start;
        frame.aim(from);
        tool.update(&frame.context, c.world, angles, kPress);
        frame.aim(to);
        tool.update(&frame.context, c.world, angles, kHold);
        // The rig as rendered before and after: the point seen along `from` is now seen along `to`.
        const Mat4 before = rotation_matrix(Rotation::fromEulerDegrees(c.start));
        const Mat4 after = rotation_matrix(Rotation::fromEulerDegrees(angles));
        const Vec3 moved = mat4_transform_dir(after, mat4_transform_dir(mat4_inverse(before), local_direction(c.world, from)));
        expect_near(moved, local_direction(c.world, to), 2e-4f);
    }
}

TEST(HorizonDragTool, NoTurnAtTheStartOrExactlyOpposite) {
    HorizonDragTool tool(nullptr);
    tool.setSceneInput(true);
    Frame frame;
    Vec3 angles{5, 6, 7};
    frame.aim(Vec3{0, 0, -1});
    tool.update(&frame.context, mat4_identity(), angles, kPress);
    // Still at the start direction: nothing to turn.
    tool.update(&frame.context, mat4_identity(), angles, kHold);
    expect_near(angles, Vec3{5, 6, 7}, 1e-6f);
    // Somewhere, then exactly opposite the start: the angles of the last frame stay.
    frame.aim(Vec3{1, 0, -1});
    tool.update(&frame.context, mat4_identity(), angles, kHold);
    const Vec3 last = angles;
    EXPECT_GT(std::fabs(last.y - 6), 1.0f);
    frame.aim(Vec3{0, 0, 1});
    tool.update(&frame.context, mat4_identity(), angles, kHold);
    expect_near(angles, last, 1e-6f);
    EXPECT_TRUE(tool.dragging());
}

TEST(HorizonDragTool, ReleaseEndsTheDragAndMouseLookIsInhibitedMeanwhile) {
    HorizonDragTool tool(nullptr);
    tool.setSceneInput(true);
    Frame frame;
    Vec3 angles{};
    frame.aim(Vec3{0, 0, -1});
    tool.update(&frame.context, mat4_identity(), angles, kPress);
    EXPECT_TRUE(frame.inhibited());
    frame.aim(Vec3{1, 0, -1});
    tool.update(&frame.context, mat4_identity(), angles, kHold);
    EXPECT_TRUE(frame.inhibited());
    const Vec3 dropped = angles;
    tool.update(&frame.context, mat4_identity(), angles, kRelease);
    EXPECT_FALSE(tool.dragging());
    EXPECT_FALSE(frame.inhibited());
    // The mouse moves on without the button: the rig stays where it was dropped.
    frame.aim(Vec3{0, 1, -1});
    tool.update(&frame.context, mat4_identity(), angles, kRelease);
    expect_near(angles, dropped, 1e-6f);
}

TEST(HorizonDragTool, RightClickWhileDraggingRestoresTheStartAngles) {
    HorizonDragTool tool(nullptr);
    Frame frame;
    Vec3 angles{1, 2, 3};
    // Before any drag the saved angles are zero: a cancel then zeroes the rig.
    tool.update(&frame.context, mat4_identity(), angles, kRightWhileHolding);
    expect_near(angles, Vec3{0, 0, 0}, 0);

    tool.setSceneInput(true);
    angles = Vec3{10, 20, 30};
    frame.aim(Vec3{0, 0, -1});
    tool.update(&frame.context, mat4_identity(), angles, kPress);
    frame.aim(Vec3{1, 1, -1});
    tool.update(&frame.context, mat4_identity(), angles, kHold);
    EXPECT_GT(std::fabs(angles.y - 20) + std::fabs(angles.x - 10), 1.0f);
    // A right click without the left button does nothing.
    const Vec3 dragged = angles;
    tool.update(&frame.context, mat4_identity(), angles, HorizonDragMouse{true, false, false});
    tool.update(&frame.context, mat4_identity(), angles, kRightAlone);
    expect_near(angles, dragged, 1e-6f);
    EXPECT_FALSE(tool.dragging());  // the left button was released in that frame
    // Drag again and cancel.
    frame.aim(Vec3{0, 0, -1});
    tool.update(&frame.context, mat4_identity(), angles, kPress);
    frame.aim(Vec3{-1, 0, -1});
    tool.update(&frame.context, mat4_identity(), angles, kHold);
    tool.update(&frame.context, mat4_identity(), angles, kRightWhileHolding);
    expect_near(angles, dragged, 1e-6f);
    EXPECT_FALSE(tool.dragging());
    EXPECT_EQ(tool.savedAngles(), dragged);
}

TEST(HorizonDragTool, NoDragStartsWhileTheGuiOwnsTheMouse) {
    HorizonDragTool tool(nullptr);
    GuiParameters parameters;
    parameters.viewHovered = false;
    tool.setSceneInput(parameters);
    Frame frame;
    Vec3 angles{0, 0, 0};
    frame.aim(Vec3{0, 0, -1});
    tool.update(&frame.context, mat4_identity(), angles, kPress);
    EXPECT_FALSE(tool.dragging());
    // The press is still kept from the camera.
    EXPECT_TRUE(frame.inhibited());
    frame.aim(Vec3{1, 0, 0});
    tool.update(&frame.context, mat4_identity(), angles, kHold);
    expect_near(angles, Vec3{0, 0, 0}, 0);

    parameters.viewHovered = true;
    tool.setSceneInput(parameters);
    tool.update(&frame.context, mat4_identity(), angles, kPress);
    EXPECT_TRUE(tool.dragging());
}

TEST(HorizonDragTool, WithoutAWindowTheEngineMouseIsIdle) {
    HorizonDragTool tool(nullptr);
    tool.setSceneInput(true);
    Frame frame;
    Vec3 angles{4, 5, 6};
    tool.update(&frame.context, mat4_identity(), angles);
    EXPECT_FALSE(tool.dragging());
    expect_near(angles, Vec3{4, 5, 6}, 0);
}

TEST(RigEulerDegrees, RoundTripKeepsTheRenderedRotation) {
    const Quat q = quat_from_angle_axis(1.1f, normalize(Vec3{0.3f, -1, 0.4f}));
    const Rotation stored[] = {Rotation::fromQuaternion(q), Rotation::fromEulerDegrees(Vec3{12, -40, 100}),
                               Rotation::fromEulerRadians(Vec3{0.1f, 0.2f, -0.3f}),
                               Rotation::fromQuaternion(quat_from_angle_axis(1.5707964f, Vec3{0, 1, 0}))};
    for (const Rotation& r : stored) {
        SCOPED_TRACE(static_cast<int>(r.kind));
        const Mat4 a = rotation_matrix(r);
        const Mat4 b = rotation_matrix(Rotation::fromEulerDegrees(rig_euler_degrees(r)));
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-4f) << i;
    }
    EXPECT_EQ(rig_euler_degrees(Rotation{}), (Vec3{0, 0, 0}));
    // Stored degrees come back as they were.
    EXPECT_EQ(rig_euler_degrees(Rotation::fromEulerDegrees(Vec3{12, -40, 100})), (Vec3{12, -40, 100}));
}

}  // namespace
}  // namespace Mirn
