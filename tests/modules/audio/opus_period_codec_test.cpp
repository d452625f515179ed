// The link's Opus codec in custom mode: the periods this libopus aborts on (256, 512, 1024
// frames) and any other outside the four it round-trips are refused before a mode exists, and a
// refused codec decodes nothing; at 64 kbit/s each accepted period gives back a 1 kHz tone and
// pink noise (made by sox) 120 samples late, to within the quality a perceptual codec keeps.

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "modules/audio/opus_period_codec.h"
#include "support/audio_signals.h"
#include "support/test_support.h"
#include "tests/config/log_capture.h"

namespace Mirn {
namespace {

TEST(OpusPeriodCodec, PeriodsThisLibraryAbortsOnAreRefusedBeforeAnyMode) {
    for (const int32_t frames : {256, 512, 1024, 7, 0, -480, 2048}) {
        SCOPED_TRACE(frames);
        TestUtil::LogCapture log;
        EXPECT_FALSE(opus_period_supported(frames));
        OpusPeriodDecoder decoder = OpusPeriodDecoder::New::create(frames);
        OpusPeriodEncoder encoder = OpusPeriodEncoder::New::create(frames);
        EXPECT_FALSE(decoder);
        EXPECT_FALSE(encoder);
        EXPECT_EQ(log.count("refused", "error"), 2) << log.dump();
        // Nothing to decode with: a packet of an encoder of that size changes nothing and the
        // process lives.
        const uint8_t packet[8] = {0x7F, 1, 2, 3, 4, 5, 6, 7};
        float out[2 * 1024] = {};
        EXPECT_LT(decoder.decode(packet, 8, out, 1024), 0);
        EXPECT_EQ(out[0], 0.0f);
    }
    for (const int32_t frames : {120, 240, 480, 960}) {
        SCOPED_TRACE(frames);
        EXPECT_TRUE(opus_period_supported(frames));
        EXPECT_TRUE(OpusPeriodDecoder::New::create(frames));
        EXPECT_TRUE(OpusPeriodEncoder::New::create(frames));
    }
}

// Encodes and decodes a signal period by period; the decoded stereo samples.
std::vector<float> round_trip(const std::vector<float>& in, int32_t frames, int32_t bitrate) {
    OpusPeriodEncoder encoder = OpusPeriodEncoder::New::create(frames);
    OpusPeriodDecoder decoder = OpusPeriodDecoder::New::create(frames);
    EXPECT_TRUE(encoder && decoder);
    encoder.setVariableBitrate(true);
    encoder.setBitrate(bitrate);
    std::vector<float> out;
    std::vector<uint8_t> packet(1400);
    std::vector<float> period(2 * static_cast<size_t>(frames));
    for (size_t at = 0; at + period.size() <= in.size(); at += period.size()) {
        const int32_t bytes = encoder.encode(in.data() + at, packet.data(), 1400);
        EXPECT_GT(bytes, 2);
        EXPECT_LE(bytes, 1276);
        EXPECT_EQ(decoder.decode(packet.data(), bytes, period.data(), frames), frames);
        out.insert(out.end(), period.begin(), period.end());
    }
    return out;
}

// A 1 kHz tone and pink noise through the codec with the link's variable bitrate. At 64 kbit/s a
// period of 2.5 ms has 20 bytes for both channels and one of 5 ms 40: the short periods keep
// less of the waveform (13 and 29.6 dB for the tone measured here), and reach the longer ones'
// quality at 96 kbit/s.
TEST(OpusPeriodCodec, EveryAcceptedPeriodGivesTheSignalBack120SamplesLate) {
    if (!TestUtil::sox_available()) GTEST_SKIP() << "sox is not installed";
    const std::string folder = TestUtil::make_temp_dir("opus");
    const std::string tonePath = folder + "tone.raw", pinkPath = folder + "pink.raw";
    ASSERT_TRUE(TestUtil::sox_make({"-n"}, 48000, 2, tonePath, {"synth", "2", "sine", "1000", "vol", "0.5"}));
    ASSERT_TRUE(TestUtil::sox_make({"-n"}, 48000, 2, pinkPath, {"synth", "2", "pinknoise", "vol", "0.3"}));
    const std::vector<float> tone = TestUtil::read_raw_floats(tonePath), pink = TestUtil::read_raw_floats(pinkPath);
    struct Case {
        int32_t frames;
        int32_t bitrate;
        double toneDb;  // the least signal-to-noise ratio of each, after 120 samples
        double pinkDb;
    };
    for (const Case& c : {Case{480, 64000, 30.0, 7.0}, Case{960, 64000, 30.0, 7.0}, Case{240, 64000, 27.0, 5.0},
                          Case{120, 64000, 10.0, 1.5}, Case{240, 96000, 30.0, 7.0}, Case{120, 96000, 30.0, 7.0}}) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, " + std::to_string(c.bitrate) + " bit/s");
        for (const bool isTone : {true, false}) {
            const std::vector<float> reference = TestUtil::channel_of(isTone ? tone : pink, 2, 0);
            const std::vector<float> decoded =
                TestUtil::channel_of(round_trip(isTone ? tone : pink, c.frames, c.bitrate), 2, 0);
            const TestUtil::SignalMatch at120 = TestUtil::match_at_lag(reference, decoded, 24000, 48000, 120);
            std::printf("%s, %d frames, %d bit/s: %.1f dB at 120 samples\n", isTone ? "tone" : "pink noise", c.frames,
                        c.bitrate, at120.snrDb);
            EXPECT_GE(at120.snrDb, isTone ? c.toneDb : c.pinkDb) << (isTone ? "tone" : "pink noise");
            // Broadband noise shows the delay: no other lag near it matches better.
            if (!isTone) { EXPECT_NEAR(TestUtil::match_signal(reference, decoded, 24000, 48000, 0, 400).lag, 120.0, 0.5); }
        }
    }
}

}  // namespace
}  // namespace Mirn
