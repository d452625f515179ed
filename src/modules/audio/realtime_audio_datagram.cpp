/*
 * Writes and reads the four-byte header in front of each audio packet and gives out the sequence
 * numbers. A sender has `frame` put the header before an encoded packet; a receiver hands the
 * payload to `parse_audio_datagram`, whose view tells the two kinds apart by their first word.
 * Only the numbering object keeps state between calls.
 */
#include "modules/audio/realtime_audio_datagram.h"

#include <iterator>

#include "math/modulo.h"

namespace Mirn {

namespace {

constexpr int32_t kPeriods[] = {120, 240, 256, 480, 512, 960, 1024};

// Low byte first whatever the host's byte order: 0xA200 goes out as the bytes 00 A2.
void put_u16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value & 0xFF);
    out[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t get_u16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | (in[1] << 8)); }

}  // namespace

std::optional<int32_t> audio_period_frames(int32_t periodEnumValue) {
    if (periodEnumValue < 0 || periodEnumValue >= static_cast<int32_t>(std::size(kPeriods))) return std::nullopt;
    return kPeriods[periodEnumValue];
}

void write_audio_datagram_header(uint8_t* out, uint16_t sequence) {
    put_u16(out, kAudioDatagramMagic);
    put_u16(out + 2, sequence);
}

void write_period_announcement(uint8_t* out, uint16_t framesPerPeriod) {
    put_u16(out, kPeriodAnnouncementMagic);
    put_u16(out + 2, framesPerPeriod);
}

std::optional<AudioDatagramView> parse_audio_datagram(const uint8_t* data, size_t size) {
    if (data == nullptr || size < static_cast<size_t>(kAudioDatagramHeaderBytes)) return std::nullopt;
    AudioDatagramView view;
    const uint16_t magic = get_u16(data);
    view.value = get_u16(data + 2);
    if (magic == kPeriodAnnouncementMagic) {
        view.kind = AudioDatagramView::Kind::period;
        return view;
    }
    if (magic != kAudioDatagramMagic) return std::nullopt;
    view.kind = AudioDatagramView::Kind::audio;
    // Points into the caller's buffer, so the view is good only while that buffer is. A bare
    // four-byte header passes as audio with `opusBytes` 0.
    view.opus = data + kAudioDatagramHeaderBytes;
    view.opusBytes = static_cast<int32_t>(size) - kAudioDatagramHeaderBytes;
    return view;
}

bool audio_sequence_newer(uint16_t a, uint16_t b) { return sequence_newer(a, b); }

size_t AudioDatagramNumbering::frame(uint8_t* datagram, int32_t packetBytes) {
    if (packetBytes <= 2) return 0;
    write_audio_datagram_header(datagram, next_);
    // The cast wraps 65535 to 0: the first datagram takes 64535, the 1001st takes 65535 and the
    // 1002nd takes 0.
    next_ = static_cast<uint16_t>(next_ + 1);
    return static_cast<size_t>(packetBytes) + kAudioDatagramHeaderBytes;
}

}  // namespace Mirn
