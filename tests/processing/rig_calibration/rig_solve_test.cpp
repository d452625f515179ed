// The whole rig calibration against photographs of a known rig: three fisheye cameras (1280 x 720)
// and a ChArUco board held in twelve poses around them, rendered by the tests' own ray caster.
// Detection must find the true corners, and the solve must give back the lenses and the relative
// poses of the cameras.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include "config/log_capture.h"
#include "generated_settings/panorama_video_settings.h"
#include "processing/calibration/calibration.h"
#include "rig_render.h"

namespace Mirn {
namespace {

using TestRig::BoardArt;
using TestRig::Picture;
using TestRig::TrueBoard;
using TestRig::TrueCamera;

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr double kPi = 3.141592653589793;
constexpr double kPixelsPerUnit = kHeight / 2.0;

Config::CalibrationBoard test_board() {
    Config::CalibrationBoard board;  // "6x8": 6 x 8 squares of 9 cm
    board.rows = 5;
    board.cols = 7;
    board.dictionary = 0;
    board.square_length = 0.09f;
    board.marker_fill_ratio = 0.6f;
    return board;
}

std::vector<TrueCamera> true_rig() {
    std::vector<TrueCamera> rig(3);
    const double k[3][5] = {{0.74, 0.0, -0.020, 0.0, 0.0}, {0.76, 0.0, -0.028, 0.0, 0.0}, {0.72, 0.0, -0.012, 0.0, 0.0}};
    const double offset[3][2] = {{0.012, -0.018}, {-0.016, 0.010}, {0.020, 0.014}};
    for (int i = 0; i < 3; ++i) {
        TrueCamera& c = rig[size_t(i)];
        c.no = i + 1;
        for (int j = 0; j < 5; ++j) c.k[size_t(j)] = k[i][j];
        c.offset = {offset[i][0], offset[i][1]};
        // Axes 120 degrees apart around +y, a little pitch and roll each, 6 cm from the centre.
        const double yaw = -2.0 * kPi / 3.0 * i;
        c.rotation = TestRig::quat_mul(TestRig::quat_about(yaw, 0, 1, 0),
                                       TestRig::quat_mul(TestRig::quat_about(0.03 * (i + 1), 1, 0, 0),
                                                         TestRig::quat_about(-0.02 * i, 0, 0, 1)));
        const std::array<double, 3> out = TestRig::quat_apply(TestRig::quat_about(yaw, 0, 1, 0), {0, 0, -0.06});
        c.position = {out[0], out[1] + 0.005 * i, out[2]};
    }
    return rig;
}

// Twelve board poses around the rig, facing it, tilted differently, some between two cameras.
std::vector<TrueBoard> true_boards() {
    std::vector<TrueBoard> boards;
    for (int i = 0; i < 12; ++i) {
        const double azimuth = 2.0 * kPi * i / 12.0 + 0.1;
        const double elevation = (i % 3 - 1) * 0.18;
        const double distance = 0.5 + 0.04 * (i % 4);
        TrueBoard b;
        b.origin = {-distance * std::cos(elevation) * std::sin(azimuth), distance * std::sin(elevation),
                    -distance * std::cos(elevation) * std::cos(azimuth)};
        // Printed face (board -z) towards the rig, then tilted and turned in its plane.
        b.rotation = TestRig::quat_mul(
            TestRig::quat_about(azimuth, 0, 1, 0),
            TestRig::quat_mul(TestRig::quat_mul(TestRig::quat_about(elevation, 1, 0, 0), TestRig::quat_about(kPi, 1, 0, 0)),
                              TestRig::quat_mul(TestRig::quat_about(0.25 * ((i % 5) - 2) / 2.0, 0, 1, 0),
                                                TestRig::quat_mul(TestRig::quat_about(0.2 * ((i % 3) - 1), 1, 0, 0),
                                                                  TestRig::quat_about(0.3 * (i % 4), 0, 0, 1)))));
        boards.push_back(b);
    }
    return boards;
}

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

// The photographs are made once for all tests of this file.
struct Photographs {
    std::vector<TrueCamera> rig = true_rig();
    std::vector<TrueBoard> boards = true_boards();
    std::vector<std::vector<Picture>> pictures;  // [set][camera]

    Photographs() {
        const BoardArt art(test_board(), 24);
        for (const TrueBoard& board : boards) {
            std::vector<Picture> set;
            for (const TrueCamera& camera : rig) set.push_back(TestRig::render(camera, board, art, kWidth, kHeight));
            pictures.push_back(std::move(set));
        }
    }
    static const Photographs& get() {
        static const Photographs photographs;
        return photographs;
    }
};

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

std::map<int32_t, size_t> add_sets(Calibration& calibration, const Config::PanoramaVideoSettings& settings,
                                   const std::vector<std::vector<Picture>>& pictures) {
    std::map<int32_t, size_t> setOf;
    for (size_t s = 0; s < pictures.size(); ++s) {
        std::vector<DownloadedVideoFrame> frames;
        for (size_t c = 0; c < pictures[s].size(); ++c) frames.push_back(frame_of(int32_t(c + 1), pictures[s][c]));
        int32_t setNumber = 0;
        {
            setNumber = calibration.data().lock()->captureSetCount + 1;
        }
        EXPECT_TRUE(calibration.addCaptureSetAndWait(std::move(frames), settings)) << "set " << s;
        setOf[setNumber] = s;
    }
    return setOf;
}

double angle_between(const std::array<double, 4>& a, const std::array<double, 4>& b) {
    const double dot = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
    return 2.0 * std::acos(std::min(1.0, dot)) * 180.0 / kPi;
}

std::array<double, 4> as_quat(const double* q) { return {q[0], q[1], q[2], q[3]}; }

void expect_recovered(Calibration& calibration, const Photographs& truth) {
    const CalibrationState live = *calibration.liveState().lock();
    EXPECT_EQ(live.description, "Calibration Completed");
    EXPECT_EQ(calibration_status_text(live), "Calibration Completed Ok");
    EXPECT_GE(live.meanError, 0.0f);
    EXPECT_LT(live.meanError, 0.5f);
    ASSERT_EQ(live.cameras.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const CalibrationCamera& solved = live.cameras[i];
        const TrueCamera& real = truth.rig[i];
        EXPECT_NEAR(solved.k[0], real.k[0], 0.005 * real.k[0]) << "camera " << solved.no;
        double worst = 0;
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
    for (size_t i = 1; i < 3; ++i) {
        const auto solvedRel = TestRig::quat_mul(conj(as_quat(live.cameras[0].rotation)), as_quat(live.cameras[i].rotation));
        const auto realRel = TestRig::quat_mul(conj(truth.rig[0].rotation), truth.rig[i].rotation);
        EXPECT_LT(angle_between(solvedRel, realRel), 0.1) << "rotation of camera " << i + 1;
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
        EXPECT_LT(distance, 0.005) << "position of camera " << i + 1;
    }
}

TEST(RigSolve, TwelveSetsGiveBackTheRig) {
    const Photographs& truth = Photographs::get();
    Config::PanoramaVideoSettings settings = rig_settings();
    Calibration calibration(nullptr, settings);
    calibration.setBoard(test_board());
    const std::map<int32_t, size_t> setOf = add_sets(calibration, settings, truth.pictures);

    const CornerCheck corners = check_corners(calibration, truth, setOf);
    EXPECT_GT(corners.corners, 300);
    EXPECT_LT(corners.worst, 0.5);

    calibration.startCalibration(settings);
    calibration.waitForCalibration();
    EXPECT_FALSE(calibration.isCalibrating());
    expect_recovered(calibration, truth);

    // The next update writes the solve into the rig views.
    calibration.update(nullptr, Mat4{}, settings, {});
    const CalibrationState live = *calibration.liveState().lock();
    for (const Config::CameraRigSettingsView& view : settings.typeData.panorama_video_config.camera_rig.views) {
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
