// Stream and camera-view look-ups, the sanitising of capture types this build cannot run, the
// ring layout of a new rig, the camera view matrix and the enumeration display names.

#include <gtest/gtest.h>

#include <cmath>

#include "../../config/log_capture.h"
#include "config/panorama_video_settings_helpers.h"
#include "math/mat4.h"
#include "panorama_fixture.h"

namespace Mirn {
namespace {

using Type = Config::PanoramaVideoStreamCaptureVideoType;
using TestUtil::test_stream;

// Calls the settings helpers on small hand-made records and checks both their results and what
// they change. The look-ups are not pure reads: a capture type that the build cannot run is turned
// into `unspecified` in the record itself. The ring layout replaces the camera views by one for
// each stream and turns them in equal steps, starting from a chosen stream. Returned pointers
// refer into the record's vectors, so they hold until a vector grows or shrinks. Nothing here
// needs graphics.
Config::PanoramaVideoSettings with_streams(std::vector<Config::PanoramaVideoStream> streams) {
    Config::PanoramaVideoSettings settings;
    settings.streams = std::move(streams);
    return settings;
}

TEST(PanoramaSettingsHelpers, FindStreamSanitisesUnsupportedCaptureTypesOnce) {
    TestUtil::LogCapture log;
    Config::PanoramaVideoSettings settings = with_streams({test_stream(1), test_stream(2, Type::usb3), test_stream(3, Type::v4l2)});
    Config::PanoramaVideoStream* usb = find_stream(settings.streams, 2);
    ASSERT_NE(usb, nullptr);
    // The look-up has changed the stream itself, which is why the second one finds nothing left to
    // replace and logs nothing.
    EXPECT_EQ(usb->typeData.video.capture.impl, Type::unspecified);
    EXPECT_EQ(log.count("USB3 input not activated in this build", "error"), 1);
    EXPECT_EQ(find_stream(settings.streams, 2), usb);
    EXPECT_EQ(log.count("USB3 input not activated in this build", "error"), 1);

    const std::vector<Config::PanoramaVideoStream*> enabled = get_enabled_streams(&settings);
    // The replaced streams still count as enabled; sanitising takes away their source, not their
    // place in the list.
    ASSERT_EQ(enabled.size(), 3u);
    EXPECT_EQ(enabled[2]->typeData.video.capture.impl, Type::unspecified);
    EXPECT_EQ(log.count("V4L2 input not activated in this build", "error"), 1);
    EXPECT_EQ(find_stream(settings.streams, 9), nullptr);

    const std::vector<Config::PanoramaVideoStream*> pointers = collect_stream_pointers(settings.streams);
    // Looks by stream id and not by position: id 3 is the element at index 2. The pointers must
    // lead to the record's own streams, not to copies.
    EXPECT_EQ(find_stream_ptr(pointers, 3), &settings.streams[2]);
    EXPECT_EQ(find_stream_ptr(pointers, 4), nullptr);
}

TEST(PanoramaSettingsHelpers, StreamEntryIsTheFirstViewWithThatNumber) {
    Config::PanoramaVideoSettings settings;
    auto& views = settings.typeData.panorama_video_config.camera_rig.views;
    views.push_back(default_stream_entry(4));
    views.push_back(default_stream_entry(2));
    views.push_back(default_stream_entry(2));
    // Views 1 and 2 both carry the number 2, and the first of them wins.
    EXPECT_EQ(find_stream_entry(&settings, 2), &views[1]);
    EXPECT_EQ(find_stream_entry(&settings, 3), nullptr);
    // Null settings give null and do not crash.
    EXPECT_EQ(find_stream_entry(nullptr, 2), nullptr);
}

// The yaw step is -360 degrees divided by the number of streams, and max_theta is half the step in
// radians. With four streams that is -90 degrees and 45 degrees, or about 0.785.
TEST(PanoramaSettingsHelpers, RingLayout) {
    struct Case {
        int32_t streams;
        float k0;
        float stepDeg;
    } cases[] = {{1, 1.5f, -360.0f}, {2, 2.0f, -180.0f}, {3, 3.0f, -120.0f}, {4, 4.0f, -90.0f}, {6, 5.0f, -60.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.streams);
        Config::PanoramaVideoSettings settings;
        // Ids 10, 20, 30 and so on differ from the positions, so mixing up the two would show.
        for (int32_t i = 1; i <= c.streams; ++i) settings.streams.push_back(test_stream(i * 10));
        reset_stream_entries(&settings, 20);
        const auto& views = settings.typeData.panorama_video_config.camera_rig.views;
        ASSERT_EQ(views.size(), static_cast<size_t>(c.streams));
        // The view of stream 20 (the second, when there is one) looks ahead; the others follow.
        const size_t start = c.streams >= 2 ? 1 : 0;
        for (int32_t i = 0; i < c.streams; ++i) {
            // Goes round the ring from the starting view. With four streams and i = 3 the index is
            // (1 + 3) % 4 = 0, so stream 10 comes last, at -270 degrees.
            const auto& view = views[(start + i) % c.streams];
            EXPECT_EQ(view.no, static_cast<int32_t>((start + i) % c.streams + 1) * 10);
            // Checked before k[0] is read, which would be out of range in an empty list.
            ASSERT_EQ(view.k.size(), 5u);
            EXPECT_FLOAT_EQ(view.k[0], c.k0);
            EXPECT_EQ(view.rotation.kind, RotationKind::EulerDeg);
            // The angle is kept as it was set and not wrapped: the last of six views reads -300,
            // not 60.
            EXPECT_NEAR(view.rotation.toEulerDeg().y, i * c.stepDeg, 1e-3);
            EXPECT_NEAR(view.max_theta, -c.stepDeg / 2.0f * M_PI / 180.0f, 1e-5);
        }
    }
    // Without streams: no views, nothing arranged.
    Config::PanoramaVideoSettings empty;
    // A view left over from before; without streams it has to go.
    empty.typeData.panorama_video_config.camera_rig.views.push_back(default_stream_entry(1));
    reset_stream_entries(&empty, 1);
    EXPECT_TRUE(empty.typeData.panorama_video_config.camera_rig.views.empty());
}

TEST(PanoramaSettingsHelpers, RingStartsAtTheFirstViewForAnUnknownId) {
    Config::CameraRigSettings rig;
    for (int32_t id : {5, 6, 7, 8}) rig.views.push_back(default_stream_entry(id));
    // No view has the number 99, so the first one looks ahead and the others follow in steps of
    // -360 / 4 = -90 degrees.
    arrange_stream_entries_in_ring(&rig, 99);
    EXPECT_NEAR(rig.views[0].rotation.toEulerDeg().y, 0.0f, 1e-4);
    EXPECT_NEAR(rig.views[1].rotation.toEulerDeg().y, -90.0f, 1e-4);
    EXPECT_NEAR(rig.views[3].rotation.toEulerDeg().y, -270.0f, 1e-4);
}

// The output always has five values. A short list is filled up with zeros, and from a list of
// seven the last two are dropped.
TEST(PanoramaSettingsHelpers, LensCoefficientsArePaddedWithZeros) {
    Config::CameraRigSettingsView view;
    view.k = {2.0f, 0.5f};
    float k[5];
    lens_coefficients(view, k);
    EXPECT_EQ(std::vector<float>(k, k + 5), (std::vector<float>{2.0f, 0.5f, 0, 0, 0}));
    view.k = {1, 2, 3, 4, 5, 6, 7};
    // Writes into the same array again, so all five values must be overwritten, including the
    // zeros of the first call.
    lens_coefficients(view, k);
    EXPECT_EQ(std::vector<float>(k, k + 5), (std::vector<float>{1, 2, 3, 4, 5}));
}

TEST(PanoramaSettingsHelpers, CameraViewMatrixMapsTheRigIntoTheCamera) {
    Config::PanoramaVideoSettings settings;
    Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    rig.global_position = Vec3{0, 1, 0};
    Config::CameraRigSettingsView view = default_stream_entry(1);
    view.position = Vec3{0.5f, 0, 0};
    view.rotation = Rotation::fromEulerDegrees(Vec3{0, -90, 0});  // turned to look along +x
    // Positions of rig and view add up to (0.5, 1, 0). The point lies at (2, 0, 0) from there, and
    // undoing the turn of -90 degrees brings it to (0, 0, -2).
    const Mat4 m = camera_view_matrix(&settings, &view);
    // The camera sits at (0.5, 1, 0); a point 2 m further along +x lies 2 m ahead (-z).
    const Vec3 p = mat4_transform_point(m, Vec3{2.5f, 1, 0});
    EXPECT_NEAR(p.x, 0, 1e-5);
    EXPECT_NEAR(p.y, 0, 1e-5);
    EXPECT_NEAR(p.z, -2, 1e-5);
    // A cleared rotation record counts as the identity.
    view.rotation = Rotation{};
    // Without a turn just the position is subtracted, so (0.5, 1, -3) becomes (0, 0, -3).
    const Vec3 q = mat4_transform_point(camera_view_matrix(&settings, &view), Vec3{0.5f, 1, -3});
    EXPECT_NEAR(q.z, -3, 1e-5);
}

TEST(PanoramaSettingsHelpers, DisplayNames) {
    EXPECT_STREQ(blur_kernel_display_name(Config::BlurKernel::gaussian15), "Gaussian 15x15");
    EXPECT_STREQ(view_fixed_size_mode_display_name(Config::ViewFixedPercentSizeMode::height), "Height");
    EXPECT_STREQ(packet_capture_display_name(Config::GigECaptureType::mirn_filter_driver), "Mirn Filter Driver");
    EXPECT_STREQ(gige_access_mode_display_name(Config::GigEAccessMode::monitor), "Monitor (Slave)");
    EXPECT_STREQ(matte_key_type_display_name(Config::MatteKeyType::none), "Not active");
    // 3 names no projection, and the helper stops the process for such a value. EXPECT_EXIT runs
    // the call in a child process, so the test itself lives on and can check the signal and the
    // message on stderr.
    EXPECT_EXIT(equirect_projection_display_name(static_cast<Config::EquirectangularVideoProjection>(3)),
                testing::KilledBySignal(SIGTRAP), "Invalid enum value");
}

}  // namespace
}  // namespace Mirn
