// Text and path helpers on the hot paths: conversion of file names and messages, path clean-up
// of every project path, whole-file replacement of the settings file.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "utils/file.h"
#include "utils/path.h"
#include "utils/str.h"

namespace {

std::string mixed_text(size_t bytes) {
    const std::string piece = "plain ascii \xC3\xA5\xC3\xA4\xC3\xB6 \xE2\x82\xAC \xF0\x9F\x98\x80 ";
    std::string out;
    while (out.size() < bytes) out += piece;
    return out;
}

void BM_Utf8ToUtf16(benchmark::State& state) {
    const std::string text = mixed_text(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Mirn::utf8_to_utf16(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf8ToUtf16)->Arg(256)->Arg(1 << 20);

void BM_Utf16ToUtf8(benchmark::State& state) {
    const std::u16string text = Mirn::utf8_to_utf16(mixed_text(static_cast<size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(Mirn::utf16_to_utf8(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_Utf16ToUtf8)->Arg(256)->Arg(1 << 20);

void BM_PathNormalize(benchmark::State& state) {
    const char* path = "/home/operator/projects/site a/./scenes/../models/vehicle/../../textures/front.png";
    for (auto _ : state) benchmark::DoNotOptimize(Mirn::path_normalize(path));
}
BENCHMARK(BM_PathNormalize);

void BM_ExpandEnvironment(benchmark::State& state) {
    setenv("MIRN_BENCH_DATA", "/srv/mirn/data", 1);
    const std::string path = "%MIRN_BENCH_DATA%/plugins/%MIRN_BENCH_MISSING%/x.so";
    for (auto _ : state) benchmark::DoNotOptimize(Mirn::expand_environment_variables(path));
}
BENCHMARK(BM_ExpandEnvironment);

// Write temp + fsync + rename: what a settings save costs on this disk.
void BM_WriteEntireFileReplacing(benchmark::State& state) {
    const std::string dir = std::filesystem::temp_directory_path().string() + "/mirn_bench_write/";
    std::filesystem::create_directories(dir);
    const std::vector<unsigned char> bytes(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(Mirn::write_entire_file(dir + "mirn.conf", bytes));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteEntireFileReplacing)->Arg(16 << 10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
