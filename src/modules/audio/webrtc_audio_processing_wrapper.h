#pragma once
// A small C interface over the WebRTC audio processing module (webrtc-audio-processing 0.3),
// through which the audio processor performs echo cancellation, noise suppression and gain on
// 10 ms frames (480 samples per channel at 48000 Hz, one float buffer per channel). The records
// are plain C so the processor can fill them without the module's C++ headers. Not thread-safe:
// the caller serialises every call on one instance.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WebrtcAudioProcessing WebrtcAudioProcessing;

typedef struct WebrtcAudioProcessingInit {
    int32_t captureChannels;  // offset 0
    int32_t renderChannels;   // offset 4
    uint8_t flag0;            // offset 8, unused (0)
    uint8_t flag1;            // offset 9, unused (0)
} WebrtcAudioProcessingInit;

typedef struct WebrtcAudioProcessingConfig {
    uint8_t echoCancellation;      // 0
    int32_t echoSuppressionLevel;  // 4: 0 low, 1 moderate, 2 high
    uint8_t extendedFilter;        // 8
    uint8_t delayAgnostic;         // 9
    uint8_t reserved0[2];
    uint8_t streamDelayGiven;   // 12
    int32_t streamDelayMs;      // 16
    uint8_t gainControl;        // 20
    int32_t gainControlMode;    // 24: 2 fixed digital
    int32_t targetLevelDbfs;    // 28
    int32_t compressionGainDb;  // 32
    uint8_t limiter;            // 36
    uint8_t reserved1[3];
    uint8_t noiseSuppression;          // 40
    int32_t noiseSuppressionLevel;     // 44: 0 low .. 3 very high
    uint8_t voiceDetection;            // 48
    int32_t voiceDetectionLikelihood;  // 52
    uint8_t transientSuppression;      // 56
    uint8_t highPassFilter;            // 57
} WebrtcAudioProcessingConfig;

// Null with *error set on failure.
WebrtcAudioProcessing* audio_processing_create(const WebrtcAudioProcessingInit* init, int32_t* error);
void set_config(WebrtcAudioProcessing* instance, const WebrtcAudioProcessingConfig* config);
// Processes one frame in place; the module's status code.
int32_t process_capture_frame(WebrtcAudioProcessing* instance, float* const* channels);
int32_t process_render_frame(WebrtcAudioProcessing* instance, float* const* channels);
bool is_success(int32_t code);
void audio_processing_delete(WebrtcAudioProcessing* instance);

#ifdef __cplusplus
}
#endif
