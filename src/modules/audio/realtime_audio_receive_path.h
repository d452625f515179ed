#pragma once
// What the receive thread of the real-time audio link (realtime_audio_paths.h) does with each
// datagram it takes, apart from the devices: a period announcement makes the Opus decoder for
// that period (only for the periods the codec takes: a peer's 256, 512 or 1024 frames would end
// the process inside libopus), and audio datagrams are put in order (AudioReceiveSequencer) and
// decoded; each one that plays is handed on with its samples. The receive thread, the fuzz
// target and the benchmark run this same code. One thread at a time.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "modules/audio/opus_period_codec.h"
#include "modules/audio/realtime_audio_datagram.h"

namespace Mirn {

// One received datagram: header and Opus packet, zero beyond `length`.
struct RealtimeAudioPacket {
    std::array<uint8_t, kAudioDatagramMaxBytes> data{};
    int32_t length = 0;
    uint16_t sequence() const { return static_cast<uint16_t>(data[2] | (data[3] << 8)); }
};

// The order in which received audio datagrams play: stale ones are dropped (until
// `maxInvalid` in a row, after which the sender is taken to have restarted), duplicates are kept
// once, and with the reorder buffer on a gap waits until the buffer is an unbroken run or full.
class AudioReceiveSequencer {
public:
    struct Params {
        bool reorder = false;
        int32_t reorderPackets = 5;
        int32_t maxInvalid = 1000;
    };
    explicit AudioReceiveSequencer(int32_t capacity);
    // After a new period: the next datagram of a fresh sender (64535) is the expected one.
    void restart() { last_ = static_cast<uint16_t>(kAudioFirstSequence - 1); }
    // The next datagram is the expected one, whatever its number; what is held back is dropped.
    void resync() {
        resync_ = true;
        buffer_.clear();
        pending_ = false;
    }
    // `play` is called for each datagram that plays now, in order.
    void take(const RealtimeAudioPacket& packet, const Params& params,
              const std::function<void(const RealtimeAudioPacket&)>& play);
    uint16_t lastPlayed() const { return last_; }
    void setLastPlayed(uint16_t last) { last_ = last; }
    size_t buffered() const { return buffer_.size(); }

private:
    bool isRun() const;
    void sort();
    uint16_t last_ = static_cast<uint16_t>(kAudioFirstSequence - 1);
    uint32_t stale_ = 0;
    bool pending_ = false;
    bool resync_ = false;
    std::vector<RealtimeAudioPacket> buffer_;
};

// Decoded output: room for 8000 frames of interleaved stereo.
constexpr int32_t kAudioDecodeMaxFrames = 8000;

class AudioReceivePath {
public:
    // `samples` (interleaved stereo, `frames` of them, changeable in place), the datagram they
    // came from and the decode time; false ends the receiving (the output must be made anew).
    using Play =
        std::function<bool(float* samples, int32_t frames, const RealtimeAudioPacket& packet, double decodeSeconds)>;
    explicit AudioReceivePath(int32_t reorderCapacity);
    // One datagram (announcement, audio or anything else, which is ignored). False when the
    // receiving must end: a decoder could not be made, or `play` said so.
    bool take(const RealtimeAudioPacket& packet, const AudioReceiveSequencer::Params& params, const Play& play);
    // The period the decoder was made for; 0 before any or after a refused one.
    int32_t decoderPeriod() const { return decoder_ ? decoder_.framesPerPeriod() : 0; }
    // A replay went back: its next datagram plays (the decoder and its period stay).
    void resync() { sequencer_.resync(); }
    // A new receiver of a stream that was already announced (the link's receiver made anew): the
    // decoder for `period`, as though announced, and the next datagram plays whatever its
    // number. The peer announces again about once a second; audio waited for that until then.
    void resumeWith(int32_t period);

private:
    std::vector<float> samples_;
    AudioReceiveSequencer sequencer_;
    OpusPeriodDecoder decoder_;
    int32_t announcedPeriod_ = 0;  // the last period announced, refused ones included
};

}  // namespace Mirn
