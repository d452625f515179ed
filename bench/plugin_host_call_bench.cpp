// What a plug-in pays for one host function of its phase record: the slot's function pointer
// called inside a phase's call context (it finds its caller, checks the thread and its
// arguments) against a direct call of the station function behind it. The call context holds
// where the values of the trivial getters live, found when the phase call began. Trivial getters only: the
// desktop camera's mode and the active scene's index.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity_factory.h"
#include "entity/plugin_entity/plugin_call_context.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "entity/plugin_entity/plugin_host_functions.h"
#include "generated_settings/entity_settings.h"
#include "scene/camera_requests.h"
#include "scene/scene_manager.h"
#include "utils/thread.h"

namespace {

struct Station {
    Mirn::Engine engine;
    Mirn::Config::EntitySettings settings;
    std::unique_ptr<Mirn::Entity> entity;
    Station() {
        set_thread_info("bench render", Mirn::kThreadRender);
        Mirn::EngineConfig config;
        config.settingsFilePath = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/mirn_bench.conf";
        config.services.sceneManager = config.services.cameraRequests = config.services.pluginManager = true;
        engine = Mirn::Engine::New::createWith(config);
        engine.connectServices();
        settings.id = "bench";
        settings.type = Mirn::Config::EntityType::plugin_entity;
        settings.typeData.plugin_entity().type_id = "bench-type";  // not loaded: no callbacks run
        entity = Mirn::instantiate_entity(&engine, &settings, engine.appKind());
    }
    Mirn::PluginCallContext context() {
        Mirn::PluginCallContext c;
        c.entity = dynamic_cast<Mirn::PluginEntity*>(entity.get());
        c.engine = &engine;
        return c;
    }
};

Station& station() {
    static Station s;
    return s;
}

void BM_CameraModeThroughTable(benchmark::State& state) {
    Mirn::PluginCallScope scope(station().context());
    MirnPluginUpdateParams record{};
    Mirn::fill_plugin_record(record);
    auto call = reinterpret_cast<bool (*)(int32_t*)>(record.camera_mode);
    int32_t mode = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(&mode));
        benchmark::DoNotOptimize(mode);
    }
}
BENCHMARK(BM_CameraModeThroughTable);

// The same host function called by name: what the table's indirection adds.
void BM_CameraModeHostFunctionByName(benchmark::State& state) {
    Mirn::PluginCallScope scope(station().context());
    int32_t mode = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mirn::plugin_host::camera_mode(&mode));
        benchmark::DoNotOptimize(mode);
    }
}
BENCHMARK(BM_CameraModeHostFunctionByName);

void BM_CameraModeDirect(benchmark::State& state) {
    Mirn::CameraRequests& requests = station().engine.cameraRequests();
    for (auto _ : state) benchmark::DoNotOptimize(requests.getCameraMode());
}
BENCHMARK(BM_CameraModeDirect);

// The direct call delivering into the caller's variable, as the host function's output does.
void BM_CameraModeDirectIntoVariable(benchmark::State& state) {
    Mirn::CameraRequests& requests = station().engine.cameraRequests();
    int32_t mode = 0;
    for (auto _ : state) {
        mode = requests.getCameraMode();
        benchmark::DoNotOptimize(mode);
    }
}
BENCHMARK(BM_CameraModeDirectIntoVariable);

void BM_ActiveSceneIndexThroughTable(benchmark::State& state) {
    Mirn::PluginCallScope scope(station().context());
    MirnPluginUpdateParams record{};
    Mirn::fill_plugin_record(record);
    auto call = reinterpret_cast<int32_t (*)()>(record.active_scene_index);
    for (auto _ : state) benchmark::DoNotOptimize(call());
}
BENCHMARK(BM_ActiveSceneIndexThroughTable);

void BM_ActiveSceneIndexDirect(benchmark::State& state) {
    Mirn::SceneManager& scenes = station().engine.sceneManager();
    for (auto _ : state) benchmark::DoNotOptimize(scenes.getActiveSceneIndex());
}
BENCHMARK(BM_ActiveSceneIndexDirect);

}  // namespace

BENCHMARK_MAIN();
