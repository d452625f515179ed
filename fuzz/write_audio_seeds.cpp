// Writes the seed files of the real-time audio fuzz target into a folder, for one reader:
//   datagram: the announcement of each of the seven periods, audio datagrams of a tone coded at
//     120 and 480 frames (the first numbers of a sender and the wrap), and payloads that must be
//     refused (two and three bytes, another first word).
//   decoder: for each of the seven periods, its selector byte and a run of packets of a tone and
//     of silence coded at that period (at 480 frames for the periods the codec refuses), with an
//     empty packet (a lost one) among them.
//   receive: for each of the seven periods, its announcement and datagrams of a tone coded at
//     that period (at 480 frames for those the codec refuses), in order, reordered, duplicated
//     and with a gap, under each setting of the reorder buffer; then 480 frames announced again.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/seed_file.h"
#include "modules/audio/opus_period_codec.h"
#include "modules/audio/realtime_audio_datagram.h"

using namespace Mirn;

namespace {

// `count` packets of a 1 kHz tone (then silence) coded in periods of `frames`.
std::vector<std::vector<uint8_t>> packets(int32_t frames, int count) {
    OpusPeriodEncoder encoder = OpusPeriodEncoder::New::create(frames);
    encoder.setBitrate(64000);
    std::vector<float> period(2 * static_cast<size_t>(frames));
    std::vector<std::vector<uint8_t>> out;
    int64_t n = 0;
    for (int k = 0; k < count; ++k) {
        for (int32_t i = 0; i < frames; ++i, ++n) {
            const float v = k < count / 2 ? 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * n / 48000.0)) : 0.0f;
            period[2 * static_cast<size_t>(i)] = period[2 * static_cast<size_t>(i) + 1] = v;
        }
        std::vector<uint8_t> packet(1400);
        const int32_t bytes = encoder.encode(period.data(), packet.data(), 1400);
        packet.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
        out.push_back(std::move(packet));
    }
    return out;
}

bool write_datagram_seeds(const std::string& folder) {
    bool ok = true;
    for (int32_t i = 0; i < 7; ++i) {
        std::vector<uint8_t> announcement(4);
        write_period_announcement(announcement.data(), static_cast<uint16_t>(*audio_period_frames(i)));
        ok = ok && FuzzInput::write_seed_file(folder, "period_" + std::to_string(i), announcement);
    }
    for (const int32_t frames : {120, 480}) {
        const auto coded = packets(frames, 3);
        for (size_t k = 0; k < coded.size(); ++k) {
            std::vector<uint8_t> datagram(4);
            write_audio_datagram_header(datagram.data(), static_cast<uint16_t>(k == 2 ? 65535 : kAudioFirstSequence + k));
            datagram.insert(datagram.end(), coded[k].begin(), coded[k].end());
            ok = ok && FuzzInput::write_seed_file(folder, "audio_" + std::to_string(frames) + "_" + std::to_string(k), datagram);
        }
    }
    ok = ok && FuzzInput::write_seed_file(folder, "short", {0x00, 0xA2});
    ok = ok && FuzzInput::write_seed_file(folder, "short3", {0x00, 0xA1, 0xE0});
    ok = ok && FuzzInput::write_seed_file(folder, "foreign", {0x00, 0xA3, 0x17, 0xFC, 0x01});
    return ok;
}

bool write_decoder_seeds(const std::string& folder) {
    bool ok = true;
    for (int32_t i = 0; i < 7; ++i) {
        const int32_t frames = *audio_period_frames(i);
        std::vector<uint8_t> seed = {static_cast<uint8_t>(i)};
        auto coded = packets(opus_period_supported(frames) ? frames : 480, 6);
        coded.insert(coded.begin() + 2, std::vector<uint8_t>{});
        for (const auto& packet : coded) {
            seed.push_back(static_cast<uint8_t>(packet.size() & 0xFF));
            seed.push_back(static_cast<uint8_t>(packet.size() >> 8));
            seed.insert(seed.end(), packet.begin(), packet.end());
        }
        ok = ok && FuzzInput::write_seed_file(folder, "period_" + std::to_string(frames), seed);
    }
    return ok;
}

void append_datagram(std::vector<uint8_t>& seed, const std::vector<uint8_t>& datagram) {
    seed.push_back(static_cast<uint8_t>(datagram.size() & 0xFF));
    seed.push_back(static_cast<uint8_t>(datagram.size() >> 8));
    seed.insert(seed.end(), datagram.begin(), datagram.end());
}

bool write_receive_seeds(const std::string& folder) {
    bool ok = true;
    for (const uint8_t settings : {0x00, 0x0B, 0x21, 0x3F}) {  // reorder off/on, 0-7 records, stale limit 1-4
        for (int32_t i = 0; i < 7; ++i) {
            const int32_t frames = *audio_period_frames(i);
            std::vector<uint8_t> seed = {settings};
            std::vector<uint8_t> announcement(4);
            write_period_announcement(announcement.data(), static_cast<uint16_t>(frames));
            append_datagram(seed, announcement);
            const auto coded = packets(opus_period_supported(frames) ? frames : 480, 8);
            for (const size_t k : {0, 2, 1, 1, 4, 5, 3, 7}) {  // reordered, a duplicate, 6 missing
                std::vector<uint8_t> datagram(4);
                write_audio_datagram_header(datagram.data(), static_cast<uint16_t>(kAudioFirstSequence + k));
                datagram.insert(datagram.end(), coded[k].begin(), coded[k].end());
                append_datagram(seed, datagram);
            }
            write_period_announcement(announcement.data(), 480);
            append_datagram(seed, announcement);
            ok = ok && FuzzInput::write_seed_file(
                           folder, "receive_" + std::to_string(frames) + "_" + std::to_string(settings), seed);
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string reader = argc == 3 ? argv[1] : "";
    if (reader != "datagram" && reader != "decoder" && reader != "receive") {
        std::fprintf(stderr, "usage: %s datagram|decoder|receive <corpus folder>\n", argv[0]);
        return 2;
    }
    const bool ok = reader == "datagram" ? write_datagram_seeds(argv[2])
                    : reader == "decoder"  ? write_decoder_seeds(argv[2])
                                           : write_receive_seeds(argv[2]);
    return ok ? 0 : 1;
}
