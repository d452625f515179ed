// The Halvo operator's overlay frame with its side panel open on 100 vehicles: the frame built
// from the update record (its own Dear ImGui context, the vehicle table) and painted by its
// painter on a GL context, against the anchor: Dear ImGui drawing the same two windows and the
// same table (same style, fonts, rows and cells) in a bare context, painted by the same back-end
// (halvo_bare_overlay.h). Medians of interleaved runs; the *_indices counters show that both
// sides drew the same geometry.
//
// PlayerUpdateAgainstBareImGuiTable: the operator's whole update (Player::update, the overlay frame
// included, then its paint) with 8 sessions (one control, seven monitors, each with its link and
// remote-streamer entity) and 100 vehicles in the open side panel, against the same anchor
// showing the same eight vehicles in use. The fake host answers the host calls and keeps its
// call log, as in the tests. Both sides run on this thread with the same GL context; the
// process_cpu:1 run times the whole process's CPU instead, so work the operator leaves to the
// Halvo client's thread counts too (the painter's raster threads then weigh the same on both
// sides).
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

#include "bench_start.h"
#include "alternating_runs.h"
#include "halvo_bare_overlay.h"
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

// The anchor's rows: the same names in the order the overlay shows them, the first `used` of
// them in use (their sessions).
Bench::BareOverlayContent bare_content(int used, bool controlling) {
    Bench::BareOverlayContent content;
    for (int i = 0; i < kVehicles; ++i) content.rows.push_back({name_of(i), i < used});
    content.controlling = controlling;
    return content;
}

// The indices a context's last frame drew (what both sides of a comparison should agree on).
double drawn_indices(ImGuiContext* context) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    const ImDrawData* data = ImGui::GetDrawData();
    ImGui::SetCurrentContext(previous);
    return data != nullptr ? static_cast<double>(data->TotalIdxCount) : 0.0;
}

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
    Bench::BareOverlay bare(kWidth, kHeight, bare_content(0, false));
    const auto bareFrame = [&] {
        bare.frame();
        glFinish();
    };
    for (int i = 0; i < 20; ++i) overlayFrame(), bareFrame();  // the panel open, atlases uploaded
    Bench::Samples product, anchor;
    Bench::run_alternately(state, overlayFrame, bareFrame, product, anchor);
    Bench::report_medians(state, "overlay", product, "bare_imgui", anchor);
    state.counters["overlay_indices"] = drawn_indices(overlay->gui.context());
    state.counters["bare_imgui_indices"] = drawn_indices(bare.context());
    overlay.reset();
}
BENCHMARK(BM_OverlayFrameAgainstBareImGuiTable)->Iterations(Mirn::BenchUtil::iterations(300))->Unit(benchmark::kMillisecond);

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
    // The vehicles of the eight sessions are in use; the control session makes every other
    // "Connect" inert and shows the stop button.
    Bench::BareOverlay bare(kWidth, kHeight, bare_content(8, true));
    const auto bareFrame = [&] {
        bare.frame();
        glFinish();
    };
    for (int i = 0; i < 20; ++i) playerFrame(), bareFrame();
    Bench::Samples product, anchor;
    const bool processClock = state.range(0) != 0;
    Bench::run_alternately(state, playerFrame, bareFrame, product, anchor,
                           processClock ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_THREAD_CPUTIME_ID);
    Bench::report_medians(state, "player", product, "bare_imgui", anchor);
    state.counters["player_indices"] = drawn_indices(player->overlayContext());
    state.counters["bare_imgui_indices"] = drawn_indices(bare.context());
    state.counters["sessions"] = static_cast<double>(player->controlConnections().size() + player->monitorConnections().size());
    player->shutdown();
    player.reset();
    host.sharedData().erase("halvo_address");
}
// Argument 0: this thread's CPU time; 1: the whole process's (the Halvo client's thread and the
// painter's raster threads included, on both sides).
BENCHMARK(BM_PlayerUpdateAgainstBareImGuiTable)->ArgName("process_cpu")->Arg(0)->Arg(1)->Iterations(Mirn::BenchUtil::iterations(300))->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Mirn

BENCHMARK_MAIN();
