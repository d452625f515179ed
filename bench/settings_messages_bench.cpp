// Com-channel settings messages, encoded and decoded in memory: the streamer's recording data
// (sent every 100 ms while it records, here with 200 recordings listed), the remote-entity list
// response (asked every 100 ms while a panel is open) and the alignment message.

#include <benchmark/benchmark.h>

#include <string>

#include "config/settings_messages.h"
#include "generated_settings/alignment_settings.h"
#include "generated_settings/raw_recorder_settings.h"
#include "generated_settings/remote_entity_settings.h"

namespace {

using namespace Mirn;
using namespace Mirn::Config;

RawRecorderResponse recording_data() {
    RawRecorderResponse r;
    // The type tag has to name the same typeData member that is filled below, since the two are
    // set separately.
    r.type = RawRecorderResponseType::streamer_recording_data;
    RawRecorderStreamerRecordingData& d = r.typeData.streamer_recording_data;
    d.streamerRecordingRateMBps = 412.5f;
    d.streamerFreeDiskSpaceGB = 1830.25f;
    d.streamerRecordingTime = 3605.5f;
    for (int i = 0; i < 200; ++i) {
        // All 200 names have equal length and differ: the day runs 1 to 9 after the literal 0, the
        // next number 10 to 59, the last 10 to 58. For i = 0 the name ends in
        // 2024-05-01_T_12_10_10, for i = 199 in 2024-05-02_T_12_59_13.
        d.streamerRecordings.push_back("D:/recordings/raw_recording_2024-05-0" + std::to_string(i % 9 + 1) + "_T_12_" +
                                       std::to_string(10 + i % 50) + "_" + std::to_string(10 + i % 49));
    }
    return r;
}

RemoteEntityResponse entity_list() {
    RemoteEntityResponse r;
    r.type = RemoteEntityResponseType::list_available_response;
    for (int i = 0; i < 16; ++i) {
        RemoteEntityAvailableEntity e;
        e.entity_name = "Stitched video " + std::to_string(i);
        e.entity_uuid = Uuid::generate();
        // Cycles through 0, 1, 2, 3, so sent_streams stays below the stream_count of 4.
        e.sent_streams = i % 4;
        e.stream_count = 4;
        r.typeData.list_available_response.available_entities.push_back(e);
    }
    return r;
}

AlignmentMessage alignment() {
    AlignmentMessage m;
    for (int i = 0; i < 8; ++i) m.alignmentData.push_back({"camera " + std::to_string(i), i});
    return m;
}

template <typename T>
void encode(benchmark::State& state, const T& message) {
    std::string text;
    for (auto _ : state) {
        benchmark::DoNotOptimize(encode_settings_message(message, &text));
    }
    // Multiplying the final size by the iterations counts correctly only if each pass replaces the
    // string's content with one whole message.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}

template <typename T>
void decode(benchmark::State& state, const T& message) {
    std::string text;
    // Encoded once before the loop, so the timing covers decoding alone.
    encode_settings_message(message, &text);
    for (auto _ : state) {
        // T must be spelled out, as the text argument gives the compiler nothing to deduce it
        // from.
        benchmark::DoNotOptimize(decode_settings_message<T>(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The temporary message is built before the timed loop and lives until encode returns, so holding
// it by reference is valid.
void BM_EncodeRecordingData(benchmark::State& state) { encode(state, recording_data()); }
void BM_DecodeRecordingData(benchmark::State& state) { decode(state, recording_data()); }
void BM_EncodeEntityList(benchmark::State& state) { encode(state, entity_list()); }
void BM_DecodeEntityList(benchmark::State& state) { decode(state, entity_list()); }
void BM_EncodeAlignment(benchmark::State& state) { encode(state, alignment()); }
void BM_DecodeAlignment(benchmark::State& state) { decode(state, alignment()); }

BENCHMARK(BM_EncodeRecordingData);
BENCHMARK(BM_DecodeRecordingData);
BENCHMARK(BM_EncodeEntityList);
BENCHMARK(BM_DecodeEntityList);
BENCHMARK(BM_EncodeAlignment);
BENCHMARK(BM_DecodeAlignment);

}  // namespace

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
