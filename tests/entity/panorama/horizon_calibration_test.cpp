// The horizon calibration a video cube owns: its starting state, "Bake Angles" (the rig rotation
// moves into the camera views and every camera keeps its pose), the plane fit of captured
// markers, and a capture request in a build without marker detection.

#include <gtest/gtest.h>

#include <cmath>

#include "../../config/log_capture.h"
#include "../../gui/imgui_harness.h"
#include "../../modules/video_capture/drawn_text.h"
#include "config/panorama_video_settings_helpers.h"
#include "entity/update_context.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/texture/image_filter.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/rotation.h"
#include "math/vec_ops.h"
#include "panorama_fixture.h"
#include "processing/calibration/calibration.h"
#include "processing/calibration/horizon_calibration.h"

namespace Mirn {
namespace {

using TestUtil::test_stream;

Config::CameraRigSettingsView view(int32_t no, Vec3 position, Rotation rotation) {
    Config::CameraRigSettingsView v = default_stream_entry(no);
    v.position = position;
    v.rotation = rotation;
    return v;
}

void expect_same_matrix(const Mat4& a, const Mat4& b, float tolerance) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

std::unique_ptr<HorizonCalibration> make_state(Engine* engine = nullptr) {
    Config::PanoramaVideoSettings settings;
    std::unique_ptr<HorizonCalibration> state;
    HorizonCalibration::create(state, engine, settings);
    return state;
}

HorizonCalibration::Marker marker_at(Vec3 position) {
    HorizonCalibration::Marker m;
    m.position = position;
    return m;
}

class HorizonCalibrationRenderTest : public TestUtil::PanoramaRenderTest {};

TEST_F(HorizonCalibrationRenderTest, StartsEmptyWithMarkersShownAndTheBoardMesh) {
    Config::PanoramaVideoSettings settings;
    settings.typeData.panorama_video_config.horizon_marker.marker_side_m = 0.2f;
    std::unique_ptr<HorizonCalibration> state;
    HorizonCalibration::create(state, &engine_, settings);
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->markers().empty());
    EXPECT_TRUE(state->showMarkers());
    EXPECT_FALSE(state->captureFailed());
    EXPECT_EQ(state->horizon(), quat_identity());
    EXPECT_TRUE(state->markerMesh().valid());
    // The mesh factory's cache: a second state with the same marker size shares the mesh.
    std::unique_ptr<HorizonCalibration> other;
    HorizonCalibration::create(other, &engine_, settings);
    EXPECT_EQ(other->markerMesh().handle(), state->markerMesh().handle());
}

// Markers drawn into the scene's draw list where they were captured, through the rig rotation:
// one in view ahead of the camera (-z) marks pixels; turned behind the camera by the rig, or with
// "Show Markers" off, nothing is drawn.
TEST_F(HorizonCalibrationRenderTest, MarkersAreDrawnWhereTheyWereCaptured) {
    ImDrawContext drawContext = ImDrawContext::createWithFontSize(ImageFilter::create(engine_.meshFactory(), engine_.shaderFactory()), nullptr, 32);
    ASSERT_TRUE(drawContext.valid());
    Config::PanoramaVideoSettings settings;
    settings.typeData.panorama_video_config.horizon_marker.marker_side_m = 0.4f;
    std::unique_ptr<HorizonCalibration> state;
    HorizonCalibration::create(state, &engine_, settings);
    state->addMarker(marker_at(Vec3{0, 0, -1}));
    struct Case {
        const char* name;
        Rotation rig;
        bool drawn;
    };
    const Case cases[] = {{"ahead", Rotation::fromEulerDegrees(Vec3{0, 0, 0}), true},
                          {"turned behind", Rotation::fromEulerDegrees(Vec3{0, 180, 0}), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.typeData.panorama_video_config.camera_rig.global_rotation = c.rig;
        ImDraw list = ImDraw::create(drawContext, Ray{Vec3{}, Vec3{0, 0, -1}});
        UpdateContext context;
        context.imDraw = &list;
        state->update(&context, mat4_identity(), settings, nullptr, {});
        clear();
        list.draw(drawContext, TestUtil::view_projection_towards(Vec3{0, 0, -1}, 1.2f),
                  ImDrawViewport{0, 0, 0, kSize, kSize});
        glFinish();
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        std::vector<uint8_t> pixels(static_cast<size_t>(kSize) * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int32_t marked = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            marked += pixels[i] == 10 && pixels[i + 1] == 20 && pixels[i + 2] == 30 ? 0 : 1;
        }
        EXPECT_EQ(marked > 0, c.drawn) << marked;
        list.destroy();
    }
    drawContext.destroy();
}

// The panel in real ImGui frames: the markers listed from 1, "Delete" removes exactly its marker,
// "Calibrate" works from three markers on and does nothing below, the marker settings inside
// "Horizon Calibration Settings" edit the video's own horizon marker.
TEST_F(HorizonCalibrationRenderTest, ThePanelListsDeletesAndCalibrates) {
    Config::PanoramaVideoSettings settings;
    std::unique_ptr<HorizonCalibration> state;
    HorizonCalibration::create(state, &engine_, settings);
    for (Vec3 p : {Vec3{0, 0, -2}, Vec3{1, 0, -2}, Vec3{0, 1, -2}, Vec3{-1, 2, -2}}) state->addMarker(marker_at(p));
    TestUtil::ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 790));
    const auto body = [&] { state->drawGui(settings); };
    gui.frame(body);
    for (const char* name : {"Marker 1", "Marker 2", "Marker 3", "Marker 4", "Calibrate", "Capture Markers"}) {
        EXPECT_TRUE(TestUtil::drawn(name)) << name << ": " << TestUtil::all_drawn();
    }
    // "Delete" of marker 2.
    gui.activate(TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {"Marker 2"}), body);
    gui.frame(body);
    const std::optional<ImVec2> del = TestUtil::drawn_at("Delete");
    ASSERT_TRUE(del.has_value()) << TestUtil::all_drawn();
    gui.click(ImVec2(del->x + 5, del->y + 5), body);
    ASSERT_EQ(state->markers().size(), 3u);
    EXPECT_EQ(state->markers()[1].position, (Vec3{0, 1, -2}));
    EXPECT_EQ(state->markers()[2].position, (Vec3{-1, 2, -2}));

    // Three markers: "Calibrate" levels the rig.
    gui.activate(TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {"Calibrate"}), body);
    const Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    EXPECT_NEAR(rig.distance_to_floor, -2, 1e-5f);
    EXPECT_FALSE(rig.global_rotation.isIdentity());

    // Two markers: the button is drawn inactive and does nothing.
    gui.frame(body);
    gui.click(ImVec2(TestUtil::drawn_at("Delete")->x + 5, TestUtil::drawn_at("Delete")->y + 5), body);
    ASSERT_EQ(state->markers().size(), 2u);
    settings.typeData.panorama_video_config.camera_rig.distance_to_floor = 0;
    gui.activate(TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {"Calibrate"}), body);
    EXPECT_EQ(rig.distance_to_floor, 0);

    // The horizon marker's own settings.
    gui.activate(TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName,
                                                    {"Horizon Calibration Settings"}),
                 body);
    gui.frame(body);
    ASSERT_TRUE(TestUtil::drawn("Marker Size")) << TestUtil::all_drawn();
    gui.typeIntoField(ImVec2(140 + 117, TestUtil::drawn_row_y("Marker Size")), "0.3", body);
    EXPECT_FLOAT_EQ(settings.typeData.panorama_video_config.horizon_marker.marker_side_m, 0.3f);
}

TEST(HorizonCalibration, WithoutGraphicsTheStateHasNoMesh) {
    std::unique_ptr<HorizonCalibration> state = make_state();
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->markerMesh().valid());
}

TEST(HorizonCalibration, BakeMovesTheRigRotationIntoTheViewsAndKeepsEveryPose) {
    const Rotation rigRotations[] = {Rotation::fromEulerDegrees(Vec3{10, 20, 30}),
                                     Rotation::fromQuaternion(quat_from_angle_axis(0.4f, normalize(Vec3{1, 0, 1}))),
                                     Rotation::fromEulerDegrees(Vec3{0, 0, 0})};
    for (const Rotation& rigRotation : rigRotations) {
        SCOPED_TRACE(static_cast<int>(rigRotation.kind));
        Config::PanoramaVideoSettings settings;
        settings.streams = {test_stream(1), test_stream(2)};
        Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
        rig.global_position = Vec3{0.5f, 1.5f, -2};
        rig.global_rotation = rigRotation;
        rig.views = {view(1, Vec3{0.1f, 0, 0}, Rotation::fromEulerDegrees(Vec3{0, -90, 0})),
                     view(2, Vec3{-0.1f, 0.05f, 0.02f}, Rotation::fromEulerDegrees(Vec3{5, 90, -3})),
                     view(7, Vec3{0, 0.3f, 0}, Rotation::fromEulerDegrees(Vec3{0, 45, 0}))};  // no stream
        const Mat4 before1 = camera_view_matrix(&settings, &rig.views[0]);
        const Mat4 before2 = camera_view_matrix(&settings, &rig.views[1]);
        const Config::CameraRigSettingsView orphan = rig.views[2];

        std::unique_ptr<HorizonCalibration> state = make_state();
        state->bakeAngles(settings);

        EXPECT_EQ(rig.global_rotation.kind, RotationKind::EulerDeg);
        EXPECT_TRUE(rig.global_rotation.isIdentity());
        EXPECT_EQ(rig.views[0].rotation.kind, RotationKind::Quat);
        expect_same_matrix(camera_view_matrix(&settings, &rig.views[0]), before1, 1e-5f);
        expect_same_matrix(camera_view_matrix(&settings, &rig.views[1]), before2, 1e-5f);
        // A view without an enabled stream is left as it was.
        EXPECT_EQ(rig.views[2].position, orphan.position);
        EXPECT_EQ(rig.views[2].rotation, orphan.rotation);
    }
}

TEST(HorizonCalibration, BakeOfAQuarterTurnWorkedByHand) {
    Config::PanoramaVideoSettings settings;
    settings.streams = {test_stream(1)};
    Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    rig.global_rotation = Rotation::fromEulerDegrees(Vec3{0, 90, 0});
    rig.views = {view(1, Vec3{0, 0, -1}, Rotation::fromEulerDegrees(Vec3{0, 0, 0}))};
    make_state()->bakeAngles(settings);
    // A quarter turn about +y carries -z to -x; the view takes the rig's turn as its own.
    EXPECT_NEAR(rig.views[0].position.x, -1, 1e-6f);
    EXPECT_NEAR(rig.views[0].position.y, 0, 1e-6f);
    EXPECT_NEAR(rig.views[0].position.z, 0, 1e-6f);
    const Quat q = rig.views[0].rotation.toQuaternion(RotationOrder::x_y_z);
    EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(q.y, std::sqrt(0.5f), 1e-6f);
}

TEST(HorizonCalibration, MarkersOnAPlaneBelowTheRigLevelIt) {
    // Markers on z = -2 (the rig lies on its back): the floor's normal is +z, so the rig turns a
    // quarter turn about -x and the markers end up 2 m below it.
    Config::PanoramaVideoSettings settings;
    std::unique_ptr<HorizonCalibration> state = make_state();
    for (Vec3 p : {Vec3{0, 0, -2}, Vec3{1, 0, -2}, Vec3{0, 1, -2}, Vec3{-1, 2, -2}}) state->addMarker(marker_at(p));
    ASSERT_TRUE(state->fit(settings));
    const Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    EXPECT_NEAR(rig.distance_to_floor, -2, 1e-5f);
    const Quat expected = quat_from_angle_axis(1.5707964f, Vec3{-1, 0, 0});
    const Quat got = rig.global_rotation.toQuaternion(RotationOrder::x_y_z);
    EXPECT_NEAR(got.w, expected.w, 1e-5f);
    EXPECT_NEAR(got.x, expected.x, 1e-5f);
    EXPECT_NEAR(got.y, expected.y, 1e-5f);
    EXPECT_NEAR(got.z, expected.z, 1e-5f);
    for (const HorizonCalibration::Marker& m : state->markers()) EXPECT_NEAR(m.position.y, -2, 1e-5f);

    // A second calibration without new markers gives the same result: the first step undoes the
    // previous horizon.
    ASSERT_TRUE(state->fit(settings));
    const Quat again = rig.global_rotation.toQuaternion(RotationOrder::x_y_z);
    EXPECT_NEAR(again.w, expected.w, 1e-5f);
    EXPECT_NEAR(again.x, expected.x, 1e-5f);
    EXPECT_NEAR(rig.distance_to_floor, -2, 1e-5f);

    // Each marker's correction undoes the turn applied to its stored position; a bake clears it.
    const HorizonCalibration::Marker& first = state->markers()[0];
    const Vec3 captured = quat_rotate(quat_conj(first.correction), first.position);
    EXPECT_NEAR(captured.z, -2, 1e-5f);
    state->bakeAngles(settings);
    EXPECT_EQ(state->markers()[0].correction, quat_identity());
}

TEST(HorizonCalibration, MarkersOnOneLineOrTooFewChangeNothing) {
    TestUtil::LogCapture log;
    Config::PanoramaVideoSettings settings;
    Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    rig.global_rotation = Rotation::fromEulerDegrees(Vec3{1, 2, 3});
    std::unique_ptr<HorizonCalibration> state = make_state();
    state->addMarker(marker_at(Vec3{0, -1, 0}));
    state->addMarker(marker_at(Vec3{1, -1, 0}));
    EXPECT_FALSE(state->fit(settings));
    state->addMarker(marker_at(Vec3{2, -1, 0}));
    EXPECT_FALSE(state->fit(settings));
    EXPECT_EQ(log.count("not on one line", "warn"), 2);
    EXPECT_EQ(rig.global_rotation, Rotation::fromEulerDegrees(Vec3{1, 2, 3}));
    EXPECT_EQ(state->markers()[1].position, (Vec3{1, -1, 0}));
}

// A normal already along the up axis: a level floor keeps the rig as it is, a floor above the
// rig (markers on the ceiling side) turns it half a turn about x; never a NaN rotation.
TEST(HorizonCalibration, AFloorAlongTheUpAxisGivesTheIdentityOrHalfATurn) {
    struct Case {
        const char* name;
        float height;
        Quat expected;
    };
    const Case cases[] = {{"level floor below", -2.0f, quat_identity()},
                          {"floor above", 2.0f, quat_from_angle_axis(3.14159265f, Vec3{1, 0, 0})}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config::PanoramaVideoSettings settings;
        std::unique_ptr<HorizonCalibration> state = make_state();
        for (Vec3 p : {Vec3{0, c.height, -1}, Vec3{1, c.height, 0.5f}, Vec3{-1, c.height, 2}, Vec3{0.3f, c.height, 1}}) {
            state->addMarker(marker_at(p));
        }
        ASSERT_TRUE(state->fit(settings));
        const Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
        const Quat got = rig.global_rotation.toQuaternion(RotationOrder::x_y_z);
        EXPECT_NEAR(std::fabs(got.w * c.expected.w + got.x * c.expected.x + got.y * c.expected.y + got.z * c.expected.z),
                    1.0f, 1e-5f);
        EXPECT_NEAR(rig.distance_to_floor, -2, 1e-5f);
    }
}

TEST(HorizonCalibration, ACaptureWithoutARigCalibrationOrMarkerFails) {
    TestUtil::LogCapture log;
    Config::PanoramaVideoSettings settings;
    std::unique_ptr<HorizonCalibration> state = make_state();
    UpdateContext context;
    state->update(&context, mat4_identity(), settings, nullptr, {});
    EXPECT_FALSE(state->captureFailed());
    state->requestCapture();
    state->update(&context, mat4_identity(), settings, nullptr, {});
    EXPECT_TRUE(state->captureFailed());
    EXPECT_TRUE(state->markers().empty());
    EXPECT_EQ(log.count("Error Capturing Marker!", "error"), 1);
    // The request is served once.
    state->update(&context, mat4_identity(), settings, nullptr, {});
    EXPECT_EQ(log.count("Error Capturing Marker!", "error"), 1);

    // With a rig calibration but no picture showing the marker.
    std::unique_ptr<Calibration> calibration;
    Calibration::create(calibration, nullptr, settings);
    state->requestCapture();
    state->update(&context, mat4_identity(), settings, calibration.get(), {});
    EXPECT_TRUE(state->captureFailed());
    EXPECT_TRUE(state->markers().empty());
    EXPECT_EQ(log.count("No marker 0 found", "warn"), 1);
}

}  // namespace
}  // namespace Mirn
