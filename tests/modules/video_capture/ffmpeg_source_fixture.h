#pragma once
// An ffmpeg source under test: its stream record, transfers without GL that log every picture,
// and a render loop that updates it in real time like the owning entity would.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "capture_test_support.h"
#include "engine/engine_config.h"
#include "entity/update_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/video_capture_ffmpeg.h"
#include "modules/video_capture/video_capture_ffmpeg_impl.h"
#include "support/test_support.h"
#include "utils/chrono.h"

namespace Mirn::TestUtil {

// A stream record whose capture is ffmpeg, as a fresh stream has it (nothing known yet).
inline Config::PanoramaVideoStream ffmpeg_stream(const std::string& file) {
    Config::PanoramaVideoStream stream;
    stream.id = 4;
    auto& video = stream.typeData.video;
    video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::ffmpeg;
    auto& ffmpeg = video.capture.implData.ffmpeg();
    ffmpeg.file = file;
    ffmpeg.loop = false;
    ffmpeg.decode_hw_acceleration = false;
    return stream;
}

// The same with the video already known (no format change when it starts).
inline Config::PanoramaVideoStream ffmpeg_stream_known(const std::string& file, int32_t width, int32_t height,
                                                       float fps, VideoCaptureFormat format) {
    Config::PanoramaVideoStream stream = ffmpeg_stream(file);
    auto& video = stream.typeData.video;
    video.width = width;
    video.height = height;
    video.fps = fps;
    video.capture.implData.ffmpeg().pixel_format = format;
    return stream;
}

// The bytes of a submitted picture, plane after plane (the layout of a raw reference decode).
inline std::vector<uint8_t> packed_bytes(const SubmittedFrame& f) {
    std::vector<uint8_t> bytes;
    for (const auto& plane : f.planes) bytes.insert(bytes.end(), plane.begin(), plane.end());
    return bytes;
}

// Where the picture sits among the reference pictures; -1 when it is none of them.
inline int reference_index(const SubmittedFrame& f, const std::vector<std::vector<uint8_t>>& reference) {
    const std::vector<uint8_t> bytes = packed_bytes(f);
    for (size_t i = 0; i < reference.size(); ++i) {
        if (reference[i] == bytes) return static_cast<int>(i);
    }
    return -1;
}

struct FfmpegPlayer {
    Config::PanoramaVideoStream stream;
    std::shared_ptr<FrameLog> log = std::make_shared<FrameLog>();
    int32_t transfersMade = 0;
    int32_t transferChanges = 0;
    std::unique_ptr<VideoCaptureFfmpeg> capture;
    double lastUpdate = time_now_s();

    FfmpegPlayer(Engine* engine, Config::PanoramaVideoStream record) : stream(std::move(record)) {
        capture = VideoCaptureFfmpeg::create(
            engine, stream, [this] { ++transferChanges; },
            [this](VideoCaptureFormat format, int32_t w, int32_t h) -> std::unique_ptr<ImageTransferApi> {
                ++transfersMade;
                if (!video_capture_format_valid(format)) return nullptr;
                return std::make_unique<RecordingTransfer>(format, w, h, log);
            });
    }
    ~FfmpegPlayer() { capture.reset(); }

    auto& settings() { return stream.typeData.video.capture.implData.ffmpeg(); }
    auto& video() { return stream.typeData.video; }
    VideoCaptureFfmpeg::Impl& impl() { return capture->impl(); }

    // One render-thread frame.
    void update(SceneEvents* events = nullptr) {
        const double now = time_now_s();
        UpdateContext context;
        context.deltaTime = now - lastUpdate;
        context.time = now;
        context.events = events;
        lastUpdate = now;
        capture->update(context, stream);
    }
};

// Updates the players every 5 ms until `done` holds or `seconds` passed; returns `done`.
inline bool run_until(std::initializer_list<FfmpegPlayer*> players, const std::function<bool()>& done,
                      double seconds) {
    const double end = time_now_s() + seconds;
    while (time_now_s() < end) {
        for (FfmpegPlayer* p : players) p->update();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

inline void run_for(std::initializer_list<FfmpegPlayer*> players, double seconds) {
    run_until(players, [] { return false; }, seconds);
}

class FfmpegSourceTest : public testing::Test {
protected:
    void SetUp() override {
        ensure_render_thread();
        engine_ = Engine::New::createWith(EngineConfig());
    }
    void TearDown() override { engine_ = Engine(); }

    Engine engine_;
};

}  // namespace Mirn::TestUtil
