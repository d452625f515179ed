// The audio processor: the configuration record the WebRTC module is given, byte for byte from
// hand-written layouts; levels beyond their ranges taken as the ends of them with a warning; a
// real module removing the echo of what was played from the microphone; frames of a wrong size
// ending the process.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "modules/audio/audio_processor.h"
#include "modules/audio/webrtc_audio_processing_wrapper.h"
#include "tests/config/log_capture.h"

namespace Mirn {
namespace {

using Echo = Config::AudioProcessingEchoCancellationLevel;
using Noise = Config::AudioProcessingNoiseSuppressionLevel;

Config::AudioProcessorSettings levels(Echo echo, Noise noise, int32_t gainDb) {
    Config::AudioProcessorSettings s;
    s.echo_cancellation_level = echo;
    s.noise_suppression_level = noise;
    s.gain_control_compression_db = gainDb;
    return s;
}

// The record's first 58 bytes: the fields at their offsets, little-endian, nothing in between.
struct Layout {
    uint8_t echoOn = 0;
    int32_t echoLevel = 0;
    uint8_t extendedFilter = 0, delayAgnostic = 0;
    uint8_t gainOn = 0;
    int32_t gainMode = 0, gainDb = 0;
    uint8_t limiter = 0;
    uint8_t noiseOn = 0;
    int32_t noiseLevel = 0;
};

std::array<uint8_t, 58> bytes_of(const Layout& l) {
    std::array<uint8_t, 58> b{};
    auto put32 = [&](size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    };
    b[0] = l.echoOn;
    put32(4, l.echoLevel);
    b[8] = l.extendedFilter;
    b[9] = l.delayAgnostic;
    b[20] = l.gainOn;
    put32(24, l.gainMode);
    put32(32, l.gainDb);
    b[36] = l.limiter;
    b[40] = l.noiseOn;
    put32(44, l.noiseLevel);
    b[57] = 1;  // the high-pass filter, always on
    return b;
}

TEST(AudioProcessorConfig, TheModulesRecordByteForByte) {
    static_assert(sizeof(WebrtcAudioProcessingInit) >= 10);
    static_assert(offsetof(WebrtcAudioProcessingInit, renderChannels) == 4);
    static_assert(offsetof(WebrtcAudioProcessingInit, flag1) == 9);
    struct Case {
        const char* name;
        Config::AudioProcessorSettings settings;
        Layout expected;
        int32_t warnings;
    };
    const Case cases[] = {
        {"everything off", levels(Echo::none, Noise::none, 0), {}, 0},
        {"high, very high, 9 dB", levels(Echo::high, Noise::very_high, 9), {1, 2, 1, 1, 1, 2, 9, 1, 1, 3}, 0},
        {"low, moderate, -3 dB: no gain control", levels(Echo::low, Noise::moderate, -3), {1, 0, 1, 1, 0, 0, 0, 0, 1, 1}, 0},
        {"moderate, low, 90 dB", levels(Echo::moderate, Noise::low, 90), {1, 1, 1, 1, 1, 2, 90, 1, 1, 0}, 0},
        // From a file, a peer or a plug-in: beyond the ranges, the ends of them.
        {"levels beyond their ranges", levels(static_cast<Echo>(7), static_cast<Noise>(9), 400),
         {1, 2, 1, 1, 1, 2, 90, 1, 1, 3}, 3},
        {"negative levels are off", levels(static_cast<Echo>(-2), static_cast<Noise>(-1), -90), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestUtil::LogCapture log;
        const WebrtcAudioProcessingConfig config = audio_processing_config_of(c.settings);
        std::array<uint8_t, 58> got{};
        std::memcpy(got.data(), &config, got.size());
        EXPECT_EQ(got, bytes_of(c.expected));
        EXPECT_EQ(log.count("Invalid ", "warn"), c.warnings) << log.dump();
        // A real module takes the record and processes with it.
        AudioProcessor processor(2, 2, c.settings);
        std::vector<float> frame(960, 0.01f);
        EXPECT_TRUE(processor.processCaptureFrame(frame.data(), 960));
    }
}

// The far end plays noise; the microphone hears it again `delayMs` later at -6 dB and nothing
// else. With echo cancellation at its highest level the module finds the delay itself and, after
// five seconds, what it sends on is at least 15 dB below what the microphone heard.
TEST(AudioProcessorEcho, TheEchoOfWhatWasPlayedIsRemoved) {
    for (const int delayMs : {20, 50, 100}) {
        SCOPED_TRACE(delayMs);
        AudioProcessor processor(2, 2, levels(Echo::high, Noise::none, 0));
        std::mt19937 random(1234);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        const size_t frames = 500;  // 5 s of 10 ms frames
        std::vector<float> far(frames * 960);
        for (size_t i = 0; i < far.size(); i += 2) far[i] = far[i + 1] = noise(random);
        const size_t delay = static_cast<size_t>(delayMs) * 48 * 2;
        double heard = 0.0, sent = 0.0;
        std::vector<float> render(960), capture(960);
        for (size_t k = 0; k < frames; ++k) {
            std::copy_n(far.data() + k * 960, 960, render.data());
            for (size_t i = 0; i < 960; ++i) {
                const size_t at = k * 960 + i;
                capture[i] = at >= delay ? 0.5f * far[at - delay] : 0.0f;
            }
            ASSERT_TRUE(processor.processRenderFrame(render.data(), 960));
            const double in = std::inner_product(capture.begin(), capture.end(), capture.begin(), 0.0);
            ASSERT_TRUE(processor.processCaptureFrame(capture.data(), 960));
            if (k >= frames - 100) {  // the last second
                heard += in;
                sent += std::inner_product(capture.begin(), capture.end(), capture.begin(), 0.0);
            }
        }
        const double reductionDb = 10.0 * std::log10(heard / std::max(sent, 1e-20));
        std::printf("echo delayed %d ms: %.1f dB lower\n", delayMs, reductionDb);
        EXPECT_GE(reductionDb, 15.0);
    }
}

TEST(AudioProcessorDeathTest, AFrameOfAnotherSizeEndsTheProcess) {
    AudioProcessor processor(2, 2, levels(Echo::none, Noise::none, 0));
    std::vector<float> frame(1920, 0.0f);
    EXPECT_TRUE(processor.processCaptureFrame(frame.data(), 960));
    for (const int32_t count : {480, 1920}) {
        SCOPED_TRACE(count);
        EXPECT_DEATH(processor.processCaptureFrame(frame.data(), count), "Assertion failed");
        EXPECT_DEATH(processor.processRenderFrame(frame.data(), count), "Assertion failed");
    }
}

}  // namespace
}  // namespace Mirn
