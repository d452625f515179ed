// Raw recording: sustained write throughput of the recorder (1080p UYVY pictures, the whole
// path from pushFrame to the file) against plain fwrite of the same bytes to the same disk, both
// ending with fdatasync so the figures are the disk's, not the page cache's; and the delivery
// jitter of playback against the recorded time stamps.
//
// BM_RawRecorderVsFwrite takes turns (the order changing every round) between the two, five
// rounds of 400 pictures (about 1.66 GB) each; counters are medians over the rounds: MB/s of both
// and their ratio (goal 0.8 or more), the process CPU time per picture of both and their ratio,
// and the recorder's dropped pictures.
//
//   MIRN_BENCH_DIR=<folder on the disk to test> taskset -c 12,13 build/bench/mirn_bench_raw_recording

#include <benchmark/benchmark.h>

#include "bench_start.h"
#include "alternating_runs.h"
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "modules/video_capture/video_capture_raw_recording.h"
#include "processing/raw_recorder/raw_file_writer.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "services/sources/playback_controls.h"
#include "sync/image_transfer_api.h"
#include "utils/chrono.h"
#include "utils/file.h"
#include "utils/path.h"
#include "utils/thread.h"

using Mirn::Bench::median;
using Mirn::Bench::process_cpu_seconds;

namespace Mirn {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int64_t kFrameBytes = int64_t{kWidth} * kHeight * 2;
constexpr int kFrames = 400;  // about 1.66 GB

std::string bench_dir() {
    const char* dir = std::getenv("MIRN_BENCH_DIR");
    std::string path = dir ? dir : temp_dir() + "mirn_raw_bench";
    create_directories(path);
    return path;
}

void sync_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }
}

struct Picture {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(static_cast<size_t>(kFrameBytes));
    Frame frame;
    Picture() {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
        int32_t sizes[3] = {static_cast<int32_t>(kFrameBytes), 0, 0};
        int32_t strides[3] = {kWidth * 2, 0, 0};
        uint8_t* planes[3] = {bytes.data(), nullptr, nullptr};
        frame = frame_new_from_external_data(VideoCaptureFormat::uyvy, kWidth, kHeight, sizes, strides, planes);
    }
};


// One round of either side: wall and process CPU seconds until every byte is on the disk.
struct Round {
    double seconds = 0.0, cpu = 0.0;
    int32_t dropped = 0;
};

template <typename Body>
Round timed(Body body) {
    Round r;
    const double cpu = process_cpu_seconds();
    const double start = time_now_s();
    r.dropped = body();
    r.seconds = time_now_s() - start;
    r.cpu = process_cpu_seconds() - cpu;
    return r;
}

// The yardstick: the same bytes in frame-sized fwrite calls.
Round plain_fwrite(const Picture& picture) {
    const std::string path = bench_dir() + "/plain.bin";
    const Round r = timed([&] {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        for (int i = 0; i < kFrames; ++i) std::fwrite(picture.bytes.data(), 1, picture.bytes.size(), file);
        std::fclose(file);
        sync_file(path);
        return 0;
    });
    delete_file(path);
    return r;
}

// The recorder as producers use it: pushes from a capture thread, which backs off while the
// queue is nearly full (so nothing is dropped), until every frame is on disk.
Round raw_recorder(Picture& picture) {
    const std::string dir = bench_dir();
    Config::ProjectSettings project;
    const Round r = timed([&] {
        RawRecorder recorder = RawRecorder::create(nullptr, {});
        Config::EntitySettings entity;
        entity.type = Config::EntityType::panorama_video;
        Config::PanoramaVideoStream stream;
        stream.id = 1;
        entity.typeData.panorama_video().pv.streams.push_back(stream);
        RawRecordingStart start;
        start.startSeconds = time_now_s();
        start.folder = dir;
        start.name = "bench";
        recorder.startRecording(project, entity, start);
        RawRecorderThreadedApi* api = recorder.threadedApi();
        for (int i = 0; i < kFrames; ++i) {
            // A producer that keeps the queue below its bound: the disk sets the pace.
            while (static_cast<int64_t>(i) * (kFrameBytes + 64) - recorder.recordedBytes() > 90 * kFrameBytes) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            picture.frame.timestamp = i + 1;
            api->pushFrame(picture.frame, 1, FrameMetadataOption());
        }
        while (recorder.recordedBytes() < kFrames * (kFrameBytes + 64)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        recorder.stopRecording();
        while (recorder.finishing()) std::this_thread::sleep_for(std::chrono::microseconds(200));  // the footer
        sync_file(raw_camera_file(dir, "bench", 1, 0));
        return recorder.droppedFrames();
    });
    delete_file(raw_camera_file(dir, "bench", 1, 0));
    delete_file(raw_camera_project_file(dir, "bench", 0));
    return r;
}


void BM_RawRecorderVsFwrite(benchmark::State& state) {
    Picture picture;
    const double megabytes = static_cast<double>(kFrames * kFrameBytes) / 1e6;
    std::vector<double> ours, plain, oursCpu, plainCpu, speed, cpu;
    int32_t dropped = 0;
    int round = 0;
    for (auto _ : state) {
        Round a, b;
        if (round++ % 2 == 0) {
            a = plain_fwrite(picture);
            b = raw_recorder(picture);
        } else {
            b = raw_recorder(picture);
            a = plain_fwrite(picture);
        }
        plain.push_back(megabytes / a.seconds), ours.push_back(megabytes / b.seconds);
        plainCpu.push_back(a.cpu / kFrames), oursCpu.push_back(b.cpu / kFrames);
        speed.push_back(a.seconds / b.seconds), cpu.push_back(b.cpu / a.cpu);
        dropped += b.dropped;
    }
    state.counters["recorder_MBps"] = median(ours);
    state.counters["fwrite_MBps"] = median(plain);
    state.counters["ratio_throughput"] = median(speed);
    state.counters["recorder_cpu_ms_per_frame"] = 1e3 * median(oursCpu);
    state.counters["fwrite_cpu_ms_per_frame"] = 1e3 * median(plainCpu);
    state.counters["ratio_cpu"] = median(cpu);
    state.counters["dropped"] = dropped;
}
BENCHMARK(BM_RawRecorderVsFwrite)->Unit(benchmark::kMillisecond)->Iterations(Mirn::BenchUtil::iterations(5))->UseRealTime();

// The writer alone (no queue, no producer copy).
void BM_RawStreamWriter(benchmark::State& state) {
    const std::string path = bench_dir() + "/writer.traw";
    Picture picture;
    for (auto _ : state) {
        RawStreamWriter writer;
        writer.open(path);
        writer.writeHeader(RawFileHeader{});
        RawRecordHeader header;
        header.width = kWidth;
        header.height = kHeight;
        header.kind = static_cast<int32_t>(VideoCaptureFormat::uyvy);
        header.payloadSize = kFrameBytes;
        for (int i = 0; i < kFrames; ++i) writer.writeRecord(header, picture.bytes.data(), nullptr, 0);
        writer.close();
        sync_file(path);
    }
    state.SetBytesProcessed(state.iterations() * kFrames * kFrameBytes);
    delete_file(path);
}
BENCHMARK(BM_RawStreamWriter)->Unit(benchmark::kMillisecond)->Iterations(Mirn::BenchUtil::iterations(3))->UseRealTime();

// A transfer that notes when each picture was handed over (no GL).
class TimingTransfer final : public ImageTransferApi, public ImageTransferThreadedApi {
public:
    TimingTransfer(VideoCaptureFormat format, int32_t w, int32_t h) : format_(format) {
        storage_.resize(static_cast<size_t>(std::max<int64_t>(frame_byte_size(format, w, h), 1)));
        int32_t sizes[3] = {static_cast<int32_t>(storage_.size()), 0, 0};
        int32_t strides[3] = {frame_plane_layout(format, w, h).rowBytes[0], 0, 0};
        uint8_t* planes[3] = {storage_.data(), nullptr, nullptr};
        buffer_ = frame_new_from_external_data(format, w, h, sizes, strides, planes);
    }
    bool update(const ImageTransferSettings&, double) override { return false; }
    Texture texture(const ImageTransferSettings&, int32_t) override { return Texture(); }
    int32_t width() const override { return buffer_.width; }
    int32_t height() const override { return buffer_.height; }
    uint64_t packedSize() const override { return pack_frame_size(buffer_.width, buffer_.height); }
    ImageTransferStatus status() override { return {}; }
    float frameInterval(double) const override { return 0.0f; }
    double lastFrameTime() const override { return 0.0; }
    double lastUploadTime() const override { return 0.0; }
    FrameMetadataOption lastUploadedMetadata() override { return {}; }
    NewFrameNotifier* newFrameNotifier() override { return &notifier_; }
    int32_t takeNewFrameFlag() override { return 0; }
    GpuDropDetector* gpuDropDetector() override { return nullptr; }
    const char* displayName() const override { return "timing"; }
    VideoCaptureFormat format() const override { return format_; }
    void requestFrameSize(uint64_t) override {}
    Frame* nextBuffer() override { return &buffer_; }
    bool analyzeFrame(const Frame&) override { return false; }
    void submitFrame(FrameMetadataOption&&) override {
        std::lock_guard lock(mutex);
        delivered.push_back({buffer_.timestamp, time_now_s()});
    }
    struct Delivery {
        int64_t timestamp;
        double at;
    };
    std::mutex mutex;
    std::vector<Delivery> delivered;

private:
    VideoCaptureFormat format_;
    std::vector<uint8_t> storage_;
    Frame buffer_;
    NewFrameNotifier notifier_;
};

// Pictures every 1/60 s; the jitter is each delivery's lateness against the moment the playback
// clock reached its record time (the clock's start, read back from the controls afterwards: with
// loop off and no seek it never moved).
void BM_PlaybackJitter(benchmark::State& state) {
    if (get_thread_role() != kThreadRender) set_thread_info("bench render", kThreadRender);
    const std::string path = bench_dir() + "/jitter.traw";
    constexpr int kRecords = 240;
    constexpr int64_t kStepNs = 16666667;
    {
        RawStreamWriter writer;
        writer.open(path);
        writer.writeHeader(RawFileHeader{});
        std::vector<RawIndexEntry> index;
        std::vector<uint8_t> payload(static_cast<size_t>(kFrameBytes / 2), 7);  // 1080p Bayer 8
        for (int i = 0; i < kRecords; ++i) {
            RawRecordHeader header;
            header.width = kWidth;
            header.height = kHeight;
            header.kind = static_cast<int32_t>(VideoCaptureFormat::raw);
            header.sourceTimestamp = i + 1;
            header.recordTime = i * kStepNs;
            header.payloadSize = static_cast<int64_t>(payload.size());
            index.push_back({writer.position(), header.recordTime});
            writer.writeRecord(header, payload.data(), nullptr, 0);
        }
        writer.writeFooter(index.data(), kRecords);
        writer.close();
    }
    std::vector<double> lateness;
    for (auto _ : state) {
        PlaybackControls controls = PlaybackControls::New::create();
        TimingTransfer* transfer = nullptr;
        VideoCaptureRawRecording::Setup setup;
        setup.controls = controls.threadedApi();
        setup.makeTransfer = [&](VideoCaptureFormat format, int32_t w, int32_t h) {
            auto made = std::make_unique<TimingTransfer>(format, w, h);
            transfer = made.get();
            return made;
        };
        Config::PanoramaVideoStream stream;
        stream.id = 1;
        stream.typeData.video.width = kWidth;
        stream.typeData.video.height = kHeight;
        stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::raw_recording;
        stream.typeData.video.capture.implData.raw_recording().recoring_path = path;
        controls.setLoop(false);
        auto capture = VideoCaptureRawRecording::create(stream, std::move(setup));
        const double end = time_now_s() + 6.0;
        while (time_now_s() < end) {
            {
                std::lock_guard lock(transfer->mutex);
                if (static_cast<int>(transfer->delivered.size()) >= kRecords) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double origin = controls.threadedApi()->currentTime().startSeconds;
        capture.reset();
        std::lock_guard lock(transfer->mutex);
        for (const TimingTransfer::Delivery& d : transfer->delivered) {
            const double due = origin + static_cast<double>((d.timestamp - 1) * kStepNs) / 1e9;
            lateness.push_back((d.at - due) * 1e6);  // microseconds
        }
    }
    std::sort(lateness.begin(), lateness.end());
    auto at = [&](double q) { return lateness[static_cast<size_t>(q * static_cast<double>(lateness.size() - 1))]; };
    double sum = 0, squares = 0;
    for (double l : lateness) {
        sum += l;
        squares += l * l;
    }
    const double mean = sum / static_cast<double>(lateness.size());
    state.counters["mean_us"] = mean;
    state.counters["stddev_us"] = std::sqrt(std::max(0.0, squares / static_cast<double>(lateness.size()) - mean * mean));
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = lateness.back();
    state.counters["min_us"] = lateness.front();
    delete_file(path);
}
BENCHMARK(BM_PlaybackJitter)->Unit(benchmark::kMillisecond)->Iterations(Mirn::BenchUtil::iterations(2))->UseRealTime();

}  // namespace
}  // namespace Mirn

BENCHMARK_MAIN();
