#pragma once
// The datagrams of the real-time audio link, carried as the payload of link datagrams of type 1
// (Audio). Two kinds, little-endian, no version and no checksum; the remote streamer speaks the
// same format, so every byte binds:
//   audio:               u16 0xA200, u16 sequence number, one Opus custom-mode packet (3 .. 1276 bytes)
//   period announcement: u16 0xA100, u16 frames per period (120, 240, 256, 480, 512, 960, 1024)
// The Opus stream is 48000 Hz stereo float in custom mode with a frame size of one period, so
// each packet decodes to exactly one period. Senders number audio datagrams from 64535 (so every
// stream wraps after 1001 datagrams); numbers compare with 16-bit serial arithmetic
// (sequence_newer). Pure functions, any thread.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace Mirn {

constexpr uint16_t kAudioDatagramMagic = 0xA200;
constexpr uint16_t kPeriodAnnouncementMagic = 0xA100;
constexpr int32_t kAudioDatagramHeaderBytes = 4;
// Room for the largest datagram (4 + 1276 bytes) with margin; receivers use buffers of this size.
constexpr int32_t kAudioDatagramMaxBytes = 1400;
constexpr int32_t kAudioSampleRate = 48000;
constexpr int32_t kAudioChannels = 2;
constexpr uint16_t kAudioFirstSequence = 64535;

// Frames per period of `RealtimeAudioSamplePeriod` value 0..6; nothing for any other value.
std::optional<int32_t> audio_period_frames(int32_t periodEnumValue);

// Writes the 4-byte header of an audio datagram into `out`.
void write_audio_datagram_header(uint8_t* out, uint16_t sequence);
// Writes the 4-byte period announcement into `out`.
void write_period_announcement(uint8_t* out, uint16_t framesPerPeriod);

struct AudioDatagramView {
    enum class Kind { audio, period } kind = Kind::audio;
    uint16_t value = 0;             // the sequence number (audio) or the frames per period
    const uint8_t* opus = nullptr;  // audio only
    int32_t opusBytes = 0;
};
// Nothing for a payload shorter than 4 bytes or with another first word.
std::optional<AudioDatagramView> parse_audio_datagram(const uint8_t* data, size_t size);

// a is newer than b: (a - b) mod 65536 in 1 .. 32768.
bool audio_sequence_newer(uint16_t a, uint16_t b);

// The sender's numbering: from 64535, one number for every audio datagram actually sent. A
// period the encoder codes into 0, 1 or 2 bytes is not sent and takes no number, so a gap in the
// numbers a receiver sees always means a datagram lost or late on the way.
class AudioDatagramNumbering {
public:
    // `datagram` holds an Opus packet of `packetBytes` after room for the header: writes the
    // header with the next number and gives the datagram's length, or 0 when the packet is not
    // worth sending (the number stays free).
    size_t frame(uint8_t* datagram, int32_t packetBytes);
    uint16_t next() const { return next_; }

private:
    uint16_t next_ = kAudioFirstSequence;
};

}  // namespace Mirn
