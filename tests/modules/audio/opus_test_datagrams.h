#pragma once
// Real-time audio datagrams of a tone for the audio tests: the period announcement for 480
// frames, then `count` audio datagrams of Opus custom-mode packets (48000 Hz stereo, 10 ms each)
// numbered from 64535, as a streamer sends them.

#include <opus_custom.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "modules/audio/realtime_audio_datagram.h"

namespace Mirn::TestUtil {

inline std::vector<std::vector<uint8_t>> tone_datagrams(int count, double hz) {
    int error = 0;
    OpusCustomMode* mode = opus_custom_mode_create(48000, 480, &error);
    OpusCustomEncoder* encoder = opus_custom_encoder_create(mode, 2, &error);
    std::vector<std::vector<uint8_t>> out(1, std::vector<uint8_t>(4));
    write_period_announcement(out[0].data(), 480);
    std::vector<float> samples(960);
    int64_t n = 0;
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < 480; ++i, ++n) {
            samples[2 * i] = samples[2 * i + 1] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * hz * n / 48000.0));
        }
        std::vector<uint8_t> d(1404);
        const int bytes = opus_custom_encode_float(encoder, samples.data(), 480, d.data() + 4, 1400);
        write_audio_datagram_header(d.data(), static_cast<uint16_t>(64535 + k));
        d.resize(static_cast<size_t>(bytes + 4));
        out.push_back(std::move(d));
    }
    opus_custom_encoder_destroy(encoder);
    opus_custom_mode_destroy(mode);
    return out;
}

}  // namespace Mirn::TestUtil
