// Cost of GUI frames built from the widget set (no renderer: building the draw data only), of
// the file dialog, which lists its folder in every frame it is open, and of the widget set's
// showcase against Dear ImGui's own demo window in the same run.

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "gui/imgui_user.h"
#include "gui/widget_services.h"
#include "gui/widget_showcase.h"

namespace {

struct Frame {
    Frame() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1920, 1080);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~Frame() { ImGui::DestroyContext(); }
    // A frame whose body begins its own windows.
    template <class Body>
    void bare(Body&& body) {
        ImGui::NewFrame();
        body();
        ImGui::Render();
    }
    template <class Body>
    void run(Body&& body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 1080));
        ImGui::Begin("panel");
        body();
        ImGui::End();
        ImGui::Render();
    }
};

// A property panel of 100 rows: drags, checkboxes, text fields and combos.
void BM_PropertyPanel100Rows(benchmark::State& state) {
    Frame frame;
    float values[25][3] = {};
    bool flags[25] = {};
    std::string texts[25];
    int choices[25] = {};
    static const char* const kItems[] = {"one", "two", "three"};
    auto item = [](void*, int i) -> const char* { return kItems[i]; };
    for (auto _ : state) {
        frame.run([&] {
            for (int i = 0; i < 25; ++i) {
                ImGui::PushID(i);
                MirnDragFloat3("Position", values[i], 0.1f);
                checkbox("Visible", &flags[i]);
                MirnInputText("Name", texts[i]);
                MirnCombo("Mode", &choices[i], item, nullptr, 3);
                ImGui::PopID();
            }
        });
    }
}
BENCHMARK(BM_PropertyPanel100Rows);

// The open file dialog on a folder of `range` files.
void BM_FileDialogFrame(benchmark::State& state) {
    const std::string dir = std::filesystem::temp_directory_path().string() + "/mirn_gui_bench_" + std::to_string(state.range(0));
    std::filesystem::create_directories(dir);
    for (int64_t i = 0; i < state.range(0); ++i) std::ofstream(dir + "/file_" + std::to_string(i) + ".png") << "x";
    Mirn::Engine engine = Mirn::Engine::New::createWith(Mirn::EngineConfig());
    Frame frame;
    Mirn::GuiOpenFile dialog = Mirn::GuiOpenFile::createOpen(engine.widgetServices(), "png", "Open", dir + "/");
    for (auto _ : state) frame.run([&] { dialog.draw(); });
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FileDialogFrame)->Arg(100)->Arg(1000);

// One frame of the showcase window holding every widget of the set. Goal: at most 1.5 x the CPU
// time of BM_DemoWindowFrame/1 in the same run (compare the two with --benchmark_repetitions and
// --benchmark_enable_random_interleaving on a loaded machine).
void BM_ShowcaseFrame(benchmark::State& state) {
    Frame frame;
    Mirn::WidgetServices services;
    Mirn::WidgetShowcase showcase(services);
    for (auto _ : state) frame.bare([&] { showcase.draw(); });
    state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
}
BENCHMARK(BM_ShowcaseFrame);

// One frame of Dear ImGui's demo window: as it opens (range 0: its sections collapsed), and with
// its top-level sections open (range 1), which is closer to the showcase's all-open layout.
void BM_DemoWindowFrame(benchmark::State& state) {
    Frame frame;
    frame.bare([] {
        ImGui::SetNextWindowSize(ImVec2(400, 1080));
        ImGui::ShowDemoWindow();
    });
    if (state.range(0) == 1) {
        ImGuiWindow* demo = ImGui::FindWindowByName("Dear ImGui Demo");
        for (const char* section : {"Help", "Configuration", "Window options", "Widgets", "Layout & Scrolling",
                                    "Popups & Modal windows", "Tables & Columns", "Filtering",
                                    "Inputs, Navigation & Focus"}) {
            demo->StateStorage.SetInt(ImHashStr(section, 0, demo->ID), 1);
        }
    }
    for (auto _ : state) frame.bare([] { ImGui::ShowDemoWindow(); });
    // The amount drawn, to compare frames of different content.
    state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
}
BENCHMARK(BM_DemoWindowFrame)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
