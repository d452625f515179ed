#pragma once
// Consumers for the sink in tests: a CPU image transfer that keeps what it is given, a sink
// target that records every call, and helpers to run real pipelines and pick free ports.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/gstreamer/mirn_video_sink.h"
#include "sync/image_transfer_api.h"
#include "types/frame/frame.h"

namespace Mirn::TestUtil {

// A transfer of one format and size whose buffers lie in CPU memory; submitted frames are kept.
class CpuTransfer : public ImageTransferThreadedApi {
public:
    CpuTransfer(VideoCaptureFormat format, int32_t width, int32_t height) : format_(format) {
        const PlaneLayout layout = frame_plane_layout(format, width, height);
        bytes_.resize(static_cast<size_t>(frame_byte_size(format, width, height)));
        int32_t strides[3] = {};
        uint8_t* planes[3] = {};
        uint8_t* at = bytes_.data();
        for (int p = 0; p < 3 && layout.rows[p] > 0; ++p) {
            strides[p] = layout.rowBytes[p];
            planes[p] = at;
            at += static_cast<size_t>(layout.rowBytes[p]) * layout.rows[p];
        }
        buffer_ = frame_from_buffer(format, width, height, strides, planes);
    }
    VideoCaptureFormat format() const override { return format_; }
    void requestFrameSize(uint64_t) override {}
    Frame* nextBuffer() override {
        std::lock_guard lock(mutex_);
        if (taken_) {
            ++doubleTakes_;
            return nullptr;
        }
        taken_ = true;
        return &buffer_;
    }
    bool analyzeFrame(const Frame&) override { return false; }
    void submitFrame(FrameMetadataOption&&) override {
        std::lock_guard lock(mutex_);
        taken_ = false;
        last_ = bytes_;
        firstBytes_.push_back(bytes_.empty() ? 0 : bytes_[0]);
        ++submitted_;
        submitTimes_.push_back(std::chrono::steady_clock::now());
    }

    int32_t submitted() const {
        std::lock_guard lock(mutex_);
        return submitted_;
    }
    int32_t doubleTakes() const {
        std::lock_guard lock(mutex_);
        return doubleTakes_;
    }
    std::vector<uint8_t> last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }
    std::vector<std::chrono::steady_clock::time_point> submitTimes() const {
        std::lock_guard lock(mutex_);
        return submitTimes_;
    }
    // The first byte of every submitted frame, in order.
    std::vector<uint8_t> firstBytes() const {
        std::lock_guard lock(mutex_);
        return firstBytes_;
    }
    const Frame& layout() const { return buffer_; }

private:
    VideoCaptureFormat format_;
    std::vector<uint8_t> bytes_;
    Frame buffer_;
    mutable std::mutex mutex_;
    bool taken_ = false;
    int32_t submitted_ = 0;
    int32_t doubleTakes_ = 0;
    std::vector<uint8_t> last_;
    std::vector<uint8_t> firstBytes_;
    std::vector<std::chrono::steady_clock::time_point> submitTimes_;
};

// Records what the sink hands over. `transfer` may be null (raw frames dropped).
class RecordingTarget : public MirnVideoSinkTarget {
public:
    struct FormatChange {
        int32_t width, height;
        VideoCaptureFormat format;
        int32_t memoryKind;
    };
    struct Coded {
        std::vector<uint8_t> bytes;
        FrameMetadataOption metadata;
    };

    ImageTransferThreadedApi* transfer = nullptr;
    bool decoder = false;
    bool acceptsFormatChange = true;
    std::atomic<bool> held{false};  // the last coded frame was pushed held (the pipeline is not live)

    ImageTransferThreadedApi* rawTransfer() override { return transfer; }
    bool requestFormatChange(int32_t width, int32_t height, VideoCaptureFormat format, int32_t memoryKind) override {
        std::lock_guard lock(mutex_);
        changes_.push_back({width, height, format, memoryKind});
        return acceptsFormatChange;
    }
    bool requestCodedInput(int32_t codec) override {
        std::lock_guard lock(mutex_);
        codecRequests_.push_back(codec);
        return acceptsFormatChange;
    }
    bool hasDecoder() override { return decoder; }
    void pushCodedFrame(const uint8_t* data, int32_t size, FrameMetadataOption&& metadata,
                        const std::atomic<bool>* holdUntil) override {
        held = holdUntil != nullptr;
        std::lock_guard lock(mutex_);
        coded_.push_back({std::vector<uint8_t>(data, data + size), std::move(metadata)});
    }
    void recordFrame(const Frame& frame) override {
        std::lock_guard lock(mutex_);
        recordedSizes_.push_back({frame.width, frame.height});
    }
    void recordCodedFrame(const uint8_t* data, int32_t size, int32_t codec) override {
        std::lock_guard lock(mutex_);
        recordedCoded_.push_back({std::vector<uint8_t>(data, data + size), codec});
    }
    bool cudaReady() override { return false; }
    bool pushCudaFrame(CudaMemoryFrame&& frame) override {
        if (frame.release) frame.release();
        return false;
    }
    void releaseCudaBuffers() override {}

    std::vector<FormatChange> changes() const {
        std::lock_guard lock(mutex_);
        return changes_;
    }
    std::vector<int32_t> codecRequests() const {
        std::lock_guard lock(mutex_);
        return codecRequests_;
    }
    std::vector<Coded> coded() const {
        std::lock_guard lock(mutex_);
        return coded_;
    }
    size_t recordedFrames() const {
        std::lock_guard lock(mutex_);
        return recordedSizes_.size();
    }
    std::vector<std::pair<std::vector<uint8_t>, int32_t>> recordedCoded() const {
        std::lock_guard lock(mutex_);
        return recordedCoded_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<FormatChange> changes_;
    std::vector<int32_t> codecRequests_;
    std::vector<Coded> coded_;
    std::vector<std::pair<int32_t, int32_t>> recordedSizes_;
    std::vector<std::pair<std::vector<uint8_t>, int32_t>> recordedCoded_;
};

// Result of running a pipeline until end of stream or error.
struct RunResult {
    bool eos = false;
    std::string error;  // the first error message on the bus
};

// Plays the pipeline, waits for end of stream or an error (at most `timeout`), then stops it.
inline RunResult run_pipeline(GstElement* pipeline, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    RunResult result;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, static_cast<GstClockTime>(std::chrono::nanoseconds(timeout).count()),
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) result.eos = true;
    if (message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        result.error = error->message;
        g_clear_error(&error);
    }
    if (message != nullptr) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return result;
}

// A pipeline parsed from `text` (owned by the caller; gst_object_unref), the test failing when
// it does not parse.
inline GstElement* parse_pipeline(const std::string& text) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(text.c_str(), &error);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "") << " in " << text;
    g_clear_error(&error);
    if (pipeline != nullptr) gst_object_ref_sink(pipeline);
    return pipeline;
}

// The element named `name` (the bin keeps it alive).
inline GstElement* element_by_name(GstElement* pipeline, const char* name) {
    GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), name);
    if (element != nullptr) gst_object_unref(element);
    return element;
}

// Configures the sink named "sink" of the pipeline; `input` is what the target prepared for
// (kSinkInputRaw, or the codec its decoder was made for).
inline void configure_sink(GstElement* pipeline, MirnVideoSinkTarget& target, int32_t width, int32_t height,
                           VideoCaptureFormat format, bool extractSei = false, int32_t input = kSinkInputRaw) {
    MirnVideoSinkConfig config;
    config.target = &target;
    config.width = width;
    config.height = height;
    config.format = format;
    config.extractSei = extractSei;
    config.input = input;
    mirn_video_sink_configure(element_by_name(pipeline, "sink"), config);
}

// Polls `done` every 10 ms for at most `limit`.
template <typename Done>
bool wait_for(Done done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A UDP port on 127.0.0.1 that was free a moment ago (bound to port 0, then released).
int free_udp_port();

}  // namespace Mirn::TestUtil
