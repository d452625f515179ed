#pragma once
// Mirn::AudioProcessor: cleans the real-time audio link's microphone signal with the WebRTC
// audio processing module: echo cancellation (the received, played frames are the reference),
// noise suppression, digital gain with a limiter, and a high-pass filter. It takes only frames of
// exactly 480 frames per channel (10 ms at 48000 Hz), interleaved float, which is why the link
// processes audio only with a period of 480 frames.
//
// Threads: the send thread processes capture frames, the receive thread render frames, either
// reconfigures; one mutex serialises them, held for one frame. A library error on a frame is
// logged and the frame passes unchanged. A wrong sample count or a level out of range is a
// programming error (fatal).

#include <cstdint>
#include <memory>

#include "generated_settings/realtime_audio_settings.h"

struct WebrtcAudioProcessingConfig;

namespace Mirn {

// The module's configuration for the levels (echo 0..3, noise 0..4, gain dB; 0 or less is off).
WebrtcAudioProcessingConfig audio_processing_config_of(const Config::AudioProcessorSettings& settings);

class AudioProcessor {
public:
    struct Shared;
    AudioProcessor() = default;
    AudioProcessor(int32_t captureChannels, int32_t renderChannels, const Config::AudioProcessorSettings& settings);
    AudioProcessor(AudioProcessor&&) noexcept;
    AudioProcessor& operator=(AudioProcessor&&) noexcept;
    ~AudioProcessor();
    explicit operator bool() const { return shared_ != nullptr; }

    // `count` = channels x 480 interleaved samples, processed in place; false on a library error.
    bool processCaptureFrame(float* data, int32_t count);
    bool processRenderFrame(float* data, int32_t count);
    void setConfig(const Config::AudioProcessorSettings& settings);

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace Mirn
