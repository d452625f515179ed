// Load and save of a large project (many scenes and entities) through the generated records,
// against libconfig's own parse and write of the same text: the cost the records add.

#include <benchmark/benchmark.h>
#include <libconfig.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "generated_settings/project_settings.h"

namespace {

using namespace Mirn;
using namespace Mirn::Config;

constexpr int kScenes = 40;
constexpr int kChildren = 50;       // per scene root
constexpr int kGrandchildren = 4;   // per child: 250 entities per scene, 10000 in all

EntitySettings entity(int n) {
    EntitySettings e;
    e.id = "entity " + std::to_string(n);
    e.position = {static_cast<float>(n), 1.5f, -2.25f};
    e.rotation = Rotation::fromEulerDegrees({0, static_cast<float>(n % 360), 0});
    e.scale = {2, 2, 2};
    e.disabled = n % 3 == 0;
    return e;
}

const std::string& project_text() {
    static const std::string text = [] {
        ProjectSettings p;
        int n = 0;
        for (int s = 0; s < kScenes; ++s) {
            SceneSettings scene;
            scene.scene_id = s;
            scene.root_entity = entity(n++);
            for (int c = 0; c < kChildren; ++c) {
                EntitySettings child = entity(n++);
                for (int g = 0; g < kGrandchildren; ++g) child.children.push_back(entity(n++));
                scene.root_entity.children.push_back(std::move(child));
            }
            for (int o = 0; o < 5; ++o) {
                PluginEntitySettingsEntry entry;
                entry.key = "option " + std::to_string(o);
                entry.type = PluginEntitySettingsValueType::float32;
                entry.typeData.float32.data = 0.5f * static_cast<float>(o);
                scene.options.push_back(entry);
            }
            p.scene_manager.scenes.push_back(std::move(scene));
        }
        std::string out;
        p.saveToMemory(&out, false);
        return out;
    }();
    return text;
}

void BM_ProjectLoad(benchmark::State& state) {
    const std::string& text = project_text();
    for (auto _ : state) {
        Option<ProjectSettings> p = ProjectSettings::New::loadFromMemory(text.c_str());
        benchmark::DoNotOptimize(p.flag);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ProjectLoad)->Unit(benchmark::kMillisecond);

void BM_LibconfigParse(benchmark::State& state) {
    const std::string& text = project_text();
    for (auto _ : state) {
        config_t c;
        config_init(&c);
        benchmark::DoNotOptimize(config_read_string(&c, text.c_str()));
        config_destroy(&c);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LibconfigParse)->Unit(benchmark::kMillisecond);

void BM_ProjectSave(benchmark::State& state) {
    const ProjectSettings p = ProjectSettings::New::loadFromMemory(project_text().c_str()).value;
    std::string out;
    for (auto _ : state) {
        p.saveToMemory(&out, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_ProjectSave)->Unit(benchmark::kMillisecond);

void BM_LibconfigWrite(benchmark::State& state) {
    config_t c;
    config_init(&c);
    config_read_string(&c, project_text().c_str());
    config_set_options(&c, 14);
    config_set_tab_width(&c, 4);
    // Into a string through the same kind of stream as the records' saveToMemory.
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* data, size_t size) -> ssize_t {
        static_cast<std::string*>(cookie)->append(data, size);
        return static_cast<ssize_t>(size);
    };
    std::string out;
    for (auto _ : state) {
        out.clear();
        FILE* stream = fopencookie(&out, "w", io);
        config_write(&c, stream);
        fclose(stream);
    }
    const size_t bytes = out.size();
    config_destroy(&c);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_LibconfigWrite)->Unit(benchmark::kMillisecond);

void BM_ProjectDiff(benchmark::State& state) {
    const ProjectSettings a = ProjectSettings::New::loadFromMemory(project_text().c_str()).value;
    const ProjectSettings b = a;
    std::vector<reflection::FieldChange> changes;
    for (auto _ : state) {
        changes.clear();
        ProjectSettings::diff(a, b, &changes);
        benchmark::DoNotOptimize(changes.size());
    }
}
BENCHMARK(BM_ProjectDiff)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
