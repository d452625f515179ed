#pragma once
// What the SDK source tests share: the library manager loaded with the stand-in SDKs, a second
// handle on each stand-in to reach its control entries, transfers that keep what a source
// submits, and a loop that runs the render thread's updates until a condition holds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_sdk/fake_sdk_library.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/update_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_capture/capture_test_support.h"
#include "modules/video_capture/video_capture.h"
#include "services/sources/library_manager.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/timer.h"

namespace Mirn::TestUtil {

// The pattern the stand-in cameras fill their images with: byte i of row y, image `seed`.
inline uint8_t fake_pattern(uint32_t seed, size_t i, size_t y) { return static_cast<uint8_t>(seed + 7 * i + 13 * y); }

// Whether a packed picture of `rowBytes` x `rows` is the stand-in's pattern (its seed is its
// first byte); the first wrong byte otherwise.
inline ::testing::AssertionResult is_fake_pattern(const std::vector<uint8_t>& bytes, size_t rowBytes, size_t rows) {
    if (bytes.size() != rowBytes * rows) {
        return ::testing::AssertionFailure() << "size " << bytes.size() << ", expected " << rowBytes * rows;
    }
    const uint32_t seed = bytes.empty() ? 0 : bytes[0];
    for (size_t y = 0; y < rows; ++y) {
        for (size_t i = 0; i < rowBytes; ++i) {
            if (bytes[y * rowBytes + i] != fake_pattern(seed, i, y)) {
                return ::testing::AssertionFailure() << "byte " << i << " of row " << y << " differs";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The lines logged while it lives, with their kind ("info", "warn", "error"); capture and
// enumeration threads log while the test reads. One at a time.
class SafeLogCapture : public LogConsoleSink {
public:
    SafeLogCapture() {
        static const bool started = [] {
            LogSetup setup;
            setup.level = LogLevel::trace;
            init_logging(setup, "mirntest");
            return true;
        }();
        (void)started;
        log_mark_console_cleared();
        attach_log_console(this);
    }
    ~SafeLogCapture() override { detach_log_console(); }
    SafeLogCapture(const SafeLogCapture&) = delete;
    SafeLogCapture& operator=(const SafeLogCapture&) = delete;

    // Lines containing `text` (of that kind unless empty), repeats counted.
    int32_t count(const std::string& text, const std::string& kind = "") const {
        std::lock_guard lock(mutex_);
        int32_t n = 0;
        for (const Entry& e : entries_) {
            if ((kind.empty() || e.kind == kind) && e.line.find(text) != std::string::npos) n += e.repeats;
        }
        return n;
    }
    std::string dump() const {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const Entry& e : entries_) out += e.kind + ": " + e.line + "\n";
        return out;
    }

    void addInfo(const char* line, const char*) override { add("info", line); }
    void addWarning(const char* line, const char*) override { add("warn", line); }
    void addError(const char* line, const char*) override { add("error", line); }
    void setLastRepeatCount(int32_t count) override {
        std::lock_guard lock(mutex_);
        if (!entries_.empty()) entries_.back().repeats = count;
    }

private:
    struct Entry {
        std::string kind;
        std::string line;
        int32_t repeats = 1;
    };
    void add(const char* kind, const char* line) {
        std::lock_guard lock(mutex_);
        entries_.push_back({kind, line, 1});
    }
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

class SdkSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_render_thread();
        engine_ = Engine::New::createWith(EngineConfig());
    }
    void TearDown() override { engine_ = Engine(); }

    void loadManager(std::vector<std::string> folders) {
        manager_ = LibraryManager::New::create(LibraryManager::Options{std::move(folders), {}});
    }

    // Transfers that log into one frame log; `keepBytes` off for large pictures.
    ImageTransferMaker recordingMaker(bool keepBytes = true) {
        return [this, keepBytes](VideoCaptureFormat format, int32_t w, int32_t h) -> std::unique_ptr<ImageTransferApi> {
            made_.push_back({format, w, h});
            auto transfer = std::make_unique<RecordingTransfer>(format, w, h, log_);
            transfer->keepBytes = keepBytes;
            return transfer;
        };
    }

    // Runs update every 5 ms until `done` or the time-out; true when done.
    bool updateUntil(VideoCaptureBase& capture, Config::PanoramaVideoStream& stream, const std::function<bool()>& done,
                     double seconds = 10.0) {
        const Timer timer;
        while (!done()) {
            if (timer.elapsed() > seconds) return false;
            updateOnce(capture, stream);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // One update of the render thread's frame.
    static void updateOnce(VideoCaptureBase& capture, Config::PanoramaVideoStream& stream) {
        UpdateContext context;
        context.deltaTime = 0.005;
        context.time = time_now_s();
        capture.update(context, stream);
    }

    struct Made {
        VideoCaptureFormat format;
        int32_t width, height;
    };

    Engine engine_;
    LibraryManager manager_;
    std::shared_ptr<FrameLog> log_ = std::make_shared<FrameLog>();
    std::vector<Made> made_;
    int attached_ = 0;
};

}  // namespace Mirn::TestUtil
