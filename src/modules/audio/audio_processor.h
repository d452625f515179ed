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
// programming error (fatal); levels beyond their ranges are clamped.

#include <cstdint>
#include <memory>

#include "generated_settings/realtime_audio_settings.h"

struct WebrtcAudioProcessingConfig;

namespace Mirn {

// The ranges of the levels: echo cancellation 0 (off) to 3 (high), noise suppression 0 (off) to
// 4 (very high), compression gain up to 90 dB (0 or less switches gain control off).
constexpr int32_t kHighestEchoLevel = 3;
constexpr int32_t kHighestNoiseLevel = 4;
constexpr int32_t kHighestCompressionGainDb = 90;
// The module's configuration for the levels; a value above its range is taken as the top of it
// (with a warning).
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
