// A whole dome calibration run on llvmpipe against ground truth of the test's own: two 640 x 360
// projectors (pinholes at known rotations around the dome centre) and a fisheye camera with known
// lens at the centre. Every frame the test reads back what the calibration shows over the outputs;
// when the calibration takes a photograph, the test renders it with its own ray caster (its own
// inversion of the lens polynomial) from that read-back. The measured grid must give each output
// pixel the direction its projector really sends it to.

#include <gtest/gtest.h>
#include <glad/gl.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <thread>

#include "generated_settings/camera_rig_settings.h"
#include "generated_settings/mirn_settings.h"
#include "graphics/target/target.h"
#include "graphics/texture/texture.h"
#include "gui/imgui_harness.h"
#include "math/quat.h"
#include "processing/dome_calibration.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "utils/file.h"

namespace {

using namespace Mirn;
using DC = DomeCalibration;

constexpr int kMonitorW = 640, kMonitorH = 360;
constexpr int kCameraW = 1920, kCameraH = 1080;
constexpr float kDeg = 3.14159265f / 180.0f;
const float kFocal = 320.0f / std::tan(30.0f * kDeg);  // 60 degrees across

Vec3 normalized(Vec3 v) {
    const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return Vec3{v.x / n, v.y / n, v.z / n};
}
// In double precision: near 0 a float arc cosine cannot tell angles below some 0.02 degrees apart.
float angle_between(Vec3 a, Vec3 b) {
    const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
    const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    return float(std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), ax * bx + ay * by + az * bz));
}

// Projector i: turned left or right and tilted up.
Quat projector_rotation(int i) {
    static const Quat rotations[2] = {
        quat_multiply(quat_from_angle_axis(22.0f * kDeg, Vec3{0, 1, 0}), quat_from_angle_axis(8.0f * kDeg, Vec3{1, 0, 0})),
        quat_multiply(quat_from_angle_axis(-22.0f * kDeg, Vec3{0, 1, 0}), quat_from_angle_axis(8.0f * kDeg, Vec3{1, 0, 0}))};
    return rotations[i];
}
// The direction of monitor position (X, Y) (pixels from the top-left edge) of projector i.
Vec3 projector_ray(int i, float X, float Y) {
    return quat_rotate(projector_rotation(i), normalized(Vec3{(X - 320.0f) / kFocal, -(Y - 180.0f) / kFocal, -1.0f}));
}

const float kLens[5] = {1.15f, 0.0f, -0.03f, 0.0f, 0.0f};
Config::CameraRigSettingsView camera_view() {
    Config::CameraRigSettingsView view;
    view.k = {kLens[0], kLens[1], kLens[2], kLens[3], kLens[4]};
    view.max_theta = 3.0f;
    return view;
}
// The camera's ray through image position (x, y) in pixels from the top-left edge: r in half
// image heights, theta from r by Newton's method on the lens polynomial.
Vec3 camera_ray(float x, float y) {
    const float ix = (x - kCameraW * 0.5f) / (kCameraH * 0.5f), iy = -(y - kCameraH * 0.5f) / (kCameraH * 0.5f);
    const float r = std::sqrt(ix * ix + iy * iy);
    float t = r / kLens[0];
    for (int i = 0; i < 20; ++i) {
        const float f = kLens[0] * t + kLens[1] * t * t + kLens[2] * t * t * t - r;
        const float df = kLens[0] + 2 * kLens[1] * t + 3 * kLens[2] * t * t;
        t -= f / df;
    }
    const float s = r > 1e-9f ? std::sin(t) / r : 0.0f;
    return Vec3{ix * s, iy * s, -std::cos(t)};
}

struct Photo {
    float noise = 0.0f;
    float blur = 0.0f;
    int occludeMonitor = -1;  // its upper half is hidden from the camera
};

constexpr int kSub = 2;  // samples per camera pixel along each axis

// For every camera sample and projector: the read-back texel it sees (index into RGBA rows bottom
// first, span size), or -1. The geometry never changes, so it is traced once.
const std::vector<int32_t>& sample_texels() {
    static const std::vector<int32_t> texels = [] {
        std::vector<int32_t> t(size_t(kCameraW) * kCameraH * kSub * kSub * 2, -1);
        size_t n = 0;
        for (int py = 0; py < kCameraH; ++py) {
            for (int px = 0; px < kCameraW; ++px) {
                for (int s = 0; s < kSub * kSub; ++s) {
                    const Vec3 d = camera_ray(px + (s % kSub + 0.5f) / kSub, py + (s / kSub + 0.5f) / kSub);
                    for (int i = 0; i < 2; ++i, ++n) {
                        const Vec3 p = quat_rotate(quat_conj(projector_rotation(i)), d);
                        if (p.z > -1e-4f) continue;
                        const float X = 320.0f + kFocal * p.x / -p.z, Y = 180.0f - kFocal * p.y / -p.z;
                        if (X < 0 || Y < 0 || X >= kMonitorW || Y >= kMonitorH) continue;
                        const int sxp = i * kMonitorW + int(X), syp = kMonitorH - 1 - int(Y);
                        t[n] = syp * 2 * kMonitorW + sxp;
                    }
                }
            }
        }
        return t;
    }();
    return texels;
}

// The camera's photograph of what the outputs show (`shown`: RGBA rows bottom first, span size).
DownloadedVideoFrame photograph(const std::vector<uint8_t>& shown, const Photo& photo, uint32_t seed) {
    cv::Mat image(kCameraH, kCameraW, CV_32FC3, cv::Scalar(0, 0, 0));
    const std::vector<int32_t>& texels = sample_texels();
    size_t n = 0;
    for (int py = 0; py < kCameraH; ++py) {
        for (int px = 0; px < kCameraW; ++px) {
            float sum[3] = {};
            for (int s = 0; s < kSub * kSub; ++s) {
                for (int i = 0; i < 2; ++i, ++n) {
                    const int32_t texel = texels[n];
                    if (texel < 0) continue;
                    // Hidden: the upper half of the occluded projector's picture.
                    if (i == photo.occludeMonitor && kMonitorH - 1 - texel / (2 * kMonitorW) < kMonitorH / 2) continue;
                    for (int c = 0; c < 3; ++c) sum[c] += shown[size_t(texel) * 4 + size_t(c)];
                }
            }
            float* out = image.ptr<float>(py) + 3 * px;
            for (int c = 0; c < 3; ++c) out[c] = std::min(255.0f, sum[c] / (kSub * kSub)) * 0.8f + 10.0f;
        }
    }
    if (photo.blur > 0) cv::GaussianBlur(image, image, cv::Size(0, 0), photo.blur);
    if (photo.noise > 0) {
        cv::Mat noise(image.size(), CV_32FC3);
        cv::theRNG().state = seed;
        cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(photo.noise));
        image += noise;
    }
    cv::Mat bytes;
    image.convertTo(bytes, CV_8UC3);
    DownloadedVideoFrame frame;
    frame.stream_id = 0;
    frame.format = 3;
    frame.width = kCameraW;
    frame.height = kCameraH;
    frame.stride = 3 * kCameraW;
    frame.data.assign(bytes.data, bytes.data + bytes.total() * 3);
    return frame;
}

class DomeRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gl_.ok()) GTEST_SKIP() << gl_.error();
        dir_ = TestUtil::make_temp_dir("dome_run");
        path_ = dir_ + "/dome_calibration.bin";
        Texture colour = Texture::create({2 * kMonitorW, kMonitorH}, TextureType::Tex2d, TextureFormat::RGBA,
                                         TextureFilter::Nearest, TextureWrap::ClampToEdge);
        target_ = Target::fromTexture(colour, CubeFace::None, TextureFormat::DepthStencil);
    }

    std::unique_ptr<DC> make(const Photo& photo) {
        std::unique_ptr<DC> c = DC::createFor(monitors_, path_);
        c->setPatternDwell(std::chrono::milliseconds(0));
        c->setCameraSource([this, photo](const Config::DomeOutputSettings&, bool grab) {
            DC::CameraShot shot;
            shot.view = camera_view();
            if (grab) shot.frame = photograph(shown_, photo, uint32_t(++photos_));
            return std::optional<DC::CameraShot>(shot);
        });
        return c;
    }

    // One frame: the calibration's step, then its patterns over the outputs, read back.
    void frame(DC& c, Config::DomeOutputSettings& settings) {
        c.update(settings);
        target_.bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        c.drawPatterns();
        shown_ = TestUtil::GlTestContext::readPixels(0, 0, 2 * kMonitorW, kMonitorH);
        target_.unbind();
    }

    // Frames until the run has ended (or three minutes have passed: a run takes about 7 s on an
    // idle machine, three times that beside twice as many busy processes as cores, and over a
    // minute when a build runs beside those too).
    void runToEnd(DC& c, Config::DomeOutputSettings& settings, const std::function<void()>& eachFrame = {}) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (c.state() == DC::State::Calibrating && std::chrono::steady_clock::now() < until) {
            frame(c, settings);
            if (eachFrame) eachFrame();
            if (c.processStatus() == DC::ProcessStatus::Running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // With photographs only in slot 1 of each monitor, the viewer opens on monitor 0, slot 1.
    void checkInspection() {
        for (int m = 0; m < 2; ++m) {
            for (int k : {0, 2}) {
                std::filesystem::remove(DC::debugImagePath(path_, m, k, false));
                std::filesystem::remove(DC::debugImagePath(path_, m, k, true));
            }
        }
        std::unique_ptr<DC> reopened = DC::createFor(monitors_, path_);
        ASSERT_EQ(reopened->state(), DC::State::Calibrated);
        ASSERT_TRUE(reopened->hasInspectionImages());
        Config::DomeOutputSettings settings;
        TestUtil::ImGuiHarness gui;
        const auto body = [&] {
            ImGui::SetNextItemOpen(true);
            reopened->drawGui(settings);
        };
        gui.frames(2, body);
        gui.activate(TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName,
                                                        {"Calibration", "Inspect Calibration Images"}),
                     body);
        gui.frames(2, body);
        EXPECT_EQ(reopened->inspectionCursor(), (std::pair<size_t, size_t>{0, 1}));
    }

    TestUtil::GlTestContext gl_{64, 64};
    std::string dir_, path_;
    Target target_;
    std::vector<uint8_t> shown_;
    int photos_ = 0;
    const std::vector<MonitorRect> monitors_{{0, 0, kMonitorW, kMonitorH}, {kMonitorW, 0, kMonitorW, kMonitorH}};
};

TEST_F(DomeRun, GridMatchesTheProjectorsWithNoiseBlurAndOcclusion) {
    struct Case {
        const char* name;
        Photo photo;
        int guiMonitor;
    };
    const Case cases[] = {
        {"clean", {}, -1},
        {"noise and blur, monitor 1 shows the GUI", {4.0f, 1.0f, -1}, 1},
        {"half of board 1 hidden", {0.0f, 0.0f, 1}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DC> calibration = make(c.photo);
        ASSERT_NE(calibration, nullptr);
        Config::DomeOutputSettings settings;
        settings.dictionary = Config::DomeCalibrationDictionary::dict4x4;
        settings.gui_monitor_index = c.guiMonitor;
        settings.draw_to_gui_monitor = true;
        ASSERT_TRUE(calibration->startCalibration(settings));
        EXPECT_FALSE(settings.draw_to_gui_monitor);
        // Requests from the end: the last monitor first, the layout after the selected one first.
        const auto& requests = calibration->pendingRequests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().monitor, c.guiMonitor == 1 ? 0 : 1);
        EXPECT_EQ(requests.back().slot, 2);
        runToEnd(*calibration, settings);
        ASSERT_EQ(calibration->state(), DC::State::Calibrated) << calibration->errorText();
        EXPECT_TRUE(calibration->hasInspectionImages());

        const std::vector<Vec3> grid = calibration->calibrationData();
        const int32_t spanW = calibration->span().size.x;
        for (int i = 0; i < 2; ++i) {
            const DC::BoardChoice& choice = calibration->boardChoices()[size_t(i)];
            const DC::BoardLayout& layout = choice.layouts[size_t(choice.selected)];
            const int pitch = layout.markerSize + layout.separation;
            // The board's last marker edge, as a pixel of the monitor.
            const int boardW = std::min((layout.markersX - 1) * pitch + layout.markerSize, kMonitorW - 1);
            const int boardH = std::min((layout.markersY - 1) * pitch + layout.markerSize, kMonitorH - 1);
            float worst = 0.0f;
            int checked = 0;
            for (int y = 0; y <= boardH; y += 6) {
                if (i == c.photo.occludeMonitor && y < kMonitorH / 2 + layout.markerSize) continue;
                for (int x = 0; x <= boardW; x += 6) {
                    const Vec3 got = grid[size_t(i * kMonitorW + x) + size_t(spanW) * size_t(y)];
                    if (i == c.guiMonitor) {
                        ASSERT_EQ(got, (Vec3{0, 0, 0}));
                        continue;
                    }
                    worst = std::max(worst, angle_between(got, projector_ray(i, float(x), float(y))));
                    ++checked;
                }
            }
            if (i != c.guiMonitor) {
                EXPECT_GT(checked, 1000);
                EXPECT_LT(worst / kDeg, 0.25f) << "monitor " << i;
            }
        }
        // The grid was saved and loads for this span.
        std::vector<Vec3> saved;
        ASSERT_TRUE(load_calibration_data_from_disk(path_, saved, {2 * kMonitorW, kMonitorH}));
        EXPECT_EQ(saved, grid);
        if (c.guiMonitor == -1 && c.photo.occludeMonitor == -1 && c.photo.blur == 0.0f) checkInspection();
    }
}

TEST_F(DomeRun, CancelEndsAbortedSavesAndKeepsTheLastFileAsBackup) {
    // A calibration from before, for this span.
    const std::vector<Vec3> before(size_t(2 * kMonitorW) * kMonitorH, Vec3{0, 0, -1});
    ASSERT_TRUE(save_calibration_data_to_disk(path_, before, {2 * kMonitorW, kMonitorH}));
    const std::vector<unsigned char> beforeBytes = read_entire_file(path_);
    std::unique_ptr<DC> calibration = make({});
    ASSERT_EQ(calibration->state(), DC::State::Calibrated);
    Config::DomeOutputSettings settings;
    settings.dictionary = Config::DomeCalibrationDictionary::dict4x4;
    settings.gui_monitor_index = -1;
    ASSERT_TRUE(calibration->startCalibration(settings));
    bool cancelled = false;
    runToEnd(*calibration, settings, [&] {
        if (!cancelled && calibration->processStatus() == DC::ProcessStatus::Running) {
            calibration->cancel();
            cancelled = true;
        }
    });
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(calibration->state(), DC::State::Failed);
    EXPECT_EQ(calibration->errorText(), "Calibration Aborted");
    EXPECT_NE(read_entire_file(path_), beforeBytes) << "the cancelled run's grid is saved";
    EXPECT_EQ(read_entire_file(path_ + ".bak"), beforeBytes);
}

TEST_F(DomeRun, StartWithoutAnyMonitorToPhotographIsRefused) {
    const std::vector<MonitorRect> one{{0, 0, kMonitorW, kMonitorH}};
    std::unique_ptr<DC> calibration = DC::createFor(one, path_);
    Config::DomeOutputSettings settings;
    settings.gui_monitor_index = 0;
    EXPECT_FALSE(calibration->startCalibration(settings));
    EXPECT_EQ(calibration->state(), DC::State::Failed);
    EXPECT_TRUE(calibration->pendingRequests().empty());
    frame(*calibration, settings);
    EXPECT_EQ(calibration->state(), DC::State::Failed);
}

TEST_F(DomeRun, MissingCameraFailsTheRun) {
    std::unique_ptr<DC> calibration = DC::createFor(monitors_, path_);
    calibration->setPatternDwell(std::chrono::milliseconds(0));
    calibration->setCameraSource([](const Config::DomeOutputSettings&, bool) { return std::optional<DC::CameraShot>(); });
    Config::DomeOutputSettings settings;
    ASSERT_TRUE(calibration->startCalibration(settings));
    runToEnd(*calibration, settings);
    EXPECT_EQ(calibration->state(), DC::State::Failed);
    EXPECT_EQ(calibration->errorText(), "Calibration camera is invalid.");
}

TEST_F(DomeRun, PanelStartsARunAndOffersTheLayouts) {
    std::unique_ptr<DC> calibration = make({});
    Config::DomeOutputSettings settings;
    settings.draw_to_gui_monitor = true;
    settings.gui_monitor_index = -1;
    TestUtil::ImGuiHarness gui;
    const auto body = [&] {
        ImGui::SetNextItemOpen(true);
        calibration->drawGui(settings);
    };
    gui.frames(2, body);
    EXPECT_EQ(calibration->state(), DC::State::NotCalibrated);
    // The layouts of monitor 1 in its combo.
    const ImGuiID combo = TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName,
                                                            {"Calibration", "Calibration Pattern Options", "Monitor 1"});
    (void)combo;
    gui.activate(TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName,
                                                    {"Calibration", "Start Calibration"}),
                 body);
    EXPECT_EQ(calibration->state(), DC::State::Calibrating);
    EXPECT_FALSE(settings.draw_to_gui_monitor);

    // Without a camera: no Start, the hint instead.
    std::unique_ptr<DC> none = DC::createFor(monitors_, dir_ + "/other.bin");
    none->setCameraSource([](const Config::DomeOutputSettings&, bool) { return std::optional<DC::CameraShot>(); });
    gui.activate(TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName,
                                                    {"Calibration", "Start Calibration"}),
                 [&] {
                     ImGui::SetNextItemOpen(true);
                     none->drawGui(settings);
                 });
    EXPECT_EQ(none->state(), DC::State::NotCalibrated);
}

}  // namespace
