// The rotation editors: unit conversions, the order switch and the quaternion composition.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gui/imgui_harness.h"
#include "gui/imgui_user.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

// Draws the rotation editors inside an ImGui harness, clicks and types at fixed pixel positions,
// and checks the bound value afterwards. Each test wraps its editor call in a lambda that is
// handed to the harness calls, so the same row is drawn again while input arrives. Expected
// quaternions are built by separate helpers here, which keeps the editor's maths from being
// checked against itself. The positions depend on the row layout, so a change of widths means new
// coordinates.
constexpr float kRotationRowY = 8 + 9.5f;
// Centres of the three angle fields of a plain 235-wide row (components 75, 75 and 77 wide).
ImVec2 angle(int i) { return ImVec2(140 + static_cast<float>(i) * 79 + 37, kRotationRowY); }

constexpr double kPi = 3.14159265358979323846;

// Rotation about a unit axis, worked out here from the half-angle formula.
Quat about(double degrees, int axis) {
    // Half the angle in radians: 90 degrees gives pi/4, so w and the chosen component both become
    // about 0.7071.
    const double h = degrees * kPi / 180.0 / 2.0;
    Quat q{static_cast<float>(std::cos(h)), 0, 0, 0};
    const float s = static_cast<float>(std::sin(h));
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = s;
    return q;
}

// Hamilton product, where order matters: 10 degrees about x times 20 degrees about y has z near
// +0.0151, the swapped product -0.0151.
Quat multiply(const Quat& a, const Quat& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// Compares component by component, so q and -q do not match here although they describe the same
// rotation.
void expect_quat_near(const Quat& a, const Quat& b) {
    EXPECT_NEAR(a.w, b.w, 1e-5);
    EXPECT_NEAR(a.x, b.x, 1e-5);
    EXPECT_NEAR(a.y, b.y, 1e-5);
    EXPECT_NEAR(a.z, b.z, 1e-5);
}

class RotationWidgets : public testing::Test {
protected:
    ImGuiHarness gui;
};

TEST_F(RotationWidgets, EulerEditorTurnsEveryKindIntoDegreesWhenShown) {
    struct Case {
        const char* name;
        Rotation rotation;
        Vec3 degrees;
    };
    const float h = static_cast<float>(std::sqrt(0.5));
    for (const Case& c : std::initializer_list<Case>{
             {"radians", Rotation::fromEulerRadians({static_cast<float>(kPi / 2), 0, static_cast<float>(-kPi / 4)}), {90, 0, -45}},
             {"quaternion about z", Rotation::fromQuaternion({h, 0, 0, h}), {0, 0, 90}},
             {"degrees stay", Rotation::fromEulerDegrees({10, 20, 30}), {10, 20, 30}},
             {"cleared record", Rotation{}, {0, 0, 0}}}) {
        SCOPED_TRACE(c.name);
        // The editor converts the record in place, so it works on a copy of the const case.
        Rotation rotation = c.rotation;
        // Starts as true so that the check below also fails if the editor never ran.
        bool changed = true;
        gui.frame([&] { changed = MirnEulerRotationEdit("Rotation", rotation); });
        EXPECT_FALSE(changed);  // converting is not an edit
        EXPECT_EQ(rotation.kind, RotationKind::EulerDeg);
        EXPECT_NEAR(rotation.values[0], c.degrees.x, 1e-4);
        EXPECT_NEAR(rotation.values[1], c.degrees.y, 1e-4);
        EXPECT_NEAR(rotation.values[2], c.degrees.z, 1e-4);
    }
}

TEST_F(RotationWidgets, EulerEditorShowsAndEditsDegrees) {
    Rotation rotation = Rotation::fromEulerRadians({static_cast<float>(kPi / 6), 0, 0});
    int reported = 0;
    // Adds one for each frame that reports an edit; typing spans several frames, so the test asks
    // only for more than zero.
    auto body = [&] { reported += MirnEulerRotationEdit("Rotation", rotation); };
    gui.frame(body);
    EXPECT_EQ(gui.fieldText(angle(0), body), "30.0");
    gui.typeIntoField(angle(1), "12.5", body);
    EXPECT_FLOAT_EQ(rotation.values[1], 12.5f);
    EXPECT_GT(reported, 0);
}

TEST_F(RotationWidgets, OrderButtonSwitchesBetweenTheTwoOrders) {
    Rotation rotation = Rotation::fromEulerDegrees({0, 0, 0});
    int order = 0;
    auto body = [&] { MirnEulerRotationEdit("Rotation", rotation, &order); };
    gui.frame(body);
    // The angles are 235 - 4 - 35 wide; the button follows after the inner spacing.
    const ImVec2 button(140 + 196 + 4 + 10, kRotationRowY);
    gui.click(button, body);
    EXPECT_EQ(order, 1);
    gui.click(button, body);
    EXPECT_EQ(order, 0);

    // x = 150 lies in the first angle field, whether or not the order button is present.
    gui.mouseMove(ImVec2(150, kRotationRowY));
    gui.frames(2, body);
    EXPECT_FALSE(ImGuiHarness::tooltipShown());  // the tooltip belongs to the button

    // Any other value shows no button: the tooltip then belongs to the angle field.
    order = 5;
    // Without the button the third field spans 298 to 375, so this click at x = 350 lands in it
    // and must leave the order alone.
    gui.click(button, body);
    EXPECT_EQ(order, 5);
    gui.mouseMove(ImVec2(150, kRotationRowY));
    gui.frames(2, body);
    EXPECT_TRUE(ImGuiHarness::tooltipShown());
}

TEST_F(RotationWidgets, OrderEnumFormFollowsTheIntForm) {
    Rotation rotation = Rotation::fromEulerDegrees({0, 0, 0});
    RotationOrder order = RotationOrder::x_y_z;
    auto body = [&] { MirnEulerRotationEdit("Rotation", rotation, &order); };
    gui.frame(body);
    gui.click(ImVec2(140 + 196 + 4 + 10, kRotationRowY), body);
    EXPECT_EQ(order, RotationOrder::z_y_x);
}

TEST_F(RotationWidgets, QuaternionEditorShowsEulerAngles) {
    struct Case {
        const char* name;
        Quat q;
        const char* shown[3];
    };
    const float h = static_cast<float>(std::sqrt(0.5));
    for (const Case& c : std::initializer_list<Case>{
             {"identity", {1, 0, 0, 0}, {"0.0", "0.0", "0.0"}},
             {"90 degrees about y: the pole case", {h, 0, h, 0}, {"0.0", "90.0", "0.0"}},
             {"30 degrees about x", about(30, 0), {"30.0", "0.0", "0.0"}}}) {
        SCOPED_TRACE(c.name);
        Quat q = c.q;
        bool reported = false;
        // The flag is sticky: one reported edit in any frame keeps it true until the check.
        auto body = [&] { reported = reported || MirnRotationEdit("Orientation", q); };
        gui.frame(body);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(gui.fieldText(angle(i), body), c.shown[i]);
        EXPECT_FALSE(reported);
        // Exact equality matters, because a round trip through Euler angles could alter the low
        // bits even when the shown text stays the same.
        EXPECT_EQ(q, c.q);  // an unedited row leaves the quaternion bit for bit
    }
}

TEST_F(RotationWidgets, QuaternionEditorComposesXThenYThenZ) {
    Quat q = about(20, 1);  // 20 degrees about y
    auto body = [&] { MirnRotationEdit("Orientation", q); };
    gui.frame(body);
    gui.typeIntoField(angle(0), "10", body);   // X
    gui.typeIntoField(angle(2), "-40", body);  // Z
    // Each typed angle must keep the other two, so the 20 degrees about y survive both edits. The
    // product is X times Y times Z; another order gives components that differ by far more than
    // the 1e-5 tolerance.
    expect_quat_near(q, multiply(multiply(about(10, 0), about(20, 1)), about(-40, 2)));
}

}  // namespace
}  // namespace Mirn
