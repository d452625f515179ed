// Recording from the running station: an engine with its real services on a hidden GL context
// shows a 2D video of a live 1080p UYVY GStreamer test pattern at 30 fps, and the recording
// manager records it. What recording costs is the process CPU time of stretches with the
// recording on minus stretches of the same length with it off (taken in turns, so drift in the
// rest of the program cancels), per recorded frame; the reference is plain fwrite of the same
// bytes, one frame-sized block at a time, into the page cache as the recorder's writes go.
//
//   xvfb-run -a build/bench/mirn_bench_station_recording
//   counters: rec_cpu_ms_per_frame, fwrite_cpu_ms_per_frame, cpu_ratio (goal <= 1.25),
//             written_MBps (MB = 10^6 bytes), dropped (goal 0), frames

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/panorama/panorama_video_api.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/recording_manager.h"
#include "support/gl_test_context.h"
#include "support/station_engine.h"
#include "utils/chrono.h"
#include "utils/file.h"
#include "utils/path.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int64_t kFrameBytes = int64_t{kWidth} * kHeight * 2;
constexpr double kStretchSeconds = 2.0;
constexpr int kStretchPairs = 3;

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string bench_dir() {
    const char* dir = std::getenv("MIRN_BENCH_DIR");
    std::string path = dir ? dir : temp_dir() + "mirn_station_recording_bench";
    if (path.back() != '/') path += '/';
    create_directories(path);
    return path;
}

std::string write_project(const std::string& dir) {
    Config::EntitySettings video;
    video.type = Config::EntityType::panorama_video;
    Config::PanoramaVideoSettings& pv = video.typeData.panorama_video.pv;
    pv.type = Config::PanoramaVideoType::flat_video_config;
    Config::PanoramaVideoStream stream;
    stream.id = 1;
    stream.type = Config::PanoramaVideoStreamType::video;
    stream.typeData.video.width = kWidth;
    stream.typeData.video.height = kHeight;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::gstreamer;
    auto& gst = stream.typeData.video.capture.implData.gstreamer;
    gst.pipeline = "videotestsrc pattern=smpte horizontal-speed=4 is-live=true ! "
                   "video/x-raw,format=UYVY,width=1920,height=1080,framerate=30/1";
    gst.pixel_format = VideoCaptureFormat::uyvy;
    gst.use_nvdec = false;
    gst.use_sync = false;
    pv.streams.push_back(stream);
    Config::ProjectSettings project;
    project.default_recording_path = dir + "recordings/";
    Config::SceneSettings scene;
    scene.root_entity.children.push_back(video);
    project.scene_manager.scenes.push_back(scene);
    const std::string path = dir + "station.tproj";
    project.save(path.c_str(), false);
    return path;
}

RawRecorder* video_recorder(Engine& engine) {
    Scene* scene = engine.sceneManager().getActiveScene();
    if (scene == nullptr || scene->getRootEntity() == nullptr || scene->getRootEntity()->getChildren().empty()) {
        return nullptr;
    }
    auto* owner = dynamic_cast<HasRawRecorder*>(scene->getRootEntity()->getChildren().front().get());
    return owner != nullptr ? owner->getRawRecorder() : nullptr;
}

void run_frames(Engine& engine, double seconds) {
    const double end = time_now_s() + seconds;
    while (time_now_s() < end) {
        engine.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
        engine.update(Ray(), Ray(), PointerButtons());
        engine.endComChannelFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}

// CPU seconds of fwrite writing `frames` frame-sized blocks (page cache, no sync, as the
// recorder writes), the file removed afterwards.
double fwrite_cpu_seconds(const std::string& dir, int64_t frames) {
    std::vector<uint8_t> block(static_cast<size_t>(kFrameBytes));
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    const std::string path = dir + "fwrite_reference.bin";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0.0;
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    for (int64_t i = 0; i < frames; ++i) std::fwrite(block.data(), 1, block.size(), file);
    std::fclose(file);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    std::remove(path.c_str());
    return static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
}

void BM_RecordOne1080pStreamFromTheStation(benchmark::State& state) {
    if (get_thread_role() != kThreadRender) set_thread_info("bench render", kThreadRender);
    TestUtil::GlTestContext gl(64, 64);
    if (!gl.ok()) return state.SkipWithError("no OpenGL 4.5 context");
    const std::string dir = bench_dir();
    Engine engine;
    TestUtil::make_station_engine(engine, dir, ApplicationType::Player);
    engine.requestProjectChange(write_project(dir).c_str());
    run_frames(engine, 3.0);  // the pipeline starts and settles
    RawRecorder* recorder = video_recorder(engine);
    if (recorder == nullptr || !*recorder) return state.SkipWithError("the 2D video has no recorder");

    double recordingCpu = 0.0, idleCpu = 0.0, recordingSeconds = 0.0;
    int64_t bytes = 0, frames = 0;
    int32_t dropped = 0;
    std::vector<std::string> folders;
    for (auto _ : state) {
        for (int pair = 0; pair < kStretchPairs; ++pair) {
            double cpu = process_cpu_seconds();
            run_frames(engine, kStretchSeconds);
            idleCpu += process_cpu_seconds() - cpu;

            cpu = process_cpu_seconds();
            const double start = time_now_s();
            engine.recordingManager().startRecording();
            run_frames(engine, kStretchSeconds);
            engine.recordingManager().stopRecording();
            recordingSeconds += time_now_s() - start;
            recordingCpu += process_cpu_seconds() - cpu;
            bytes += recorder->recordedBytes();
            dropped += recorder->droppedFrames();
            frames += (recorder->recordedBytes() + kFrameBytes / 2) / (kFrameBytes + 64);
            folders.push_back(engine.recordingManager().lastRecordingFolder());
        }
    }
    engine = Engine();
    std::error_code ignored;
    for (const std::string& folder : folders) std::filesystem::remove_all(folder, ignored);

    const double perFrame = frames > 0 ? (recordingCpu - idleCpu) / static_cast<double>(frames) : 0.0;
    const double fwritePerFrame = frames > 0 ? fwrite_cpu_seconds(dir, frames) / static_cast<double>(frames) : 0.0;
    state.counters["rec_cpu_ms_per_frame"] = perFrame * 1e3;
    state.counters["fwrite_cpu_ms_per_frame"] = fwritePerFrame * 1e3;
    state.counters["cpu_ratio"] = fwritePerFrame > 0 ? perFrame / fwritePerFrame : 0.0;
    state.counters["written_MBps"] = recordingSeconds > 0 ? static_cast<double>(bytes) / 1e6 / recordingSeconds : 0.0;
    state.counters["dropped"] = dropped;
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_RecordOne1080pStreamFromTheStation)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace Mirn

BENCHMARK_MAIN();
