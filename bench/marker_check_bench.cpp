// The marker check's stall of the render thread: three 1920 x 1080 cameras of a calibrated rig
// whose pictures (ray-cast by the tests' own marker photographer) show two markers, each seen by
// two cameras, checked by ray intersection (BM_MarkerCheck) and by the forced fit
// (BM_MarkerCheckForced), against its floor in the same run: one download_video_frames of the
// same captures plus OpenCV's detectMarkers on every picture (BM_MarkerCheckFloor). The check
// must not cost much more than reading the pictures back and finding the markers.
// xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/mirn_bench_marker_check --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <opencv2/aruco.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

#include "bench/still_capture.h"
#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/panorama_video_settings.h"
#include "math/quat.h"
#include "math/rotation.h"
#include "processing/calibration/bgr_frame.h"
#include "processing/calibration/marker_check.h"
#include "support/gl_test_context.h"
#include "tests/entity/panorama/marker_photograph.h"
#include "utils/thread.h"

namespace {

using namespace Mirn;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kCameras = 3;

struct Setup {
    std::unique_ptr<TestUtil::GlTestContext> gl;
    Engine engine;
    Config::PanoramaVideoSettings settings;
    std::vector<CalibrationCamera> cameras;
    std::vector<std::unique_ptr<BenchUtil::StillCapture>> stills;
    std::vector<VideoCaptureBase*> captures;
    bool ok = false;

    Setup() {
        if (get_thread_role() != kThreadRender) set_thread_info("bench render", kThreadRender);
        gl = std::make_unique<TestUtil::GlTestContext>(64, 64);
        if (!gl->ok()) return;
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        engine = Engine::New::createWith(config);
        // Three cameras 0.2 m apart on a line; marker 0 between the first two, marker 1 between
        // the last two, each seen by both of its cameras.
        const std::array<double, 3> eyes[kCameras] = {{-0.2, 0, 0}, {0, 0, 0}, {0.2, 0, 0}};
        const TestUtil::PhotographedMarker markers[2] = {
            {0, {{-0.35, 0.0, -1.0}, quat_from_angle_axis(0.3f, Vec3{0, 1, 0})}},
            {1, {{0.35, 0.05, -1.1}, quat_from_angle_axis(-0.3f, Vec3{1, 0, 0})}}};
        for (int32_t i = 0; i < kCameras; ++i) {
            const int32_t id = i + 1;
            Config::PanoramaVideoStream stream;
            stream.id = id;
            stream.type = Config::PanoramaVideoStreamType::video;
            settings.streams.push_back(stream);
            CalibrationCamera camera;
            camera.no = id;
            camera.k[0] = TestUtil::kMarkerLensK0;
            camera.position[0] = eyes[i][0];
            cameras.push_back(camera);
            std::vector<TestUtil::PhotographedMarker> seen;
            for (const TestUtil::PhotographedMarker& m : markers) {
                if ((m.id == 0 && i <= 1) || (m.id == 1 && i >= 1)) seen.push_back(m);
            }
            Texture t = Texture::create({kWidth, kHeight}, TextureType::Tex2d, TextureFormat::RGBA,
                                        TextureFilter::Linear, TextureWrap::ClampToEdge);
            t.upload(TestUtil::photograph_markers(seen, quat_identity(), eyes[i], kWidth, kHeight));
            stills.push_back(std::make_unique<BenchUtil::StillCapture>(engine, id, t));
            captures.push_back(stills.back().get());
        }
        ok = true;
    }
    static Setup& get() {
        static Setup setup;
        return setup;
    }
};

void run_check(benchmark::State& state, bool forced) {
    Setup& s = Setup::get();
    if (!s.ok) {
        state.SkipWithError("no OpenGL 4.5 context");
        return;
    }
    Mutex<CalibrationMarkerData> record{"Marker"};
    size_t markers = 0, steps = 0;
    for (auto _ : state) {
        record.lock()->steps.clear();
        calibration_marker_check(&record, s.settings, s.captures, s.cameras, TestUtil::kMarkerSide, forced);
        auto held = record.lock();
        markers = held->steps.empty() ? 0 : held->steps.back().markers.size();
        steps = held->steps.size();
    }
    state.counters["markers"] = double(markers);
    state.counters["steps"] = double(steps);
    if (markers != 2) state.SkipWithError("the check did not find both markers");
}

void BM_MarkerCheck(benchmark::State& state) { run_check(state, false); }
void BM_MarkerCheckForced(benchmark::State& state) { run_check(state, true); }

void BM_MarkerCheckFloor(benchmark::State& state) {
    Setup& s = Setup::get();
    if (!s.ok) {
        state.SkipWithError("no OpenGL 4.5 context");
        return;
    }
    const cv::Ptr<cv::aruco::Dictionary> dictionary = cv::aruco::generateCustomDictionary(10, 5, 0);
    size_t found = 0;
    for (auto _ : state) {
        const std::vector<DownloadedVideoFrame> frames =
            download_video_frames(collect_stream_pointers(s.settings.streams), s.captures);
        found = 0;
        for (const DownloadedVideoFrame& frame : frames) {
            cv::Mat image = frame_to_bgr_image(frame);
            std::vector<std::vector<cv::Point2f>> corners, rejected;
            std::vector<int> ids;
            cv::aruco::detectMarkers(image, dictionary, corners, ids, cv::aruco::DetectorParameters::create(),
                                     rejected);
            found += ids.size();
        }
    }
    state.counters["detections"] = double(found);
}

}  // namespace

BENCHMARK(BM_MarkerCheckFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkerCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkerCheckForced)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
