// Cost of GUI frames built from the widget set (no renderer: building the draw data only), and
// of the file dialog, which lists its folder in every frame it is open.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "gui/imgui_user.h"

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

}  // namespace

BENCHMARK_MAIN();
