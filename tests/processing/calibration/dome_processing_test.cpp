/*
 * Runs marker detection and grid filling on synthetic photographs whose true rays are known. A
 * board is drawn for a layout, inverted and placed in a black frame, so a monitor pixel maps to a
 * camera pixel by a plain shift. ray_of applies that shift and sends the point through the same
 * lens that the detector is given, which yields the expected direction. The first test compares
 * single marker corners with it; the second compares the filled grid and then checks cancelling
 * and the removal of old debug images.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "generated_settings/camera_rig_settings.h"
#include "math/quat.h"
#include "processing/dome_calibration.h"
#include "support/test_support.h"

namespace {

using namespace Mirn;
using DC = DomeCalibration;

constexpr int kPad = 40;  // black around the projected picture: markers never touch the photo's edge

// What the projector shows for a layout (white markers on black), photographed head-on by a
// camera that sees the monitor's pixels 1:1, kPad pixels in from its top-left corner: an RGB frame.
DownloadedVideoFrame photograph(const MonitorRect& m, const DC::BoardLayout& layout, int32_t dictionary) {
    cv::Mat board = DC::drawBoardImage({m.width, m.height}, layout, dictionary);
    DownloadedVideoFrame f;
    f.stream_id = 0;
    f.format = 3;
    f.width = m.width + 2 * kPad;
    f.height = m.height + 2 * kPad;
    f.stride = 3 * f.width;
    f.data.assign(size_t(f.stride) * f.height, 0);
    for (int y = 0; y < m.height; ++y) {
        // x counts colour bytes, not pixels, so the left border is 3 * kPad = 120 bytes wide.
        // Subtracting from 255 turns the drawn board into white markers on black, which lets its
        // background run into the black border.
        for (int x = 0; x < 3 * m.width; ++x) {
            f.data[size_t(y + kPad) * f.stride + size_t(x + 3 * kPad)] = uint8_t(255 - board.ptr<uint8_t>(y)[x]);
        }
    }
    return f;
}

// The camera ray of monitor position (x, y) in such a photograph.
Vec3 ray_of(float x, float y, int monitorW, int monitorH);

// The lens is r = 1.2 theta. The far corner of a padded 640 x 360 photograph has r of about 1.92,
// so theta is about 1.6 rad and stays below max_theta; no ray in these tests is clamped.
Config::CameraRigSettingsView lens() {
    Config::CameraRigSettingsView view;
    view.k = {1.2f, 0.0f, 0.0f, 0.0f, 0.0f};
    view.max_theta = 3.0f;
    return view;
}

Vec3 ray_of(float x, float y, int monitorW, int monitorH) {
    const float w = float(monitorW + 2 * kPad), h = float(monitorH + 2 * kPad);
    // u is measured in image heights and v runs upwards, hence the aspect factor and the flip. For
    // a 640 x 360 monitor the frame is 720 x 440, and the monitor centre (320, 180) gives u = 360
    // / 440 = 0.818, half the aspect, and v = 0.5: the optical axis.
    const Vec2 uv{(w / h) * (x + kPad) / w, 1.0f - (y + kPad) / h};
    return DC::project_point(lens(), int32_t(w), int32_t(h), Vec3{}, quat_identity(), uv).direction;
}

DC::BoardLayout selected_layout(const MonitorRect& m) {
    DC::State state = DC::State::NotCalibrated;
    std::string error;
    const DC::BoardChoice choice = DC::choosePatternSizes(m, state, error, DC::kMaxMarkerFraction, DC::kMinMarkerFraction);
    // at() throws when the search found no layout, where the selected index is 0 and the list is
    // empty.
    return choice.layouts.at(size_t(choice.selected));
}

TEST(DomeCalibrationProcessing, EveryMarkerGivesFourCornersAtItsBoardPoints) {
    const MonitorRect m{0, 0, 640, 360};
    const DC::BoardLayout layout = selected_layout(m);
    // The same layout is tried with two dictionaries. The photograph and the detector must be
    // given the same one, or the markers would not be recognised.
    for (int32_t dictionary : {0, 4}) {
        SCOPED_TRACE(dictionary);
        const std::string dir = TestUtil::make_temp_dir("dome_detect");
        const std::string cam = dir + "/cam.png", board = dir + "/board.png";
        const auto found = DC::detectBoardCorrespondences(photograph(m, layout, dictionary), layout, lens(),
                                                          {m.width, m.height}, quat_identity(), cam, board, dictionary);
        // Each marker has to be found: a single miss would lower the count by four.
        ASSERT_EQ(found.size(), size_t(layout.markersX * layout.markersY * 4));
        // Marker 0's corners in OpenCV's order (top-left, top-right, bottom-right, bottom-left),
        // then every direction is the ray of its own point (the photograph shows the monitor 1:1).
        const float s = float(layout.markerSize);
        // The size of the list stands for "not found", which the assertion after the loop catches
        // before first is used as an index.
        size_t first = found.size();
        // The four corners of a marker are adjacent in the list, but the order of the markers is
        // not relied on. Marker 0 is recognised by its first corner lying at the board's origin.
        for (size_t i = 0; i + 3 < found.size(); i += 4) {
            if (found[i].boardX == 0.0f && found[i].boardY == 0.0f) first = i;
        }
        ASSERT_LT(first, found.size());
        EXPECT_EQ((std::pair{found[first + 1].boardX, found[first + 1].boardY}), (std::pair{s, 0.0f}));
        EXPECT_EQ((std::pair{found[first + 2].boardX, found[first + 2].boardY}), (std::pair{s, s}));
        EXPECT_EQ((std::pair{found[first + 3].boardX, found[first + 3].boardY}), (std::pair{0.0f, s}));
        float worst = 0.0f;
        for (const DC::Correspondence& c : found) {
            const Vec3 want = ray_of(c.boardX, c.boardY, m.width, m.height);
            const float dot = want.x * c.direction.x + want.y * c.direction.y + want.z * c.direction.z;
            // Rounding can lift the dot product of two unit vectors slightly above 1, where acos
            // returns NaN. std::max would then keep the old worst value and the sample would go
            // unnoticed.
            worst = std::max(worst, std::acos(std::min(1.0f, dot)));
        }
        // One photograph pixel is 1 / 220 half heights, or 1 / 220 / 1.2 = 0.0038 rad, about 0.22
        // degrees along the radius. The limit therefore asks for slightly better than one pixel.
        EXPECT_LT(worst * 180.0f / float(M_PI), 0.2f);
        EXPECT_TRUE(std::filesystem::exists(cam));
        EXPECT_TRUE(std::filesystem::exists(board));
    }
    // Nothing to see: no correspondences and no images.
    DownloadedVideoFrame black = photograph(m, layout, 0);
    std::fill(black.data.begin(), black.data.end(), 0);
    EXPECT_TRUE(DC::detectBoardCorrespondences(black, layout, lens(), {640, 360}, quat_identity(), "", "", 0).empty());
    EXPECT_TRUE(DC::detectBoardCorrespondences(DownloadedVideoFrame{}, layout, lens(), {640, 360}, quat_identity(), "",
                                               "", 0)
                    .empty());
}

TEST(DomeCalibrationProcessing, FillsPhotographedMonitorsAndStopsWhenCancelled) {
    const std::vector<MonitorRect> monitors = {{0, 0, 640, 360}, {640, 0, 640, 360}};
    const DomeSpan span = dome_span(monitors);
    std::vector<DC::CapturedImage> captures;
    const DC::BoardLayout layout = selected_layout(monitors[0]);
    // Monitor 0, slot 1: these two numbers return in the names of the debug images checked below.
    // Monitor 1 gets no capture on purpose.
    captures.push_back({0, 1, layout, photograph(monitors[0], layout, 0)});
    // One vector for each pixel of the whole span, row by row from the top, so pixel (x, y) is at
    // x + width * y and monitor 1 starts at x = 640.
    std::vector<Vec3> data(size_t(span.size.x) * span.size.y);
    std::mutex mutex;
    const std::string dir = TestUtil::make_temp_dir("dome_process");
    const std::string file = dir + "/dome_calibration.bin";
    std::atomic<bool> running{true};
    EXPECT_EQ(DC::processCaptures(monitors, span, lens(), quat_identity(), file, 0, captures, data, mutex, running),
              DC::ProcessStatus::Finished);
    EXPECT_TRUE(std::filesystem::exists(dir + "/dome_calibration_cam_0_1.png"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/dome_calibration_board_0_1.png"));
    float worst = 0.0f;
    for (int y = 10; y < 350; y += 17) {
        for (int x = 10; x < 630; x += 23) {
            const Vec3 got = data[size_t(x) + size_t(span.size.x) * y];
            const Vec3 want = ray_of(float(x), float(y), 640, 360);
            // The stored vector is not assumed to have unit length; its length is divided out so
            // that only the direction counts.
            const float n = std::sqrt(got.x * got.x + got.y * got.y + got.z * got.z);
            const float dot = (want.x * got.x + want.y * got.y + want.z * got.z) / n;
            worst = std::max(worst, std::acos(std::min(1.0f, dot)));
        }
    }
    EXPECT_LT(worst * 180.0f / float(M_PI), 0.25f);
    for (int y = 0; y < 360; y += 7) {
        // Without a photograph a monitor keeps its zero vectors: the fit of monitor 0 must not
        // spill over the border at x = 640.
        for (int x = 640; x < 1280; x += 11) ASSERT_EQ(data[size_t(x) + size_t(span.size.x) * y], (Vec3{0, 0, 0}));
    }

    std::vector<Vec3> untouched(data.size());
    // Cleared before the call, so the run is already cancelled when it begins. It has to report
    // Aborted and leave the grid as it was, although the captures are the ones that succeeded
    // above.
    running = false;
    EXPECT_EQ(DC::processCaptures(monitors, span, lens(), quat_identity(), "", 0, captures, untouched, mutex, running),
              DC::ProcessStatus::Aborted);
    EXPECT_EQ(untouched, std::vector<Vec3>(data.size()));
    // The previous run's debug images are gone once a run starts.
    DC::processCaptures(monitors, span, lens(), quat_identity(), file, 0, {}, untouched, mutex, running);
    EXPECT_FALSE(std::filesystem::exists(dir + "/dome_calibration_cam_0_1.png"));
}

}  // namespace
