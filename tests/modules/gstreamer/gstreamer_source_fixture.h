/*
 * Runs a GStreamer capture from the test's own loop. player() builds a stream record and its
 * capture on the fixture's engine, update() hands the current record to the capture, and
 * runUntil() repeats that until a condition holds. Each transfer made for a valid format writes to
 * the one shared log, so pictures stay readable after a transfer is replaced. The engine must
 * exist before player() is called and outlive the players, which SetUp and TearDown see to.
 */
#pragma once
// A GStreamer source under test: its stream record, transfers without GL that keep every
// picture the sink hands over, and render-thread updates like the owning entity's.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/engine_config.h"
#include "entity/update_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/gstreamer/video_capture_gstreamer.h"
#include "modules/gstreamer/video_capture_gstreamer_impl.h"
#include "modules/video_capture/capture_test_support.h"
#include "utils/chrono.h"

namespace Mirn::TestUtil {

// A stream whose capture is a GStreamer pipeline of this text, expecting this format and size.
inline Config::PanoramaVideoStream gstreamer_stream(const std::string& text, VideoCaptureFormat format,
                                                    int32_t width, int32_t height) {
    Config::PanoramaVideoStream stream;
    // Tests match log lines that carry this id, such as "GStreamer source, stream 3: ...".
    stream.id = 3;
    auto& video = stream.typeData.video;
    video.width = width;
    video.height = height;
    video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::gstreamer;
    auto& gst = video.capture.implData.gstreamer();
    gst.pipeline = text;
    gst.pixel_format = format;
    gst.use_nvdec = false;
    gst.use_sync = false;
    return stream;
}

inline Config::PanoramaVideoStreamCaptureVideoGstreamer& gst_settings(Config::PanoramaVideoStream& stream) {
    return stream.typeData.video.capture.implData.gstreamer();
}

struct GstreamerPlayer {
    Config::PanoramaVideoStream stream;
    std::shared_ptr<FrameLog> log = std::make_shared<FrameLog>();
    // Atomic because a rebuild for new caps may ask for a transfer off the render thread while the
    // test reads the count.
    std::atomic<int32_t> transfersMade{0};
    int32_t transferChanges = 0;
    std::unique_ptr<VideoCaptureGstreamer> capture;

    GstreamerPlayer(Engine* engine, Config::PanoramaVideoStream record) : stream(std::move(record)) {
        capture = VideoCaptureGstreamer::create(
            engine, stream, [this] { ++transferChanges; },
            [this](VideoCaptureFormat format, int32_t w, int32_t h) -> std::unique_ptr<ImageTransferApi> {
                // Counted before the format check, so a request that gets no transfer counts too.
                ++transfersMade;
                if (!video_capture_format_valid(format)) return nullptr;
                return std::make_unique<RecordingTransfer>(format, w, h, log);
            });
    }
    // Both callbacks hold this, so the capture goes while the log and counters still exist.
    ~GstreamerPlayer() { capture.reset(); }

    Config::PanoramaVideoStreamCaptureVideoGstreamer& settings() { return gst_settings(stream); }
    auto& video() { return stream.typeData.video; }
    VideoCaptureGstreamer::Impl& impl() { return capture->impl(); }
    const GstreamerSrcPipeline* pipeline() const { return capture->pipeline(); }

    void update() {
        const UpdateContext context;
        capture->update(context, stream);
    }
    // Updates every 5 ms until `done` holds or `seconds` passed; returns `done`.
    bool runUntil(const std::function<bool()>& done, double seconds) {
        const double end = time_now_s() + seconds;
        while (time_now_s() < end) {
            update();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Asked once more after the deadline, so a condition met during the last sleep still
        // counts; with 0 seconds this is the only check and no update runs.
        return done();
    }
};

class GstreamerSourceTest : public testing::Test {
protected:
    void SetUp() override {
        ensure_render_thread();
        engine_ = Engine::New::createWith(EngineConfig());
    }
    void TearDown() override {
        players_.clear();
        engine_ = Engine();
    }
    GstreamerPlayer& player(Config::PanoramaVideoStream stream) {
        players_.push_back(std::make_unique<GstreamerPlayer>(&engine_, std::move(stream)));
        return *players_.back();
    }

    Engine engine_;
    // Held by pointer so that a reference from player() stays valid when a later call grows the
    // vector.
    std::vector<std::unique_ptr<GstreamerPlayer>> players_;
};

}  // namespace Mirn::TestUtil
