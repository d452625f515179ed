#pragma once
// The NDI runtime, loaded at run time (it is not part of the platform): the few calls the NDI
// source makes, with the runtime's own record layouts. The runtime is looked for once per
// process; without it every NDI source stays inert with one clear message.
//
// Threads: the table is filled once (under a call_once) and then read from any thread.

#include <cstdint>

namespace Mirn {

// Records as the runtime defines them (C layout, 64-bit).
struct NdiSourceName {
    const char* name = nullptr;
    const char* urlAddress = nullptr;
};

struct NdiRecvCreate {
    NdiSourceName source;
    int32_t colorFormat = 3;  // UYVY without alpha, RGBA with alpha
    int32_t bandwidth = 100;  // 0 lowest, 100 highest
    bool allowVideoFields = false;
    const char* receiverName = nullptr;
};

constexpr int64_t kNdiTimecodeSynthesize = INT64_MAX;

constexpr uint32_t ndi_fourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

struct NdiVideoFrame {
    int32_t xres = 0;
    int32_t yres = 0;
    uint32_t fourcc = ndi_fourcc('U', 'Y', 'V', 'Y');
    int32_t frameRateN = 30000;
    int32_t frameRateD = 1001;
    float pictureAspectRatio = 0.0f;
    int32_t frameFormat = 1;  // progressive
    int64_t timecode = kNdiTimecodeSynthesize;
    uint8_t* data = nullptr;
    int32_t lineStrideBytes = 0;
    const char* metadata = nullptr;
    int64_t timestamp = 0;
};

struct NdiAudioFrame {
    int32_t sampleRate = 48000;
    int32_t channels = 2;
    int32_t samples = 0;
    int64_t timecode = kNdiTimecodeSynthesize;
    uint32_t fourcc = 0;
    uint8_t* data = nullptr;
    int32_t channelStrideBytes = 0;
    const char* metadata = nullptr;
    int64_t timestamp = 0;
};

struct NdiMetadataFrame {
    int32_t length = 0;
    int64_t timecode = kNdiTimecodeSynthesize;
    char* data = nullptr;
};

struct NdiTally {
    bool onProgram = false;
    bool onPreview = false;
};

enum NdiFrameType : int32_t {
    kNdiFrameNone = 0,
    kNdiFrameVideo = 1,
    kNdiFrameAudio = 2,
    kNdiFrameMetadata = 3,
    kNdiFrameError = 4,
    kNdiFrameStatusChange = 100,
};

using NdiRecv = void*;

// The calls of the runtime the source makes. All set, or the runtime counts as absent.
struct NdiRuntime {
    NdiRecv (*recvCreateV3)(const NdiRecvCreate* settings) = nullptr;
    void (*recvDestroy)(NdiRecv recv) = nullptr;
    bool (*recvSetTally)(NdiRecv recv, const NdiTally* tally) = nullptr;
    bool (*recvSendMetadata)(NdiRecv recv, const NdiMetadataFrame* metadata) = nullptr;
    int32_t (*recvCaptureV3)(NdiRecv recv, NdiVideoFrame* video, NdiAudioFrame* audio, NdiMetadataFrame* metadata,
                             uint32_t timeoutMs) = nullptr;
    void (*recvFreeVideoV2)(NdiRecv recv, const NdiVideoFrame* video) = nullptr;
    void (*recvFreeAudioV3)(NdiRecv recv, const NdiAudioFrame* audio) = nullptr;
    void (*recvFreeMetadata)(NdiRecv recv, const NdiMetadataFrame* metadata) = nullptr;

    bool complete() const;
};

// The process's NDI runtime, initialised once; null (with one error line) when it is not
// installed or lacks a call.
const NdiRuntime* ndi_runtime();

// The line logged when there is no runtime.
inline constexpr const char* kNdiUnavailable = "NDI runtime not found: NDI sources show nothing";

}  // namespace Mirn
