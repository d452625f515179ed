#pragma once
// Mirn::RealtimeAudioCapture: records one capture device for the real-time audio link's send
// thread. Its own libsoundio context; the device's callback thread ("Audio capture") pours what
// the device delivers into a two-second ring buffer (gaps as zeros), and `read` hands out one
// period at a time, converted to interleaved stereo float at 48000 Hz whatever the device's rate,
// format and channel count (mono or stereo).
//
// Recreated, not repaired: `stop`, a stream error, a lost back-end, a change of the capture
// device set or (when following the default) of the default capture device makes `read` answer 2
// and the owner ends the capture.
//
// Threads: the send thread creates, reads and destroys; the device thread runs the callback,
// which never takes the reader's mutex (it publishes the fill count atomically and notifies);
// `stop`, `latencyNs` and `isAudioSystemInitialized` from any thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "generated_settings/realtime_audio_settings.h"

namespace Mirn {

class AudioSystemThreadedApi;

class RealtimeAudioCapture {
public:
    struct Impl;
    struct New {
        // Empty when the audio system is down or the device cannot be opened (logged).
        static RealtimeAudioCapture create(AudioSystemThreadedApi* audioSystem,
                                           const Config::RealtimeAudioDevice& device, bool followDefault,
                                           int32_t framesPerPeriod);
    };
    RealtimeAudioCapture();
    RealtimeAudioCapture(RealtimeAudioCapture&&) noexcept;
    RealtimeAudioCapture& operator=(RealtimeAudioCapture&&) noexcept;
    ~RealtimeAudioCapture();
    explicit operator bool() const { return impl_ != nullptr; }

    // `out` holds 2 x framesPerPeriod samples. 0: one period written; 1: none within 1000 ms;
    // 2: the capture is over.
    int32_t read(std::vector<float>& out);
    uint64_t latencyNs() const;
    void stop();
    bool isAudioSystemInitialized() const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
