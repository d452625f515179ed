// Recording from the running station: an engine with its real services on a hidden GL context
// shows a 2D video of a live 1080p UYVY GStreamer test pattern at 30 fps, and the recording
// manager records it. What recording costs is measured two ways, per recorded frame:
// - process: the process CPU time of stretches with the recording on minus stretches of the same
//   length with it off (taken in turns); honest but noisy, since llvmpipe's rendering threads
//   dominate the process;
// - threads: the CPU time of the threads that exist only while recording (the record thread),
//   plus what the capture's streaming threads spend more while recording (the hand-over copy
//   into the recorder), from each thread's own CPU clock; the rendering does not enter it.
// The reference is plain fwrite of the same bytes, one frame-sized block at a time, into the
// page cache as the recorder's writes go. Six busy processes (this program with "--busy", each
// spinning on the CPU) run beside the station for the whole benchmark, on the same cores, as on a
// loaded machine; MIRN_BENCH_BUSY sets another number of them (0: none).
//
//   taskset -c 12,13 xvfb-run -a build/bench/mirn_bench_station_recording
//   counters: rec_cpu_ms_per_frame, rec_thread_cpu_ms_per_frame, fwrite_cpu_ms_per_frame,
//             cpu_ratio and thread_cpu_ratio (goal <= 1.25), written_MBps (MB = 10^6 bytes),
//             dropped (goal 0): dropped_while_recording (a full queue: the recorder did not keep
//             up) and dropped_at_stop (what was still queued when the stop came and never reached
//             the files), stop_ms_mean and stop_ms_max (the render thread inside the stop),
//             frames, busy_processes

#include <benchmark/benchmark.h>

#include "bench_start.h"
#include "alternating_runs.h"
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/panorama_video_api.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "processing/raw_recorder/recording_manager.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "support/gl_test_context.h"
#include "support/station_engine.h"
#include "utils/chrono.h"
#include "utils/file.h"
#include "utils/path.h"
#include "utils/thread.h"

using Mirn::Bench::median;
using Mirn::Bench::process_cpu_seconds;

extern char** environ;

namespace Mirn {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int64_t kFrameBytes = int64_t{kWidth} * kHeight * 2;
constexpr double kStretchSeconds = 2.0;
constexpr int kStretchPairs = 3;


struct ThreadCpu {
    std::string name;
    double seconds = 0.0;
};

// Every thread of this process with its name and CPU seconds, from its own CPU clock (Linux
// numbers a thread's clock from its id: the kernel's MAKE_THREAD_CPUCLOCK with the scheduler clock).
std::map<int, ThreadCpu> thread_cpu() {
    std::map<int, ThreadCpu> out;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const int tid = std::atoi(entry.path().filename().c_str());
        const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 4u | 2u);
        timespec t{};
        if (clock_gettime(clock, &t) != 0) continue;
        ThreadCpu cpu;
        std::ifstream(entry.path() / "comm") >> cpu.name;
        cpu.seconds = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
        out[tid] = cpu;
    }
    return out;
}

// GStreamer names a source's streaming thread after its pad ("videotestsrc0:src").
bool is_streaming_thread(const std::string& name) { return name.find(":src") != std::string::npos; }

double streaming_cpu(const std::map<int, ThreadCpu>& from, const std::map<int, ThreadCpu>& to) {
    double sum = 0.0;
    for (const auto& [tid, cpu] : to) {
        if (!is_streaming_thread(cpu.name)) continue;
        auto before = from.find(tid);
        sum += cpu.seconds - (before != from.end() ? before->second.seconds : 0.0);
    }
    return sum;
}

// Processes that spin on the CPU for the lifetime of the record (this program with "--busy").
class BusyProcesses {
public:
    explicit BusyProcesses(int count) {
        std::string self = "/proc/self/exe";
        std::string flag = "--busy";
        char* argv[] = {self.data(), flag.data(), nullptr};
        for (int i = 0; i < count; ++i) {
            pid_t pid = 0;
            if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) == 0) pids_.push_back(pid);
        }
    }
    ~BusyProcesses() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }
    int count() const { return static_cast<int>(pids_.size()); }

private:
    std::vector<pid_t> pids_;
};

int busy_process_count() {
    const char* text = std::getenv("MIRN_BENCH_BUSY");
    return text ? std::atoi(text) : 6;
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
    Config::PanoramaVideoSettings& pv = video.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::flat_video_config;
    Config::PanoramaVideoStream stream;
    stream.id = 1;
    stream.type = Config::PanoramaVideoStreamType::video;
    stream.typeData.video.width = kWidth;
    stream.typeData.video.height = kHeight;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::gstreamer;
    auto& gst = stream.typeData.video.capture.implData.gstreamer();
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
// recorder writes) into `dir`, the file removed afterwards. As the recorder's pictures do, each
// block arrives freshly written by another thread (four blocks in turn), so the copy into the
// page cache reads memory, not this core's cache. Called right after each recording stretch,
// so both write into the same state of the page cache.
double fwrite_cpu_seconds(const std::string& dir, int64_t frames) {
    std::vector<std::vector<uint8_t>> blocks(4, std::vector<uint8_t>(static_cast<size_t>(kFrameBytes)));
    const std::string path = dir + "fwrite_reference.bin";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0.0;
    double seconds = 0.0;
    for (int64_t i = 0; i < frames; ++i) {
        std::vector<uint8_t>& block = blocks[static_cast<size_t>(i % 4)];
        std::thread([&] { std::memset(block.data(), static_cast<int>(i * 7), block.size()); }).join();
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        std::fwrite(block.data(), 1, block.size(), file);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        seconds += static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
    }
    std::fclose(file);
    std::remove(path.c_str());
    return seconds;
}

void BM_RecordOne1080pStreamFromTheStation(benchmark::State& state) {
    if (get_thread_role() != kThreadRender) set_thread_info("bench render", kThreadRender);
    TestUtil::GlTestContext gl(64, 64);
    if (!gl.ok()) return state.SkipWithError("no OpenGL 4.5 context");
    const std::string dir = bench_dir();
    const BusyProcesses busy(busy_process_count());
    Engine engine;
    TestUtil::make_station_engine(engine, dir, ApplicationType::Player);
    engine.requestProjectChange(write_project(dir).c_str());
    run_frames(engine, 3.0);  // the pipeline starts and settles
    RawRecorder* recorder = video_recorder(engine);
    if (recorder == nullptr || !*recorder) return state.SkipWithError("the 2D video has no recorder");

    double recordingCpu = 0.0, idleCpu = 0.0, recordingSeconds = 0.0;
    double recordThreadsCpu = 0.0, streamingRecordingCpu = 0.0, streamingIdleCpu = 0.0, fwriteCpu = 0.0;
    int64_t bytes = 0, frames = 0;
    int32_t dropped = 0, droppedRecording = 0;
    double stopSecondsSum = 0.0, stopSecondsMax = 0.0;  // the render thread inside stopRecording
    std::vector<std::string> folders;
    for (auto _ : state) {
        for (int pair = 0; pair < kStretchPairs; ++pair) {
            double cpu = process_cpu_seconds();
            std::map<int, ThreadCpu> threads = thread_cpu();
            run_frames(engine, kStretchSeconds);
            idleCpu += process_cpu_seconds() - cpu;
            streamingIdleCpu += streaming_cpu(threads, thread_cpu());

            cpu = process_cpu_seconds();
            const double start = time_now_s();
            threads = thread_cpu();
            engine.recordingManager().startRecording();
            run_frames(engine, kStretchSeconds);
            const std::map<int, ThreadCpu> end = thread_cpu();
            const int32_t droppedBeforeStop = recorder->droppedFrames();
            const double stopStart = time_now_s();
            engine.recordingManager().stopRecording();
            const double stopSeconds = time_now_s() - stopStart;
            stopSecondsSum += stopSeconds;
            stopSecondsMax = std::max(stopSecondsMax, stopSeconds);
            // The record thread writes out what was queued at the stop; its figures are final once
            // it ended. (Waiting without drawing frames keeps the stretch's CPU comparable with one
            // whose stop waited for the thread.)
            const double finishUntil = time_now_s() + 10.0;
            while (recorder->finishing() && time_now_s() < finishUntil) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            streamingRecordingCpu += streaming_cpu(threads, end);
            for (const auto& [tid, used] : end) {
                if (threads.count(tid) == 0) recordThreadsCpu += used.seconds;  // born with the recording
            }
            recordingSeconds += time_now_s() - start;
            recordingCpu += process_cpu_seconds() - cpu;
            bytes += recorder->recordedBytes();
            dropped += recorder->droppedFrames();
            droppedRecording += droppedBeforeStop;
            const int64_t stretchFrames = (recorder->recordedBytes() + kFrameBytes / 2) / (kFrameBytes + 64);
            frames += stretchFrames;
            fwriteCpu += fwrite_cpu_seconds(dir, stretchFrames);
            folders.push_back(engine.recordingManager().lastRecordingFolder());
        }
    }
    engine = Engine();
    std::error_code ignored;
    for (const std::string& folder : folders) std::filesystem::remove_all(folder, ignored);

    const double perFrame = frames > 0 ? (recordingCpu - idleCpu) / static_cast<double>(frames) : 0.0;
    const double fwritePerFrame = frames > 0 ? fwriteCpu / static_cast<double>(frames) : 0.0;
    state.counters["rec_cpu_ms_per_frame"] = perFrame * 1e3;
    state.counters["fwrite_cpu_ms_per_frame"] = fwritePerFrame * 1e3;
    state.counters["cpu_ratio"] = fwritePerFrame > 0 ? perFrame / fwritePerFrame : 0.0;
    const double threadsPerFrame =
        frames > 0 ? (recordThreadsCpu + streamingRecordingCpu - streamingIdleCpu) / static_cast<double>(frames) : 0.0;
    state.counters["rec_thread_cpu_ms_per_frame"] = threadsPerFrame * 1e3;
    state.counters["of_which_record_thread_ms"] = frames > 0 ? recordThreadsCpu / static_cast<double>(frames) * 1e3 : 0.0;
    state.counters["thread_cpu_ratio"] = fwritePerFrame > 0 ? threadsPerFrame / fwritePerFrame : 0.0;
    state.counters["written_MBps"] = recordingSeconds > 0 ? static_cast<double>(bytes) / 1e6 / recordingSeconds : 0.0;
    state.counters["dropped"] = dropped;
    state.counters["dropped_while_recording"] = droppedRecording;
    state.counters["dropped_at_stop"] = dropped - droppedRecording;
    state.counters["stop_ms_mean"] = stopSecondsSum / kStretchPairs * 1e3;
    state.counters["stop_ms_max"] = stopSecondsMax * 1e3;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["busy_processes"] = busy.count();
}
BENCHMARK(BM_RecordOne1080pStreamFromTheStation)->Iterations(Mirn::BenchUtil::iterations(1))->Unit(benchmark::kSecond);

}  // namespace
}  // namespace Mirn

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--busy") == 0) {
        for (uint64_t spin = 0;; ++spin) benchmark::DoNotOptimize(spin);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
