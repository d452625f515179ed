#pragma once
// A local-capture source under test: an engine whose device list reads a fake backend, the
// stream record, transfers without GL that log every picture, and render-thread updates with a
// way to make the once-a-second rebuild due at once.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "capture_test_support.h"
#include "common/dshow_common.h"
#include "engine/engine_config.h"
#include "entity/update_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/video_capture_dshow.h"
#include "modules/video_capture/video_capture_dshow_impl.h"
#include "support/fake_capture_devices.h"
#include "utils/chrono.h"

namespace Mirn::TestUtil {

// A stream record whose capture is the local device `name` at `path`.
inline Config::PanoramaVideoStream dshow_stream(const std::string& name, const std::string& path) {
    Config::PanoramaVideoStream stream;
    stream.id = 6;
    stream.uuid = Uuid::generate();
    auto& video = stream.typeData.video;
    video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::dshow;
    video.capture.implData.dshow().device_name = name;
    video.capture.implData.dshow().device_path = path;
    return stream;
}

// An engine with nothing but the device list over `backend`.
inline Engine dshow_test_engine(Platform::CaptureDeviceBackend& backend) {
    Engine engine = Engine::New::createWith(EngineConfig());
    engine.dshowDeviceList() = DshowDeviceList::New::create(backend);
    return engine;
}

struct DshowPlayer {
    Config::PanoramaVideoStream stream;
    std::shared_ptr<FrameLog> log = std::make_shared<FrameLog>();
    std::vector<RecordingTransfer*> transfers;  // every transfer made, newest last (owned by the source)
    int32_t transferChanges = 0;
    std::unique_ptr<VideoCaptureDshow> capture;

    DshowPlayer(Engine* engine, Config::PanoramaVideoStream record) : stream(std::move(record)) {
        capture = std::make_unique<VideoCaptureDshow>(
            engine, stream, [this] { ++transferChanges; },
            [this](VideoCaptureFormat format, int32_t w, int32_t h) -> std::unique_ptr<ImageTransferApi> {
                auto transfer = std::make_unique<RecordingTransfer>(format, w, h, log);
                transfers.push_back(transfer.get());
                return transfer;
            });
    }
    ~DshowPlayer() { capture.reset(); }

    auto& settings() { return stream.typeData.video.capture.implData.dshow(); }
    auto& video() { return stream.typeData.video; }
    VideoCaptureDshow::Impl& impl() { return capture->impl(); }
    DshowGraph* graph() { return impl().graph.get(); }
    bool running() { return graph() != nullptr && graph()->running; }

    void update() { capture->update(UpdateContext{}, stream); }
    // A pending rebuild happens in this update, without waiting out the second since the last.
    void rebuildNow() {
        impl().rebuildRequested = true;
        impl().rebuildTimer.setStartSeconds(time_now_s() - 2.0);
        update();
    }
    void setSubtype(const Platform::Guid& subtype) { dshow_store_subtype(subtype, settings().pixel_format); }
};

// Updates every 5 ms until `done` holds or `seconds` passed; returns `done`.
inline bool run_until(DshowPlayer& player, const std::function<bool()>& done, double seconds) {
    const double end = time_now_s() + seconds;
    while (time_now_s() < end) {
        player.update();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

class DshowSourceTest : public testing::Test {
protected:
    void SetUp() override {
        ensure_render_thread();
        engine_ = dshow_test_engine(backend_);
    }
    void TearDown() override { engine_ = Engine(); }
    // The engine's device list as it is made at start-up, from the devices plugged in so far.
    // Before any source exists.
    void relist() { engine_ = dshow_test_engine(backend_); }

    FakeCaptureBackend backend_;
    Engine engine_;
};

}  // namespace Mirn::TestUtil
