// The manual adjustment seen through the video cube on llvmpipe: a camera off the rig centre sees
// a point straight ahead of the viewer under an angle that depends on the point's distance, so
// the distance a sector sets moves where the viewer's centre pixel samples the camera image.

#include <cmath>

#include "entity/entity_context.h"
#include "entity/panorama/video_cube.h"
#include "panorama_fixture.h"
#include "processing/manual_adjustment.h"

namespace Mirn {
namespace {

using TestUtil::frame_pictures;
using TestUtil::pictures_of;
using TestUtil::coordinate_texture;
using TestUtil::StillCapture;
using TestUtil::test_stream;
using TestUtil::view_projection_towards;

class VideoCubeAdjustmentRenderTest : public TestUtil::PanoramaRenderTest {};

TEST_F(VideoCubeAdjustmentRenderTest, SectorDistanceMovesWhereThePixelLands) {
    // One camera 0.5 m to the right of the rig centre looking along -z, r = theta half heights.
    Config::PanoramaVideoSettings settings;
    settings.type = Config::PanoramaVideoType::panorama_video_config;
    Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    stitched.use_gamma_correction = false;
    settings.streams.push_back(test_stream(1));
    Config::CameraRigSettingsView view;
    view.no = 1;
    view.k = {1, 0, 0, 0, 0};
    view.max_theta = 3.0f;
    view.position = Vec3{0.5f, 0, 0};
    stitched.camera_rig.views.push_back(view);
    stitched.stitch_distance = 7.5f;

    StillCapture capture(engine_, 1, coordinate_texture(64, 64));
    const VideoCaptureList captures{&capture};
    VideoCube cube = VideoCube::create(&engine_, &settings, nullptr, nullptr, false);
    ASSERT_TRUE(cube.isValid());
    ASSERT_NE(cube.manualAdjustment(), nullptr);

    struct Case {
        const char* name;
        std::vector<Config::AdjustmentSliceConfig> slices;
        double distance;  // of the surface straight ahead
    } cases[] = {
        {"the sphere alone", {}, 7.5},
        {"a sector ahead at 2 m", {{0, 90, 0, 2, false}}, 2.0},
        {"a sector ahead at 1 m", {{0, 90, 0, 1, false}}, 1.0},
        {"a sector behind leaves ahead alone", {{180, 90, 0, 1, false}}, 7.5},
        {"a sector towards -x leaves ahead alone", {{-90, 60, 0.2f, 1, false}}, 7.5},
        {"removed again", {}, 7.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stitched.manual_adjustment.slices = c.slices;
        clear();
        UpdateContext update;
        cube.update(&update, mat4_identity(), nullptr, &settings, frame_pictures(captures, settings));
        DrawContext context;
        context.stereoMode = StereoPass::everyEye;
        cube.draw(&context, mat4_identity(), view_projection_towards(Vec3{0, 0, -1}), &settings, pictures_of(captures, settings));
        // The point (0, 0, -D) lies atan(0.5 / D) left of the camera's axis: u = 0.5 - theta / 2.
        const double u = 0.5 - std::atan(0.5 / c.distance) / 2.0;
        EXPECT_NEAR(centre()[0], 256.0 * u, 2.5);
        EXPECT_NEAR(centre()[1], 128.0, 2.5);
    }
}

}  // namespace
}  // namespace Mirn
