// The Halvo operator's overlay frame with its side panel open on 100 vehicles: the frame built
// from the update record (its own Dear ImGui context, the vehicle table) and painted by its
// painter on a GL context, against the anchor: Dear ImGui drawing the same table (100 rows of a
// name, a button and a button in three fixed columns, 40 high, in a 400-wide window) in a bare
// context with the default font, painted by the same back-end. Medians of interleaved runs.
//
// Needs an X display (Xvfb) for the GL context and starts the fake Halvo service for an
// authenticated client.

#include <benchmark/benchmark.h>

#include <backends/imgui_impl_opengl3.h>
#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <memory>
#include <string>

#include "alternating_runs.h"
#include "plugins/halvo/connection_ui/overlay_host.h"
#include "plugins/halvo/halvo_plugin/player/connection_ui/operator_overlay.h"
#include "plugins/halvo/support/client_harness.h"
#include "plugins/halvo/support/halvo_peer.h"
#include "support/gl_test_context.h"

namespace Mirn {
namespace {

constexpr int kWidth = 1280, kHeight = 800, kVehicles = 100;

std::string name_of(int i) { return "Vehicle " + std::to_string(1000 + i); }

// The same table in a plain context.
struct BareTable {
    ImGuiContext* context = ImGui::CreateContext();
    BareTable() {
        ImGui::SetCurrentContext(context);
        ImGui::GetIO().IniFilename = nullptr;
        ImGui_ImplOpenGL3_Init("#version 330 core");
    }
    ~BareTable() {
        ImGui::SetCurrentContext(context);
        ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(context);
    }
    void frame() {
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(kWidth, kHeight);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 40));
        ImGui::SetNextWindowSize(ImVec2(400, kHeight - 40));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        if (ImGui::BeginTable("t", 3, ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit, ImVec2(0, 800))) {
            ImGui::TableSetupColumn("a", ImGuiTableColumnFlags_WidthFixed, 300);
            ImGui::TableSetupColumn("b", ImGuiTableColumnFlags_WidthFixed, 32);
            ImGui::TableSetupColumn("c", ImGuiTableColumnFlags_WidthStretch);
            for (int i = 0; i < kVehicles; ++i) {
                ImGui::TableNextRow(0, 40);
                ImGui::PushID(i);
                ImGui::TableSetColumnIndex(0);
                ImGui::TextUnformatted(name_of(i).c_str());
                ImGui::TableSetColumnIndex(1);
                ImGui::Button("o");
                ImGui::TableSetColumnIndex(2);
                ImGui::Button("Connect");
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        ImGui::End();
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glFinish();
    }
};

void BM_OverlayFrameAgainstBareImGuiTable(benchmark::State& state) {
    TestUtil::GlTestContext gl(kWidth, kHeight);
    if (!gl.ok()) {
        state.SkipWithError(("no OpenGL: " + gl.error()).c_str());
        return;
    }
    halvo_test::FakeHalvoPeer peer;
    auto shared = std::make_shared<halvo_client::ClientShared>();
    halvo_client::HalvoClient client =
        halvo_client::HalvoClient::New::create(peer.address(), halvo_test::test_config(), shared, false);
    if (!peer.ok() || !halvo_test::authenticate(client, shared)) {
        state.SkipWithError("the fake Halvo service did not sign the client in");
        return;
    }
    halvo_test::test_host().viewport = {kWidth, kHeight};
    halvo_plugin::OperatorOverlayHandle overlay;
    halvo_test::with_overlay_init([&](const Sdk::InitParams& init) { overlay = halvo_plugin::create_operator_overlay(init); },
                                  reinterpret_cast<const void*>(&glfwGetProcAddress));
    if (!overlay) {
        state.SkipWithError("no overlay");
        return;
    }
    halvo_test::OperatorState operatorState;
    operatorState.client = &client;
    for (int i = 0; i < kVehicles; ++i) operatorState.vehicles.push_back(halvo_test::vehicle(name_of(i), static_cast<uint8_t>(i)));
    MirnPluginDrawParams draw{};
    draw.viewport_width = draw.window_width = kWidth;
    draw.viewport_height = draw.window_height = kHeight;
    auto overlayFrame = [&] {
        operatorState.sidePanelOpen = true;
        halvo_test::with_overlay_update([&](const Sdk::UpdateParams& update) {
            halvo_plugin::OperatorView view = operatorState.view();
            halvo_plugin::run_operator_overlay(*overlay, update, view);
        });
        halvo_plugin::paint_operator_overlay(*overlay, Sdk::DrawParams(&draw));
        glFinish();
        return true;
    };
    BareTable bare;
    for (int i = 0; i < 20; ++i) overlayFrame(), bare.frame();  // the panel open, atlases uploaded
    Bench::Samples product, anchor;
    Bench::run_alternately(state, overlayFrame, [&] { bare.frame(); }, product, anchor);
    Bench::report_medians(state, "overlay", product, "bare_imgui", anchor);
    overlay.reset();
}
BENCHMARK(BM_OverlayFrameAgainstBareImGuiTable)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Mirn

BENCHMARK_MAIN();
