// LLTP transport benchmarks: our RaptorQ encode + decode of an 83,000-byte frame (T = 1280, 10 %
// of the source symbols lost) against liblcrq on the same frame and the same received symbols;
// LLTP packet parsing; the depayloader's frames per second at 0, 5 and 20 % loss.
//
//   build/bench/mirn_bench_lltp --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <random>

#include "transport/fec_datagrams.h"
#include "transport/lcrq_peer.h"
#include "transport/lltp_depay_core.h"
#include "transport/lltp_packet.h"
#include "transport/raptorq/fec.h"
#include "transport/raptorq/gf256.h"

namespace {

using namespace Mirn;
using namespace Mirn::Transport;

constexpr size_t kFrame = 83000;
constexpr uint16_t kT = 1280;
// Rounds up: 83000 bytes fill 64 symbols of 1280 (81920 bytes) and leave 1080 for a 65th, which is
// 200 bytes short of full.
constexpr uint32_t kK = (kFrame + kT - 1) / kT;  // 65
// Bounds the loss the ESI list can absorb: reaching K + 1 symbols takes one repair symbol more
// than were lost, so at most 11 source symbols may go missing.
constexpr uint32_t kRepair = 12;

// The fixed seed gives each benchmark the same bytes on every run, so both codecs work on
// identical input.
std::vector<uint8_t> frame_bytes() {
    std::mt19937 rng(5);
    std::vector<uint8_t> f(kFrame);
    for (auto& b : f) b = static_cast<uint8_t>(rng());
    return f;
}

// The ESIs that arrive: about 10 % of the source symbols lost, topped up with repair to K + 1.
std::vector<uint32_t> received_esis() {
    std::mt19937 rng(9);
    std::vector<uint32_t> esis;
    for (uint32_t esi = 0; esi < kK; ++esi) {
        if (rng() % 10 != 0) esis.push_back(esi);
    }
    for (uint32_t esi = kK; esi < kK + kRepair && esis.size() < kK + 1; ++esi) esis.push_back(esi);
    return esis;
}

void BM_RaptorqOursEncodeDecode(benchmark::State& state) {
    const auto frame = frame_bytes();
    const auto esis = received_esis();
    const Raptorq::FecConfig config{kFrame, kT, 1, 1, 8};
    std::vector<uint8_t> packets;
    for (auto _ : state) {
        uint32_t count = 0;
        Raptorq::fec_encode(frame, kRepair, config, packets, count);
        Raptorq::FecDecoder decoder;
        decoder.init(config);
        std::optional<std::span<const uint8_t>> out;
        for (uint32_t esi : esis) {
            // Packets lie back to back in ESI order, source first and repair after, each 4 bytes
            // longer than its symbol. ESI 65, the first repair packet, therefore starts at byte 65
            // * 1284 = 83460.
            out = decoder.decode(std::span<const uint8_t>(packets.data() + esi * (kT + 4), kT + 4));
            // Stops at the first successful decode, so the symbol beyond K is used only when the
            // earlier ones were not enough.
            if (out) break;
        }
        if (!out || !std::equal(out->begin(), out->end(), frame.begin())) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out);
    }
    // Counts frame bytes only; repair symbols and the 4 extra bytes per packet do not raise the
    // throughput figure.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
    state.SetLabel(Raptorq::gf_symbol_path());
}
BENCHMARK(BM_RaptorqOursEncodeDecode)->Unit(benchmark::kMicrosecond);

void BM_RaptorqLiblcrqEncodeDecode(benchmark::State& state) {
    const auto frame = frame_bytes();
    const auto esis = received_esis();
    for (auto _ : state) {
        const auto symbols = Test::lcrq_encode(frame, kT, kRepair);
        std::vector<std::vector<uint8_t>> got;
        // Keeps got[i] paired with esis[i]. These copies fall inside the timed loop, and the
        // decoder gets the whole set at once rather than symbol by symbol.
        for (uint32_t esi : esis) got.push_back(symbols[esi]);
        const auto out = Test::lcrq_decode(kFrame, kT, esis, got);
        if (!out || *out != frame) state.SkipWithError("decode failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
}
BENCHMARK(BM_RaptorqLiblcrqEncodeDecode)->Unit(benchmark::kMicrosecond);

// Uses the same frame, configuration and repair count as the round trip above, so the difference
// between the two times is roughly the cost of decoding.
void BM_RaptorqOursEncodeOnly(benchmark::State& state) {
    const auto frame = frame_bytes();
    const Raptorq::FecConfig config{kFrame, kT, 1, 1, 8};
    std::vector<uint8_t> packets;
    for (auto _ : state) {
        uint32_t count = 0;
        Raptorq::fec_encode(frame, kRepair, config, packets, count);
        benchmark::DoNotOptimize(packets.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
}
BENCHMARK(BM_RaptorqOursEncodeOnly)->Unit(benchmark::kMicrosecond);

void BM_LltpParse(benchmark::State& state) {
    // 1284 is kT + 4, the size of one encoded packet above; the header is then written over the
    // start of the filler.
    std::vector<uint8_t> bytes(18 + 1284, 0x42);
    write_lltp_header(LltpHeader{1, 64535, 77, 12, LltpFecParams{kFrame, kT}}, bytes.data());
    auto shared = std::make_shared<const std::vector<uint8_t>>(bytes);
    for (auto _ : state) {
        QueuedDatagram d;
        // A fresh datagram is needed each time because parsing takes it by move; the buffer
        // underneath is built once and shared.
        d.payload = ByteView::of(shared, 0, shared->size());
        PacketError error;
        auto packet = parse_packet(std::move(d), error);
        benchmark::DoNotOptimize(packet);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LltpParse);

// Datagrams of `frames` FEC frames (83,000 bytes, T = 1280, 20 % repair), with `lossPercent`
// of them dropped at random.
std::vector<SharedBytes> depay_stream(int frames, int lossPercent) {
    const auto frame = frame_bytes();
    std::mt19937 rng(static_cast<uint32_t>(lossPercent) + 1);
    std::vector<SharedBytes> out;
    for (int f = 0; f < frames; ++f) {
        for (auto& d : TestSupport::fec_datagrams(frame, kT, 13, static_cast<uint16_t>(f))) {
            if (static_cast<int>(rng() % 100) < lossPercent) continue;
            out.push_back(std::make_shared<const std::vector<uint8_t>>(std::move(d)));
        }
    }
    return out;
}

void BM_DepayFrames(benchmark::State& state) {
    const int frames = 200;
    const auto stream = depay_stream(frames, static_cast<int>(state.range(0)));
    const SocketAddress sender = SocketAddress::ipv4(0x7F000001, 4000);
    uint64_t complete = 0, handed = 0;
    for (auto _ : state) {
        // Built anew for each pass because the stream's frame numbers start at 0 again; its
        // construction is part of the measured time.
        DepayCore core(LltpDepaySettings{0, 0, 0.0f, 100},
                       [&](std::span<const uint8_t>, uint16_t, bool ok) {
                           ++handed;
                           complete += ok;
                       },
                       [](const SocketAddress&) { return true; }, nullptr);
        uint64_t now = 1;
        for (const SharedBytes& d : stream) {
            QueuedDatagram q;
            q.sender = sender;
            q.payload = ByteView::of(d, 0, d->size());
            // Time is simulated: the first datagram arrives at 100001 and each later one 100000
            // after, whatever the machine's speed. Dropped datagrams leave no gap, as they were
            // removed before the stream was stored.
            core.handle(std::move(q), now += 100000);
        }
    }
    // Counts frames put into the stream, whether or not they come out complete.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
    // The share is taken over frames handed to the callback in all iterations, so a frame that is
    // never handed over does not lower it.
    state.counters["complete_share"] = handed ? static_cast<double>(complete) / static_cast<double>(handed) : 0.0;
}
BENCHMARK(BM_DepayFrames)->Arg(0)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
