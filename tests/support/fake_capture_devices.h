#pragma once
// Capture devices for tests: a backend whose device list the test edits (plug, unplug, rename),
// and devices that report the capabilities the test gives them, record what they were told, and
// deliver the samples the test hands them on the test's thread as if it were their streaming
// thread (never after stop returned).

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture_devices.h"

namespace Mirn::TestUtil {

// What one fake device knows and was told. Any thread.
struct FakeDeviceState {
    std::vector<Platform::CaptureDeviceCapability> capabilities;
    bool failCapabilities = false;
    bool failSetFormat = false;
    bool failStart = false;
    bool rgbBottomUp = true;  // as DirectShow bitmaps

    std::mutex mutex;
    std::vector<std::pair<int32_t, int64_t>> formatsSet;  // (capability index, average time per frame)
    std::vector<bool> startedPreview;                     // one entry per start
    int32_t opens = 0;
    int32_t stops = 0;
    bool streaming = false;
    bool lost = false;
    Platform::CaptureDevice::SampleCallback callback;

    // Hands one sample to the running device's callback; false when it does not stream.
    bool deliver(const std::vector<uint8_t>& sample) {
        std::lock_guard lock(mutex);
        if (!streaming) return false;
        callback(sample.data(), static_cast<int64_t>(sample.size()));
        return true;
    }
    // The device goes away while streaming: it stops delivering and reports the loss once.
    void unplug() {
        std::lock_guard lock(mutex);
        streaming = false;
        lost = true;
    }
    int32_t starts() {
        std::lock_guard lock(mutex);
        return static_cast<int32_t>(startedPreview.size());
    }
    std::vector<std::pair<int32_t, int64_t>> formats() {
        std::lock_guard lock(mutex);
        return formatsSet;
    }
};

class FakeCaptureDevice final : public Platform::CaptureDevice {
public:
    explicit FakeCaptureDevice(std::shared_ptr<FakeDeviceState> state) : state_(std::move(state)) {}
    ~FakeCaptureDevice() override { stop(); }

    bool capabilities(std::vector<Platform::CaptureDeviceCapability>& out, std::string& error) override {
        if (state_->failCapabilities) {
            error = "capabilities refused";
            return false;
        }
        out = state_->capabilities;
        return true;
    }
    bool setFormat(int32_t index, int64_t avgTimePerFrame, std::string& error) override {
        std::lock_guard lock(state_->mutex);
        state_->formatsSet.emplace_back(index, avgTimePerFrame);
        if (state_->failSetFormat) error = "format refused";
        return !state_->failSetFormat;
    }
    bool start(bool preview, SampleCallback callback, std::string& error) override {
        std::lock_guard lock(state_->mutex);
        state_->startedPreview.push_back(preview);
        if (state_->failStart) {
            error = "start refused";
            return false;
        }
        state_->callback = std::move(callback);
        state_->streaming = true;
        return true;
    }
    void stop() override {
        std::lock_guard lock(state_->mutex);
        if (state_->streaming) ++state_->stops;
        state_->streaming = false;
        state_->callback = nullptr;
    }
    bool takeDeviceLost() override {
        std::lock_guard lock(state_->mutex);
        return std::exchange(state_->lost, false);
    }
    bool rgbBottomUp() const override { return state_->rgbBottomUp; }

private:
    std::shared_ptr<FakeDeviceState> state_;
};

// Devices listed in the order they were plugged in. Any thread.
class FakeCaptureBackend final : public Platform::CaptureDeviceBackend {
public:
    // Lists a device (a path seen before keeps its state, as a replugged camera keeps its modes).
    std::shared_ptr<FakeDeviceState> plug(const std::string& name, const std::string& path) {
        std::lock_guard lock(mutex_);
        std::shared_ptr<FakeDeviceState>& state = states_[path];
        if (!state) state = std::make_shared<FakeDeviceState>();
        listed_.push_back({name, path});
        return state;
    }
    void unplug(const std::string& path) {
        std::lock_guard lock(mutex_);
        std::erase_if(listed_, [&](const Platform::CaptureDeviceEntry& e) { return e.path == path; });
    }
    std::shared_ptr<FakeDeviceState> state(const std::string& path) {
        std::lock_guard lock(mutex_);
        return states_[path];
    }
    std::vector<std::string> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    int32_t enumerations() {
        std::lock_guard lock(mutex_);
        return enumerations_;
    }
    bool refuseOpen = false;

    std::vector<Platform::CaptureDeviceEntry> enumerate() override {
        std::lock_guard lock(mutex_);
        ++enumerations_;
        return listed_;
    }
    std::unique_ptr<Platform::CaptureDevice> open(const std::string& path, std::string& error) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(path);
        const bool listed = std::any_of(listed_.begin(), listed_.end(),
                                        [&](const Platform::CaptureDeviceEntry& e) { return e.path == path; });
        if (!listed || refuseOpen) {
            error = "device busy";
            return nullptr;
        }
        std::shared_ptr<FakeDeviceState>& state = states_[path];
        std::lock_guard stateLock(state->mutex);
        ++state->opens;
        return std::make_unique<FakeCaptureDevice>(state);
    }

private:
    std::mutex mutex_;
    std::vector<Platform::CaptureDeviceEntry> listed_;
    std::map<std::string, std::shared_ptr<FakeDeviceState>> states_;
    std::vector<std::string> opened_;
    int32_t enumerations_ = 0;
};

// A capability of the video-info kind at fixed frame intervals (100-ns units).
inline Platform::CaptureDeviceCapability fake_capability(int32_t width, int32_t height, const Platform::Guid& subtype,
                                                         int64_t minInterval, int64_t maxInterval,
                                                         int64_t defaultInterval) {
    Platform::CaptureDeviceCapability c;
    c.width = width;
    c.height = height;
    c.subtype = subtype;
    c.block = Platform::CaptureFormatBlock::videoInfo;
    c.minInterval = minInterval;
    c.maxInterval = maxInterval;
    c.defaultInterval = defaultInterval;
    return c;
}

inline Platform::Guid fourcc_subtype(const char code[5]) {
    return Platform::fourcc_guid(Platform::make_fourcc(code[0], code[1], code[2], code[3]));
}

// The subtypes of the formats the fake devices offer.
inline const Platform::Guid kYv12 = fourcc_subtype("YV12");
inline const Platform::Guid kNv12 = fourcc_subtype("NV12");
inline const Platform::Guid kYuy2 = fourcc_subtype("YUY2");
inline const Platform::Guid kUyvy = fourcc_subtype("UYVY");
inline const Platform::Guid kH264 = fourcc_subtype("H264");
inline const Platform::Guid kMjpg = fourcc_subtype("MJPG");

}  // namespace Mirn::TestUtil
