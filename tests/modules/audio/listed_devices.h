#pragma once
// An audio system for the link's tests that is up and lists the capture devices it is given
// (none by default; the first is the default one) and no output device.

#include <vector>

#include "modules/audio/audio_backend.h"
#include "modules/audio/audio_system.h"

namespace Mirn::TestUtil {

class ListedDevices final : public AudioSystemThreadedApi {
public:
    std::vector<Config::RealtimeAudioDevice> capture;
    bool isInitialized() const override { return true; }
    std::vector<Config::RealtimeAudioDevice> captureDevices() const override { return capture; }
    Config::RealtimeAudioDevice defaultCaptureDevice() const override {
        return capture.empty() ? no_audio_device() : capture[0];
    }
    std::vector<Config::RealtimeAudioDevice> outputDevices() const override { return {}; }
    Config::RealtimeAudioDevice defaultOutputDevice() const override { return no_audio_device(); }
    bool findCaptureDevice(const Config::RealtimeAudioDevice&) const override { return false; }
    bool findOutputDevice(const Config::RealtimeAudioDevice&) const override { return false; }
    bool captureDeviceListChanged(const std::vector<Config::RealtimeAudioDevice>&) const override { return false; }
    bool outputDeviceListChanged(const std::vector<Config::RealtimeAudioDevice>&) const override { return false; }
};

}  // namespace Mirn::TestUtil
