// libFuzzer target of what the real-time audio link takes from its peer, one binary for both
// readers (the environment variable MIRN_AUDIO_FUZZ_READER names the reader, read once at start):
//   datagram: any bytes as the payload of one audio link datagram. It parses or is refused (short,
//     or another first word); what parses says exactly what its bytes say, and an announcement
//     written again from what was read gives the same four bytes.
//   decoder: the first byte picks a period of the seven the format names, the rest is a run of
//     Opus packets, each a 16-bit little-endian length and its bytes. The codec must refuse the
//     periods this libopus aborts on (the process would end here if it made one) and decode any
//     packet with the others to finite samples that fit in one period (a packet's first byte may
//     say it holds a shorter frame), or refuse it.
//   receive: the receive path as the link's receive thread runs it. The first byte sets the
//     reorder buffer (on or off, 0 to 7 records) and the stale limit (1 to 4); the rest is a run
//     of datagrams, each a 16-bit little-endian length and its bytes (cut at 1400, as received):
//     announcements of any period (the three this libopus aborts on included), audio in any
//     order, anything else. Nothing may end the process; what plays is at most 8000 finite frames.
// Built with clang (fuzz/README.md).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "modules/audio/opus_period_codec.h"
#include "modules/audio/realtime_audio_datagram.h"
#include "modules/audio/realtime_audio_receive_path.h"

namespace {

using namespace Mirn;

bool exercise_datagram(const uint8_t* data, size_t size) {
    const std::optional<AudioDatagramView> view = parse_audio_datagram(data, size);
    if (size < 4) return !view;
    const uint16_t first = static_cast<uint16_t>(data[0] | (data[1] << 8));
    const uint16_t second = static_cast<uint16_t>(data[2] | (data[3] << 8));
    if (first != kAudioDatagramMagic && first != kPeriodAnnouncementMagic) return !view;
    if (!view || view->value != second) return false;
    if (first == kPeriodAnnouncementMagic) {
        uint8_t again[4];
        write_period_announcement(again, view->value);
        return view->kind == AudioDatagramView::Kind::period && std::equal(again, again + 4, data);
    }
    return view->kind == AudioDatagramView::Kind::audio && view->opus == data + 4 &&
           view->opusBytes == static_cast<int32_t>(size) - 4;
}

bool exercise_decoder(const uint8_t* data, size_t size) {
    if (size == 0) return true;
    const std::optional<int32_t> frames = audio_period_frames(data[0] % 7);
    OpusPeriodDecoder decoder = OpusPeriodDecoder::New::create(*frames);
    if (static_cast<bool>(decoder) != opus_period_supported(*frames)) return false;
    if (!decoder) return true;
    std::vector<float> out(2 * static_cast<size_t>(*frames) + 2, 1234.5f);
    for (size_t at = 1; at + 2 <= size;) {
        const size_t length = std::min<size_t>(static_cast<size_t>(data[at] | (data[at + 1] << 8)), size - at - 2);
        at += 2;
        const int32_t got = decoder.decode(data + at, static_cast<int32_t>(length), out.data(), *frames);
        at += length;
        if (got <= 0) continue;
        if (got > *frames) return false;
        for (size_t i = 0; i < 2 * static_cast<size_t>(got); ++i) {
            if (!std::isfinite(out[i])) return false;
        }
        if (out[out.size() - 1] != 1234.5f) return false;  // nothing written past one period
    }
    return true;
}

bool exercise_receive(const uint8_t* data, size_t size) {
    if (size == 0) return true;
    AudioReceiveSequencer::Params params;
    params.reorder = (data[0] & 1) != 0;
    params.reorderPackets = (data[0] >> 1) & 7;
    params.maxInvalid = 1 + ((data[0] >> 4) & 3);
    AudioReceivePath path(params.reorderPackets);
    bool sound = true;
    const AudioReceivePath::Play play = [&](float* samples, int32_t frames, const RealtimeAudioPacket&, double) {
        if (frames <= 0 || frames > kAudioDecodeMaxFrames) sound = false;
        for (int32_t i = 0; sound && i < 2 * frames; ++i) sound = std::isfinite(samples[i]);
        return true;
    };
    for (size_t at = 1; at + 2 <= size && sound;) {
        const size_t length = std::min<size_t>(static_cast<size_t>(data[at] | (data[at + 1] << 8)), size - at - 2);
        at += 2;
        RealtimeAudioPacket packet;
        const size_t kept = std::min(length, packet.data.size());
        std::copy(data + at, data + at + kept, packet.data.begin());
        packet.length = static_cast<int32_t>(kept);
        at += length;
        if (!path.take(packet, params, play)) return false;  // a decoder the codec took could not be made
        if (path.decoderPeriod() != 0 && !opus_period_supported(path.decoderPeriod())) return false;
    }
    return sound;
}

using Reader = bool (*)(const uint8_t*, size_t);
Reader g_reader = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* chosen = std::getenv("MIRN_AUDIO_FUZZ_READER");
    if (chosen != nullptr && std::string_view(chosen) == "datagram") g_reader = exercise_datagram;
    if (chosen != nullptr && std::string_view(chosen) == "decoder") g_reader = exercise_decoder;
    if (chosen != nullptr && std::string_view(chosen) == "receive") g_reader = exercise_receive;
    if (g_reader == nullptr) {
        std::fprintf(stderr, "MIRN_AUDIO_FUZZ_READER must name a reader: datagram, decoder or receive\n");
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_reader(data, size)) __builtin_trap();
    return 0;
}
