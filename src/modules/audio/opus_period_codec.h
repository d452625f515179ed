#pragma once
// Opus in custom mode as the real-time audio link codes its sound: 48000 Hz, two interleaved
// float channels, a frame size of one capture period, so that every packet holds exactly one
// period. OpusPeriodEncoder is the send side's, OpusPeriodDecoder the receive side's.
//
// The trap: Debian's libopus 1.3.1 makes custom modes and decoders of 256, 512 and 1024 frames
// without complaint and then aborts the whole process (an assertion in its CELT decoder) on the
// first packet it decodes with them. Only the periods this library round-trips are taken, 120,
// 240, 480 and 960 frames; any other is refused before a mode exists, so a peer that announces
// one cannot end the station.
//
// Threads: each object belongs to one thread at a time (the link's send or receive thread).

#include <cstdint>
#include <memory>

struct OpusCustomMode;
struct OpusCustomEncoder;
struct OpusCustomDecoder;

namespace Mirn {

// Whether the codec takes periods of this many frames (120, 240, 480 or 960).
bool opus_period_supported(int32_t frames);
// "120, 240, 480 or 960", for messages.
const char* opus_supported_periods_text();

// Frees libopus's objects. A codec is destroyed before its mode (declared after it); libopus frees
// a codec without looking at its mode, so a move that frees an old mode first is fine too.
struct OpusCustomDeleter {
    void operator()(OpusCustomMode* mode) const;
    void operator()(OpusCustomEncoder* encoder) const;
    void operator()(OpusCustomDecoder* decoder) const;
};

class OpusPeriodDecoder {
public:
    struct New {
        // Empty on a refused period or when libopus fails (logged as an error).
        static OpusPeriodDecoder create(int32_t framesPerPeriod);
    };
    explicit operator bool() const { return decoder_ != nullptr; }

    int32_t framesPerPeriod() const { return frames_; }
    // Decodes one packet into `out` (interleaved stereo, room for `maxFrames` frames): the frames
    // written, or 0 or less for a packet libopus rejects. An empty packet conceals a lost one. A
    // packet's first byte names its frame size, so a peer's packet may give fewer frames than a
    // period, or more (up to 960) when `maxFrames` leaves room.
    int32_t decode(const uint8_t* packet, int32_t bytes, float* out, int32_t maxFrames);

private:
    int32_t frames_ = 0;
    std::unique_ptr<OpusCustomMode, OpusCustomDeleter> mode_;
    std::unique_ptr<OpusCustomDecoder, OpusCustomDeleter> decoder_;
};

class OpusPeriodEncoder {
public:
    struct New {
        // Empty on a refused period or when libopus fails (logged as an error).
        static OpusPeriodEncoder create(int32_t framesPerPeriod);
    };
    explicit operator bool() const { return encoder_ != nullptr; }

    int32_t framesPerPeriod() const { return frames_; }
    void setVariableBitrate(bool variable);
    void setBitrate(int32_t bitsPerSecond);
    // Codes one period (2 x framesPerPeriod interleaved samples) into `out`: the packet's bytes,
    // or a negative libopus error code (opus_strerror names it).
    int32_t encode(const float* period, uint8_t* out, int32_t maxBytes);

private:
    int32_t frames_ = 0;
    std::unique_ptr<OpusCustomMode, OpusCustomDeleter> mode_;
    std::unique_ptr<OpusCustomEncoder, OpusCustomDeleter> encoder_;
};

}  // namespace Mirn
