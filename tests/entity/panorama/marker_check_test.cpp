// The single-marker check and locator over pictures the test ray-casts itself: a marker of the
// custom dictionary (10 markers of 5 x 5 bits) on a known pose, photographed through a known
// equidistant lens (r = k0 theta, inverted here in closed form), read back from a capture's
// texture as the program does. Then the horizon calibration levelling a rig from such markers
// lying on a tilted floor.

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "../../config/log_capture.h"
#include "config/panorama_video_settings_helpers.h"
#include "entity/update_context.h"
#include "math/quat.h"
#include "math/rotation.h"
#include "math/vec_ops.h"
#include "marker_photograph.h"
#include "panorama_fixture.h"
#include "processing/calibration/board_images.h"
#include "processing/calibration/calibration.h"
#include "processing/calibration/horizon_calibration.h"
#include "processing/calibration/marker_check.h"

namespace Mirn {
namespace {

using TestUtil::test_stream;

using TestUtil::photograph;
using Pose = TestUtil::MarkerPose;
using TestUtil::turn;
constexpr int32_t kWidth = TestUtil::kMarkerPhotoWidth;
constexpr int32_t kHeight = TestUtil::kMarkerPhotoHeight;
constexpr double kLensK0 = TestUtil::kMarkerLensK0;
constexpr float kSide = TestUtil::kMarkerSide;

class MarkerCheckTest : public TestUtil::PanoramaRenderTest {
protected:
    // One camera (stream 1) at the rig centre with the test's lens, turned by `camera`.
    Config::PanoramaVideoSettings rig(const Quat& camera) {
        Config::PanoramaVideoSettings settings;
        settings.streams = {test_stream(1)};
        Config::CameraRigSettingsView view = default_stream_entry(1);
        view.k = {float(kLensK0), 0, 0, 0, 0};
        view.offset = Vec2{1e-6f, 0};  // set: not the crop window's centre
        view.position = Vec3{0, 0, 0};
        view.rotation = Rotation::fromQuaternion(camera);
        settings.typeData.panorama_video_config.camera_rig.views = {view};
        settings.typeData.panorama_video_config.horizon_marker.marker_side_m = kSide;
        return settings;
    }
    std::unique_ptr<TestUtil::StillCapture> capture(const std::vector<uint8_t>& rgba, int32_t stream = 1) {
        Texture t = Texture::create({kWidth, kHeight}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                    TextureWrap::ClampToEdge);
        t.upload(rgba);
        return std::make_unique<TestUtil::StillCapture>(engine_, stream, t);
    }
};

TEST(MarkerLocator, TheFirstMarkerOfTheLastStepWithItsMeanResidual) {
    CalibrationMarkerData record;
    float position[3] = {9, 9, 9}, rotation[4] = {9, 9, 9, 9}, error = 9;
    EXPECT_FALSE(first_located_marker(record, position, rotation, &error));
    record.steps.resize(2);
    EXPECT_FALSE(first_located_marker(record, position, rotation, &error));
    EXPECT_EQ(position[0], 9);  // untouched
    MarkerCheckResult first;
    first.position[0] = 2;  // 2 m straight ahead (-z)
    first.rotation[0] = 0.5, first.rotation[1] = 0.5, first.rotation[2] = 0.5, first.rotation[3] = 0.5;
    first.observations.resize(2);
    first.observations[0].meanError = 0.4f;
    first.observations[1].meanError = 0.8f;
    MarkerCheckResult second;
    second.observations.resize(1);
    second.observations[0].meanError = 7;
    record.steps[0].markers = {second};  // an earlier step does not count
    record.steps[1].markers = {first, second};
    ASSERT_TRUE(first_located_marker(record, position, rotation, &error));
    EXPECT_NEAR(error, 0.6f, 1e-6f);
    EXPECT_NEAR(position[0], 0, 1e-6f);
    EXPECT_NEAR(position[1], 0, 1e-6f);
    EXPECT_NEAR(position[2], -2, 1e-6f);
    EXPECT_EQ(rotation[3], 0.5f);
}

// One camera only: the marker is fitted from half a metre ahead of it; it lands on its true pose.
TEST_F(MarkerCheckTest, OneCameraFitsTheMarkerPose) {
    const Quat camera = quat_identity();
    Config::PanoramaVideoSettings settings = rig(camera);
    const Pose truth{{0.1, -0.05, -0.9}, quat_from_angle_axis(0.3f, Vec3{0, 1, 0})};
    auto still = capture(photograph(0, truth, camera));
    std::unique_ptr<Calibration> calibration;
    Calibration::create(calibration, &engine_, settings);
    Config::MarkerSettings markers;
    markers.marker_side_m = kSide;
    float position[3], rotation[4], error = -1;
    ASSERT_TRUE(locate_marker(*calibration, settings, markers, {still.get()}, position, rotation, &error));
    EXPECT_NEAR(position[0], truth.centre[0], 0.01);
    EXPECT_NEAR(position[1], truth.centre[1], 0.01);
    EXPECT_NEAR(position[2], truth.centre[2], 0.01);
    const float dotq = std::fabs(rotation[0] * truth.rotation.w + rotation[1] * truth.rotation.x +
                                 rotation[2] * truth.rotation.y + rotation[3] * truth.rotation.z);
    EXPECT_GT(dotq, std::cos(0.5 * 1.0 * M_PI / 180.0));  // within 1 degree
    EXPECT_GE(error, 0.0f);
    EXPECT_LT(error, 0.5f);

    // A marker of another id is not found: the outputs stay untouched.
    markers.selected_marker_id = 3;
    auto blank = capture(std::vector<uint8_t>(size_t(kWidth) * kHeight * 4, 200));
    position[0] = 42;
    EXPECT_FALSE(locate_marker(*calibration, settings, markers, {blank.get()}, position, rotation, &error));
    EXPECT_EQ(position[0], 42);
}

// Two cameras a quarter metre apart see one marker: it is placed by intersecting the rays through
// its corners, every corner within 3 mm, its measured size within 2 mm, its pose on the truth; a
// forced fit gives the same pose without intersection.
TEST_F(MarkerCheckTest, TwoCamerasPlaceTheMarkerByRayIntersection) {
    const Pose truth{{0.05, 0.02, -1.0}, quat_from_angle_axis(0.4f, normalize(Vec3{1, 1, 0}))};
    const std::array<double, 3> eyes[2] = {{-0.125, 0, 0}, {0.125, 0, 0}};
    std::vector<CalibrationCamera> cameras(2);
    std::vector<std::unique_ptr<TestUtil::StillCapture>> stills;
    Config::PanoramaVideoSettings settings;
    for (int32_t i = 0; i < 2; ++i) {
        settings.streams.push_back(test_stream(i + 1));
        cameras[i].no = i + 1;
        cameras[i].k[0] = kLensK0;
        cameras[i].position[0] = eyes[i][0];
        stills.push_back(capture(photograph(0, truth, quat_identity(), eyes[i]), i + 1));
    }
    const std::vector<VideoCaptureBase*> captures = {stills[0].get(), stills[1].get()};
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced fit" : "ray intersection");
        Mutex<CalibrationMarkerData> record{"Marker"};
        record.lock()->markerSettings.use_april_tag_detection = true;  // sub-pixel corners
        calibration_marker_check(&record, settings, captures, cameras, kSide, forced);
        auto held = record.lock();
        ASSERT_TRUE(held->hasResult);
        ASSERT_GE(held->steps.size(), 2u);
        ASSERT_EQ(held->steps.back().markers.size(), 1u);
        const MarkerCheckResult& marker = held->steps.back().markers[0];
        EXPECT_EQ(marker.rayIntersection, !forced);
        ASSERT_EQ(marker.observations.size(), 2u);
        if (!forced) {
            const std::array<Vec3, 4> expected = TestUtil::marker_corners(truth, kSide);
            ASSERT_EQ(marker.cornerPositions.size(), 4u);
            for (int l = 0; l < 4; ++l) {
                EXPECT_LT(length(marker.cornerPositions[l] - expected[l]), 0.003f) << "corner " << l;
            }
            EXPECT_LT(marker.sizeDifference, 0.002f);
        } else {
            EXPECT_TRUE(marker.cornerPositions.empty());
            EXPECT_EQ(marker.sizeDifference, 0.0f);
            for (const MarkerObservation& o : marker.observations) EXPECT_LT(o.meanError, 0.5f);
        }
        const Vec3 centre = spherical_to_cartesian(marker.position);
        EXPECT_NEAR(centre.x, truth.centre[0], 0.01);
        EXPECT_NEAR(centre.y, truth.centre[1], 0.01);
        EXPECT_NEAR(centre.z, truth.centre[2], 0.01);
        const double dotq = std::fabs(marker.rotation[0] * truth.rotation.w + marker.rotation[1] * truth.rotation.x +
                                      marker.rotation[2] * truth.rotation.y + marker.rotation[3] * truth.rotation.z);
        EXPECT_GT(dotq, std::cos(0.5 * 1.0 * M_PI / 180.0));  // within 1 degree
    }
}

// A camera without calibration aborts the check: the record keeps its old steps and result flag.
TEST_F(MarkerCheckTest, ACameraWithoutCalibrationLeavesTheRecordUntouched) {
    TestUtil::LogCapture log;
    Config::PanoramaVideoSettings settings = rig(quat_identity());
    auto still = capture(photograph(0, Pose{{0, 0, -1}, quat_identity()}, quat_identity()));
    Mutex<CalibrationMarkerData> record{"Marker"};
    record.lock()->steps.resize(3);
    calibration_marker_check(&record, settings, {still.get()}, {}, kSide, false);
    EXPECT_EQ(record.lock()->steps.size(), 3u);
    EXPECT_FALSE(record.lock()->hasResult);
    EXPECT_EQ(log.count("Did not find settings for camera 1", "error"), 1);

    // No marker at all: two empty steps and a result.
    record.lock()->steps.clear();
    CalibrationCamera camera;
    camera.no = 1;
    camera.k[0] = kLensK0;
    auto blank = capture(std::vector<uint8_t>(size_t(kWidth) * kHeight * 4, 200));
    calibration_marker_check(&record, settings, {blank.get()}, {camera}, kSide, false);
    auto held = record.lock();
    EXPECT_TRUE(held->hasResult);
    ASSERT_EQ(held->steps.size(), 2u);
    EXPECT_TRUE(held->steps[0].markers.empty());
    EXPECT_TRUE(held->steps[1].markers.empty());
}

// A rig whose floor is tilted by a known 5 degrees (about z) in its own frame: three captured
// floor markers level it within 0.2 degrees, the floor 1 m below.
TEST_F(MarkerCheckTest, FloorMarkersLevelATiltedRig) {
    const Quat down = quat_from_angle_axis(-1.5707964f, Vec3{1, 0, 0});  // camera -z to rig -y
    const Quat tilt = quat_from_angle_axis(5.0f * 3.14159265f / 180.0f, Vec3{0, 0, 1});
    Config::PanoramaVideoSettings settings = rig(down);
    // Sub-pixel corners (AprilTag refinement): one camera measures depth from the marker's size.
    settings.typeData.panorama_video_config.horizon_marker.use_april_tag_detection = true;
    std::unique_ptr<Calibration> calibration;
    Calibration::create(calibration, &engine_, settings);
    std::unique_ptr<HorizonCalibration> horizon;
    HorizonCalibration::create(horizon, &engine_, settings);
    UpdateContext context;
    for (std::array<double, 3> spot : {std::array<double, 3>{0.3, -1, 0.25}, {-0.3, -1, 0.2}, {0.05, -1, -0.3}}) {
        // The floor's points and markers, turned with the floor.
        const Pose pose{turn(tilt, spot), quat_multiply(tilt, down)};
        auto still = capture(photograph(0, pose, down));
        horizon->requestCapture();
        horizon->update(&context, mat4_identity(), settings, calibration.get(), {still.get()});
        ASSERT_FALSE(horizon->captureFailed());
    }
    ASSERT_EQ(horizon->markers().size(), 3u);
    ASSERT_TRUE(horizon->fit(settings));
    const Config::CameraRigSettings& rigSettings = settings.typeData.panorama_video_config.camera_rig;
    const Quat level = rigSettings.global_rotation.toQuaternion(RotationOrder::x_y_z);
    // The floor's normal, turned by the found rotation, points up.
    const Vec3 up = quat_rotate(level, quat_rotate(tilt, Vec3{0, 1, 0}));
    EXPECT_LT(std::acos(std::fmin(1.0f, up.y)) * 180.0f / 3.14159265f, 0.2f);
    EXPECT_NEAR(rigSettings.distance_to_floor, -1, 0.01f);
}

}  // namespace
}  // namespace Mirn
