// The remote stitched video's configuration answer: a streamer's panorama of 16 calibrated
// streams as the station receives it (the settings text of a "REMOTE_CONFIG_RESPONSE_ID"
// message), read into the response record, against libconfig's own read of the same text into
// its tree (the floor: the record read is libconfig's read plus the walk into the record).

#include <benchmark/benchmark.h>

#include <libconfig.h>

#include <string>

#include "config/settings_messages.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/remote_entity_settings.h"

namespace {

using namespace Mirn;
using namespace Mirn::Config;

std::string configuration_text() {
    RemoteEntityResponse r;
    r.type = RemoteEntityResponseType::request_config_response;
    RemoteEntityRequestConfigResponse& answer = r.typeData.request_config_response;
    answer.entity_uuid = Uuid::generate();
    answer.all_changes_are_whitelisted = true;
    answer.pv.type = PanoramaVideoType::panorama_video_config;
    for (int32_t i = 0; i < 16; ++i) {
        PanoramaVideoStream s;
        s.id = i + 1;
        s.uuid = Uuid::generate();
        s.name = "Camera " + std::to_string(i + 1);
        s.output_alignment_id = i + 1;
        s.color = Vec4{0.1f * static_cast<float>(i % 10), 0.5f, 0.25f, 1.0f};
        s.type = PanoramaVideoStreamType::video;
        s.typeData.video.width = 1920;
        s.typeData.video.height = 1080;
        s.typeData.video.fps = 30.0f;
        s.typeData.video.crop.left = 0.01f * static_cast<float>(i);
        s.typeData.video.crop.up = 0.02f;
        answer.pv.streams.push_back(s);
    }
    std::string text;
    encode_settings_message(r, &text);
    return text;
}

void BM_ParseConfigurationResponse(benchmark::State& state) {
    const std::string text = configuration_text();
    for (auto _ : state) {
        Option<RemoteEntityResponse> r = decode_settings_message<RemoteEntityResponse>(text);
        benchmark::DoNotOptimize(r.value.typeData.request_config_response.pv.streams.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_LibconfigReadOfTheSameText(benchmark::State& state) {
    const std::string text = configuration_text();
    for (auto _ : state) {
        config_t cfg;
        config_init(&cfg);
        benchmark::DoNotOptimize(config_read_string(&cfg, text.c_str()));
        config_destroy(&cfg);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ParseConfigurationResponse);
BENCHMARK(BM_LibconfigReadOfTheSameText);

}  // namespace

BENCHMARK_MAIN();
