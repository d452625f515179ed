// A 1 MiB Shadertoy reply (many render passes with long code and inputs, keys of no field beside
// them) read into the reply records as a body stream hands it over (16 KiB pieces, as libcurl
// does), against nlohmann::json::parse of the same bytes into a JSON value. Both alternate in one
// run (alternating_runs.h); ratio_wall and ratio_cpu are the records' medians over nlohmann's
// (goal at most 1). On a shared machine pin it to one core:
//     taskset -c 3 bench/mirn_bench_shadertoy_reply

#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "alternating_runs.h"
#include "mirn_rs/shadertoy/shadertoy_records.h"
#include "tests/support/text_pieces.h"

namespace {

using namespace Mirn::Bench;

// About `bytes` of reply text.
std::string reply_of(size_t bytes) {
    std::string code;
    for (int i = 0; code.size() < 6000; ++i) {
        code += "    vec3 c" + std::to_string(i) + " = 0.5 + 0.5 * cos(iTime + uv.xyx + vec3(0, 2, 4)); // line \\t\\\"" +
                std::to_string(i) + "\\\"\\n";
    }
    const std::string input =
        R"({"id":17,"src":"/media/a/0c7bf5fe9462d5bffbd11126e82908e39be3ce56220d900f633d58fb432e56f5.png",)"
        R"("ctype":"texture","channel":0,"sampler":{"filter":"mipmap","wrap":"repeat","vflip":"true",)"
        R"("srgb":"false","internal":"byte"},"published":1})";
    std::string text = R"({"Shader":{"ver":"0.1","info":{"id":"3t2czh","date":"1590000000","viewed":12345,"name":"bench",)"
                       R"("username":"someone","description":"a long description \u00e9\u00e8","likes":42,"published":3,)"
                       R"("flags":32,"usePreview":0,"tags":["2d","noise","raymarching"],"hasliked":0},"renderpass":[)";
    for (int pass = 0; text.size() < bytes; ++pass) {
        if (pass > 0) text += ",";
        text += R"({"inputs":[)" + input + "," + input + "," + input + R"(],"outputs":[{"id":37,"channel":0}],"code":")" +
                code + R"(","name":"Buffer )" + std::to_string(pass) + R"(","description":"","type":"buffer"})";
    }
    return text + "]}}";
}

void BM_ReplyRecordsAgainstNlohmannParse(benchmark::State& state) {
    const std::string text = reply_of(size_t{1} << 20);
    std::string error;
    Mirn::TestUtil::TextPieces body(text, {16384});
    auto records = [&] {
        body.rewind();
        auto reply = mirn_rs::shadertoy::parse_response(body, error);
        benchmark::DoNotOptimize(reply);
        return reply.has_value();
    };
    auto anchor = [&] {
        nlohmann::json value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    };
    if (!records()) return state.SkipWithError(error.c_str());
    Samples recordTimes, nlohmannTimes;
    if (!run_alternately(state, records, anchor, recordTimes, nlohmannTimes)) return state.SkipWithError(error.c_str());
    report_medians(state, "records", recordTimes, "nlohmann", nlohmannTimes);
    state.counters["reply_mib"] = static_cast<double>(text.size()) / (1 << 20);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * text.size()));
}
BENCHMARK(BM_ReplyRecordsAgainstNlohmannParse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
