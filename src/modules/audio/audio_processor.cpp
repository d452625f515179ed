/*
 * Runs 480-frame periods of interleaved float audio through one WebRTC audio processing instance,
 * in place. A frame is split into one plane per channel, handed to the module and joined back into
 * the caller's buffer, with the two-channel case vectorised where SSE2 is present. Capture and
 * render frames take the same path with their own planes, but meet at one mutex because they share
 * the instance. Settings are turned into the module's configuration at construction and again on
 * each later change, which waits for that same mutex.
 */
#include "modules/audio/audio_processor.h"

#include <mutex>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "modules/audio/webrtc_audio_processing_wrapper.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

constexpr int32_t kFrameSamples = 480;

}  // namespace

// Lives on the heap because a mutex cannot be moved: moving an AudioProcessor hands over the
// pointer, while the lock, the instance and the planes stay where they are.
struct AudioProcessor::Shared {
    std::mutex mutex;
    WebrtcAudioProcessing* instance = nullptr;
    int32_t captureChannels = 0;
    int32_t renderChannels = 0;
    // One plane of kFrameSamples per channel. Resizing a plane after construction would leave the
    // stored pointers below dangling.
    std::vector<std::vector<float>> captureBuffers;
    std::vector<std::vector<float>> renderBuffers;
    // The buffers' starts, as the module takes them: made once, so a frame allocates nothing.
    std::vector<float*> capturePointers;
    std::vector<float*> renderPointers;
    ~Shared() {
        if (instance != nullptr) audio_processing_delete(instance);
    }
};

namespace {

// Settings come from files, peers and plug-ins: a value beyond its range is taken as the nearest
// end of it, with a warning, never as a reason to end the process.
int32_t clamped_level(const char* name, int32_t value, int32_t highest) {
    // Only the top is clamped here: with a highest of 3, 5 becomes 3 but -2 stays -2. The caller's
    // tests for >= 1 or > 0 turn such low values into "off".
    if (value <= highest) return value;
    MIRN_LOG_WARN("Invalid %s: %d; using %d", name, value, highest);
    return highest;
}

}  // namespace

WebrtcAudioProcessingConfig audio_processing_config_of(const Config::AudioProcessorSettings& settings) {
    const int32_t echo = clamped_level("echo_cancellation_level",
                                       static_cast<int32_t>(settings.echo_cancellation_level), kHighestEchoLevel);
    const int32_t noise = clamped_level("noise_suppression_level",
                                        static_cast<int32_t>(settings.noise_suppression_level), kHighestNoiseLevel);
    const int32_t gain = clamped_level("gain_control_compression_db", settings.gain_control_compression_db,
                                       kHighestCompressionGainDb);
    WebrtcAudioProcessingConfig c{};
    // A level folds the switch and the strength into one number: 0 is off, and 1 to 3 become the
    // module's 0 to 2. Level 3 thus gives echoCancellation 1 and echoSuppressionLevel 2; noise
    // suppression below is shifted by one in the same way.
    c.echoCancellation = echo >= 1 ? 1 : 0;
    c.echoSuppressionLevel = echo >= 1 ? echo - 1 : 0;
    c.extendedFilter = c.echoCancellation;
    c.delayAgnostic = c.echoCancellation;
    c.gainControl = gain > 0 ? 1 : 0;
    c.gainControlMode = gain > 0 ? 2 : 0;
    c.compressionGainDb = gain > 0 ? gain : 0;
    c.limiter = c.gainControl;
    c.noiseSuppression = noise >= 1 ? 1 : 0;
    c.noiseSuppressionLevel = noise >= 1 ? noise - 1 : 0;
    // On whatever the levels are, so a configuration with everything else off still alters the
    // signal.
    c.highPassFilter = 1;
    return c;
}

namespace {

// Interleaved stereo to and from the module's two planes. The receive thread does this for every
// datagram it plays, beside the decode, so the usual two channels go four frames at a time.
#if defined(__SSE2__)
static_assert(kFrameSamples % 4 == 0, "a period goes four frames at a time");
#endif

void split_stereo(const float* data, float* left, float* right) {
#if defined(__SSE2__)
    for (int32_t i = 0; i < kFrameSamples; i += 4) {
        // Unaligned loads, as nothing requires the caller's buffer to be 16-byte aligned. The last
        // round, i = 476, reads samples 952 to 959, exactly the end of a stereo period.
        const __m128 a = _mm_loadu_ps(data + 2 * i), b = _mm_loadu_ps(data + 2 * i + 4);
        // With a = L0 R0 L1 R1 and b = L2 R2 L3 R3, elements 0 and 2 of each give L0 L1 L2 L3;
        // elements 1 and 3 give the right side.
        _mm_storeu_ps(left + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#else
    for (int32_t i = 0; i < kFrameSamples; ++i) {
        left[i] = data[2 * i];
        right[i] = data[2 * i + 1];
    }
#endif
}

void join_stereo(const float* left, const float* right, float* data) {
#if defined(__SSE2__)
    for (int32_t i = 0; i < kFrameSamples; i += 4) {
        const __m128 l = _mm_loadu_ps(left + i), r = _mm_loadu_ps(right + i);
        // The low halves interleave to L0 R0 L1 R1, the high halves to L2 R2 L3 R3, which undoes
        // split_stereo.
        _mm_storeu_ps(data + 2 * i, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(data + 2 * i + 4, _mm_unpackhi_ps(l, r));
    }
#else
    for (int32_t i = 0; i < kFrameSamples; ++i) {
        data[2 * i] = left[i];
        data[2 * i + 1] = right[i];
    }
#endif
}

bool process(AudioProcessor::Shared& s, float* data, int32_t count, bool capture) {
    MIRN_ASSERT(count >= 0);
    std::lock_guard<std::mutex> lock(s.mutex);
    const int32_t channels = capture ? s.captureChannels : s.renderChannels;
    // Stereo must bring exactly 960 samples; the loops below run on fixed sizes and would
    // otherwise overrun `data`.
    MIRN_ASSERT(count == channels * kFrameSamples);
    std::vector<std::vector<float>>& buffers = capture ? s.captureBuffers : s.renderBuffers;
    std::vector<float*>& pointers = capture ? s.capturePointers : s.renderPointers;
    if (channels == 2) {
        split_stereo(data, buffers[0].data(), buffers[1].data());
    } else {
        for (int32_t c = 0; c < channels; ++c) {
            for (int32_t i = 0; i < kFrameSamples; ++i) buffers[c][i] = data[i * channels + c];
        }
    }
    // The module writes its result over the planes it was given, so the join below reads the same
    // buffers.
    const int32_t code = capture ? process_capture_frame(s.instance, pointers.data())
                                 : process_render_frame(s.instance, pointers.data());
    if (!is_success(code)) {
        MIRN_LOG_ERROR("%s%s%d", capture ? "Failed to process capture frame: " : "Failed to process render frame: ",
                       "ffi::AudioProcessing::Error code: ", code);
        // Leaving before the join is what keeps `data` as it came; whatever the planes hold now is
        // overwritten by the next frame.
        return false;
    }
    if (channels == 2) {
        join_stereo(buffers[0].data(), buffers[1].data(), data);
    } else {
        for (int32_t c = 0; c < channels; ++c) {
            for (int32_t i = 0; i < kFrameSamples; ++i) data[i * channels + c] = buffers[c][i];
        }
    }
    return true;
}

}  // namespace

AudioProcessor::AudioProcessor(int32_t captureChannels, int32_t renderChannels,
                               const Config::AudioProcessorSettings& settings)
    : shared_(std::make_shared<Shared>()) {
    WebrtcAudioProcessingInit init{captureChannels, renderChannels, 0, 0};
    int32_t error = 0;
    shared_->instance = audio_processing_create(&init, &error);
    if (shared_->instance == nullptr)
        dump_core_and_abort(("Failed to create audio processing: " + std::to_string(error)).c_str());
    shared_->captureChannels = captureChannels;
    shared_->renderChannels = renderChannels;
    shared_->captureBuffers.assign(static_cast<size_t>(captureChannels), std::vector<float>(kFrameSamples, 0.0f));
    shared_->renderBuffers.assign(static_cast<size_t>(renderChannels), std::vector<float>(kFrameSamples, 0.0f));
    // Taken only once the planes have their final size and place.
    for (std::vector<float>& b : shared_->captureBuffers) shared_->capturePointers.push_back(b.data());
    for (std::vector<float>& b : shared_->renderBuffers) shared_->renderPointers.push_back(b.data());
    const WebrtcAudioProcessingConfig config = audio_processing_config_of(settings);
    // Needs no lock: no other thread can reach the object before the constructor returns.
    set_config(shared_->instance, &config);
}

// The source of a move is left empty, and processing or configuring through it then fails the
// assertion.
AudioProcessor::AudioProcessor(AudioProcessor&&) noexcept = default;
AudioProcessor& AudioProcessor::operator=(AudioProcessor&&) noexcept = default;
AudioProcessor::~AudioProcessor() = default;

bool AudioProcessor::processCaptureFrame(float* data, int32_t count) {
    MIRN_ASSERT(shared_ != nullptr);
    return process(*shared_, data, count, true);
}

bool AudioProcessor::processRenderFrame(float* data, int32_t count) {
    MIRN_ASSERT(shared_ != nullptr);
    return process(*shared_, data, count, false);
}

void AudioProcessor::setConfig(const Config::AudioProcessorSettings& settings) {
    MIRN_ASSERT(shared_ != nullptr);
    // Worked out before the lock is taken, so clamping and its warnings do not hold up a frame.
    const WebrtcAudioProcessingConfig config = audio_processing_config_of(settings);
    std::lock_guard<std::mutex> lock(shared_->mutex);
    set_config(shared_->instance, &config);
}

}  // namespace Mirn
