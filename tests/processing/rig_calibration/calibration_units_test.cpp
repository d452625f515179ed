// The rig calibration's small pieces against worked numbers: the lens model and the board
// projection, the largest lens angle, the crop-window offset, board geometry, the pose
// conversions, the usable-view test, the state's residuals and the object's board handling.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "config/log_capture.h"
#include "generated_settings/panorama_video_settings.h"
#include "math/lens_model.h"
#include "math/rotation.h"
#include "processing/calibration/calibration.h"

namespace Mirn {
namespace {


// The camera sits at the origin without turn or offset, behind an equidistant lens (k = 1, 0, 0,
// 0, 0: radius equals angle), and the board is not turned either. Only board position, lens and
// pixel scale remain, so the expected pixels can be worked out by hand.
void project(const double board[3], const float point[3], double pixel[2]) {
    const double position[3] = {0, 0, 0}, rotation[4] = {1, 0, 0, 0}, offset[2] = {0, 0}, k[5] = {1, 0, 0, 0, 0};
    const double boardRotation[4] = {1, 0, 0, 0};
    project_board_point(position, rotation, offset, k, board, boardRotation, point, 1920, 1080, pixel);
}

TEST(LensModel, ProjectionOfBoardPoints) {
    // Spherical: distance 0.5 and both angles 0, which is (0, 0, -0.5) in camera axes because the
    // camera looks along -z.
    const double board[3] = {0.5, 0, 0};
    struct Case {
        float point[3];
        double x, y;
    };
    // Half the picture height is 1 in the image plane, thus 540 pixels. Second case: atan(0.1 /
    // 0.5) = 0.197396, times 540 is 106.594, plus 960 gives 1066.594. Third case: the point is
    // 0.111803 off the axis, so the angle is atan(0.223607) = 0.219988; its x and y shares,
    // 0.196763 and 0.098381, give 960 + 106.252 and 540 - 53.126, as pixel rows count downwards
    // while y points up.
    const Case cases[] = {{{0, 0, 0}, 960.0, 540.0}, {{0.1f, 0, 0}, 1066.594, 540.0}, {{0.1f, 0.05f, 0}, 1066.252, 486.874}};
    for (const Case& c : cases) {
        double pixel[2];
        project(board, c.point, pixel);
        EXPECT_NEAR(pixel[0], c.x, 1e-3) << c.point[0] << ", " << c.point[1];
        EXPECT_NEAR(pixel[1], c.y, 1e-3) << c.point[0] << ", " << c.point[1];
    }
    // (0.1, 0, 0) lies 0.197396 rad off the axis: the equidistant lens puts it at that radius.
    const double k[5] = {1, 0, 0, 0, 0}, offset[2] = {0, 0}, p[3] = {0.1, 0, -0.5};
    double uv[2];
    lens_project(k, offset, p, uv);
    EXPECT_NEAR(uv[0], 0.197396, 1e-6);
}

TEST(LensModel, FramesAndInverse) {
    const double k[5] = {1, 0, 0, 0, 0}, offset[2] = {0, 0};
    // 30 degrees off the axis: radius pi / 6.
    const double p[3] = {std::sin(std::numbers::pi / 6), 0, -std::cos(std::numbers::pi / 6)};
    double uv[2];
    lens_project(k, offset, p, uv);
    EXPECT_NEAR(uv[0], std::numbers::pi / 6, 1e-12);
    // On the axis, straight behind, and at the centre: the offset.
    const double shifted[2] = {0.1, -0.2};
    for (const auto& q : {std::array<double, 3>{0, 0, -1}, std::array<double, 3>{0, 0, 2}, std::array<double, 3>{0, 0, 0}}) {
        lens_project(k, shifted, q.data(), uv);
        // With x = y = 0 the direction of the radius would be 0 / 0. Exact comparison shows that
        // neither a NaN nor a rounding remainder gets into the result.
        EXPECT_EQ(uv[0], 0.1);
        EXPECT_EQ(uv[1], -0.2);
    }
    // Image-plane corners to pixels (aspect 16/9 in floating point, never an integer division).
    const double aspect = 1920.0 / 1080.0;
    struct Case {
        double u, v, x, y;
    };
    // One image-plane unit is 540 pixels on both axes: x = 960 + 540 * u and y = 540 - 540 * v.
    // For (16/9, 1) that is 960 + 960 = 1920 and 540 - 540 = 0, the top right corner.
    for (const Case& c : {Case{0, 0, 960, 540}, Case{aspect, 1, 1920, 0}, Case{-aspect, -1, 0, 1080}}) {
        const double in[2] = {c.u, c.v};
        double pixel[2], back[2];
        image_plane_to_pixel(1920, 1080, in, pixel);
        EXPECT_NEAR(pixel[0], c.x, 1e-9);
        EXPECT_NEAR(pixel[1], c.y, 1e-9);
        pixel_to_image_plane(1920, 1080, pixel, back);
        EXPECT_NEAR(back[0], c.u, 1e-9);
        EXPECT_NEAR(back[1], c.v, 1e-9);
    }
    // Back-projection: the offset is the axis, and projecting the ray gives the point back.
    const float lens[5] = {0.7f, 0.0f, -0.03f, 0.0f, 0.001f};
    const float off[2] = {0.05f, -0.02f};
    const float atOffset[2] = {0.05f, -0.02f};
    float d[3];
    lens_unproject(lens, off, 3.0f, atOffset, 32, d);
    EXPECT_NEAR(d[2], -1.0f, 1e-6f);
    for (const auto& point : {std::array<float, 2>{0.5f, 0.3f}, std::array<float, 2>{-1.2f, 0.7f},
                              std::array<float, 2>{0.01f, -0.9f}}) {
        lens_unproject(lens, off, 3.0f, point.data(), 32, d);
        float again[2];
        lens_project(lens, off, d, again);
        // The round trip is judged in the image plane, where 2e-5 is about 0.01 pixel at 540
        // pixels per unit.
        EXPECT_NEAR(again[0], point[0], 2e-5f);
        EXPECT_NEAR(again[1], point[1], 2e-5f);
    }
}

TEST(CalibrationRecords, LargestLensAngle) {
    struct Case {
        double k[5];
        float expected;
    };
    // The values fit a walk in steps of 0.01 rad that ends at the first angle whose radius is no
    // larger than the one before. For r = t - 0.5 * t^3 the radii at 0.81, 0.82 and 0.83 are
    // 0.54428, 0.54432 and 0.54411, so it ends at 0.83. The zero and the negative lens end at the
    // first step, and the equidistant one never turns back and runs just past pi.
    const Case cases[] = {{{1, 0, 0, 0, 0}, 3.15f}, {{1, 0, -0.5, 0, 0}, 0.83f}, {{0, 0, 0, 0, 0}, 0.01f},
                          {{-1, 0, 0, 0, 0}, 0.01f}};
    for (const Case& c : cases) EXPECT_NEAR(max_theta_of_lens(c.k), c.expected, 1e-5f) << c.k[0] << " " << c.k[2];
}

TEST(CalibrationRecords, BoardGeometry) {
    Config::CalibrationBoard board;  // rows 4, cols 7, 5 cm
    float point[3];
    // Corners are counted along the side of 4 first: 5 = 1 * 4 + 1, so both positions are 1.
    // Measured from the board's centre, x = (3 - 1) * 0.05 = 0.1 and y = (1 - 1.5) * 0.05 =
    // -0.025.
    charuco_corner_board_point(board, 5, point);
    EXPECT_FLOAT_EQ(point[0], 0.1f);
    EXPECT_FLOAT_EQ(point[1], -0.025f);
    EXPECT_EQ(point[2], 0.0f);
}

TEST(CalibrationRecords, SphericalRoundTrip) {
    // Both ranges stop 0.01 short of their ends: at +-pi the azimuth may come back with the other
    // sign, and at the poles it is undefined.
    for (float a = -3.1315928f; a <= 3.1315928f; a += 0.1f) {
        for (float e = -1.5607964f; e <= 1.5607964f; e += 0.1f) {
            const double in[3] = {1.0, a, e};
            double out[3];
            cartesian_to_spherical(spherical_to_cartesian(in), out);
            EXPECT_NEAR(out[0], 1.0, 0.00011920929);
            EXPECT_NEAR(out[1], a, 0.00011920929);
            EXPECT_NEAR(out[2], e, 0.00011920929);
        }
    }
    // A radius of zero loses the direction, so the angles come back as exact zeros and not as the
    // 0.5 put in.
    const double zero[3] = {0, 0.5, 0.5};
    double out[3];
    cartesian_to_spherical(spherical_to_cartesian(zero), out);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 0.0);
}

TEST(CalibrationRecords, UsableViews) {
    const auto image = [](std::vector<std::array<float, 2>> points) {
        CapturedImage i;
        for (const auto& p : points) {
            CalibrationCorner c;
            c.boardPoint[0] = p[0];
            c.boardPoint[1] = p[1];
            i.corners.push_back(c);
        }
        return i;
    };
    // Three corners that differ in both board axes are the smallest set accepted here. The next
    // case also differs in both axes, but two corners always lie on one line.
    EXPECT_TRUE(corners_have_spread(image({{0, 0}, {0.05f, 0}, {0, 0.05f}})));
    EXPECT_FALSE(corners_have_spread(image({{0, 0}, {0.05f, 0.05f}})));                    // two corners
    EXPECT_FALSE(corners_have_spread(image({{0.1f, 0}, {0.1f, 0.05f}, {0.1f, 0.1f}})));     // one row
    // The 0.00001 difference in y counts as none: coordinates are compared with a tolerance, so
    // rounding cannot turn a single line into a spread.
    EXPECT_FALSE(corners_have_spread(image({{0, 0.2f}, {0.05f, 0.2f}, {0.1f, 0.20001f}}))); // one column
}

TEST(CalibrationRecords, StateWithoutCamerasOrBoardsHasNoResiduals) {
    CapturedImage image;
    // The board pose for capture set 2 exists, but the only camera has number 1. An image whose
    // camera is not found adds no residuals, whatever its corners are.
    image.camera = 3;
    image.captureSet = 2;
    image.width = 100;
    image.height = 100;
    image.corners.resize(4);
    CalibrationCamera camera;
    camera.no = 1;
    CalibrationBoardPose board;
    board.captureSet = 2;
    const CalibrationState state({camera}, {board}, {image}, 2.0f, "step");
    EXPECT_TRUE(state.residuals.empty());
    // -1 stands for "no mean error"; the status text then is the bare description, without a
    // verdict.
    EXPECT_EQ(state.meanError, -1.0f);
    EXPECT_TRUE(state.applyPending);
    EXPECT_EQ(state.cost, 2.0f);
    EXPECT_EQ(calibration_status_text(state), "step");
    CalibrationState good;
    good.description = "Calibration Completed";
    // Just below and at the limit: 4.9 is still " Check" while 5.0 itself is " Bad". The change
    // from " Ok" lies somewhere between 0.3 and 1.5.
    for (const auto& [error, verdict] : std::vector<std::pair<float, const char*>>{
             {0.3f, " Ok"}, {1.5f, " Check"}, {4.9f, " Check"}, {5.0f, " Bad"}}) {
        good.meanError = error;
        EXPECT_EQ(calibration_status_text(good), std::string("Calibration Completed") + verdict);
    }
}

// Two full HD streams with ids 5 and 6 and rig views with the same numbers, the second turned by
// 30 degrees. The ids differ from the list positions 0 and 1, so a mix-up of id and index shows in
// the tests.
Config::PanoramaVideoSettings two_streams() {
    Config::PanoramaVideoSettings settings;
    settings.streams.clear();
    auto& views = settings.typeData.panorama_video_config.camera_rig.views;
    views.clear();
    for (int i = 0; i < 2; ++i) {
        Config::PanoramaVideoStream stream;
        stream.id = 5 + i;
        stream.typeData.video.width = 1920;
        stream.typeData.video.height = 1080;
        settings.streams.push_back(stream);
        Config::CameraRigSettingsView view;
        view.no = 5 + i;
        view.rotation = Rotation::fromEulerDegrees({0, 30.0f * i, 0});
        views.push_back(view);
    }
    return settings;
}

TEST(CalibrationObject, NewObjectLocksTheFirstCamera) {
    const Config::PanoramaVideoSettings settings = two_streams();
    Calibration calibration(nullptr, settings);
    {
        auto data = calibration.data().lock();
        // The locked index counts from 1, with 0 for "none"; the number beside it is the camera's
        // own, with -1 for "none", as the object without views shows below.
        EXPECT_EQ(data->lockedCameraIndex, 1);
        EXPECT_EQ(data->lockedCameraNo, 5);
    }
    // Copies the state while the temporary guard holds the lock, which is released at the end of
    // the statement; the checks then work on the copy.
    const CalibrationState live = *calibration.liveState().lock();
    ASSERT_EQ(live.cameras.size(), 2u);
    EXPECT_EQ(live.cameras[1].no, 6);
    // Quaternions are stored w first, so index 2 is y. A turn by 30 degrees has the half angle 15
    // degrees, and sin(15 degrees) = 0.2588.
    EXPECT_NEAR(live.cameras[1].rotation[2], std::sin(15.0 * std::numbers::pi / 180.0), 1e-6);

    Config::PanoramaVideoSettings empty = settings;
    empty.typeData.panorama_video_config.camera_rig.views.clear();
    Calibration unlocked(nullptr, empty);
    EXPECT_EQ(unlocked.data().lock()->lockedCameraIndex, 0);
    EXPECT_EQ(unlocked.data().lock()->lockedCameraNo, -1);
}

TEST(CalibrationObject, OffsetOfAnUnsetViewIsTheCropCentre) {
    Config::PanoramaVideoSettings settings = two_streams();
    settings.streams[0].typeData.video.crop.left = 0.1f;
    Calibration calibration(nullptr, settings);
    const CalibrationState live = *calibration.liveState().lock();
    // Cutting 0.1 off the left moves the window's centre right by half of that, 0.05 of the width.
    // The full width is 2 * 16 / 9 = 3.5556 image-plane units, hence 0.1778.
    EXPECT_NEAR(live.cameras[0].offset[0], 0.1 * 3.5556 / 2, 1e-4);
    EXPECT_NEAR(live.cameras[0].offset[0], 0.1778, 1e-4);
    EXPECT_NEAR(live.cameras[0].offset[1], 0.0, 1e-7);
    EXPECT_NEAR(live.cameras[1].offset[0], 0.0, 1e-7);
}

TEST(CalibrationObject, ChangedStreamCountResetsOnce) {
    Config::PanoramaVideoSettings settings = two_streams();
    Calibration calibration(nullptr, settings);
    // A value other than zero, so that the reset can be seen.
    calibration.data().lock()->captureSetCount = 7;
    Config::PanoramaVideoStream third = settings.streams[0];
    third.id = 9;
    settings.streams.push_back(third);
    TestUtil::LogCapture log;
    calibration.updateCamerasFromSettings(settings);
    // The first call has already taken over three cameras, so this one finds the counts equal and
    // must neither reset nor log again.
    calibration.updateCamerasFromSettings(settings);
    EXPECT_EQ(log.count("Number of cameras has changed. Resetting calibration data", "error"), 1);
    EXPECT_EQ(calibration.data().lock()->captureSetCount, 0);
    // Stream 9 has no view in the rig and still gets a camera: the streams decide the count, not
    // the views.
    EXPECT_EQ(calibration.liveState().lock()->cameras.size(), 3u);
}

TEST(CalibrationObject, BoardsAndPresets) {
    const Config::PanoramaVideoSettings settings = two_streams();
    Calibration calibration(nullptr, settings);
    calibration.setBoardPreset(2, 0.04f);
    Config::CalibrationBoard board = calibration.board();
    EXPECT_EQ(board.rows, 4);
    EXPECT_EQ(board.cols, 7);
    EXPECT_EQ(board.dictionary, 0);
    EXPECT_FLOAT_EQ(board.square_length, 0.04f);
    EXPECT_FLOAT_EQ(board.marker_fill_ratio, 0.6f);

    // What a capture file may carry is refused, the board kept.
    TestUtil::LogCapture log;
    // Presets 4 and -1 lie outside the table; the third call has a valid preset but a square
    // length of zero.
    calibration.setBoardPreset(4, 0.05f);
    calibration.setBoardPreset(-1, 0.05f);
    calibration.setBoardPreset(0, 0.0f);
    Config::CalibrationBoard bad = board;
    // Each change spoils one field. The NaN needs a check of its own kind, since a comparison such
    // as "length <= 0" is false for it.
    for (auto change : std::vector<void (*)(Config::CalibrationBoard&)>{
             [](Config::CalibrationBoard& b) { b.rows = 1; }, [](Config::CalibrationBoard& b) { b.cols = -3; },
             [](Config::CalibrationBoard& b) { b.marker_fill_ratio = 1.0f; },
             [](Config::CalibrationBoard& b) { b.marker_fill_ratio = 0.0f; },
             [](Config::CalibrationBoard& b) { b.dictionary = 21; },
             [](Config::CalibrationBoard& b) { b.square_length = NAN; }}) {
        // Starting again from the good board keeps one bad field per call; otherwise the first one
        // would cause all later refusals.
        bad = board;
        change(bad);
        calibration.setBoard(bad);
    }
    // Three presets and six boards, one error line each.
    EXPECT_EQ(log.count("refused", "error"), 9);
    const Config::CalibrationBoard kept = calibration.board();
    EXPECT_EQ(kept.rows, 4);
    EXPECT_FLOAT_EQ(kept.square_length, 0.04f);
}

TEST(CalibrationObject, CaptureWithoutBoardIsNotStored) {
    const Config::PanoramaVideoSettings settings = two_streams();
    Calibration calibration(nullptr, settings);
    std::vector<DownloadedVideoFrame> frames(2);
    for (int i = 0; i < 2; ++i) {
        frames[size_t(i)].stream_id = 5 + i;
        frames[size_t(i)].width = 320;
        frames[size_t(i)].height = 180;
        frames[size_t(i)].stride = 320 * 3;
        frames[size_t(i)].format = 3;
        frames[size_t(i)].data.assign(320 * 180 * 3, 200);
    }
    EXPECT_FALSE(calibration.addCaptureSetAndWait(frames, settings));
    EXPECT_FALSE(calibration.lastDetection().boardsSearched);  // the wait keeps its result to itself
    // Declared after the calibration, the guard is destroyed first, so the lock is released before
    // the object it belongs to goes away.
    auto data = calibration.data().lock();
    EXPECT_TRUE(data->captures.empty());
    // Board search and marker search (on without an engine) each used a capture-set number.
    EXPECT_EQ(data->captureSetCount, 2);
}

TEST(CalibrationObject, CapturesAreRefusedWhileADetectionRuns) {
    const Config::PanoramaVideoSettings settings = two_streams();
    Calibration calibration(nullptr, settings);
    std::vector<DownloadedVideoFrame> frames(1);
    frames[0].stream_id = 5;
    frames[0].width = 640;
    frames[0].height = 360;
    frames[0].stride = 640 * 3;
    frames[0].format = 3;
    frames[0].data.assign(640 * 360 * 3, 90);
    TestUtil::LogCapture log;
    // Passes a copy, because the same frames are offered again below.
    EXPECT_TRUE(calibration.addCaptureSet(std::vector<DownloadedVideoFrame>(frames), settings));
    EXPECT_TRUE(calibration.detectionPending());
    // Refused even if the worker has already finished: the detection stays pending until an update
    // collects it, so this check does not depend on timing.
    EXPECT_FALSE(calibration.addCaptureSet(std::vector<DownloadedVideoFrame>(frames), settings));
    EXPECT_TRUE(log.has("Wait for capture to complete", "info"));
    // The update collects the finished detection.
    Config::PanoramaVideoSettings copy = settings;
    // The bound of 2000 rounds, each sleeping at least 1 ms, makes a detection that never ends
    // fail the check below instead of hanging the test.
    for (int i = 0; i < 2000 && calibration.detectionPending(); ++i) {
        calibration.update(nullptr, Mat4{}, copy, {});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(calibration.detectionPending());
    EXPECT_TRUE(calibration.lastDetection().boardsSearched);
    EXPECT_FALSE(calibration.lastDetection().boardFound);
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

TEST(CalibrationRecords, HistoryStaysBoundedAndEven) {
    std::vector<CalibrationState> states;
    StateHistory history(&states, 100);
    const auto state = [](const std::string& text) {
        CalibrationState s;
        s.description = text;
        return s;
    };
    history.publish(state("Initial state"));
    // Ten stages of 1000 iterations each, each ended by a published step.
    for (int stage = 0; stage < 10; ++stage) {
        // With the published steps, 1 + 10 * 1001 = 10011 states go in, so the history has to thin
        // out iterations again and again to stay near its limit of 100.
        for (int i = 0; i < 1000; ++i) history.iteration(state("stage " + std::to_string(stage) + ", " + std::to_string(i)));
        history.publish(state("after stage " + std::to_string(stage)));
    }
    EXPECT_LE(states.size(), 130u);  // the limit plus the always-kept steps
    EXPECT_GE(states.size(), 40u);
    EXPECT_EQ(states.front().description, "Initial state");
    EXPECT_EQ(states.back().description, "after stage 9");
    for (int stage = 0; stage < 10; ++stage) {
        // Every stage's last iteration and its published step are kept, in order.
        const std::string last = "stage " + std::to_string(stage) + ", 999";
        const std::string after = "after stage " + std::to_string(stage);
        // 0 also means "not found": index 0 holds the initial state and can never be a stage's
        // last iteration.
        size_t at = 0;
        for (size_t i = 0; i < states.size(); ++i) {
            if (states[i].description == last) at = i;
        }
        ASSERT_GT(at, 0u) << last;
        EXPECT_EQ(states[at + 1].description, after);
    }
    // The kept iterations of a stage lie evenly apart.
    std::vector<int> kept;
    for (const CalibrationState& s : states) {
        // The prefix "stage 5, " is 9 characters long, so the iteration number starts at 9. "after
        // stage 5" does not begin with it and is left out.
        if (s.description.rfind("stage 5, ", 0) == 0) kept.push_back(std::stoi(s.description.substr(9)));
    }
    ASSERT_GE(kept.size(), 3u);
    // The last gap is not compared: iteration 999 is kept whatever the spacing. With a spacing of
    // 128, for instance, 896 would be followed by 999, a gap of 103.
    for (size_t i = 2; i + 1 < kept.size(); ++i) EXPECT_EQ(kept[i] - kept[i - 1], kept[1] - kept[0]) << i;
}

}  // namespace
}  // namespace Mirn
