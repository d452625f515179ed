// The real-time audio link's own cost per datagram against the Opus calls it wraps, each pair
// timed alternately in one run (alternating_runs.h), on the same 10 ms periods of a tone in noise:
//   - receive: 100 audio datagrams of 480 frames, every tenth pair swapped on the way, through
//     the receive thread's path (AudioReceivePath: order with the reorder buffer on, decode), the
//     audio processor's render frame and a write into an output buffer, against
//     opus_custom_decode_float alone on the same packets in order. Budget 1.3x.
//   - send: the send thread itself (send_thread_function) over 500 periods from a capture that
//     hands them out at once, to a network that takes each datagram and drops it, against
//     opus_custom_encode_float alone coding the same periods with the same settings. Budget 1.2x.
// Compare the ratios of one run, pinned:
//   taskset -c 2,3 build/bench/mirn_bench_audio_link --benchmark_min_time=2
// ratio_wall / ratio_cpu are product over anchor; the send side runs on its own thread, so its
// ratio is the wall one.

#include <benchmark/benchmark.h>
#include <opus_custom.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "alternating_runs.h"
#include "modules/audio/audio_link_thread.h"
#include "modules/audio/audio_processor.h"
#include "modules/audio/opus_period_codec.h"
#include "modules/audio/realtime_audio_datagram.h"
#include "modules/audio/realtime_audio_paths.h"
#include "modules/audio/realtime_audio_receive_path.h"
#include "transport/network_manager_threaded_api.h"

namespace {

using namespace Mirn;

constexpr int kPeriods = 100;

std::vector<std::vector<float>> tone_in_noise() {
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<std::vector<float>> periods(kPeriods, std::vector<float>(960));
    for (int k = 0; k < kPeriods; ++k) {
        for (int i = 0; i < 480; ++i) {
            const float tone = 0.3f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(k * 480 + i) / 48000.0f);
            periods[k][2 * i] = tone + noise(random);
            periods[k][2 * i + 1] = tone + noise(random);
        }
    }
    return periods;
}

// The link's coder settings: 480 frames, variable bitrate, 64 kbit/s.
struct CustomCodec {
    OpusCustomMode* mode = nullptr;
    OpusCustomEncoder* encoder = nullptr;
    OpusCustomDecoder* decoder = nullptr;
    CustomCodec() {
        int error = 0;
        mode = opus_custom_mode_create(48000, 480, &error);
        encoder = opus_custom_encoder_create(mode, 2, &error);
        decoder = opus_custom_decoder_create(mode, 2, &error);
        opus_custom_encoder_ctl(encoder, OPUS_SET_VBR(1));
        opus_custom_encoder_ctl(encoder, OPUS_SET_BITRATE(64000));
    }
    ~CustomCodec() {
        opus_custom_decoder_destroy(decoder);
        opus_custom_encoder_destroy(encoder);
        opus_custom_mode_destroy(mode);
    }
};

void BM_ReceiveDatagramAgainstDecode(benchmark::State& state) {
    const auto periods = tone_in_noise();
    CustomCodec codec;
    std::vector<RealtimeAudioPacket> datagrams(kPeriods);
    for (int k = 0; k < kPeriods; ++k) {
        const int bytes = opus_custom_encode_float(codec.encoder, periods[k].data(), 480, datagrams[k].data.data() + 4, 1400);
        datagrams[k].length = 4 + bytes;
    }
    AudioProcessor processor(2, 2, Config::AudioProcessorSettings{});
    AudioReceivePath path(5);
    AudioReceiveSequencer::Params params{true, 5, 200};
    std::vector<float> output(48000 * 2);  // the output's buffer, written round
    size_t at = 0;
    const AudioReceivePath::Play play = [&](float* samples, int32_t frames, const RealtimeAudioPacket&, double) {
        processor.processRenderFrame(samples, 2 * frames);
        const size_t n = 2 * static_cast<size_t>(frames);
        if (at + n > output.size()) at = 0;
        std::memcpy(output.data() + at, samples, n * sizeof(float));
        at += n;
        return true;
    };
    RealtimeAudioPacket announcement;
    write_period_announcement(announcement.data.data(), 480);
    announcement.length = 4;
    path.take(announcement, params, play);
    uint16_t sequence = kAudioFirstSequence;
    std::vector<float> decoded(960);
    Bench::Samples receive, decode;
    const bool done = Bench::run_alternately(
        state,
        [&] {
            for (int k = 0; k < kPeriods; ++k) {
                // Every tenth pair arrives the wrong way round.
                const int i = k % 10 == 4 ? k + 1 : k % 10 == 5 ? k - 1 : k;
                write_audio_datagram_header(datagrams[i].data.data(), static_cast<uint16_t>(sequence + i));
                if (!path.take(datagrams[i], params, play)) return false;
            }
            sequence = static_cast<uint16_t>(sequence + kPeriods);
            return true;
        },
        [&] {
            for (int k = 0; k < kPeriods; ++k) {
                benchmark::DoNotOptimize(opus_custom_decode_float(codec.decoder, datagrams[k].data.data() + 4,
                                                                  datagrams[k].length - 4, decoded.data(), 480));
            }
        },
        receive, decode);
    if (!done) state.SkipWithError("the receive path ended");
    Bench::report_medians(state, "receive", receive, "decode", decode);
}
BENCHMARK(BM_ReceiveDatagramAgainstDecode)->Unit(benchmark::kMillisecond);

constexpr int kSendPeriods = 500;

class InstantCapture final : public AudioPeriodSource {
public:
    explicit InstantCapture(const std::vector<std::vector<float>>* periods) : periods_(periods) {}
    int32_t read(std::vector<float>& out) override {
        if (n_ == kSendPeriods) return 2;
        std::memcpy(out.data(), (*periods_)[n_++ % kPeriods].data(), out.size() * sizeof(float));
        return 0;
    }
    uint64_t latencyNs() const override { return 0; }
    void stop() override {}

private:
    const std::vector<std::vector<float>>* periods_;
    int n_ = 0;
};

class DroppingNetwork final : public Transport::NetworkManagerThreadedApi {
public:
    void sendPacket(const uint8_t* data, size_t size, Transport::NetworkPacketType) override {
        benchmark::DoNotOptimize(data);
        bytes += size;
    }
    std::optional<Transport::QueuedDatagram> receivePacket(Transport::NetworkPacketType,
                                                           std::chrono::milliseconds) override {
        return std::nullopt;
    }
    void discardPacket(Transport::NetworkPacketType) override {}
    size_t bytes = 0;
};

void BM_SendPeriodAgainstEncode(benchmark::State& state) {
    const auto periods = tone_in_noise();
    CustomCodec codec;
    auto network = std::make_shared<DroppingNetwork>();
    AudioProcessingShare processing;
    processing.processingEnabled.store(false);
    std::vector<uint8_t> packet(1400);
    Bench::Samples send, encode;
    Bench::run_alternately(
        state,
        [&] {
            SendThreadShared shared;
            shared.keepRunning.store(true);
            shared.active.store(true);
            SendThreadArgs args;
            args.shared = &shared;
            args.periodFrames = 480;
            args.mode = 1;
            args.network = network.get();
            args.processing = &processing;
            args.devices.capture = [&](AudioSystemThreadedApi*, const Config::RealtimeAudioDevice&, bool, int32_t) {
                return std::unique_ptr<AudioPeriodSource>(std::make_unique<InstantCapture>(&periods));
            };
            AudioLinkThread thread;
            thread.start([&](AudioLinkTicket& ticket) { send_thread_function(args, ticket); });
            thread.end(60.0);
            return shared.sentDatagrams.load() == kSendPeriods;
        },
        [&] {
            for (int k = 0; k < kSendPeriods; ++k) {
                benchmark::DoNotOptimize(
                    opus_custom_encode_float(codec.encoder, periods[k % kPeriods].data(), 480, packet.data(), 1400));
            }
        },
        send, encode);
    Bench::report_medians(state, "send", send, "encode", encode);
}
BENCHMARK(BM_SendPeriodAgainstEncode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
