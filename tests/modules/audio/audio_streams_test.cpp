// The output and capture streams on a real PulseAudio server. Output: sound played to a 44.1 kHz
// null sink comes back from its monitor (recorded by parec) as the source converted by sox, and
// the queue never holds more than the buffer limit. Capture: what pacat plays into a sink is read
// back from its monitor at 48000 Hz, from sinks at 48, 44.1 and 16 kHz and from a mono one; the
// periods a rate does not divide are refused; stop ends a waiting read. Signals are made by sox.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "modules/audio/audio_output.h"
#include "modules/audio/audio_system.h"
#include "modules/audio/realtime_audio_capture.h"
#include "support/media_tools.h"
#include "tests/config/log_capture.h"
#include "tests/modules/audio/pulse_audio_fixture.h"
#include "utils/chrono.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;
using TestUtil::NullSink;
using TestUtil::SignalMatch;

class AudioStreamsOnPulse : public TestUtil::PulseAudioTest {
protected:
    std::vector<NullSink> sinks() const override {
        return {{"dome", 44100, 2, "Dome"},
                {"studio", 48000, 2, "Studio"},
                {"intercom", 16000, 1, "Intercom"},
                {"headset", 48000, 1, "Headset"}};
    }
    Config::RealtimeAudioDevice monitor(const std::string& sink) {
        for (const auto& d : api()->captureDevices()) {
            if (d.id == sink + ".monitor") return d;
        }
        ADD_FAILURE() << "no monitor of " << sink;
        return {};
    }
    // parec recording a sink's monitor as raw float at the sink's rate, until it goes; returned
    // once it records (its file holds 100 ms).
    std::unique_ptr<TestUtil::ChildProcess> record(const std::string& sink, int rate, int channels,
                                                   const std::string& path) {
        std::filesystem::remove(path);  // a recording of before must not count as this one's start
        auto recorder = std::make_unique<TestUtil::ChildProcess>(std::vector<std::string>{
            "parec", "--server=" + server_->address(), "--device=" + sink + ".monitor", "--raw", "--format=float32le",
            "--rate=" + std::to_string(rate), "--channels=" + std::to_string(channels), "--latency-msec=20",
            "--file-format=raw", path});
        const uintmax_t tenth = static_cast<uintmax_t>(rate) * static_cast<uintmax_t>(channels) * 4 / 10;
        EXPECT_TRUE(waitFor(
            [&] {
                std::error_code error;
                return std::filesystem::file_size(path, error) >= tenth && !error;
            },
            20.0))
            << "parec does not record";
        return recorder;
    }
    // pacat playing a raw float file into a sink (with room enough never to run dry on a busy machine).
    bool play(const std::string& sink, int rate, int channels, const std::string& path) {
        return TestUtil::run_program({"pacat", "--server=" + server_->address(), "--playback", "--device=" + sink,
                                      "--raw", "--format=float32le", "--rate=" + std::to_string(rate),
                                      "--channels=" + std::to_string(channels), "--latency-msec=200", path});
    }
};

// Chunks of 480 frames at 48000 Hz to the output, each when its time comes (10 ms apart after
// `leadMs` written at once), as the receive thread hands them on.
void play_paced(AudioOutput& output, const std::vector<float>& samples, int leadMs, int32_t bufferLimitMs) {
    const auto start = std::chrono::steady_clock::now();
    const size_t chunks = samples.size() / 960;
    for (size_t k = 0; k < chunks; ++k) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<int64_t>(k) * 10000 - leadMs * 1000));
        ASSERT_EQ(output.write(samples.data() + k * 960, 480, bufferLimitMs), 0) << "chunk " << k;
    }
}

// A 1 kHz tone and pink noise (below 18 kHz, so that neither resampler cuts it) played at 48000 Hz
// to the default sink, which runs at 44100 Hz: its monitor gives back the source as sox converts
// it to 44100 Hz, to within 30 dB after alignment, in each quarter second.
TEST_F(AudioStreamsOnPulse, SoundPlayedToA44kHzSinkComesBackFromItsMonitor) {
    struct Case {
        const char* name;
        std::vector<std::string> effects;  // sox's
    };
    for (const Case& c : {Case{"tone", {"synth", "2", "sine", "1000", "vol", "0.4"}},
                          Case{"pink noise", {"synth", "2", "pinknoise", "sinc", "-18000", "vol", "0.4"}}}) {
        SCOPED_TRACE(c.name);
        const std::string source = tempFile("source48.raw"), reference = tempFile("reference44.raw");
        const std::string recorded = tempFile("recorded44.raw");
        ASSERT_TRUE(TestUtil::sox_make({"-n"}, 48000, 2, source, c.effects));
        ASSERT_TRUE(TestUtil::sox_convert(source, 48000, 2, reference, 44100, 2));
        const std::vector<float> samples = TestUtil::read_raw_floats(source);
        ASSERT_EQ(samples.size(), 2u * 48000 * 2);

        AudioOutput output = AudioOutput::New::create(api(), false);
        ASSERT_TRUE(output);
        EXPECT_EQ(output.sampleRate(), 44100);
        {
            auto recorder = record("dome", 44100, 2, recorded);
            play_paced(output, samples, 300, 600);
            std::this_thread::sleep_for(700ms);
        }
        const std::vector<float> got = TestUtil::channel_of(TestUtil::read_raw_floats(recorded), 2, 0);
        const std::vector<float> want = TestUtil::channel_of(TestUtil::read_raw_floats(reference), 2, 0);
        ASSERT_GT(got.size(), 2u * 44100);
        // Quarter seconds but the last (whose end the resampler still holds), the lag found once
        // and followed from window to window. A quarter in which the server played silence for
        // want of sound (a run of exact zeros: the machine was too busy for a moment) is left
        // out; at most two of the seven may be. The sound after such a gap comes that much later,
        // so its lag is found again.
        int64_t lag = -1;
        int measured = 0;
        for (size_t from = 0; from + 2 * 11025 <= want.size(); from += 11025) {
            const int64_t lo = lag < 0 ? 0 : lag - 64, hi = lag < 0 ? static_cast<int64_t>(got.size()) - 11025 : lag + 64;
            const SignalMatch m = TestUtil::match_signal(want, got, from, 11025, lo, hi);
            const int64_t at = static_cast<int64_t>(std::lround(m.lag)) + static_cast<int64_t>(from);
            if (at < 0 || TestUtil::longest_zero_run(got, static_cast<size_t>(at), 11025) >= 8) {
                std::printf("%s, quarter second from %zu: a gap\n", c.name, from);
                lag = -1;
                continue;
            }
            lag = static_cast<int64_t>(std::lround(m.lag));
            ++measured;
            std::printf("%s, quarter second from %zu: %.1f dB\n", c.name, from, m.snrDb);
            EXPECT_GE(m.snrDb, 30.0) << "quarter second from sample " << from << ", lag " << m.lag << ", gain " << m.gain;
            EXPECT_NEAR(m.gain, 1.0, 0.05);
        }
        EXPECT_GE(measured, 5) << "the server ran dry in " << 7 - measured << " of 7 quarter seconds";
    }
}

// Chunks written faster than the device plays: the output keeps no more than the buffer limit
// queued (and the chunk just written), so what comes out of the monitor after a burst of 500 ms
// lasts no longer than the limit, a chunk, the device's latency and the time the burst took.
// Without a tight limit the whole burst plays.
TEST_F(AudioStreamsOnPulse, TheQueueStaysWithinTheBufferLimit) {
    const std::string source = tempFile("tone.raw"), recorded = tempFile("burst.raw");
    ASSERT_TRUE(TestUtil::sox_synth("sine 1000", 0.5, 0.5, 48000, 2, source));
    const std::vector<float> samples = TestUtil::read_raw_floats(source);
    for (const int32_t limitMs : {40, 2000}) {
        SCOPED_TRACE(limitMs);
        AudioOutput output = AudioOutput::New::create(api(), false);
        ASSERT_TRUE(output);
        double burstMs = 0.0, latencyMs = 0.0;
        {
            auto recorder = record("dome", 44100, 1, recorded);
            const Timer burst;
            for (size_t k = 0; k + 960 <= samples.size(); k += 960) {
                ASSERT_EQ(output.write(samples.data() + k, 480, limitMs), 0);
            }
            burstMs = burst.elapsed() * 1000.0;
            latencyMs = output.latencySeconds() * 1000.0;
            std::this_thread::sleep_for(1200ms);
        }
        // The tone's length in the recording: 1 ms blocks whose level is that of the tone.
        const std::vector<float> got = TestUtil::read_raw_floats(recorded);
        int toneMs = 0;
        for (size_t at = 0; at + 44 <= got.size(); at += 44) toneMs += TestUtil::rms(got, at, 44) > 0.2 ? 1 : 0;
        std::printf("limit %d ms: %d ms of the tone played (latency %.1f ms, burst %.1f ms)\n", limitMs, toneMs,
                    latencyMs, burstMs);
        if (limitMs == 40) {
            EXPECT_LE(toneMs, 40 + 10 + latencyMs + burstMs + 10) << "latency " << latencyMs << " ms, burst " << burstMs;
            EXPECT_GE(toneMs, 20);
        } else {
            EXPECT_GE(toneMs, 400) << "latency " << latencyMs << " ms, burst " << burstMs;
        }
    }
}

// Whether a capture opens at a period: the device's rate must divide into it (16 kHz: 240 frames
// are 80 device frames, 256 are 85.33); refusals say so.
TEST_F(AudioStreamsOnPulse, APeriodTheDevicesRateDoesNotDivideIsRefused) {
    struct Case {
        const char* sink;
        int32_t period;
        bool accepted;
        const char* message;
    };
    for (const Case& c : {
             Case{"studio", 480, true, nullptr},
             Case{"dome", 480, true, nullptr},
             Case{"dome", 240, false, "Period 240 not supported with the microphone sample rate: 44100; please increase period"},
             Case{"intercom", 256, false, "Period 256 not supported with the microphone sample rate: 16000; please increase period"},
             Case{"intercom", 240, true, nullptr},
             Case{"studio", 120, true, nullptr},
         }) {
        SCOPED_TRACE(std::string(c.sink) + " " + std::to_string(c.period));
        TestUtil::LogCapture log;
        RealtimeAudioCapture capture = RealtimeAudioCapture::New::create(api(), monitor(c.sink), false, c.period);
        EXPECT_EQ(static_cast<bool>(capture), c.accepted) << log.dump();
        if (c.message != nullptr) { EXPECT_EQ(log.count(c.message, "error"), 1) << log.dump(); }
        if (!capture) continue;
        std::vector<float> period(2 * static_cast<size_t>(c.period));
        EXPECT_EQ(capture.read(period), 0);
    }
}

// What pacat plays into a sink, read back through the capture from the sink's monitor: the
// source at 48000 Hz stereo to within 30 dB, from a 48 kHz, a 44.1 kHz and a mono sink (whose
// one channel fills both).
TEST_F(AudioStreamsOnPulse, CapturedSoundFollowsWhatThePeerPlayed) {
    struct Case {
        const char* sink;
        int rate;
        int channels;
    };
    const std::string source = tempFile("pink48.raw");
    ASSERT_TRUE(TestUtil::sox_make({"-n"}, 48000, 1, source, {"synth", "2", "pinknoise", "sinc", "-18000", "vol", "0.4"}));
    const std::vector<float> want = TestUtil::read_raw_floats(source);
    for (const Case& c : {Case{"studio", 48000, 2}, Case{"dome", 44100, 2}, Case{"headset", 48000, 1}}) {
        SCOPED_TRACE(c.sink);
        const std::string played = tempFile("played.raw");
        ASSERT_TRUE(TestUtil::sox_convert(source, 48000, 1, played, c.rate, c.channels));
        RealtimeAudioCapture capture = RealtimeAudioCapture::New::create(api(), monitor(c.sink), false, 480);
        ASSERT_TRUE(capture);
        std::vector<float> got;
        std::atomic<bool> reading{true};
        int answers[3] = {0, 0, 0};  // reads that answered 0, 1 and 2
        std::thread reader([&] {
            std::vector<float> period(960);
            while (reading.load()) {
                const int32_t answer = capture.read(period);
                ++answers[std::clamp(answer, 0, 2)];
                if (answer == 0) got.insert(got.end(), period.begin(), period.end());
            }
        });
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(play(c.sink, c.rate, c.channels, played));
        std::this_thread::sleep_for(300ms);
        reading.store(false);
        reader.join();
        const std::vector<float> left = TestUtil::channel_of(got, 2, 0), right = TestUtil::channel_of(got, 2, 1);
        ASSERT_GT(left.size(), 2u * 48000);
        // FFmpeg's mono-to-stereo mapping puts the one channel into both at -3 dB.
        const double gain = c.channels == 1 ? M_SQRT1_2 : 1.0;
        for (const std::vector<float>* channel : {&left, &right}) {
            const SignalMatch m = TestUtil::match_signal(want, *channel, 24000, 48000, 0,
                                                         static_cast<int64_t>(channel->size()) - 48000);
            std::printf("%s: %.1f dB\n", c.sink, m.snrDb);
            EXPECT_GE(m.snrDb, 30.0) << "lag " << m.lag << ", gain " << m.gain << "; reads answered 0 " << answers[0]
                                     << ", 1 " << answers[1] << ", 2 " << answers[2] << " times";
            EXPECT_NEAR(m.gain, gain, 0.05);
        }
    }
}

// stop from another thread ends a read that waits for sound that does not come (the sink is
// suspended) at once, with 2, long before the read's own 1000 ms would run out.
TEST_F(AudioStreamsOnPulse, StopEndsAWaitingRead) {
    RealtimeAudioCapture capture = RealtimeAudioCapture::New::create(api(), monitor("studio"), false, 480);
    ASSERT_TRUE(capture);
    ASSERT_TRUE(server_->pactl({"suspend-sink", "studio", "1"}));
    std::vector<float> period(960);
    const Timer drain;
    while (capture.read(period) != 1 && drain.elapsed() < 20.0) {
    }
    std::atomic<int32_t> result{-1};
    std::atomic<double> waited{0.0};
    std::thread reader([&] {
        const Timer t;
        result.store(capture.read(period));
        waited.store(t.elapsed());
    });
    std::this_thread::sleep_for(300ms);
    capture.stop();
    reader.join();
    EXPECT_EQ(result.load(), 2);
    EXPECT_LT(waited.load(), 0.9);
    EXPECT_EQ(capture.read(period), 2);
}

// The server stands still for 2 s (stopped: less than the audio system takes for a loss) under an
// output that is fed in time, as the receive thread feeds it. Its device then asks for the 2 s it
// played nothing in place of, and the output ends its stream instead of queuing that much silence
// in front of what comes next: write answers 2 (with one line), and a new output, made at once
// as the link makes it, plays a tone written 0.6 s after the server's return within 150 ms. Before,
// the server queued about as much silence as it had stood still and the tone played that much
// later.
TEST_F(AudioStreamsOnPulse, AServerThatStoodStillGetsANewStreamThatPlaysAtOnce) {
    TestUtil::LogCapture log;
    std::unique_ptr<AudioOutput> output = std::make_unique<AudioOutput>(AudioOutput::New::create(api(), false));
    ASSERT_TRUE(*output);
    const std::string tone = tempFile("tone.raw"), recorded = tempFile("after.raw");
    ASSERT_TRUE(TestUtil::sox_synth("sine 1000", 0.4, 0.5, 48000, 2, tone));
    const std::vector<float> toneSamples = TestUtil::read_raw_floats(tone);
    const std::vector<float> quiet(960, 0.0f);
    std::atomic<bool> resumed{false};
    std::atomic<int> answeredTwo{0};
    std::atomic<double> toneWrittenS{0.0};
    // Chunks of 10 ms in time: silence, and from 0.6 s after the return the tone; a 2 makes a
    // new output.
    std::thread feeder([&] {
        const auto start = std::chrono::steady_clock::now();
        size_t toneChunks = 0;  // of the tone written
        std::optional<Timer> sinceResume;
        for (int64_t k = 0; toneChunks * 960 + 960 <= toneSamples.size(); ++k) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(k * 10000));
            const float* chunk = quiet.data();
            if (resumed.load()) {
                if (!sinceResume) sinceResume.emplace();
                if (sinceResume->elapsed() >= 0.6) {
                    if (toneChunks == 0) toneWrittenS.store(time_now_s());
                    chunk = toneSamples.data() + 960 * toneChunks++;
                }
            }
            if (output->write(chunk, 480, 50) == 2) {
                answeredTwo.fetch_add(1);
                *output = AudioOutput::New::create(api(), false);
                if (!*output) break;
            }
        }
    });
    // The stream plays in time before the server stops: asked for sound, then a second of it. A
    // loaded machine can take longer than that second to start the stream, and a stream first
    // asked after the stand-still is a start (audio_output.cpp), not what is under test.
    if (!TestUtil::wait_for([&] { return output->asked(); }, 20)) {
        resumed.store(true);
        feeder.join();
        FAIL() << "the server never asked the stream for sound\n" << log.dump();
    }
    std::this_thread::sleep_for(1s);
    server_->pause();
    std::this_thread::sleep_for(2s);  // the length of the stand-still under test
    server_->resume();
    // The monitor recorded once the server has caught up (its first samples are then played live).
    std::this_thread::sleep_for(200ms);
    std::unique_ptr<TestUtil::ChildProcess> recorder = record("dome", 44100, 1, recorded);
    // When the recording's first sample was taken (to within parec's 20 ms latency).
    const double recordingStartS = time_now_s() - static_cast<double>(std::filesystem::file_size(recorded)) / (44100 * 4);
    resumed.store(true);
    feeder.join();
    std::this_thread::sleep_for(300ms);
    recorder.reset();
    ASSERT_TRUE(*output) << log.dump();
    EXPECT_EQ(answeredTwo.load(), 1) << log.dump();
    EXPECT_EQ(log.count("the sound server stood still for", "warn"), 1) << log.dump();
    // Where the tone begins in the recording (the first 5 ms block at the tone's level), on this
    // process's clock, against when it was written.
    const std::vector<float> got = TestUtil::read_raw_floats(recorded);
    double onsetS = -1.0;
    for (size_t at = 0; at + 220 <= got.size(); at += 220) {
        if (TestUtil::rms(got, at, 220) > 0.2) {
            onsetS = recordingStartS + static_cast<double>(at) / 44100.0;
            break;
        }
    }
    ASSERT_GT(onsetS, 0.0) << "the tone never played";
    const double lateS = onsetS - toneWrittenS.load();
    std::printf("the tone played %.3f s after it was written\n", lateS);
    EXPECT_LT(lateS, 0.15);
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

// This process itself stands still for 2 s (a helper stops and continues it, as a debugger's
// stop or a swap storm holds the station) under an output that plays, while its sound server
// runs on. The device's first request after it comes 2 s after the one before; the output makes a
// new stream as for any such gap (write answers 2), but the line says that nothing was asked for
// that long while the station stood still, and never that the server stood still.
TEST_F(AudioStreamsOnPulse, AStandStillOfTheStationItselfIsNotCalledTheServers) {
    using namespace std::chrono_literals;
    TestUtil::LogCapture log;
    AudioOutput output = AudioOutput::New::create(api(), false);
    ASSERT_TRUE(output);
    const std::vector<float> quiet(960, 0.0f);
    std::atomic<bool> done{false};
    std::atomic<int> answeredTwo{0};
    std::thread feeder([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int64_t k = 0; !done.load() && answeredTwo.load() == 0; ++k) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(k * 10000));
            if (output.write(quiet.data(), 480, 50) == 2) answeredTwo.fetch_add(1);
        }
    });
    ASSERT_TRUE(TestUtil::wait_for([&] { return output.asked(); }, 20)) << log.dump();
    std::this_thread::sleep_for(1s);
    // The helper stops this whole process, waits 2 s and lets it go on.
    TestUtil::ChildProcess helper(std::vector<std::string>{"/bin/sh", "-c",
                                                            "kill -STOP " + std::to_string(::getpid()) +
                                                                "; sleep 2; kill -CONT " + std::to_string(::getpid())});
    EXPECT_TRUE(TestUtil::wait_for([&] { return answeredTwo.load() > 0; }, 20)) << log.dump();
    done.store(true);
    feeder.join();
    EXPECT_EQ(log.count("the sound server stood still"), 0) << log.dump();
    EXPECT_EQ(log.count("Audio output: nothing was asked for ", "warn"), 1) << log.dump();
    EXPECT_EQ(log.count("(this station stood still meanwhile): the stream is opened anew"), 1) << log.dump();
}

}  // namespace
}  // namespace Mirn
