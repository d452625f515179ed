// The RTP receiver's per-datagram work beside the floor it cannot beat: depacketising a 1 MB
// H.264 access unit cut into 1400-byte FU-A packets (header parse, sequence check, append, as
// the receive loop does them on its one datagram buffer)
// against memcpy of the same payload bytes; and the metadata UUID search against glibc's memmem
// on 200 KB frames without the UUID (the common case: the whole frame is scanned).

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "mirn_rs/sei_data_search.h"
#include "mirn_rs/video/depacketizer.h"
#include "mirn_rs/video/rtp_packet.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kUnitBytes = 1 << 20;
constexpr size_t kChunk = 1400;

std::vector<Bytes> fu_a_packets() {
    std::vector<Bytes> packets;
    uint16_t seq = 0;
    for (size_t at = 0; at < kUnitBytes; at += kChunk) {
        const bool first = at == 0, last = at + kChunk >= kUnitBytes;
        Bytes p = {0x80, static_cast<uint8_t>(last ? 0xE0 : 0x60), static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                   0, 0, 0, 1, 0, 0, 0, 9, 0x7C, static_cast<uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0) | 5)};
        p.resize(p.size() + std::min(kChunk, kUnitBytes - at), static_cast<uint8_t>(seq));
        packets.push_back(std::move(p));
        ++seq;
    }
    return packets;
}

void BM_DepacketiseH264(benchmark::State& state) {
    const std::vector<Bytes> packets = fu_a_packets();
    auto depacketizer = mirn_rs::video::rtp::make_h264_depacketizer();
    mirn_rs::video::rtp::RtpInOrderParser parser;
    Bytes frame;
    uint32_t ts = 0;
    for (auto _ : state) {
        parser.reset();
        ++ts;
        for (const Bytes& datagram : packets) {
            mirn_rs::video::rtp::RtpPacket packet;
            std::string error;
            parser.push(datagram.data(), datagram.size(), packet, error);
            packet.timestamp = ts;
            depacketizer->push(packet, error);
            if (depacketizer->pull(frame)) benchmark::DoNotOptimize(frame.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kUnitBytes));
}
BENCHMARK(BM_DepacketiseH264);

void BM_MemcpyPayload(benchmark::State& state) {
    const std::vector<Bytes> packets = fu_a_packets();
    Bytes frame(kUnitBytes + packets.size() * 16);
    for (auto _ : state) {
        size_t at = 0;
        for (const Bytes& p : packets) {
            std::memcpy(frame.data() + at, p.data() + 14, p.size() - 14);
            at += p.size() - 14;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kUnitBytes));
}
BENCHMARK(BM_MemcpyPayload);

Bytes coded_like_frame() {
    Bytes frame(200 * 1000);
    uint32_t x = 1;
    for (uint8_t& b : frame) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return frame;
}

void BM_SeiSearch(benchmark::State& state) {
    const Bytes frame = coded_like_frame();
    for (auto _ : state) {
        benchmark::DoNotOptimize(mirn_rs::sei_data_search::find_sei_data(frame.data(), frame.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_SeiSearch);

void BM_SeiSearchMemmem(benchmark::State& state) {
    const Bytes frame = coded_like_frame();
    const auto& uuid = mirn_rs::sei_data_search::SEI_METADATA_UUID;
    for (auto _ : state) benchmark::DoNotOptimize(::memmem(frame.data(), frame.size(), uuid, sizeof uuid));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_SeiSearchMemmem);

}  // namespace

BENCHMARK_MAIN();
