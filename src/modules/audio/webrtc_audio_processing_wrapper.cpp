/*
 * Wraps one WebRTC audio processing module in an opaque instance that C-style callers create,
 * configure, feed and delete. Configuration maps plain integers onto the module's enums and
 * switches. Captured and rendered frames enter through separate calls on the same instance,
 * because the echo canceller compares what the microphone picked up with what was played. Both
 * calls overwrite the caller's buffers.
 */
#include "modules/audio/webrtc_audio_processing_wrapper.h"

#include <cstddef>
#include <memory>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

// Pins the record's layout at compile time. Each int32_t is aligned to 4, so echoSuppressionLevel,
// after a single byte, lands at 4 and not at 1.
static_assert(offsetof(WebrtcAudioProcessingConfig, echoSuppressionLevel) == 4);
static_assert(offsetof(WebrtcAudioProcessingConfig, streamDelayMs) == 16);
static_assert(offsetof(WebrtcAudioProcessingConfig, compressionGainDb) == 32);
static_assert(offsetof(WebrtcAudioProcessingConfig, noiseSuppressionLevel) == 44);
static_assert(offsetof(WebrtcAudioProcessingConfig, highPassFilter) == 57);

struct WebrtcAudioProcessing {
    std::unique_ptr<webrtc::AudioProcessing> apm;
    int captureChannels = 0;
    int renderChannels = 0;
};

namespace {

constexpr int kRate = 48000;

// Out-of-range levels go to the nearest end: -1 gives low, 7 gives high.
webrtc::EchoCancellation::SuppressionLevel echo_level(int32_t level) {
    if (level <= 0) return webrtc::EchoCancellation::kLowSuppression;
    if (level == 1) return webrtc::EchoCancellation::kModerateSuppression;
    return webrtc::EchoCancellation::kHighSuppression;
}

// Anything but 0, 1 or 2 gives very high, negative values included.
webrtc::NoiseSuppression::Level noise_level(int32_t level) {
    switch (level) {
        case 0:
            return webrtc::NoiseSuppression::kLow;
        case 1:
            return webrtc::NoiseSuppression::kModerate;
        case 2:
            return webrtc::NoiseSuppression::kHigh;
        default:
            return webrtc::NoiseSuppression::kVeryHigh;
    }
}

}  // namespace

WebrtcAudioProcessing* audio_processing_create(const WebrtcAudioProcessingInit* init, int32_t* error) {
    webrtc::Config config;
    // The Config takes ownership of the option objects handed to Set, so they are not deleted
    // here.
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    webrtc::AudioProcessing* apm = webrtc::AudioProcessing::Create(config);
    // *error is written only on this path; after a success it keeps whatever the caller had in it.
    if (apm == nullptr) {
        *error = -1;
        return nullptr;
    }
    auto* made = new WebrtcAudioProcessing;
    made->apm.reset(apm);
    made->captureChannels = init->captureChannels;
    made->renderChannels = init->renderChannels;
    return made;
}

void set_config(WebrtcAudioProcessing* instance, const WebrtcAudioProcessingConfig* c) {
    webrtc::AudioProcessing& apm = *instance->apm;
    webrtc::Config extra;
    extra.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(c->extendedFilter != 0));
    extra.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(c->delayAgnostic != 0));
    apm.SetExtraOptions(extra);
    apm.echo_cancellation()->set_suppression_level(echo_level(c->echoSuppressionLevel));
    apm.echo_cancellation()->Enable(c->echoCancellation != 0);
    // With gain control off, its settings are left as they were, but the Enable below still runs
    // so that it is really switched off.
    if (c->gainControl != 0) {
        apm.gain_control()->set_mode(webrtc::GainControl::kFixedDigital);
        apm.gain_control()->set_target_level_dbfs(c->targetLevelDbfs);
        apm.gain_control()->set_compression_gain_db(c->compressionGainDb);
        apm.gain_control()->enable_limiter(c->limiter != 0);
    }
    apm.gain_control()->Enable(c->gainControl != 0);
    apm.noise_suppression()->set_level(noise_level(c->noiseSuppressionLevel));
    apm.noise_suppression()->Enable(c->noiseSuppression != 0);
    apm.voice_detection()->Enable(c->voiceDetection != 0);
    apm.high_pass_filter()->Enable(c->highPassFilter != 0);
}

int32_t process_capture_frame(WebrtcAudioProcessing* instance, float* const* channels) {
    // The channel count comes from creation, so `channels` must hold that many pointers, each to
    // 480 floats.
    const webrtc::StreamConfig config(kRate, static_cast<size_t>(instance->captureChannels));
    // While echo cancellation is on, the module expects a stream delay before each capture frame,
    // so it is set every time and not once.
    if (instance->apm->echo_cancellation()->is_enabled()) instance->apm->set_stream_delay_ms(0);
    return instance->apm->ProcessStream(channels, config, config, channels);
}

int32_t process_render_frame(WebrtcAudioProcessing* instance, float* const* channels) {
    const webrtc::StreamConfig config(kRate, static_cast<size_t>(instance->renderChannels));
    return instance->apm->ProcessReverseStream(channels, config, config, channels);
}

bool is_success(int32_t code) { return code == webrtc::AudioProcessing::kNoError; }

// Deleting the instance also frees the module through its unique_ptr; null does nothing.
void audio_processing_delete(WebrtcAudioProcessing* instance) { delete instance; }
