// The Calibration panel of a stitched video in real Dear ImGui frames (GL under Xvfb for its
// textures): the capture and solve controls, the verdict colours, the captured image sets and
// their deletion, the marker check driven from the panel against ray-cast pictures of a known
// marker, its residual colours and aborts, the alignment of geometry quads to a marker (also at
// the Euler poles) and the calibration presets.

#include <cmath>
#include <filesystem>
#include <fstream>

#include "../../config/log_capture.h"
#include "../../gui/imgui_harness.h"
#include "../../modules/video_capture/drawn_text.h"
#include "config/panorama_video_settings_helpers.h"
#include "entity/update_context.h"
#include "generated_settings/mirn_settings.h"
#include "math/color.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/rotation.h"
#include "math/vec_ops.h"
#include "mirn_resources/calibration_presets.h"
#include "marker_photograph.h"
#include "panorama_fixture.h"
#include "processing/calibration/calibration.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;
using TestUtil::MarkerPose;

// The colour the text `text` was drawn in (the first vertex of its first glyph); (0, 0, 0, 0)
// when it was not drawn.
ImVec4 drawn_colour(const std::string& text) {
    const std::optional<ImVec2> at = TestUtil::drawn_at(text);
    if (!at) return ImVec4(0, 0, 0, 0);
    const ImDrawData* data = ImGui::GetDrawData();
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        for (int i = 0; i < v.Size; ++i) {
            for (const ImFontGlyph& g : font->Glyphs) {
                if (!g.Visible || g.U0 != v[i].uv.x || g.V0 != v[i].uv.y) continue;
                if (std::fabs(v[i].pos.x - g.X0 - at->x) < 0.5f && std::fabs(v[i].pos.y - g.Y0 - at->y) < 0.5f) {
                    return ImGui::ColorConvertU32ToFloat4(v[i].col);
                }
            }
        }
    }
    return ImVec4(0, 0, 0, 0);
}

void expect_colour(const std::string& text, const Vec4& colour) {
    const ImVec4 c = drawn_colour(text);
    EXPECT_NEAR(c.x, colour.x, 0.01f) << text << "\n" << TestUtil::all_drawn();
    EXPECT_NEAR(c.y, colour.y, 0.01f) << text;
    EXPECT_NEAR(c.z, colour.z, 0.01f) << text;
}

ImGuiID id(std::initializer_list<const char*> scopes) {
    return ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, scopes);
}

constexpr const char* kHeader = "###_calibration_header";

class CalibrationPanelTest : public TestUtil::PanoramaRenderTest {
protected:
    void SetUp() override {
        TestUtil::PanoramaRenderTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        for (int32_t i = 1; i <= 2; ++i) {
            settings.streams.push_back(TestUtil::test_stream(i));
            Config::CameraRigSettingsView view = default_stream_entry(i);
            view.k = {float(TestUtil::kMarkerLensK0), 0, 0, 0, 0};
            view.offset = Vec2{1e-6f, 0};
            view.position = Vec3{float(eyes[i - 1][0]), 0, 0};
            view.rotation = Rotation::fromQuaternion(quat_identity());
            settings.typeData.panorama_video_config.camera_rig.views.push_back(view);
        }
        engine_.settings().marker_settings.marker_side_m = TestUtil::kMarkerSide;
        Calibration::create(calibration, &engine_, settings);
        gui.setWindowSize(ImVec2(800, 2000));
    }
    void TearDown() override {
        calibration.reset();
        TestUtil::PanoramaRenderTest::TearDown();
    }
    std::function<void()> body() {
        return [this] { calibration->drawGui([this] { rigParametersDrawn = true; }, settings); };
    }
    // Opens a node as a click would leave it (its open state in the window's storage).
    void open(std::initializer_list<const char*> path) {
        gui.frame(body());
        ImGuiHarness::window()->StateStorage.SetInt(id(path), 1);
        gui.frame(body());
    }
    // Capture sets 1..n: one image per camera (8 corners each), a board pose and residuals of
    // `error` pixels each; the history holds two states, the solution marked done.
    void fillSets(int32_t n, float error) {
        auto data = calibration->data().lock();
        auto live = calibration->liveState().lock();
        for (int32_t set = 1; set <= n; ++set) {
            for (int32_t camera : {2, 1}) {  // stored out of camera order
                CapturedImage image;
                image.camera = camera;
                image.captureSet = set;
                image.width = 8;
                image.height = 4;
                image.corners.resize(size_t(8 + set));
                image.pixels.assign(8 * 4 * 3, uint8_t(40 * set));
                data->captures.push_back(image);
                CalibrationResidual residual;
                residual.camera = camera;
                residual.captureSet = set;
                residual.meanError = error * float(set);
                live->residuals.push_back(residual);
            }
            CalibrationBoardPose pose;
            pose.captureSet = set;
            live->boards.push_back(pose);
        }
        data->captureSetCount = n;
        live->meanError = error;
        data->history = {*live, *live};
        data->calibrated = true;
    }
    std::unique_ptr<TestUtil::StillCapture> capture(const std::vector<uint8_t>& rgba, int32_t stream) {
        Texture t = Texture::create({TestUtil::kMarkerPhotoWidth, TestUtil::kMarkerPhotoHeight}, TextureType::Tex2d,
                                    TextureFormat::RGBA, TextureFilter::Linear, TextureWrap::ClampToEdge);
        t.upload(rgba);
        return std::make_unique<TestUtil::StillCapture>(engine_, stream, t);
    }

    const std::array<double, 3> eyes[2] = {{-0.125, 0, 0}, {0.125, 0, 0}};
    Config::PanoramaVideoSettings settings;
    std::unique_ptr<Calibration> calibration;
    ImGuiHarness gui;
    bool rigParametersDrawn = false;
};

TEST_F(CalibrationPanelTest, WithoutSetsDoCalibrationIsInactiveAndTheListIsAbsent) {
    const auto draw = body();
    gui.frame(draw);
    EXPECT_TRUE(TestUtil::drawn("Calibration")) << TestUtil::all_drawn();
    EXPECT_FALSE(TestUtil::drawn("Calibrate"));
    open({kHeader});
    open({"Calibrate"});
    gui.frame(draw);
    EXPECT_TRUE(TestUtil::drawn("Capture Image Set")) << TestUtil::all_drawn();
    ASSERT_TRUE(TestUtil::drawn("Do Calibration"));
    EXPECT_FALSE(TestUtil::drawn("Captured Image Sets"));
    // A click on the inactive button starts nothing.
    gui.click(*TestUtil::drawn_at("Do Calibration"), draw);
    gui.frame(draw);
    EXPECT_FALSE(calibration->isCalibrating());
    EXPECT_EQ(calibration->selectedPreset(), -1);

    // The capture button asks the next update for a set.
    gui.click(*TestUtil::drawn_at("Capture Image Set"), draw);
    gui.frame(draw);
    EXPECT_TRUE(TestUtil::drawn("Capturing")) << TestUtil::all_drawn();
    EXPECT_FALSE(TestUtil::drawn("Do Calibration"));

    // The rig parameters are drawn only inside their node.
    EXPECT_FALSE(rigParametersDrawn);
    open({"Rig Parameters"});
    gui.frame(draw);
    EXPECT_TRUE(rigParametersDrawn);
}

TEST_F(CalibrationPanelTest, TheVerdictFollowsTheMeanErrorOfTheLastState) {
    struct Case {
        float error;
        const char* text;
        Vec4 colour;
    };
    const Case cases[] = {{1.49f, "Calibration Completed Ok", color_green()},
                          {1.5f, "Calibration Completed", color_orange()},
                          {4.99f, "Calibration Completed", color_orange()},
                          {5.0f, "Possible Calibration Failure", color_red()}};
    const auto draw = body();
    open({kHeader});
    open({"Calibrate"});
    fillSets(1, 0.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        calibration->data().lock()->history.back().meanError = c.error;
        gui.frame(draw);
        EXPECT_TRUE(TestUtil::drawn_alone_at(c.text).has_value()) << TestUtil::all_drawn();
        expect_colour(c.text, c.colour);
    }
    calibration->data().lock()->calibrated = false;
    gui.frame(draw);
    EXPECT_FALSE(TestUtil::drawn("Calibration Completed"));
}

TEST_F(CalibrationPanelTest, DeletingASetRenumbersTheRestAndResetsTheHistory) {
    const auto draw = body();
    fillSets(3, 0.5f);
    open({kHeader});
    open({"Calibrate"});
    open({"Calibrate", "###_calibration_capture_data"});
    open({"Calibrate", "###_calibration_capture_data", "###_cal_cap_2"});
    gui.frame(draw);
    // Set 2's label: its cameras in storage order, the mean of its residuals (1.0 px each).
    EXPECT_TRUE(TestUtil::drawn("Captured Image Sets (3)")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Image Set 2 (input 2, 1, err 1.00 px)")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("10 corners (error 1.00 px)"));  // its camera lines, sorted by camera
    EXPECT_TRUE(TestUtil::drawn("Calibration Completed Ok"));
    ASSERT_TRUE(TestUtil::drawn("Delete"));

    gui.click(*TestUtil::drawn_at("Delete"), draw);
    gui.frame(draw);
    {
        auto data = calibration->data().lock();
        auto live = calibration->liveState().lock();
        ASSERT_EQ(live->boards.size(), 2u);
        EXPECT_EQ(live->boards[0].captureSet, 1);
        EXPECT_EQ(live->boards[1].captureSet, 3);
        for (const CapturedImage& image : data->captures) EXPECT_NE(image.captureSet, 2);
        EXPECT_EQ(data->captures.size(), 4u);
        for (const CalibrationResidual& residual : live->residuals) EXPECT_NE(residual.captureSet, 2);
        EXPECT_EQ(data->history.size(), 1u);
        EXPECT_EQ(data->reviewStep, 0);
        EXPECT_FALSE(data->calibrated);
        EXPECT_EQ(data->captureSetCount, 3);  // new sets keep getting fresh numbers
    }
    // The former set 3 is now "Image Set 2"; the verdict is gone.
    EXPECT_TRUE(TestUtil::drawn("Captured Image Sets (2)")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Image Set 2 (input 2, 1, err 1.50 px)")) << TestUtil::all_drawn();
    EXPECT_FALSE(TestUtil::drawn("Calibration Completed"));

    // The inspection window of a set: its worst image is chosen, "<" and ">" step through them.
    open({"Calibrate", "###_calibration_capture_data", "###_cal_cap_1"});
    gui.frame(draw);
    const std::optional<ImVec2> inspect = TestUtil::drawn_at("Inspect");
    ASSERT_TRUE(inspect.has_value()) << TestUtil::all_drawn();
    gui.click(*inspect, draw);
    gui.frames(3, draw);
    EXPECT_EQ(calibration->inspectedCaptureSet(), 1u);
    EXPECT_TRUE(TestUtil::drawn("Input 1: 9 corners, average reprojection error 0.500 pixels") ||
                TestUtil::drawn("Input 2: 9 corners, average reprojection error 0.500 pixels"))
        << TestUtil::all_drawn();
}

// The marker check from the panel: "Check Calibration Using Marker" makes the next update run it
// over the captures' pictures; a marker seen by both cameras is placed by ray intersection on its
// true corners and listed.
TEST_F(CalibrationPanelTest, TheMarkerCheckRunsFromThePanel) {
    const MarkerPose truth{{0.05, 0.02, -1.0}, quat_from_angle_axis(0.4f, normalize(Vec3{1, 1, 0}))};
    engine_.settings().marker_settings.use_april_tag_detection = true;  // sub-pixel corners
    std::vector<std::unique_ptr<TestUtil::StillCapture>> stills;
    for (int32_t i = 0; i < 2; ++i) {
        stills.push_back(capture(TestUtil::photograph(0, truth, quat_identity(), eyes[i]), i + 1));
    }
    const std::vector<VideoCaptureBase*> captures = {stills[0].get(), stills[1].get()};
    const auto draw = body();
    open({kHeader});
    open({"Calibrate"});
    open({"Calibrate", "Options##_calibration"});
    open({"Calibrate", "Options##_calibration", "Calibration Check"});
    gui.frame(draw);
    // Ray intersection, not the forced fit.
    ASSERT_TRUE(TestUtil::drawn("Check Calibration Using Marker")) << TestUtil::all_drawn();
    calibration->toggles().forceNonLinear = false;
    gui.click(*TestUtil::drawn_at("Check Calibration Using Marker"), draw);
    EXPECT_TRUE(calibration->markerCheckRequested());
    UpdateContext context;
    calibration->update(&context, mat4_identity(), settings, captures);
    EXPECT_FALSE(calibration->markerCheckRequested());
    {
        auto check = calibration->calibrationCheckData().lock();
        ASSERT_TRUE(check->hasResult);
        ASSERT_EQ(check->steps.back().markers.size(), 1u);
        const MarkerCheckResult& marker = check->steps.back().markers[0];
        EXPECT_TRUE(marker.rayIntersection);
        const std::array<Vec3, 4> expected = TestUtil::marker_corners(truth, TestUtil::kMarkerSide);
        ASSERT_EQ(marker.cornerPositions.size(), 4u);
        for (int l = 0; l < 4; ++l) {
            EXPECT_LT(length(marker.cornerPositions[l] - expected[l]), 0.003f) << "corner " << l;
        }
        EXPECT_LT(marker.sizeDifference, 0.002f);
        EXPECT_EQ(check->markerSettings.marker_side_m, TestUtil::kMarkerSide);
    }
    gui.frame(draw);
    // (The checkboxes' labels are cut to their column: "Show Markers", "Marker Images".)
    for (const char* text : {"Marker ID: 0", "Result computed using ray intersection:", "Marker size difference:",
                             "Seen in cameras: 1 2", "Show Marke", "Marker Ima", "Show Rays"}) {
        EXPECT_TRUE(TestUtil::drawn(text)) << text << "\n" << TestUtil::all_drawn();
    }
}

// The three aborts of the check leave the record as it was: a picture without a calibrated camera,
// and one marker seen twice by one camera (a marker with other than four corners cannot come out
// of the detector).
TEST_F(CalibrationPanelTest, AnAbortedCheckLeavesTheRecordUntouched) {
    TestUtil::LogCapture log;
    const MarkerPose left{{-0.12, 0.0, -1.0}, quat_identity()};
    const MarkerPose right{{0.12, 0.0, -1.0}, quat_identity()};
    auto twice = capture(TestUtil::photograph_markers({{0, left}, {0, right}}, quat_identity(), eyes[0]), 1);
    auto once = capture(TestUtil::photograph(0, left, quat_identity(), eyes[1]), 2);
    auto stranger = capture(TestUtil::photograph(0, left, quat_identity(), eyes[1]), 7);  // no such stream
    calibration->toggles().forceNonLinear = false;
    {
        auto check = calibration->calibrationCheckData().lock();
        check->hasResult = false;
        check->steps.resize(3);
        check->steps[2].cost = 42;
    }
    struct Case {
        const char* name;
        std::vector<VideoCaptureBase*> captures;
        const char* message;
    };
    const Case cases[] = {
        {"marker twice in one camera", {twice.get(), once.get()}, "Marker is detected more than once in camera 1"},
        {"picture without a calibrated camera", {once.get(), stranger.get()}, "Did not find settings for camera"}};
    UpdateContext context;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calibration->requestMarkerCheck();
        calibration->update(&context, mat4_identity(), settings, c.captures);
        EXPECT_GE(log.count(c.message, "error"), 1);
        auto check = calibration->calibrationCheckData().lock();
        EXPECT_FALSE(check->hasResult);
        // The check empties the steps when it starts; an abort adds none.
        EXPECT_TRUE(check->steps.empty());
    }
    // With "Force Non-Linear" a marker seen twice by one camera is fitted, not refused.
    calibration->toggles().forceNonLinear = true;
    calibration->requestMarkerCheck();
    calibration->update(&context, mat4_identity(), settings, {twice.get(), once.get()});
    auto check = calibration->calibrationCheckData().lock();
    EXPECT_TRUE(check->hasResult);
    EXPECT_GE(check->steps.size(), 2u);
}

// No marker in any picture: the panel says so.
TEST_F(CalibrationPanelTest, ResidualColoursAndNoMarkers) {
    const auto draw = body();
    open({kHeader});
    open({"Calibrate"});
    open({"Calibrate", "Options##_calibration"});
    open({"Calibrate", "Options##_calibration", "Calibration Check"});
    {
        auto check = calibration->calibrationCheckData().lock();
        check->hasResult = true;
        check->steps.resize(2);
    }
    gui.frame(draw);
    EXPECT_TRUE(TestUtil::drawn("No Markers Detected")) << TestUtil::all_drawn();
    expect_colour("No Markers Detected", color_orange());

    struct Case {
        float a, b;  // the residuals of its two observations
        const char* text;
        Vec4 colour;
    };
    const Case cases[] = {{0.9f, 1.0f, "Detection OK", color_green()},
                          {1.0f, 1.0f, "Residual error: 1.00 px", color_orange()},
                          {4.0f, 5.98f, "Residual error: 4.99 px", color_orange()},
                          {5.0f, 5.0f, "Residual error: 5.00 px", color_red()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        {
            auto check = calibration->calibrationCheckData().lock();
            MarkerCheckResult marker;
            marker.markerId = 3;
            marker.position[0] = 2;
            marker.observations.resize(2);
            marker.observations[0].meanError = c.a;
            marker.observations[0].camera = 1;
            marker.observations[1].meanError = c.b;
            marker.observations[1].camera = 2;
            check->steps.back().markers = {marker};
        }
        gui.frame(draw);
        EXPECT_TRUE(TestUtil::drawn(c.text)) << TestUtil::all_drawn();
        expect_colour(c.text, c.colour);
        EXPECT_TRUE(TestUtil::drawn("Result computed using non-linear optimization:"));
        EXPECT_TRUE(TestUtil::drawn("Distance to marker center: 2.000 m"));
        EXPECT_TRUE(TestUtil::drawn("0.00, -2.00] (m)")) << TestUtil::all_drawn();
    }
}

// "Align Quad" puts every quad with that id on the marker's pose turned by the rig's rotation,
// also where the Euler decomposition meets its poles.
TEST_F(CalibrationPanelTest, AlignQuadTakesTheMarkerPoseAlsoAtTheEulerPoles) {
    const auto draw = body();
    auto& models = settings.typeData.panorama_video_config.model_geometry_settings.models;
    Config::ModelGeometryModelSettings quad;
    quad.type = Config::ModelGeometryType::quad;
    quad.id = "wall";
    Config::ModelGeometryModelSettings other = quad;
    other.id = "floor";
    Config::ModelGeometryModelSettings box = quad;
    box.type = Config::ModelGeometryType::box;
    models = {quad, other, quad, box};
    open({kHeader});
    open({"Calibrate"});
    open({"Calibrate", "Options##_calibration"});
    open({"Calibrate", "Options##_calibration", "Calibration Check"});
    settings.typeData.panorama_video_config.camera_rig.global_rotation = Rotation::fromEulerDegrees(Vec3{0, 30, 0});
    const Quat global = rotation_quat(settings.typeData.panorama_video_config.camera_rig.global_rotation);

    const float half = 1.5707964f;
    struct Case {
        const char* name;
        Quat marker;  // marker to rig
    };
    // Turned so that the quad's own turn (rig turn times marker turn) sits on a pole.
    const Case cases[] = {
        {"general", quat_from_angle_axis(0.7f, normalize(Vec3{1, 2, 3}))},
        {"pole +90", quat_multiply(quat_conj(global), quat_from_angle_axis(half, Vec3{0, 1, 0}))},
        {"pole -90", quat_multiply(quat_conj(global),
                                   quat_multiply(quat_from_angle_axis(0.3f, Vec3{0, 0, 1}),
                                                 quat_from_angle_axis(-half, Vec3{0, 1, 0})))},
        {"pole with x", quat_multiply(quat_conj(global),
                                      quat_multiply(quat_from_angle_axis(half, Vec3{0, 1, 0}),
                                                    quat_from_angle_axis(0.4f, Vec3{1, 0, 0})))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto check = calibration->calibrationCheckData().lock();
            check->hasResult = true;
            MarkerCheckResult marker;
            marker.position[0] = 1.5;
            marker.position[1] = 0.2;
            marker.position[2] = -0.1;
            marker.rotation[0] = c.marker.w;
            marker.rotation[1] = c.marker.x;
            marker.rotation[2] = c.marker.y;
            marker.rotation[3] = c.marker.z;
            marker.observations.resize(1);
            check->steps.assign(2, MarkerCheckStep{});
            check->steps.back().markers = {marker};
        }
        open({"Calibrate", "Options##_calibration", "Calibration Check", "Result##_calibration_marker_res", "0",
              "Geometry Control"});
        gui.frame(draw);
        const std::optional<ImVec2> button = TestUtil::drawn_at("Align Quad \"wall\" With Marker");
        ASSERT_TRUE(button.has_value()) << TestUtil::all_drawn();
        EXPECT_TRUE(TestUtil::drawn("Align Quad \"floor\" With Marker"));
        gui.click(*button, draw);

        double position[3] = {1.5, 0.2, -0.1};
        const Vec3 expectedPosition = quat_rotate(global, spherical_to_cartesian(position));
        const Mat4 expected = mat4_from_quat(quat_multiply(global, c.marker));
        for (size_t i : {size_t(0), size_t(2)}) {
            EXPECT_LT(length(models[i].position - expectedPosition), 1e-5f);
            EXPECT_EQ(models[i].rotation.kind, RotationKind::EulerRad);
            const Mat4 got = rotation_matrix(models[i].rotation);
            for (int k = 0; k < 16; ++k) EXPECT_NEAR(got[k], expected[k], 2e-3f) << k;
        }
        EXPECT_LT(length(models[1].position), 1e-9f);  // another id
        EXPECT_LT(length(models[3].position), 1e-9f);  // not a quad
        for (size_t i : {size_t(0), size_t(2)}) models[i] = quad;
    }
    // Without a quad that has an id only the hint is shown.
    models = {box};
    gui.frame(draw);
    EXPECT_TRUE(TestUtil::drawn("Add a Quad with an Id to geometry to use this feature")) << TestUtil::all_drawn();
}

// The presets: the built-in ones, then the ".camera" files of the folder setting (named by their
// stem; another letter case of the extension is not listed), loaded from the folder joined with
// a separator even when the setting has none.
TEST_F(CalibrationPanelTest, PresetsComeFromTheBuiltInsAndTheFolder) {
    TestUtil::LogCapture log;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "h47a_presets";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Config::CameraRigSettings rig;
    rig.global_position = Vec3{1, 2, 3};
    rig.views = {default_stream_entry(5)};
    ASSERT_TRUE(rig.save((folder / "mine.camera").string().c_str(), true));
    ASSERT_TRUE(rig.save((folder / "LOUD.CAMERA").string().c_str(), true));
    std::ofstream(folder / "broken.camera") << "this is not a rig {";
    engine_.settings().camera_calibration_path = folder.string();  // no trailing separator

    const auto draw = body();
    open({kHeader});
    open({"Remote And Presets##_calibration"});
    open({"Remote And Presets##_calibration", "Calibration Presets##_calibration"});
    gui.frame(draw);
    const int32_t builtIns = mirn_rs::calibrations::preset_count();
    const ImGuiID combo =
        id({"Remote And Presets##_calibration", "Calibration Presets##_calibration", "Preset", "##combo"});
    // The folder's files follow the built-ins in the order the folder lists them.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".camera") files.push_back(entry.path().stem().string());
    }
    ASSERT_EQ(files.size(), 2u);
    const int mine = builtIns + int(std::find(files.begin(), files.end(), "mine") - files.begin());
    gui.chooseComboItem(combo, mine, "mine", draw);
    EXPECT_EQ(calibration->selectedPreset(), mine);
    EXPECT_EQ(settings.typeData.panorama_video_config.camera_rig, rig);

    const int broken = builtIns + int(std::find(files.begin(), files.end(), "broken") - files.begin());
    gui.chooseComboItem(combo, broken, "broken", draw);
    EXPECT_EQ(log.count("Could not load camera file! File path:", "error"), 1);
    EXPECT_EQ(settings.typeData.panorama_video_config.camera_rig, rig);  // unchanged

    // A built-in preset replaces the rig with its own.
    gui.chooseComboItem(combo, 0, mirn_rs::calibrations::preset_name(0), draw);
    EXPECT_NE(settings.typeData.panorama_video_config.camera_rig, rig);
    EXPECT_EQ(settings.typeData.panorama_video_config.camera_rig.views.size(), 1u);
    std::filesystem::remove_all(folder);
}

// "Import Captures": the file picked in the dialog is loaded at the end of that panel call, after
// everything captured before was dropped; each of the file's sets is detected anew (blank
// pictures: no board, but every set is numbered).
TEST_F(CalibrationPanelTest, ImportRunsAtTheEndOfTheCallAfterAReset) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "h47a_import";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::string file;
    {
        std::unique_ptr<Calibration> source;
        Calibration::create(source, &engine_, settings);
        {
            auto data = source->data().lock();
            auto live = source->liveState().lock();
            for (int32_t set : {1, 2}) {
                for (int32_t camera : {1, 2}) {
                    CapturedImage image;
                    image.camera = camera;
                    image.captureSet = set;
                    image.width = 16;
                    image.height = 8;
                    image.pixels.assign(16 * 8 * 3, 128);
                    data->captures.push_back(image);
                }
                CalibrationBoardPose pose;
                pose.captureSet = set;
                live->boards.push_back(pose);
            }
        }
        file = source->exportCaptures(folder.string());
    }
    ASSERT_FALSE(file.empty());
    fillSets(3, 0.5f);
    calibration->data().lock()->captureSetCount = 40;

    engine_.settings().last_file_path = folder.string() + "/";
    const auto draw = body();
    open({"###_calibration_header"});
    open({"Calibrate"});
    open({"Calibrate", "Options##_calibration"});
    open({"Calibrate", "Options##_calibration", "Advanced##_calibration"});
    open({"Calibrate", "Options##_calibration", "Advanced##_calibration", "Save/Load Calibration Images"});
    ASSERT_TRUE(TestUtil::drawn("Import Captures")) << TestUtil::all_drawn();
    gui.activate(id({"Calibrate", "Options##_calibration", "Advanced##_calibration", "Save/Load Calibration Images",
                     "Import Captures"}),
                 draw);
    gui.frames(2, draw);
    ImGuiWindow* modal = ImGui::FindWindowByName("Import Captures");
    ASSERT_NE(modal, nullptr);
    ASSERT_FALSE(modal->DC.ChildWindows.empty());
    const int row = 0;
    const std::string name = std::filesystem::path(file).filename().string();
    gui.activate(ImHashStr(name.c_str(), 0, ImHashData(&row, sizeof row, modal->DC.ChildWindows[0]->ID)), draw);
    EXPECT_EQ(calibration->data().lock()->captureSetCount, 40);  // nothing yet
    gui.activate(ImHashStr("Ok", 0, modal->ID), draw);

    auto data = calibration->data().lock();
    auto live = calibration->liveState().lock();
    EXPECT_EQ(data->captureSetCount, 2);  // counted from 0 again: one per set of the file
    EXPECT_TRUE(data->captures.empty());  // blank pictures: no board stored
    EXPECT_TRUE(live->boards.empty());
    EXPECT_TRUE(data->history.empty());
    EXPECT_FALSE(data->calibrated);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace Mirn
