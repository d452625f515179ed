// The Halvo operator's overlay frame with its side panel open on 100 vehicles: the frame built
// from the update record (its own Dear ImGui context, the vehicle table) and painted by its
// painter on a GL context, against the anchor: Dear ImGui drawing the same table (100 rows of a
// name, a button and a button in three fixed columns, 40 high, in a 400-wide window) in a bare
// context with the default font, painted by the same back-end. Medians of interleaved runs.
//
// PlayerUpdateAgainstBareImGuiTable: the operator's whole update (Player::update, the overlay frame
// included, then its paint) with 8 sessions (one control, seven monitors, each with its link and
// remote-streamer entity) and 100 vehicles in the open side panel, against the same anchor. The
// fake host records every host call it answers; that cost is on the operator's side.
//
// Needs an X display (Xvfb) for the GL context and starts the fake Halvo service for an
// authenticated client.

#include <benchmark/benchmark.h>

#include <backends/imgui_impl_opengl3.h>
#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <string>

#include "alternating_runs.h"
#include "plugin_sdk/named_mpmc_channel.h"
#include "plugin_sdk/shared_record.h"
#include "plugins/halvo/connection_ui/overlay_host.h"
#include "plugins/halvo/halvo_client/session_support.h"
#include "plugins/halvo/halvo_plugin/player/player.h"
#include "plugins/halvo/halvo_plugin/plugin_env.h"
#include "plugins/halvo/halvo_shared/support.h"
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

// How many vehicle lists the service was asked for.
size_t list_requests(const halvo_test::FakeHalvoPeer& peer) {
    size_t n = 0;
    for (const halvo_test::PeerFrame& f : peer.frames()) {
        halvo_shared::ClientMessage message;
        if (f.body.empty() || !halvo_test::decode_client_message(f.body, message)) continue;
        const halvo_shared::Authenticated* a = message.get<halvo_shared::Authenticated>();
        n += a != nullptr && a->message.is<halvo_shared::Unit<"ListVehiclesRequest">>();
    }
    return n;
}

// Frames of `player` until `done` holds (at most 2000).
bool player_frames(halvo_plugin::Player& player, halvo_plugin::MonoTime& clock, const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        clock += std::chrono::milliseconds(16);
        halvo_test::with_overlay_update([&](const Sdk::UpdateParams& update) { player.update(update); });
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void BM_PlayerUpdateAgainstBareImGuiTable(benchmark::State& state) {
    TestUtil::GlTestContext gl(kWidth, kHeight);
    if (!gl.ok()) {
        state.SkipWithError(("no OpenGL: " + gl.error()).c_str());
        return;
    }
    halvo_test::PluginEnv env;
    env.writeCredentials();
    halvo_test::FakeHalvoPeer peer;
    if (!peer.ok()) {
        state.SkipWithError("no fake Halvo service");
        return;
    }
    peer.command("control accept 1 once no-project");
    peer.command("monitor accept");
    Test::FakeHost& host = halvo_test::test_host();
    host.viewport = {kWidth, kHeight};
    host.entities.clear();
    const std::string address = peer.address();
    host.publish("halvo_address", address.c_str(), address.size() + 1);
    halvo_plugin::MonoTime clock = halvo_plugin::MonoClock::now() + std::chrono::hours(1);
    halvo_plugin::Player::Options options;
    options.now = [&] { return clock; };
    std::optional<halvo_plugin::Player> player;
    halvo_test::with_overlay_init([&](const Sdk::InitParams& init) { player.emplace(init, options); },
                                  reinterpret_cast<const void*>(&glfwGetProcAddress));
    if (!player_frames(*player, clock, [&] { return player->client() != nullptr && player->client()->isAuthenticated(); })) {
        state.SkipWithError("the fake Halvo service did not sign the operator in");
        return;
    }
    // One control and seven monitor sessions, asked for on the named channels.
    const auto send_on = [&](const char* channel, const std::string& name) {
        halvo_test::with_overlay_update([&](const Sdk::UpdateParams& update) {
            auto ends = Sdk::NamedMpmcChannel<std::string>::New::create(Sdk::HostNamedData::of(*update.record()), channel, 4);
            if (ends) (void)ends.sender.send(name);
        });
        player_frames(*player, clock, [] { return true; });
    };
    send_on("halvo_connect", name_of(0));
    for (int i = 1; i < 8; ++i) send_on("halvo_monitor", name_of(i));
    if (!player_frames(*player, clock, [&] {
            return player->controlConnections().size() + player->monitorConnections().size() == 8;
        })) {
        const std::string error = "the 8 sessions did not start: " + std::to_string(player->controlConnections().size()) + " + " +
                                  std::to_string(player->monitorConnections().size()) + ", wanted " +
                                  std::to_string(player->wantedControl().size()) + " + " + std::to_string(player->wantedMonitor().size());
        state.SkipWithError(error.c_str());
        return;
    }
    halvo_shared::ListVehiclesSuccess list;
    for (int i = 0; i < kVehicles; ++i) list.vehicles.push_back(halvo_test::vehicle(name_of(i), static_cast<uint8_t>(i)));
    halvo_test::send_message(peer, halvo_shared::ServerMessage(halvo_shared::Value<"ListVehiclesResponse", halvo_shared::ListVehiclesResponse>{
                                        halvo_shared::ListVehiclesResponse(list)}));
    if (!player_frames(*player, clock, [&] { return player->vehicles().size() == static_cast<size_t>(kVehicles); })) {
        state.SkipWithError("no vehicle list");
        return;
    }
    // The menu at the bar's left opens the side panel (pointer first, then press and release).
    halvo_test::overlay_input().pointer[0] = 20.0f / kWidth;
    halvo_test::overlay_input().pointer[1] = 20.0f / kHeight;
    player_frames(*player, clock, [] { return true; });
    halvo_test::overlay_input().events = {WindowEvent::mouseButtonEvent(0, 1, 0), WindowEvent::mouseButtonEvent(0, 0, 0)};
    for (int i = 0; i < 60; ++i) player_frames(*player, clock, [] { return true; });
    halvo_test::overlay_input().pointer[0] = halvo_test::overlay_input().pointer[1] = -1;
    // Only the open panel's table asks for the list.
    const size_t asked = list_requests(peer);
    if (!player_frames(*player, clock, [&] { return list_requests(peer) > asked; })) {
        state.SkipWithError("the side panel did not open");
        return;
    }

    MirnPluginDrawParams draw{};
    draw.viewport_width = draw.window_width = kWidth;
    draw.viewport_height = draw.window_height = kHeight;
    auto playerFrame = [&] {
        clock += std::chrono::milliseconds(16);
        halvo_test::with_overlay_update([&](const Sdk::UpdateParams& update) { player->update(update); });
        player->paintFrame(Sdk::DrawParams(&draw));
        glFinish();
        return true;
    };
    BareTable bare;
    for (int i = 0; i < 20; ++i) playerFrame(), bare.frame();
    Bench::Samples product, anchor;
    Bench::run_alternately(state, playerFrame, [&] { bare.frame(); }, product, anchor);
    Bench::report_medians(state, "player", product, "bare_imgui", anchor);
    state.counters["sessions"] = static_cast<double>(player->controlConnections().size() + player->monitorConnections().size());
    player->shutdown();
    player.reset();
    host.sharedData().erase("halvo_address");
}
BENCHMARK(BM_PlayerUpdateAgainstBareImGuiTable)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Mirn

BENCHMARK_MAIN();
