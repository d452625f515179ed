// The real-time audio link's per-period work against the libraries it wraps, on the same data:
//   - AudioProcessor::processCaptureFrame (lock, de-interleave, the module, re-interleave) against
//     webrtc's ProcessStream on the same frames already split into channels, with the link's
//     default levels (echo cancellation moderate, noise suppression low, no gain);
//   - one 44.1 kHz capture period (441 device frames into the ring as the device thread writes
//     them, taken out and converted to 480 frames at 48000 Hz) against swr_convert alone on the
//     same frames with the same resampler settings;
//   - Opus in custom mode coding a period of 480 frames against the standard encoder
//     (opus_encode_float) coding 10 ms, both stereo at 64 kbit/s (reported, not a budget).
// Compare the ratios of one run, pinned and interleaved:
//   taskset -c 2 build/bench/mirn_bench_audio --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <opus.h>
#include <soundio/soundio.h>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "modules/audio/audio_backend.h"
#include "modules/audio/audio_processor.h"
#include "modules/audio/capture_period_converter.h"
#include "modules/audio/opus_period_codec.h"

namespace {

using namespace Mirn;

constexpr int kFrames = 100;  // distinct 10 ms frames, cycled

// Interleaved stereo frames of 480 samples a channel: speech-like noise, then silence in parts.
std::vector<std::vector<float>> stereo_frames() {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<std::vector<float>> frames(kFrames, std::vector<float>(960));
    for (int k = 0; k < kFrames; ++k) {
        for (int i = 0; i < 480; ++i) {
            const float tone = 0.2f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(k * 480 + i) / 48000.0f);
            frames[k][2 * i] = frames[k][2 * i + 1] = tone + noise(random);
        }
    }
    return frames;
}

Config::AudioProcessorSettings link_defaults() { return Config::AudioProcessorSettings{}; }

void BM_ProcessCaptureFrame(benchmark::State& state) {
    const auto frames = stereo_frames();
    AudioProcessor processor(2, 2, link_defaults());
    std::vector<float> frame(960);
    size_t k = 0;
    for (auto _ : state) {
        std::memcpy(frame.data(), frames[k].data(), 960 * sizeof(float));
        benchmark::DoNotOptimize(processor.processCaptureFrame(frame.data(), 960));
        k = (k + 1) % frames.size();
    }
}
BENCHMARK(BM_ProcessCaptureFrame)->Unit(benchmark::kMicrosecond);

// The module as the processor sets it up, fed planar frames directly.
void BM_WebrtcProcessStream(benchmark::State& state) {
    const auto frames = stereo_frames();
    std::vector<std::vector<float>> planar(kFrames, std::vector<float>(960));
    for (int k = 0; k < kFrames; ++k) {
        for (int i = 0; i < 480; ++i) planar[k][i] = frames[k][2 * i], planar[k][480 + i] = frames[k][2 * i + 1];
    }
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
    apm->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kModerateSuppression);
    apm->echo_cancellation()->Enable(true);
    apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kLow);
    apm->noise_suppression()->Enable(true);
    apm->high_pass_filter()->Enable(true);
    const webrtc::StreamConfig stream(48000, 2);
    std::vector<float> left(480), right(480);
    float* channels[2] = {left.data(), right.data()};
    size_t k = 0;
    for (auto _ : state) {
        std::memcpy(left.data(), planar[k].data(), 480 * sizeof(float));
        std::memcpy(right.data(), planar[k].data() + 480, 480 * sizeof(float));
        apm->set_stream_delay_ms(0);
        benchmark::DoNotOptimize(apm->ProcessStream(channels, stream, stream, channels));
        k = (k + 1) % planar.size();
    }
}
BENCHMARK(BM_WebrtcProcessStream)->Unit(benchmark::kMicrosecond);

// 441 stereo float frames at 44100 Hz: one period of 480 frames at 48000 Hz.
constexpr int kDeviceFrames = 441;

void BM_CapturePeriod44k(benchmark::State& state) {
    const auto frames = stereo_frames();
    SoundIo* soundio = soundio_create();
    SoundIoRingBuffer* ring = soundio_ring_buffer_create(soundio, 8 * 44100 * 2);
    CapturePeriodConverter converter;
    converter.init(2, 44100, SoundIoFormatFloat32LE, kDeviceFrames, 8);
    std::vector<float> out(960);
    size_t k = 0;
    for (auto _ : state) {
        std::memcpy(soundio_ring_buffer_write_ptr(ring), frames[k].data(), kDeviceFrames * 8);
        soundio_ring_buffer_advance_write_ptr(ring, kDeviceFrames * 8);
        converter.take(ring, out);
        benchmark::DoNotOptimize(out.data());
        k = (k + 1) % frames.size();
    }
    soundio_ring_buffer_destroy(ring);
    soundio_destroy(soundio);
}
BENCHMARK(BM_CapturePeriod44k)->Unit(benchmark::kMicrosecond);

void BM_SwrConvertAlone(benchmark::State& state) {
    const auto frames = stereo_frames();
    SwrContext* resampler = swr_alloc();
    init_resampler(resampler, 2, 44100, AV_SAMPLE_FMT_FLT, 2, 48000, AV_SAMPLE_FMT_FLT);
    std::vector<float> out(960);
    size_t k = 0;
    for (auto _ : state) {
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
        const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(frames[k].data())};
        benchmark::DoNotOptimize(swr_convert(resampler, outPlanes, 480, inPlanes, kDeviceFrames));
        k = (k + 1) % frames.size();
    }
    swr_free(&resampler);
}
BENCHMARK(BM_SwrConvertAlone)->Unit(benchmark::kMicrosecond);

void BM_OpusCustomEncode480(benchmark::State& state) {
    const auto frames = stereo_frames();
    OpusPeriodEncoder encoder = OpusPeriodEncoder::New::create(480);
    encoder.setVariableBitrate(true);
    encoder.setBitrate(64000);
    std::vector<uint8_t> packet(1400);
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(encoder.encode(frames[k].data(), packet.data(), 1400));
        k = (k + 1) % frames.size();
    }
}
BENCHMARK(BM_OpusCustomEncode480)->Unit(benchmark::kMicrosecond);

void BM_OpusStandardEncode10ms(benchmark::State& state) {
    const auto frames = stereo_frames();
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
    opus_encoder_ctl(encoder, OPUS_SET_VBR(1));
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(64000));
    std::vector<uint8_t> packet(1400);
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(opus_encode_float(encoder, frames[k].data(), 480, packet.data(), 1400));
        k = (k + 1) % frames.size();
    }
    opus_encoder_destroy(encoder);
}
BENCHMARK(BM_OpusStandardEncode10ms)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
