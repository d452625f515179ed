// Frames per second and per-frame latency through the program's sink element for 1080p
// videotestsrc, as the GStreamer source configures it.
//
// The pipeline runs unsynchronised (as fast as it goes) into a transfer that takes each frame
// into its one buffer, like the engine's (the sink copies it there). Latency is measured per buffer from the moment it
// leaves videotestsrc (a probe on the source pad) to the transfer's submission, so it holds the
// sink's mapping, recording hand-over and copy; frames per second include the pattern's own
// drawing. Counters: fps, latency_us_mean, latency_us_p50, latency_us_p99.
// Run: build/bench/mirn_bench_gstreamer

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_start.h"
#include "modules/gstreamer/gstreamer_init.h"
#include "modules/gstreamer/mirn_video_sink.h"
#include "sync/image_transfer_api.h"
#include "types/frame/frame.h"

namespace {

using Clock = std::chrono::steady_clock;
using Mirn::VideoCaptureFormat;

// The caps in the pipeline text spell out 1920 and 1080 again, so a change of size has to be made
// in both places.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int kFrames = 300;

// One I420 buffer in CPU memory; records when each frame was submitted.
class CopyTransfer final : public Mirn::ImageTransferThreadedApi {
public:
    // The plane pointers handed to frame_from_buffer point into bytes_, so bytes_ gets its full
    // size first and is not resized afterwards.
    CopyTransfer() {
        const Mirn::PlaneLayout layout = Mirn::frame_plane_layout(VideoCaptureFormat::yuv, kWidth, kHeight);
        bytes_.resize(static_cast<size_t>(Mirn::frame_byte_size(VideoCaptureFormat::yuv, kWidth, kHeight)));
        int32_t strides[3] = {};
        uint8_t* planes[3] = {};
        uint8_t* at = bytes_.data();
        // Planes lie one after another in bytes_. With unpadded I420 rows at this size, the second
        // would start at byte 2073600 and the third at 2592000. The loop ends at the first plane
        // without rows, leaving the remaining strides zero and pointers null.
        for (int p = 0; p < 3 && layout.rows[p] > 0; ++p) {
            strides[p] = layout.rowBytes[p];
            planes[p] = at;
            at += static_cast<size_t>(layout.rowBytes[p]) * layout.rows[p];
        }
        buffer_ = Mirn::frame_from_buffer(VideoCaptureFormat::yuv, kWidth, kHeight, strides, planes);
        // Room for the whole run, so that push_back in submitFrame does not reallocate while
        // frames are being timed.
        submitted_.reserve(kFrames);
    }
    VideoCaptureFormat format() const override { return VideoCaptureFormat::yuv; }
    void requestFrameSize(uint64_t) override {}
    // Hands out the same buffer each time, so a new frame overwrites the last and there is no wait
    // for a free one.
    Mirn::Frame* nextBuffer() override { return &buffer_; }
    bool analyzeFrame(const Mirn::Frame&) override { return false; }
    void submitFrame(Mirn::FrameMetadataOption&&) override {
        std::lock_guard lock(mutex_);
        submitted_.push_back(Clock::now());
    }
    // Returns a copy made under the lock, so the caller can walk it without holding the mutex.
    std::vector<Clock::time_point> submitted() {
        std::lock_guard lock(mutex_);
        return submitted_;
    }

private:
    std::vector<uint8_t> bytes_;
    Mirn::Frame buffer_;
    std::mutex mutex_;
    std::vector<Clock::time_point> submitted_;
};

class Target final : public Mirn::MirnVideoSinkTarget {
public:
    explicit Target(CopyTransfer& transfer) : transfer_(transfer) {}
    Mirn::ImageTransferThreadedApi* rawTransfer() override { return &transfer_; }
    // The format, coded and CUDA requests are refused and the recording calls do nothing, which
    // leaves rawTransfer as the one call here that offers a destination for frames.
    bool requestFormatChange(int32_t, int32_t, VideoCaptureFormat, int32_t) override { return false; }
    bool requestCodedInput(int32_t) override { return false; }
    bool hasDecoder() override { return false; }
    void pushCodedFrame(const uint8_t*, int32_t, Mirn::FrameMetadataOption&&, const std::atomic<bool>*) override {}
    void recordFrame(const Mirn::Frame&) override {}
    void recordCodedFrame(const uint8_t*, int32_t, int32_t) override {}
    bool cudaReady() override { return false; }
    // The frame is refused, but its release callback still runs when one is set, so the memory
    // goes back to its owner.
    bool pushCudaFrame(Mirn::CudaMemoryFrame&& frame) override {
        if (frame.release) frame.release();
        return false;
    }
    void releaseCudaBuffers() override {}

private:
    CopyTransfer& transfer_;
};

// Times at which buffers left the source, in order.
struct SourceTimes {
    // The probe appends on the pipeline's streaming thread while the benchmark thread reads, so
    // both take this lock.
    std::mutex mutex;
    std::vector<Clock::time_point> times;
};

// Returning OK lets the buffer travel on and keeps the probe installed for the next one. `user`
// must outlive the pipeline.
GstPadProbeReturn note_buffer(GstPad*, GstPadProbeInfo*, gpointer user) {
    auto* times = static_cast<SourceTimes*>(user);
    std::lock_guard lock(times->mutex);
    times->times.push_back(Clock::now());
    return GST_PAD_PROBE_OK;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    // The index is truncated, then clamped to the last element. With 10 values, 0.5 picks index 5
    // and 0.99 picks index 9; a fraction of 1.0 would give 10 and is clamped to 9.
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    return values[index];
}

// Argument: the videotestsrc pattern (2 black: cheapest to draw; 0 colour bars).
void BM_SinkVideoTestSrc1080p(benchmark::State& state) {
    if (!Mirn::init_gstreamer()) {
        state.SkipWithError("GStreamer is not available");
        return;
    }
    // These three gather over all iterations; the counters are worked out once, after the loop.
    std::vector<double> latencies;
    double seconds = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        // The sink and the probe get pointers to these locals, so the pipeline has to be stopped
        // before they go out of scope.
        CopyTransfer transfer;
        Target target(transfer);
        SourceTimes times;
        // num-buffers makes the source end the stream by itself, which is what the wait below
        // relies on. With sync=false the 1000/1 rate only sets timestamps and does not pace the
        // sink.
        const std::string text = "videotestsrc name=src pattern=" + std::to_string(state.range(0)) +
                                 " num-buffers=" + std::to_string(kFrames) +
                                 " ! video/x-raw,format=I420,width=1920,height=1080,framerate=1000/1 ! "
                                 "mirnvideosink name=sink processing-deadline=0 sync=false";
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(text.c_str(), &error);
        // gst_parse_launch can return a pipeline and still set an error, so both are checked. The
        // message is read before g_clear_error frees it.
        if (pipeline == nullptr || error != nullptr) {
            state.SkipWithError(error != nullptr ? error->message : "no pipeline");
            g_clear_error(&error);
            return;
        }
        // Each lookup by name returns a new reference, released after the run.
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
        Mirn::MirnVideoSinkConfig config;
        config.target = &target;
        config.width = kWidth;
        config.height = kHeight;
        config.format = VideoCaptureFormat::yuv;
        Mirn::mirn_video_sink_configure(sink, config);
        GstPad* pad = gst_element_get_static_pad(src, "src");
        // Added before the pipeline starts, so the first buffer is noted too; the pairing by index
        // below depends on that.
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, note_buffer, &times, nullptr);

        const auto begin = Clock::now();
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        // Returns null if neither message arrives within 120 seconds, hence the check before the
        // unref.
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 120 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        // Taken before teardown, so the fps figure includes starting the pipeline but not stopping
        // it.
        const auto end = Clock::now();
        if (message != nullptr) gst_message_unref(message);
        gst_object_unref(bus);
        // Going to NULL stops the streaming thread, so no more times are added when the lists are
        // read.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pad);
        gst_object_unref(src);
        gst_object_unref(sink);
        gst_object_unref(pipeline);

        const std::vector<Clock::time_point> submitted = transfer.submitted();
        frames += static_cast<int64_t>(submitted.size());
        seconds += std::chrono::duration<double>(end - begin).count();
        std::lock_guard lock(times.mutex);
        // Pairs the i-th submission with the i-th buffer that left the source, which holds as long
        // as the sink submits every frame in order. Stops at the shorter list.
        for (size_t i = 0; i < submitted.size() && i < times.times.size(); ++i) {
            latencies.push_back(std::chrono::duration<double, std::micro>(submitted[i] - times.times[i]).count());
        }
    }
    double sum = 0.0;
    for (double l : latencies) sum += l;
    // Total frames over total seconds, not a mean of per-iteration rates: 900 frames in 1.5
    // seconds give 600. Without data the counters are 0 instead of a division by zero.
    state.counters["fps"] = seconds > 0.0 ? static_cast<double>(frames) / seconds : 0.0;
    state.counters["latency_us_mean"] = latencies.empty() ? 0.0 : sum / static_cast<double>(latencies.size());
    state.counters["latency_us_p50"] = percentile(latencies, 0.5);
    state.counters["latency_us_p99"] = percentile(latencies, 0.99);
}
// The iteration count is set explicitly because one iteration is a whole pipeline run of kFrames
// frames; the reported time is for that run, setup and teardown included, not for a frame.
BENCHMARK(BM_SinkVideoTestSrc1080p)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(Mirn::BenchUtil::iterations(3));

}  // namespace

BENCHMARK_MAIN();
