// The dome calibration's costs off the render thread, each beside its yardstick:
// - the correspondences of one 1920 x 1080 photograph of a projected board (inversion, marker
//   detection, one camera ray per corner; no debug images) against cv::aruco::detectMarkers alone
//   on the same image (ratio BM_Correspondences / BM_DetectMarkersAlone, goal <= 1.2);
// - saving and loading a 5760 x 1080 grid (atomic replace keeping a backup, checks) against a
//   plain write + fsync + read of the same bytes (ratio BM_GridSaveLoad / BM_PlainWriteFsyncRead,
//   goal <= 1.5);
// - the surface fit of one monitor from 2000 samples (seconds per monitor).
// Run: build/bench/mirn_bench_dome_calibration

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <opencv2/aruco.hpp>
#include <opencv2/core.hpp>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench_start.h"
#include "generated_settings/camera_rig_settings.h"
#include "math/quat.h"
#include "processing/dome_calibration.h"
#include "processing/dome_surface_fitter.h"

namespace {

using namespace Mirn;
using DC = DomeCalibration;

constexpr int kW = 1920, kH = 1080;
constexpr int32_t kDictionary = 0;  // 4x4, sub-pixel corners

DC::BoardLayout layout_1080p() {
    DC::State state = DC::State::NotCalibrated;
    std::string error;
    const DC::BoardChoice choice = DC::choosePatternSizes({0, 0, kW, kH}, state, error, DC::kMaxMarkerFraction,
                                                          DC::kMinMarkerFraction);
    return choice.layouts.at(size_t(choice.selected));
}

// The projected board (white markers on black) as the camera frame.
DownloadedVideoFrame photograph(const DC::BoardLayout& layout) {
    const std::vector<uint8_t> board = DC::boardImageBytes({kW, kH}, layout, kDictionary);
    DownloadedVideoFrame f;
    f.stream_id = 0;
    f.format = 3;
    f.width = kW;
    f.height = kH;
    f.stride = 3 * kW;
    f.data.resize(board.size());
    for (size_t i = 0; i < board.size(); ++i) f.data[i] = uint8_t(255 - board[i]);
    return f;
}

Config::CameraRigSettingsView lens() {
    Config::CameraRigSettingsView view;
    view.k = {1.1f, 0.0f, -0.02f, 0.0f, 0.0f};
    return view;
}

void BM_Correspondences(benchmark::State& state) {
    const DC::BoardLayout layout = layout_1080p();
    const DownloadedVideoFrame frame = photograph(layout);
    size_t found = 0;
    for (auto _ : state) {
        const auto c = DC::detectBoardCorrespondences(frame, layout, lens(), {kW, kH}, quat_identity(), "", "",
                                                      kDictionary);
        found = c.size();
        benchmark::DoNotOptimize(c.data());
    }
    state.counters["corners"] = double(found);
}
BENCHMARK(BM_Correspondences)->Unit(benchmark::kMillisecond);

void BM_DetectMarkersAlone(benchmark::State& state) {
    const DC::BoardLayout layout = layout_1080p();
    const DownloadedVideoFrame frame = photograph(layout);
    // The same image as the detection sees it: inverted back to black markers on white.
    cv::Mat image(kH, kW, CV_8UC3, const_cast<uint8_t*>(frame.data.data()));
    cv::Mat inverted;
    cv::bitwise_not(image, inverted);
    const cv::Ptr<cv::aruco::Dictionary> dictionary = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_4X4_1000);
    cv::Ptr<cv::aruco::DetectorParameters> params = cv::aruco::DetectorParameters::create();
    params->cornerRefinementMethod = cv::aruco::CORNER_REFINE_SUBPIX;
    size_t found = 0;
    for (auto _ : state) {
        std::vector<std::vector<cv::Point2f>> corners;
        std::vector<int> ids;
        cv::aruco::detectMarkers(inverted, dictionary, corners, ids, params);
        found = ids.size() * 4;
        benchmark::DoNotOptimize(corners.data());
    }
    state.counters["corners"] = double(found);
}
BENCHMARK(BM_DetectMarkersAlone)->Unit(benchmark::kMillisecond);

constexpr Vec2i kSpan{5760, 1080};

std::vector<Vec3> grid() {
    std::vector<Vec3> g(size_t(kSpan.x) * kSpan.y);
    for (size_t i = 0; i < g.size(); ++i) g[i] = Vec3{float(i % 977) * 1e-3f, float(i % 313) * 1e-3f, -1.0f};
    return g;
}

std::string bench_path(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

void BM_GridSaveLoad(benchmark::State& state) {
    const std::vector<Vec3> g = grid();
    const std::string path = bench_path("mirn_bench_dome_calibration.bin");
    std::vector<Vec3> loaded;
    for (auto _ : state) {
        if (!save_calibration_data_to_disk(path, g, kSpan)) state.SkipWithError("save failed");
        if (!load_calibration_data_from_disk(path, loaded, kSpan)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded.data());
    }
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".bak");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.size() * 12 + 12) * 2);
}
BENCHMARK(BM_GridSaveLoad)->Unit(benchmark::kMillisecond);

void BM_PlainWriteFsyncRead(benchmark::State& state) {
    const std::vector<Vec3> g = grid();
    const std::string path = bench_path("mirn_bench_dome_plain.bin");
    const size_t bytes = g.size() * 12 + 12;
    std::vector<uint8_t> out(bytes), in(bytes);
    std::memcpy(out.data() + 12, g.data(), g.size() * 12);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, out.data(), bytes) != ssize_t(bytes) || ::fsync(fd) != 0) {
            state.SkipWithError("write failed");
        }
        ::close(fd);
        const int rd = ::open(path.c_str(), O_RDONLY);
        if (rd < 0 || ::read(rd, in.data(), bytes) != ssize_t(bytes)) state.SkipWithError("read failed");
        ::close(rd);
        benchmark::DoNotOptimize(in.data());
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes) * 2);
}
BENCHMARK(BM_PlainWriteFsyncRead)->Unit(benchmark::kMillisecond);

void BM_FitOneMonitor(benchmark::State& state) {
    // 2000 corners spread over a 1920 x 1080 monitor, directions of a gently curved dome.
    std::vector<DomeSurfaceSample> samples;
    for (int i = 0; i < 2000; ++i) {
        const float u = float((i * 37) % 1920), v = float((i * 53) % 1080);
        const float a = (u - 960.0f) / 1920.0f, b = (v - 540.0f) / 1080.0f;
        samples.push_back({u, v, 0.9f * a + 0.05f * a * b, -0.5f * b + 0.03f * a * a, -1.0f + 0.3f * a * a + 0.2f * b * b});
    }
    const std::atomic<bool> running{true};
    for (auto _ : state) {
        const DomeSurfaceFit fit = fit_dome_surface(samples, running);
        benchmark::DoNotOptimize(fit.blocks.data());
    }
}
BENCHMARK(BM_FitOneMonitor)->Unit(benchmark::kMillisecond)->Iterations(Mirn::BenchUtil::iterations(3));

}  // namespace

BENCHMARK_MAIN();
