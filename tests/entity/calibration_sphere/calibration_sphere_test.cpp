// The calibration sphere's grids: the divisions of each grid angle (table, with angles from a
// hand-edited file clamped instead of dividing by zero), the meshes built being the mesh factory's
// shared ones of those divisions, and the lines drawn on llvmpipe in their colours, with a switch
// that hides a grid at once.

#include <gtest/gtest.h>

#include "entity/calibration_sphere/calibration_sphere.h"
#include "entity/image/scene_kind_fixture.h"
#include "generated_settings/entity_settings.h"
#include "graphics/mesh/mesh_factory.h"

namespace Mirn {
namespace {

TEST(CalibrationGrid, DivisionsFollowTheAngleAndOutOfRangeAnglesAreClamped) {
    struct Case {
        int32_t angle;
        Vec2i divisions;
    };
    const Case cases[] = {{1, {180, 360}}, {10, {18, 36}}, {7, {25, 51}}, {180, {1, 2}},
                          {0, {180, 360}}, {-5, {180, 360}}, {500, {1, 2}}};
    for (const Case& c : cases) EXPECT_EQ(calibration_grid_divisions(c.angle), c.divisions) << c.angle;
}

class CalibrationSphereRender : public TestUtil::SceneKindRender {
protected:
    Mesh sphereGrid(int32_t rings, int32_t segments) {
        return engine_.meshFactory().instanceGenerated(MeshGeneratorDesc::calibrationSphere(rings, segments));
    }
    // Pixels of a colour in a view from the centre along -Z.
    int32_t countColour(CalibrationSphere& sphere, Vec4 colour) {
        const std::vector<uint8_t> px = render(sphere, looking(Vec3{0, 0, -1}, Vec3{0, 1, 0}, 100.0f), 128,
                                               Vec4{0, 0, 0, 1});
        int32_t n = 0;
        for (int32_t y = 0; y < 128; ++y) {
            for (int32_t x = 0; x < 128; ++x) {
                n += TestUtil::near_colour(at(px, x, y), static_cast<int>(colour.x * 255 + 0.5f),
                                           static_cast<int>(colour.y * 255 + 0.5f),
                                           static_cast<int>(colour.z * 255 + 0.5f), 2)
                         ? 1
                         : 0;
            }
        }
        return n;
    }
};

TEST_F(CalibrationSphereRender, SevenDegreesGiveTwentyFiveByFiftyOneDivisionsFromTheSharedFactory) {
    Config::EntitySettings record;
    record.type = Config::EntityType::calibration_sphere;
    record.typeData.calibration_sphere().fine_grid_angle = 7;
    CalibrationSphere sphere(&engine_, &record);
    EXPECT_EQ(sphere.fineGridMesh().handle(), sphereGrid(25, 51).handle());
    EXPECT_EQ(sphere.coarseGridMesh().handle(), sphereGrid(18, 36).handle());
    EXPECT_EQ(sphere.centerMesh().handle(), sphereGrid(2, 4).handle());
    ASSERT_TRUE(sphere.fineGridMesh().valid());

    // A zero angle from a file is clamped (and written back), not divided by.
    record.typeData.calibration_sphere().fine_grid_angle = 0;
    sphere.rebuildMeshes();
    EXPECT_EQ(record.typeData.calibration_sphere().fine_grid_angle, 1);
    EXPECT_EQ(sphere.fineGridMesh().handle(), sphereGrid(180, 360).handle());

    // Without settings (the ImDraw test's child) the defaults are drawn.
    CalibrationSphere bare(&engine_, nullptr);
    EXPECT_EQ(bare.fineGridMesh().handle(), sphereGrid(180, 360).handle());
}

TEST_F(CalibrationSphereRender, EachGridDrawsInItsColourAndASwitchHidesItAtOnce) {
    Config::EntitySettings record;
    record.type = Config::EntityType::calibration_sphere;
    Config::CalibrationSphereSettings& s = record.typeData.calibration_sphere();
    s.show_fine_grid = false;
    s.coarse_line_color = Vec4{1, 0, 0, 1};
    s.line_color = Vec4{0, 0, 1, 1};
    CalibrationSphere sphere(&engine_, &record);
    EXPECT_GT(countColour(sphere, s.coarse_line_color), 50);
    EXPECT_GT(countColour(sphere, s.line_color), 20);
    s.show_coarse_grid = false;
    EXPECT_EQ(countColour(sphere, s.coarse_line_color), 0);
    EXPECT_GT(countColour(sphere, s.line_color), 20);

    // The cylinder draws all its lines in the centre-line colour, whatever the switches say.
    s.geometry_type = Config::CalibrationSphereType::cylinder;
    s.show_coarse_grid = true;
    sphere.rebuildMeshes();
    EXPECT_GT(countColour(sphere, s.line_color), 50);
    EXPECT_EQ(countColour(sphere, s.coarse_line_color), 0);
}

}  // namespace
}  // namespace Mirn
