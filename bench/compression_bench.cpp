// LZ4 form of a com-channel message: compress and decompress a 64 KiB payload of telemetry-like
// bytes (repetitive records with a changing counter), reusing the output vectors as the
// com-channel service does.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "compression/compression.h"

namespace {

// Builds 4096 records of 16 bytes: an 8-byte tag, a 4-byte counter from 0 to 4095 and 4 constant
// bytes. The size must stay a multiple of 16, or the last record's copies would run past the end.
std::vector<uint8_t> payload() {
    std::vector<uint8_t> bytes(64 * 1024);
    for (size_t i = 0; i < bytes.size(); i += 16) {
        const uint32_t counter = static_cast<uint32_t>(i / 16);
        std::memcpy(&bytes[i], "MIRNREC:", 8);
        std::memcpy(&bytes[i + 8], &counter, 4);
        std::memcpy(&bytes[i + 12], "\x01\x02\x03\x04", 4);
    }
    return bytes;
}

void BM_Lz4Compress(benchmark::State& state) {
    const std::vector<uint8_t> input = payload();
    PodVec<uint8_t> out{};
    for (auto _ : state) {
        mirn_rs::compression::compress(input.data(), static_cast<int32_t>(input.size()), 2, &out);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
    // Taken from the last iteration's output; above 1 means the compressed form is smaller than
    // the 65536 input bytes.
    state.counters["ratio"] = static_cast<double>(input.size()) / out.len;
    pod_vec_free(&out);
}
BENCHMARK(BM_Lz4Compress);

void BM_Lz4Decompress(benchmark::State& state) {
    const std::vector<uint8_t> input = payload();
    PodVec<uint8_t> form{}, out{};
    // Compressed once outside the timed loop, so only decompression is measured.
    mirn_rs::compression::compress(input.data(), static_cast<int32_t>(input.size()), 2, &form);
    for (auto _ : state) {
        mirn_rs::compression::decompress(form.data, form.len, 2, &out);
        benchmark::DoNotOptimize(out.data);
    }
    // Counts uncompressed bytes, as BM_Lz4Compress does, so the two throughputs compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
    pod_vec_free(&form);
    pod_vec_free(&out);
}
BENCHMARK(BM_Lz4Decompress);

}  // namespace

BENCHMARK_MAIN();
