// The whole rig calibration against photographs of a known rig: three fisheye cameras (1280 x 720)
// and a ChArUco board held in twelve poses around them, rendered by the tests' own ray caster.
// Detection must find the true corners, and the solve must give back the lenses and the relative
// poses of the cameras.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <thread>
#include <filesystem>
#include <numbers>

#include "math/rotation.h"

#include "config/log_capture.h"
#include "generated_settings/panorama_video_settings.h"
#include "processing/calibration/calibration.h"
#include "processing/calibration/horizon_calibration.h"
#include "rig_render.h"

namespace Mirn {
namespace {

using TestRig::BoardArt;
using TestRig::Picture;
using TestRig::TrueBoard;
using TestRig::TrueCamera;

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
// The picture's height spans -1 to 1 on the image plane, so one unit is 360 pixels and a radius
// error of 0.001 is 0.36 pixels.
constexpr double kPixelsPerUnit = kHeight / 2.0;

// The "6x8" preset: 6 x 8 squares of 9 cm.
Config::CalibrationBoard test_board() { return board_preset(3).board; }

// Ground truth for the rig. Only k[0] and k[2] are nonzero, and all three radius curves keep
// rising up to the 1.9 rad that the renderer covers, which its inversion needs.
std::vector<TrueCamera> true_rig() {
    std::vector<TrueCamera> rig(3);
    const double k[3][5] = {{0.74, 0.0, -0.020, 0.0, 0.0}, {0.76, 0.0, -0.028, 0.0, 0.0}, {0.72, 0.0, -0.012, 0.0, 0.0}};
    const double offset[3][2] = {{0.012, -0.018}, {-0.016, 0.010}, {0.020, 0.014}};
    for (int i = 0; i < 3; ++i) {
        TrueCamera& c = rig[size_t(i)];
        // Numbered from 1 while the vector starts at 0; the checks rely on this when they index by
        // camera number minus one.
        c.no = i + 1;
        for (int j = 0; j < 5; ++j) c.k[size_t(j)] = k[i][j];
        c.offset = {offset[i][0], offset[i][1]};
        // Axes 120 degrees apart around +y, a little pitch and roll each, 6 cm from the centre.
        const double yaw = -2.0 * std::numbers::pi / 3.0 * i;
        // Roll is applied first, then pitch, then yaw. Camera 1 gets a pitch of 0.03 rad and no
        // roll, camera 3 a pitch of 0.09 and a roll of -0.04.
        c.rotation = TestRig::quat_mul(TestRig::quat_about(yaw, 0, 1, 0),
                                       TestRig::quat_mul(TestRig::quat_about(0.03 * (i + 1), 1, 0, 0),
                                                         TestRig::quat_about(-0.02 * i, 0, 0, 1)));
        // Uses the yaw alone, so each camera sits 6 cm out along its level viewing direction:
        // camera 1 is at (0, 0, -0.06). The next line raises each further camera by 5 mm.
        const std::array<double, 3> out = TestRig::quat_apply(TestRig::quat_about(yaw, 0, 1, 0), {0, 0, -0.06});
        c.position = {out[0], out[1] + 0.005 * i, out[2]};
    }
    return rig;
}

// Twelve board poses around the rig, facing it, tilted differently, some between two cameras.
std::vector<TrueBoard> true_boards() {
    std::vector<TrueBoard> boards;
    for (int i = 0; i < 12; ++i) {
        // Steps of 30 degrees, shifted by 0.1 rad so that no board is centred exactly on a
        // camera's yaw.
        const double azimuth = 2.0 * std::numbers::pi * i / 12.0 + 0.1;
        const double elevation = (i % 3 - 1) * 0.18;
        // Elevation repeats after 3 boards and distance after 4, so no two of the twelve share
        // both. Distances run from 0.50 to 0.62 m.
        const double distance = 0.5 + 0.04 * (i % 4);
        TrueBoard b;
        // Azimuth 0 lies straight ahead of camera 1, along -z. Board 0, with azimuth 0.1,
        // elevation -0.18 and distance 0.5, ends up near (-0.049, -0.090, -0.489).
        b.origin = {-distance * std::cos(elevation) * std::sin(azimuth), distance * std::sin(elevation),
                    -distance * std::cos(elevation) * std::cos(azimuth)};
        // Printed face (board -z) towards the rig, then tilted and turned in its plane.
        b.rotation = TestRig::quat_mul(
            TestRig::quat_about(azimuth, 0, 1, 0),
            TestRig::quat_mul(TestRig::quat_mul(TestRig::quat_about(elevation, 1, 0, 0), TestRig::quat_about(std::numbers::pi, 1, 0, 0)),
                              TestRig::quat_mul(TestRig::quat_about(0.25 * ((i % 5) - 2) / 2.0, 0, 1, 0),
                                                TestRig::quat_mul(TestRig::quat_about(0.2 * ((i % 3) - 1), 1, 0, 0),
                                                                  TestRig::quat_about(0.3 * (i % 4), 0, 0, 1)))));
        boards.push_back(b);
    }
    return boards;
}

// Three streams and three views numbered alike from 1. The views' lens and pose stay at their
// defaults, so nothing of the true rig reaches the solver through the settings.
Config::PanoramaVideoSettings rig_settings() {
    Config::PanoramaVideoSettings settings;
    settings.streams.clear();
    auto& rig = settings.typeData.panorama_video_config.camera_rig;
    rig.views.clear();
    for (int i = 1; i <= 3; ++i) {
        Config::PanoramaVideoStream stream;
        stream.id = i;
        stream.typeData.video.width = kWidth;
        stream.typeData.video.height = kHeight;
        settings.streams.push_back(stream);
        Config::CameraRigSettingsView view;
        view.no = i;
        rig.views.push_back(view);
    }
    return settings;
}

// Copies the pixels, so the shared photographs stay intact when the frame is moved on. Rows are
// packed: 1280 pixels make a stride of 3840 bytes.
DownloadedVideoFrame frame_of(int32_t camera, const Picture& picture) {
    DownloadedVideoFrame frame;
    frame.stream_id = camera;
    frame.width = picture.width;
    frame.height = picture.height;
    frame.stride = picture.width * 3;
    frame.format = 3;
    frame.data = picture.rgb;
    return frame;
}

// The photographs are made once per test process, as far as the tests ask for them.
struct Photographs {
    std::vector<TrueCamera> rig = true_rig();
    std::vector<TrueBoard> boards = true_boards();

    // The first `count` sets, [set][camera].
    const std::vector<std::vector<Picture>>& sets(size_t count = 12) const {
        static const BoardArt art(test_board(), 24);
        // Renders just what is still absent: a request for 6 sets followed by one for 12 makes 6
        // more. Since rendered_ grows after the inner loop, its size is the index of the board
        // being photographed, and count must not exceed the number of boards.
        while (rendered_.size() < count) {
            std::vector<Picture> set;
            for (const TrueCamera& camera : rig) {
                set.push_back(TestRig::render(camera, boards[rendered_.size()], art, kWidth, kHeight));
            }
            rendered_.push_back(std::move(set));
        }
        return rendered_;
    }
    static const Photographs& get() {
        static const Photographs photographs;
        return photographs;
    }

private:
    // Mutable so that the const instance shared by the tests can fill it on demand. There is no
    // lock, so sets() must be called from one thread at a time.
    mutable std::vector<std::vector<Picture>> rendered_;
};

// worst is in pixels and stays 0 when no corner was seen, so a test on it means something only
// together with a lower limit on corners.
struct CornerCheck {
    int32_t corners = 0;
    double worst = 0;
};

// Every stored corner against the true projection of the board point it claims.
CornerCheck check_corners(Calibration& calibration, const Photographs& truth, const std::map<int32_t, size_t>& setOf) {
    CornerCheck check;
    auto data = calibration.data().lock();
    for (const CapturedImage& image : data->captures) {
        const auto set = setOf.find(image.captureSet);
        if (set == setOf.end()) continue;  // marker images
        // Camera numbers start at 1, the true rig's index at 0.
        const TrueCamera& camera = truth.rig[size_t(image.camera - 1)];
        for (const CalibrationCorner& corner : image.corners) {
            double pixel[2];
            EXPECT_TRUE(TestRig::true_projection(camera, truth.boards[set->second], corner.boardPoint, kWidth, kHeight,
                                                 pixel));
            const double error = std::hypot(pixel[0] - corner.pixel[0], pixel[1] - corner.pixel[1]);
            check.worst = std::max(check.worst, error);
            ++check.corners;
        }
    }
    return check;
}

// Feeds the pictures set by set, waiting for each, and returns which capture set number belongs to
// which index in pictures.
std::map<int32_t, size_t> add_sets(Calibration& calibration, const Config::PanoramaVideoSettings& settings,
                                   const std::vector<std::vector<Picture>>& pictures, size_t count = SIZE_MAX) {
    std::map<int32_t, size_t> setOf;
    for (size_t s = 0; s < std::min(count, pictures.size()); ++s) {
        std::vector<DownloadedVideoFrame> frames;
        for (size_t c = 0; c < pictures[s].size(); ++c) frames.push_back(frame_of(int32_t(c + 1), pictures[s][c]));
        int32_t setNumber = 0;
        {
            // The number is read before the set is added, as the count then still belongs to the
            // previous one: a count of 0 announces set 1. The lock lasts for this read and is not
            // held across the waiting call.
            setNumber = calibration.data().lock()->captureSetCount + 1;
        }
        EXPECT_TRUE(calibration.addCaptureSetAndWait(std::move(frames), settings)) << "set " << s;
        setOf[setNumber] = s;
    }
    return setOf;
}

double angle_between(const std::array<double, 4>& a, const std::array<double, 4>& b) {
    const double dot = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
    return 2.0 * std::acos(std::min(1.0, dot)) * 180.0 / std::numbers::pi;
}

std::array<double, 4> as_quat(const double* q) { return {q[0], q[1], q[2], q[3]}; }

// Expects a finished run over all three cameras, in the order of the true rig.
void expect_recovered(Calibration& calibration, const Photographs& truth) {
    // Copied under a lock that ends with the statement, so the checks below work on one consistent
    // state.
    const CalibrationState live = *calibration.liveState().lock();
    EXPECT_EQ(live.description, "Calibration Completed");
    EXPECT_EQ(calibration_status_text(live), "Calibration Completed Ok");
    EXPECT_GE(live.meanError, 0.0f);
    EXPECT_LT(live.meanError, 0.5f);
    // The indexing below needs three cameras. ASSERT leaves just this function; the calling test
    // goes on.
    ASSERT_EQ(live.cameras.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const CalibrationCamera& solved = live.cameras[i];
        const TrueCamera& real = truth.rig[i];
        // Half a percent of the true value, which is 0.0037 for camera 1's 0.74.
        EXPECT_NEAR(solved.k[0], real.k[0], 0.005 * real.k[0]) << "camera " << solved.no;
        double worst = 0;
        // The radius curves are compared, not the single coefficients, because different
        // coefficients can give nearly the same curve. The range ends at 1.6 rad, slightly past 90
        // degrees.
        for (double theta = 0; theta <= 1.6; theta += 0.02) {
            double rs = 0, rt = 0, p = theta;
            for (int j = 0; j < 5; ++j) {
                rs += solved.k[j] * p;
                rt += real.k[size_t(j)] * p;
                p *= theta;
            }
            worst = std::max(worst, std::fabs(rs - rt) * kPixelsPerUnit);
        }
        EXPECT_LT(worst, 0.5) << "radius of camera " << solved.no;
        EXPECT_LT(std::hypot(solved.offset[0] - real.offset[0], solved.offset[1] - real.offset[1]) * kPixelsPerUnit,
                  1.0)
            << "offset of camera " << solved.no;
    }
    // Relative poses: camera i seen from camera 1.
    const auto conj = [](std::array<double, 4> q) { return std::array<double, 4>{q[0], -q[1], -q[2], -q[3]}; };
    // Absolute poses would not match: the true camera 1 is pitched by 0.03 rad, while its view
    // starts from the default rotation. Taking camera 1 as the reference removes the choice of rig
    // frame.
    for (size_t i = 1; i < 3; ++i) {
        const auto solvedRel = TestRig::quat_mul(conj(as_quat(live.cameras[0].rotation)), as_quat(live.cameras[i].rotation));
        const auto realRel = TestRig::quat_mul(conj(truth.rig[0].rotation), truth.rig[i].rotation);
        EXPECT_LT(angle_between(solvedRel, realRel), 0.1) << "rotation of camera " << i + 1;
        // The difference of positions is turned into camera 1's own frame; left in the rig frame,
        // it would still depend on how the whole rig is oriented.
        const std::array<double, 3> solvedOffset = TestRig::quat_apply(
            conj(as_quat(live.cameras[0].rotation)),
            {live.cameras[i].position[0] - live.cameras[0].position[0], live.cameras[i].position[1] - live.cameras[0].position[1],
             live.cameras[i].position[2] - live.cameras[0].position[2]});
        const std::array<double, 3> realOffset = TestRig::quat_apply(
            conj(truth.rig[0].rotation),
            {truth.rig[i].position[0] - truth.rig[0].position[0], truth.rig[i].position[1] - truth.rig[0].position[1],
             truth.rig[i].position[2] - truth.rig[0].position[2]});
        const double distance = std::hypot(solvedOffset[0] - realOffset[0], solvedOffset[1] - realOffset[1],
                                           solvedOffset[2] - realOffset[2]);
        // 5 mm, against about 10 cm between neighbouring cameras.
        EXPECT_LT(distance, 0.005) << "position of camera " << i + 1;
    }
}

// The full path on clean pictures: detect, solve, compare with the truth, publish to the settings.
// Detection is checked first, so a failure there can be told from one in the solver.
TEST(RigSolve, TwelveSetsGiveBackTheRig) {
    const Photographs& truth = Photographs::get();
    Config::PanoramaVideoSettings settings = rig_settings();
    Calibration calibration(nullptr, settings);
    calibration.setBoard(test_board());
    const std::map<int32_t, size_t> setOf = add_sets(calibration, settings, truth.sets());

    const CornerCheck corners = check_corners(calibration, truth, setOf);
    EXPECT_GT(corners.corners, 300);
    EXPECT_LT(corners.worst, 0.5);

    // The solve runs in the background; results are read after the wait.
    calibration.startCalibration(settings);
    calibration.waitForCalibration();
    EXPECT_FALSE(calibration.isCalibrating());
    expect_recovered(calibration, truth);

    // The next update writes the solve into the rig views.
    calibration.update(nullptr, Mat4{}, settings, {});
    const CalibrationState live = *calibration.liveState().lock();
    for (const Config::CameraRigSettingsView& view : settings.typeData.panorama_video_config.camera_rig.views) {
        // Works because the views are numbered 1 to 3 in the same order as the solved cameras. The
        // settings hold floats, hence the narrowing before each comparison.
        const CalibrationCamera& camera = live.cameras[size_t(view.no - 1)];
        EXPECT_FLOAT_EQ(view.k[0], float(camera.k[0]));
        EXPECT_FLOAT_EQ(view.position.x, float(camera.position[0]));
        EXPECT_FLOAT_EQ(view.offset.y, float(camera.offset[1]));
        EXPECT_GT(view.max_theta, 1.6f);
    }
    // The history is bounded and starts with the state the run started from.
    auto data = calibration.data().lock();
    EXPECT_TRUE(data->calibrated);
    EXPECT_LE(data->history.size(), 2100u);
    EXPECT_EQ(data->history.front().description, "Initial state");
    EXPECT_EQ(data->history.back().description, "Calibration Completed");
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

// The stored corners of the clean photographs, detected once for the tests of the solver's
// endings (which then need no detection of their own).
struct Detected {
    // Copies, because the Calibration they come from is destroyed when the initialising lambda
    // returns.
    std::vector<CapturedImage> captures;
    std::vector<CalibrationBoardPose> boards;
    int32_t captureSetCount = 0;

    static const Detected& get() {
        static const Detected detected = [] {
            Detected d;
            Config::PanoramaVideoSettings settings = rig_settings();
            Calibration calibration(nullptr, settings);
            calibration.setBoard(test_board());
            // Six sets are plenty for the endings: each camera sees boards shared with both others.
            add_sets(calibration, settings, Photographs::get().sets(6), 6);
            // Data is locked before the live state, here as in the other places that hold both;
            // keep that order so that two holders cannot block each other.
            auto data = calibration.data().lock();
            auto live = calibration.liveState().lock();
            d.captures = data->captures;
            d.boards = live->boards;
            d.captureSetCount = data->captureSetCount;
            return d;
        }();
        return detected;
    }
};

// A calibration over the streams `cameras` holding the detected images of those cameras (and,
// when `keep` says no, not the image of camera c in set s).
std::unique_ptr<Calibration> with_captures(Config::PanoramaVideoSettings& settings, const std::vector<int32_t>& cameras,
                                           bool (*keep)(int32_t camera, int32_t set) = nullptr) {
    // The caller's settings are overwritten, so any change a test wants must be made after this
    // call and before the solve starts.
    settings = rig_settings();
    std::vector<Config::PanoramaVideoStream> streams;
    std::vector<Config::CameraRigSettingsView> views;
    for (int32_t no : cameras) {
        // Streams and views keep their numbers while their positions close up: with {1, 3}, index
        // 1 holds camera 3.
        streams.push_back(settings.streams[size_t(no - 1)]);
        views.push_back(settings.typeData.panorama_video_config.camera_rig.views[size_t(no - 1)]);
    }
    settings.streams = streams;
    settings.typeData.panorama_video_config.camera_rig.views = views;
    auto calibration = std::make_unique<Calibration>(nullptr, settings);
    const Detected& detected = Detected::get();
    auto data = calibration->data().lock();
    auto live = calibration->liveState().lock();
    for (const CapturedImage& image : detected.captures) {
        if (std::find(cameras.begin(), cameras.end(), image.camera) == cameras.end()) continue;
        // Without a filter each image of the chosen cameras is kept.
        if (keep && !keep(image.camera, image.captureSet)) continue;
        data->captures.push_back(image);
    }
    // Board poses are copied for each detected set, even for one whose images were filtered out.
    live->boards = detected.boards;
    data->captureSetCount = detected.captureSetCount;
    // Done after the boards are in place, so that the history's single first entry contains them.
    data->history.assign(1, *live);
    return calibration;
}

// With one camera there is no relative pose to find, so no history entry may begin with "Add ",
// the stage that cancel_during() looks for in a rig of three.
TEST(RigSolveEndings, OneCameraNeedsNoPlacement) {
    Config::PanoramaVideoSettings settings;
    auto calibration = with_captures(settings, {1});
    calibration->startCalibration(settings);
    calibration->waitForCalibration();
    const CalibrationState live = *calibration->liveState().lock();
    EXPECT_EQ(live.description, "Calibration Completed");
    EXPECT_LT(live.meanError, 0.5f);
    auto data = calibration->data().lock();
    bool placed = false;
    // rfind with position 0 tests for a prefix: it can match at the start of the text and nowhere
    // else.
    for (const CalibrationState& state : data->history) placed = placed || state.description.rfind("Add ", 0) == 0;
    EXPECT_FALSE(placed);
    EXPECT_NEAR(live.cameras[0].k[0], Photographs::get().rig[0].k[0], 0.005 * Photographs::get().rig[0].k[0]);
}

// A run that cannot succeed must say why, in the state and in the log, and leave the cameras as
// they were.
TEST(RigSolveEndings, CamerasWithoutASharedSetCannotBePlaced) {
    Config::PanoramaVideoSettings settings;
    // Camera 1 keeps the even capture sets, camera 2 the odd ones: they never saw one together.
    auto calibration = with_captures(settings, {1, 2}, [](int32_t camera, int32_t set) {
        // Camera 2 with set 3 compares false with false and is kept; camera 2 with set 4 compares
        // false with true and is dropped.
        return (camera == 1) == (set % 2 == 0);
    });
    const CalibrationState before = *calibration->liveState().lock();
    // Created before the run starts so that the error is logged while the capture is listening.
    TestUtil::LogCapture log;
    calibration->startCalibration(settings);
    calibration->waitForCalibration();
    const CalibrationState live = *calibration->liveState().lock();
    EXPECT_EQ(live.description,
              "Calibration Error:\nNot enough info to place next camera during calibration\n(previous state restored)");
    EXPECT_FLOAT_EQ(live.cost, 999999.0f);
    // This flag is set after a failed run too, whereas a cancelled one leaves it false, as
    // cancel_during() checks.
    EXPECT_TRUE(calibration->data().lock()->calibrated);
    ASSERT_EQ(live.cameras.size(), before.cameras.size());
    for (size_t i = 0; i < live.cameras.size(); ++i) {
        // Exact equality on purpose: the earlier values must be put back, not computed again.
        EXPECT_EQ(live.cameras[i].k[0], before.cameras[i].k[0]);
        EXPECT_EQ(live.cameras[i].rotation[0], before.cameras[i].rotation[0]);
    }
    EXPECT_TRUE(log.has("Not enough info to place next camera", "error"));
}

// Cancels once the live state's description starts with `stage`; the run must end cancelled
// with the rig as it was.
void cancel_during(const char* stage) {
    Config::PanoramaVideoSettings settings;
    auto calibration = with_captures(settings, {1, 2, 3});
    const CalibrationState before = *calibration->liveState().lock();
    calibration->startCalibration(settings);
    bool seen = false;
    // Polls every 100 microseconds for at least 20 seconds in total, and stops early if the run
    // ends by itself.
    for (int i = 0; i < 200000 && calibration->isCalibrating(); ++i) {
        // The lock on the live state ends with this condition, so cancelCalibration() is called
        // without holding it.
        if (calibration->liveState().lock()->description.rfind(stage, 0) == 0) {
            calibration->cancelCalibration();
            seen = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    calibration->waitForCalibration();
    // Checked after the wait, so an early return leaves no solve running. Failing here means the
    // stage went by unseen, not that cancelling went wrong.
    ASSERT_TRUE(seen) << stage;
    const CalibrationState live = *calibration->liveState().lock();
    EXPECT_EQ(live.description, "Cancelled (previous state restored)");
    EXPECT_FALSE(calibration->data().lock()->calibrated);
    for (size_t i = 0; i < live.cameras.size(); ++i) {
        for (int j = 0; j < 5; ++j) EXPECT_EQ(live.cameras[i].k[j], before.cameras[i].k[j]);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(live.cameras[i].position[j], before.cameras[i].position[j]);
    }
    // The restored rig reaches the views like any published state.
    calibration->update(nullptr, Mat4{}, settings, {});
    for (const Config::CameraRigSettingsView& view : settings.typeData.panorama_video_config.camera_rig.views) {
        // Expects the first coefficient from before the run in each view, not a half-fitted lens.
        EXPECT_FLOAT_EQ(view.k[0], 1.0f);
    }
}

// The trailing comma and space are part of the prefix, so a longer camera number such as 20 could
// not match.
TEST(RigSolveEndings, CancelInPhaseOneRestoresTheRig) { cancel_during("Camera 2, "); }
TEST(RigSolveEndings, CancelInPhaseTwoRestoresTheRig) { cancel_during("Add "); }

TEST(RigSolveEndings, LockedCameraKeepsItsRotation) {
    Config::PanoramaVideoSettings settings;
    auto calibration = with_captures(settings, {1, 3});
    // The first view (locked by a new calibration) looks 40 degrees to the left.
    settings.typeData.panorama_video_config.camera_rig.views[0].rotation =
        Rotation::fromEulerDegrees({0.0f, 40.0f, 0.0f});
    // The rotation is set above, after with_captures(), which would have replaced the settings,
    // and before this call, which takes them.
    calibration->startCalibration(settings);
    calibration->waitForCalibration();
    const CalibrationState live = *calibration->liveState().lock();
    EXPECT_EQ(live.description, "Calibration Completed");
    const Quat locked = settings.typeData.panorama_video_config.camera_rig.views[0].rotation.toQuaternion(
        RotationOrder::z_y_x);
    const double* q = live.cameras[0].rotation;
    // The solver may return -q for the same rotation; taking the sign from w lets the four
    // components be compared directly.
    const double sign = q[0] * locked.w < 0 ? -1.0 : 1.0;
    EXPECT_NEAR(sign * q[0], locked.w, 1e-5);
    EXPECT_NEAR(sign * q[1], locked.x, 1e-5);
    EXPECT_NEAR(sign * q[2], locked.y, 1e-5);
    EXPECT_NEAR(sign * q[3], locked.z, 1e-5);
    // Three final passes, each starting at iteration 0.
    int32_t passes = 0;
    auto data = calibration->data().lock();
    // Compares the whole text, so "Final adjustment, 10" does not count as the start of a pass.
    for (const CalibrationState& state : data->history) passes += state.description == "Final adjustment, 0";
    EXPECT_EQ(passes, 3);
}

// The same corner limits as for clean pictures, under worse conditions. The solve itself is judged
// by its status here, not against the true rig.
TEST(RigSolve, NoiseBlurOcclusionAndBoardsHalfOutOfView) {
    const Photographs& truth = Photographs::get();
    // A deep copy, since the bars, blur and noise below must not reach the photographs other tests
    // share.
    std::vector<std::vector<Picture>> pictures = truth.sets();
    std::vector<TrueBoard> boards = truth.boards;
    // A thirteenth set: the board straddles camera 1's top edge.
    {
        TrueBoard b;
        // About 69 degrees up at azimuth 0. The board's centre falls roughly 42 pixels below the
        // top edge of camera 1's picture, so part of the board is cut off.
        const double elevation = 1.2, distance = 0.55;
        b.origin = {0.0, distance * std::sin(elevation), -distance * std::cos(elevation)};
        b.rotation = TestRig::quat_mul(TestRig::quat_about(elevation, 1, 0, 0), TestRig::quat_about(std::numbers::pi, 1, 0, 0));
        const BoardArt art(test_board(), 24);
        std::vector<Picture> set;
        for (const TrueCamera& camera : truth.rig) set.push_back(TestRig::render(camera, b, art, kWidth, kHeight));
        // Pictures and boards grow together, so this set has index 12 in both; the check for the
        // half-visible board relies on that number.
        pictures.push_back(std::move(set));
        boards.push_back(b);
    }
    // Grey bars over parts of two boards.
    TestRig::occlude(pictures[0][0], 560, 300, 700, 720);
    // A band across the full width of camera 2's picture in the fifth set, rows 330 to 399.
    TestRig::occlude(pictures[4][1], 0, 330, 1280, 400);
    uint32_t seed = 1;
    for (auto& set : pictures) {
        // Runs after the bars are drawn, so their edges are blurred and noisy as well. Each
        // picture gets its own seed, which keeps the noise different between pictures and the same
        // between runs.
        for (Picture& picture : set) TestRig::degrade(picture, 1.0, 4.0, seed++);
    }

    Config::PanoramaVideoSettings settings = rig_settings();
    Calibration calibration(nullptr, settings);
    calibration.setBoard(test_board());
    const std::map<int32_t, size_t> setOf = add_sets(calibration, settings, pictures);
    // check_corners() is not used because it looks boards up in the shared truth, which has twelve
    // entries and none at index 12. The block below also releases the data lock before the solve
    // starts.
    CornerCheck check;
    {
        auto data = calibration.data().lock();
        for (const CapturedImage& image : data->captures) {
            const auto set = setOf.find(image.captureSet);
            if (set == setOf.end()) continue;
            for (const CalibrationCorner& corner : image.corners) {
                double pixel[2];
                ASSERT_TRUE(TestRig::true_projection(truth.rig[size_t(image.camera - 1)], boards[set->second],
                                                     corner.boardPoint, kWidth, kHeight, pixel));
                check.worst = std::max(check.worst, std::hypot(pixel[0] - corner.pixel[0], pixel[1] - corner.pixel[1]));
                ++check.corners;
            }
        }
        // The half-visible board was found in camera 1.
        bool halfSeen = false;
        for (const CapturedImage& image : data->captures) {
            const auto set = setOf.find(image.captureSet);
            // At least 3 corners but fewer than 35 shows that the board was recognised while part
            // of it was hidden.
            halfSeen = halfSeen || (set != setOf.end() && set->second == 12 && image.camera == 1 &&
                                    image.corners.size() >= 3 && image.corners.size() < 35);
        }
        EXPECT_TRUE(halfSeen);
    }
    EXPECT_GT(check.corners, 300);
    EXPECT_LT(check.worst, 0.5);

    calibration.startCalibration(settings);
    calibration.waitForCalibration();
    const CalibrationState live = *calibration.liveState().lock();
    EXPECT_EQ(calibration_status_text(live), "Calibration Completed Ok");
}

}  // namespace
}  // namespace Mirn


namespace Mirn {
namespace {

// Checks that an export carries everything detection depends on: after the import, the second
// calibration has to arrive at the same corners.
TEST(RigCaptureFiles, ExportThenImportDetectsTheSameCorners) {
    const Photographs& truth = Photographs::get();
    Config::PanoramaVideoSettings settings = rig_settings();
    Calibration first(nullptr, settings);
    first.setBoard(test_board());
    // Takes the first three sets out of a cache that may hold twelve. Both calls return the same
    // vector, so the two iterators belong together.
    const std::vector<std::vector<Picture>> three(truth.sets(3).begin(), truth.sets(3).begin() + 3);
    add_sets(first, settings, three);
    const std::string folder = (std::filesystem::temp_directory_path() / "mirn_rig_capture_export").string();
    // Clears what an earlier run may have left when a failed ASSERT skipped the cleanup at the
    // end.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string path = first.exportCaptures(folder);
    ASSERT_FALSE(path.empty());

    Calibration second(nullptr, settings);
    // No setBoard() on the second calibration: the board compared below has to come from the
    // export.
    second.importCaptures(path, settings);
    EXPECT_EQ(second.board().rows, test_board().rows);
    EXPECT_FLOAT_EQ(second.board().square_length, test_board().square_length);
    const std::vector<CapturedImage> before = first.data().lock()->captures;
    const std::vector<CapturedImage> after = second.data().lock()->captures;
    // Equal sizes are required before indexing both lists with the same i; the corner counts below
    // are asserted for the same reason.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].camera, before[i].camera);
        ASSERT_EQ(after[i].corners.size(), before[i].corners.size()) << i;
        for (size_t c = 0; c < before[i].corners.size(); ++c) {
            // Compared without tolerance: the images must survive the export unchanged and the
            // detection must repeat itself exactly.
            EXPECT_EQ(after[i].corners[c].pixel[0], before[i].corners[c].pixel[0]);
            EXPECT_EQ(after[i].corners[c].pixel[1], before[i].corners[c].pixel[1]);
            EXPECT_EQ(after[i].corners[c].boardPoint[0], before[i].corners[c].boardPoint[0]);
        }
    }
    EXPECT_EQ(second.liveState().lock()->boards.size(), first.liveState().lock()->boards.size());
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

// Corners no lens can produce (pixels near the float range): whatever the fit does, the run must
// end with a state that narrows to the settings, never a failed checked cast.
TEST(RigSolveEndings, AbsurdCornersNeverReachACheckedCastFailure) {
    // One camera is enough here, as the bad numbers already reach the lens fit. The records are
    // written straight into the calibration, without any detection.
    Config::PanoramaVideoSettings settings = rig_settings();
    settings.streams.resize(1);
    settings.typeData.panorama_video_config.camera_rig.views.resize(1);
    auto calibration = std::make_unique<Calibration>(nullptr, settings);
    {
        auto data = calibration->data().lock();
        auto live = calibration->liveState().lock();
        for (int set = 1; set <= 2; ++set) {
            CapturedImage image;
            image.camera = 1;
            image.captureSet = 100 + set;
            image.width = kWidth;
            image.height = kHeight;
            for (int i = 0; i < 8; ++i) {
                CalibrationCorner corner;
                // Multiples from -2 to 2, so up to 2e37 in size: finite as a float, but its square
                // is not. For i = 0 and set = 1 the value is -1e37.
                corner.pixel[0] = 1e37f * float((i * 7 + set) % 5 - 2);
                corner.pixel[1] = -3e37f * float(i % 3 - 1);
                // The board points themselves are plausible, a grid of 4 x 2 points 5 cm apart: i
                // = 5 gives (0.05, 0.05). The absurdity lies in the pixels alone.
                corner.boardPoint[0] = 0.05f * float(i % 4);
                corner.boardPoint[1] = 0.05f * float(i / 4);
                image.corners.push_back(corner);
            }
            data->captures.push_back(image);
            CalibrationBoardPose pose;
            pose.captureSet = image.captureSet;
            // Each capture set gets a board pose with the same set number, and the history entry
            // is written once both poses are in.
            live->boards.push_back(pose);
        }
        data->history.assign(1, *live);
    }
    calibration->startCalibration(settings);
    calibration->waitForCalibration();
    const CalibrationState live = *calibration->liveState().lock();
    // Either the fit ends (with a verdict of "Bad") or the run stops as diverged, the rig restored.
    const std::string status = calibration_status_text(live);
    // Two endings are allowed because the test fixes the safe outcome, not the path the fit takes.
    // The second is matched by its beginning.
    EXPECT_TRUE(status == "Calibration Completed Bad" || status.rfind("Calibration Error:\nThe solve diverged", 0) == 0)
        << status;
    // The next update narrows whatever was published into the views.
    calibration->update(nullptr, Mat4{}, settings, {});
    for (const Config::CameraRigSettingsView& view : settings.typeData.panorama_video_config.camera_rig.views) {
        // A value too large for a float would show up here as infinity or NaN.
        for (float k : view.k) EXPECT_TRUE(std::isfinite(k));
    }
}

// A horizon capture while the rig solver runs is refused at once (the solver holds the records a
// marker check needs for its whole run), and the horizon keeps its markers.
TEST(RigSolveEndings, AHorizonCaptureDuringASolveIsRefused) {
    Config::PanoramaVideoSettings settings;
    auto calibration = with_captures(settings, {1, 2, 3});
    std::unique_ptr<HorizonCalibration> horizon;
    HorizonCalibration::create(horizon, nullptr, settings);
    TestUtil::LogCapture log;
    calibration->startCalibration(settings);
    // Without a running solve the refusal would not be tested at all, so the test stops here if
    // the run has not begun.
    ASSERT_TRUE(calibration->isCalibrating());
    horizon->requestCapture();
    // The calibration is handed over so that the horizon can see the solver at work. The cancel
    // follows afterwards, since the refusal depends on the run still being under way.
    horizon->update(nullptr, Mat4{}, settings, calibration.get(), {});
    calibration->cancelCalibration();
    calibration->waitForCalibration();
    EXPECT_TRUE(horizon->captureFailed());
    EXPECT_TRUE(horizon->markers().empty());
    EXPECT_TRUE(log.has("Error Capturing Marker! The rig calibration is solving", "error"));
}

}  // namespace
}  // namespace Mirn
