// The Halvo plug-in as the operator in the real mirn_ui on its own X display, with the fake Halvo
// service (a process of its own) as its peer. A test plug-in asks for a vehicle on the named
// channel "halvo_connect"; the operator authenticates, sends the control request with its eight
// link keys, and on the service's acceptance the remote-streamer entity joins the program's
// scene with a link set up for the relay, named in the shared vehicle map that the test plug-in
// and the control pipeline (mcp.so) read.
// Without a project the operator's own overlay shows, read back from the window, and its vehicle
// table asks for the vehicle a click chose.
// A stand-in streamer that plays the service's relay (remote_streamer_peer --relay-listen) holds
// the relay key the acceptance announces and lets in the station's link key of the control
// request: its test frames show in the window through the entity's encrypted link, and when it
// falls silent the session ends, the service is told and the vehicle is asked for again.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include "entity/remote_streamer/support/peer_support.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "halvo_operator_program.h"
#include "halvo_overlay_pixels.h"
#include "switched_on_plugins.h"
#include "mirn_ui_process.h"
#include "plugin_sdk/support/child_process.h"
#include "plugin_sdk/support/tcp_client.h"
#include "plugins/halvo/halvo_client/session_support.h"
#include "plugins/halvo/halvo_shared/support.h"
#include "plugins/halvo/support/peer_requests.h"
#include "plugins/halvo/halvo_plugin/project/project.h"
#include "plugins/halvo/halvo_plugin/plugin_env.h"
#include "services/plugin_manager/plugin_options.h"
#include "tests/transport/raw_udp.h"
#include "tunnel/key_pair_file.h"
#include "utils/file.h"
#include "utils/path.h"
#include "utils/uuid.h"

// A namespace of its own, not Mirn's anonymous one: the using-directive below would reach every
// file compiled in the same batch.
namespace Mirn::halvo_operator_test {
namespace {

using namespace halvo_shared;
using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::wait_for;

using halvo_test::PluginEnv;

using halvo_test::authenticated_messages;

std::vector<ControlVehicleByNameRequest> control_requests(const halvo_test::FakeHalvoPeer& peer) {
    return halvo_test::sent_of<ControlVehicleByNameRequest>(peer);
}

std::vector<SessionId> disconnect_requests(const halvo_test::FakeHalvoPeer& peer) {
    std::vector<SessionId> out;
    for (const DisconnectRequest& r : halvo_test::sent_of<DisconnectRequest>(peer)) out.push_back(r.session_id);
    return out;
}

bool asked_for_vehicles(const halvo_test::FakeHalvoPeer& peer) {
    for (const AuthenticatedClientMessage& m : authenticated_messages(peer)) {
        if (m.is<Unit<"ListVehiclesRequest">>()) return true;
    }
    return false;
}

// The white name rows of the overlay's side panel, top to bottom: their first and last pixel rows.
std::vector<std::pair<int, int>> name_rows(const TestUtil::WindowPixels& w) {
    std::vector<std::pair<int, int>> rows;
    for (int y = 41; y < w.height / 2; ++y) {
        if (TestUtil::count_in(w, 0, y, 300, y + 1, TestUtil::halvo_white) == 0) continue;
        if (!rows.empty() && y - rows.back().second <= 6) {
            rows.back().second = y;
        } else {
            rows.emplace_back(y, y);
        }
    }
    return rows;
}

class HalvoOperatorInProgram : public TestUtil::HalvoOperatorProgram {
protected:
    // The operator's program and a project with the driver entity asking for "Zeta".
    void prepare(bool hideGui = true) {
        ASSERT_NO_FATAL_FAILURE(prepareOperatorProgram(peer_.address(), hideGui));
        projectPath_ = root_ + "/halvo_operator.tproj";
        ASSERT_TRUE(driverProject(std::nullopt).save(projectPath_.c_str(), false));
    }

    // The driver's scene with a 2D video ahead of the camera whose clone the driver points at the
    // vehicle's remote streamer, on a grey background.
    static Config::ProjectSettings shownDriverProject() {
        Config::ProjectSettings project = driverProject(std::nullopt);
        project.background_color = Vec3{0.25f, 0.25f, 0.25f};
        Config::EntitySettings& driver = project.scene_manager.scenes[0].root_entity.children[0];
        driver.typeData.plugin_entity().options.push_back(TestUtil::text_option("show_in", "Video"));
        project.scene_manager.scenes[0].root_entity.children.push_back(TestUtil::flat_clone_video(""));
        return project;
    }

    // Waits for a window picture that `check` accepts; it stays in image_.
    bool waitForPicture(const std::function<bool(const TestUtil::WindowPixels&)>& check) {
        return wait_for([&] { return grabWindow(image_) && image_.width >= 1000 && image_.height >= 600 && check(image_); }, 60);
    }
    bool click(int x, int y) {
        if (!pointAt(x, y)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a frame sees the pointer there before the press
        return xdotool("mousedown 1 sleep 0.2 mouseup 1");
    }

    // No plug-in stopped on a fault or on a host function the program lacks.
    void expectCleanLog() {
        const std::string log = log_text(data_);
        EXPECT_EQ(log.find("Panic occurred"), std::string::npos) << log;
        EXPECT_EQ(log.find("too old"), std::string::npos) << log;
    }

    halvo_test::FakeHalvoPeer peer_;
    std::string projectPath_;
    TestUtil::WindowPixels image_;
};

TEST_F(HalvoOperatorInProgram, AnAcceptedControlRequestAddsTheRemoteStreamerToTheScene) {
    ASSERT_TRUE(peer_.ok());
    peer_.command("control accept 1 once no-project");
    prepare();
    // The control pipeline beside it, switched on, its vehicle records on a local port.
    ASSERT_NO_FATAL_FAILURE(TestUtil::switch_on_mcp(root_ + "/plugins/"));
    const int mcpPort = Mirn::Test::free_tcp_port();
    ASSERT_TRUE(startOnOwnDisplay({"--plugin-param", "mcp_player_tcp_port", std::to_string(mcpPort), projectPath_}))
        << "Xvfb could not be started";

    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("Halvo driver: Zeta is a Remote Streamer") != std::string::npos; },
                         90))
        << log_text(data_);
    const std::vector<ControlVehicleByNameRequest> requests = control_requests(peer_);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].vehicle_name, "Zeta");
    EXPECT_EQ(requests[0].pub_keys.size(), 8u);
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("with 1 links"), std::string::npos) << log;
    EXPECT_NE(log.find("Loaded plugin " + root_ + "/plugins/halvo_plugin.so"), std::string::npos) << log;
    EXPECT_EQ(log.find("Panic occurred"), std::string::npos) << log;
    EXPECT_EQ(log.find("too old"), std::string::npos) << log;
    EXPECT_EQ(log.find("Invalid Entity config"), std::string::npos) << log;
    // The pipeline finds the vehicle by the name the shared map gives its entity (the entity
    // itself has no name of its own) and reports it in its records.
    EXPECT_TRUE(wait_for(
        [&] {
            Mirn::Test::TcpClient client("127.0.0.1", mcpPort);
            for (int i = 0; client.connected() && i < 5; ++i) {
                const auto body = client.readFrame(2000);
                if (!body) break;
                if (body->find("\"vehicle_feedback\":{\"Zeta\":") != std::string::npos) return true;
            }
            return false;
        },
        60))
        << log_text(data_);
    ASSERT_EQ(terminate(), 0);
}

// No project, so fewer than two entities: the overlay shows with no session. Its menu opens the
// side panel, whose table asks for the vehicle list; the rows come sorted byte for byte
// ("Mule", "Zeta", "alpha"), the controlled vehicle's Connect grey, and a click on the last row's
// Connect asks the service for control of "alpha".
TEST_F(HalvoOperatorInProgram, TheOverlayListsTheServicesVehiclesAndConnectsTheOneClicked) {
    ASSERT_TRUE(peer_.ok());
    prepare();
    ASSERT_TRUE(startOnOwnDisplay({})) << "Xvfb could not be started";

    // The 40-high bar over the full width with the orange menu icon at its left.
    ASSERT_TRUE(waitForPicture([](const TestUtil::WindowPixels& w) {
        for (int x : {200, w.width / 2, w.width - 20}) {
            if (!TestUtil::halvo_panel_fill(w.at(x, 20)) || TestUtil::halvo_panel_fill(w.at(x, 45))) return false;
        }
        return TestUtil::count_in(w, 0, 0, 60, 40, TestUtil::halvo_orange) > 10;
    })) << log_text(data_);
    EXPECT_FALSE(TestUtil::halvo_panel_fill(image_.at(200, 300)));  // the side panel is closed
    const auto menu = TestUtil::centre_of(image_, 0, 0, 60, 40, TestUtil::halvo_orange);
    ASSERT_TRUE(menu && click(menu->first, menu->second));
    ASSERT_TRUE(waitForPicture([](const TestUtil::WindowPixels& w) {
        return TestUtil::halvo_panel_fill(w.at(390, w.height - 20)) && !TestUtil::halvo_panel_fill(w.at(410, w.height - 20)) &&
               !TestUtil::halvo_panel_fill(w.at(700, w.height - 20));
    })) << log_text(data_);

    // The open table asks for the list; the service answers in an order of its own.
    ASSERT_TRUE(peer_.waitFor([&] { return asked_for_vehicles(peer_); }, std::chrono::seconds(60))) << log_text(data_);
    ListVehiclesSuccess list;
    list.vehicles.push_back({halvo_test::id_of<VehicleId>(0x80), "alpha", Availability(Unit<"Available">{})});
    list.vehicles.push_back({halvo_test::id_of<VehicleId>(0x20), "Mule", Availability(Unit<"Controlled">{})});
    list.vehicles.push_back({halvo_test::id_of<VehicleId>(0x50), "Zeta", Availability(Unit<"Available">{})});
    halvo_test::send_message(peer_, ServerMessage(Value<"ListVehiclesResponse", ListVehiclesResponse>{ListVehiclesResponse(list)}));
    std::vector<std::pair<int, int>> rows;
    ASSERT_TRUE(waitForPicture([&](const TestUtil::WindowPixels& w) {
        rows = name_rows(w);
        return rows.size() == 3;
    })) << rows.size() << " rows\n" << log_text(data_);

    // Only the first row's Connect is grey; the other two are orange.
    const auto connect_of = [&](std::pair<int, int> row, bool (*colour)(const uint8_t*)) {
        return TestUtil::centre_of(image_, 340, row.first - 6, 400, row.second + 6, colour);
    };
    EXPECT_TRUE(connect_of(rows[0], TestUtil::halvo_inert_grey));
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(connect_of(rows[i], TestUtil::halvo_inert_grey));
        EXPECT_TRUE(connect_of(rows[i], TestUtil::halvo_orange));
    }
    const auto alpha = connect_of(rows[2], TestUtil::halvo_orange);
    ASSERT_TRUE(alpha && click(alpha->first, alpha->second));
    ASSERT_TRUE(peer_.waitFor([&] { return !control_requests(peer_).empty(); }, std::chrono::seconds(60))) << log_text(data_);
    const std::vector<ControlVehicleByNameRequest> requests = control_requests(peer_);
    EXPECT_EQ(requests[0].vehicle_name, "alpha");
    EXPECT_EQ(requests[0].pub_keys.size(), 8u);
    // The click closed the side panel.
    EXPECT_TRUE(waitForPicture([](const TestUtil::WindowPixels& w) { return !TestUtil::halvo_panel_fill(w.at(200, w.height - 20)); }));
    expectCleanLog();
    ASSERT_EQ(terminate(), 0);
}

// With the program's interface shown the overlay sits beside its 400-wide sidebar and below its
// 24-high menu bar, and the interface still draws and answers: a click on the "Halvo Client"
// header opens the connection panel, and the overlay's menu still opens its side panel.
TEST_F(HalvoOperatorInProgram, TheOverlaySitsBesideTheProgramsOwnInterface) {
    ASSERT_TRUE(peer_.ok());
    prepare(false);
    ASSERT_TRUE(startOnOwnDisplay({})) << "Xvfb could not be started";
    const auto orange_in = [](const TestUtil::WindowPixels& w, int x0, int y0, int x1, int y1) {
        return TestUtil::count_in(w, x0, y0, x1, y1, TestUtil::halvo_orange);
    };
    // Light grey text pixels: the program's labels.
    const auto light_in = [](const TestUtil::WindowPixels& w, int x0, int y0, int x1, int y1) {
        return TestUtil::count_in(w, x0, y0, x1, y1, [](const uint8_t* p) {
            return p[0] > 150 && std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 12;
        });
    };
    // The bar: rows 24 to 63 from x 400 on.
    ASSERT_TRUE(waitForPicture([&](const TestUtil::WindowPixels& w) {
        return TestUtil::halvo_panel_fill(w.at(w.width / 2, 44)) && TestUtil::halvo_panel_fill(w.at(w.width - 20, 44)) &&
               !TestUtil::halvo_panel_fill(w.at(w.width / 2, 12)) && !TestUtil::halvo_panel_fill(w.at(w.width / 2, 70)) &&
               orange_in(w, 400, 24, 460, 64) > 10;
    })) << log_text(data_);
    // The sidebar's accent-coloured headers left of the overlay; the plug-in's header opens its
    // panel, whose light labels stand where the next headers' orange was.
    EXPECT_GT(orange_in(image_, 0, 30, 400, image_.height), 50);
    const int before = light_in(image_, 0, 236, 140, 330);
    ASSERT_TRUE(click(120, 224));
    EXPECT_TRUE(waitForPicture([&](const TestUtil::WindowPixels& w) { return light_in(w, 0, 236, 140, 330) > before + 100; }))
        << before << " -> " << light_in(image_, 0, 236, 140, 330);
    // The overlay takes the pointer beside the interface too: its menu opens the side panel.
    ASSERT_TRUE(waitForPicture([&](const TestUtil::WindowPixels& w) { return orange_in(w, 400, 24, 460, 64) > 10; }));
    const auto menu = TestUtil::centre_of(image_, 400, 24, 460, 64, TestUtil::halvo_orange);
    ASSERT_TRUE(menu && click(menu->first, menu->second));
    EXPECT_TRUE(waitForPicture([](const TestUtil::WindowPixels& w) {
        return TestUtil::halvo_panel_fill(w.at(600, 300)) && TestUtil::halvo_panel_fill(w.at(790, 300)) &&
               !TestUtil::halvo_panel_fill(w.at(810, 300));
    }));
    expectCleanLog();
    ASSERT_EQ(terminate(), 0);
}

// Coloured pixels of the window below the overlay's bar: the test pattern's (its chroma runs over a
// wide range); the grey background and a black or grey "No Signal" picture have none.
int pattern_pixels_below_bar(const TestUtil::WindowPixels& w) {
    return TestUtil::count_in(w, 0, 60, w.width, w.height, [](const uint8_t* p) {
        return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 40;
    });
}

// The link key-pair files ("link_<id>") of a folder.
std::vector<std::string> key_files_in(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (entry.path().filename().string().rfind("link_", 0) == 0) out.push_back(entry.path().string());
    }
    return out;
}

// The first moment the test saw each control request, polling the service's log.
struct SeenRequests {
    std::vector<std::chrono::steady_clock::time_point> at;
    void poll(const halvo_test::FakeHalvoPeer& peer) {
        for (size_t n = control_requests(peer).size(); at.size() < n;) at.push_back(std::chrono::steady_clock::now());
    }
};

double seconds_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

TEST_F(HalvoOperatorInProgram, TheRelayPlaysIntoTheEntityAndASilentRelayEndsTheSessionUntilItIsAskedForAgain) {
    ASSERT_TRUE(peer_.ok());  // no control script: the test answers the request itself
    prepare();
    ASSERT_TRUE(shownDriverProject().save(projectPath_.c_str(), false));
    const std::string frames = root_ + "/frames.bin";
    ASSERT_TRUE(TestUtil::write_peer_frames(frames, "libx265"));  // the entity's decoder is H.265's
    ASSERT_TRUE(startOnOwnDisplay({projectPath_})) << "Xvfb could not be started";

    // The station's link keys travel in its control request; the first of them is its link's.
    ASSERT_TRUE(wait_for([&] { return !control_requests(peer_).empty(); }, 90)) << log_text(data_);
    const ControlVehicleByNameRequest request = control_requests(peer_).back();
    ASSERT_EQ(request.pub_keys.size(), 8u);
    EXPECT_EQ(request.vehicle_name, "Zeta");

    // Nothing coloured in the window yet: the video has no source.
    ASSERT_TRUE(waitForPicture([](const TestUtil::WindowPixels&) { return true; }));
    EXPECT_LT(pattern_pixels_below_bar(image_), 100);

    // The relay: its own key pair in the program's key-pair file, the station's key let in.
    const Tunnel::KeyPair relayKeys = Tunnel::KeyPair::generate();
    const std::string keyFile = root_ + "/relay_key.json";
    Tunnel::WgError keyError;
    ASSERT_TRUE(Tunnel::write_key_pair_file(keyFile, relayKeys, keyError));
    const uint16_t relayPort = Transport::TestSupport::RawUdp::freePort();
    const std::string report = root_ + "/relay.txt";
    Mirn::Test::ChildProcess relay(
        REMOTE_STREAMER_PEER,
        std::vector<std::string>{"--relay-listen", std::to_string(relayPort), "--key-file", keyFile, "--allow-key",
                                 Tunnel::key_text(request.pub_keys[0].bytes), "--frame-file", frames, "--packed-size",
                                 "192x64", "--fps", "30", "--seconds", "0"},
        report);
    ASSERT_TRUE(relay.started());
    ASSERT_TRUE(wait_for([&] { return PluginEnv::read(report).find("relay-port " + std::to_string(relayPort)) != std::string::npos; },
                         30))
        << PluginEnv::read(report) << PluginEnv::read(report + ".err");

    // The service accepts with that relay; the remote streamer joins, its link towards the relay.
    ControlAccepted accepted;
    accepted.request_id = request.request_id;
    accepted.vehicle_id = halvo_test::id_of<VehicleId>(0x50);
    accepted.session_id = halvo_test::id_of<ControlSessionId>(0x60);
    accepted.link_count = 1;
    accepted.relay_server_info.address = halvo_test::v4(127, 0, 0, 1, relayPort);
    accepted.relay_server_info.pub_key.bytes = relayKeys.publicKey;
    accepted.has_project = false;
    halvo_test::send_message(peer_, ServerMessage(Value<"ControlVehicleResponse", ControlVehicleResponse>{ControlVehicleResponse(accepted)}));
    const std::string joined = "Halvo driver: Zeta is a Remote Streamer ";
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(joined) != std::string::npos; }, 60)) << log_text(data_);
    const auto joinedAt = std::chrono::steady_clock::now();
    const std::string log = log_text(data_);
    const std::string entity = log.substr(log.find(joined) + joined.size(), 36);
    EXPECT_NE(log.find(entity + " with 1 links"), std::string::npos) << log;
    // The link's key-pair file, private to the user, holds the pair whose public key went out.
    const std::string keyDir = root_ + "/run/mirn_halvo/keys_player";
    const std::vector<std::string> linkKeyFiles = key_files_in(keyDir);
    ASSERT_EQ(linkKeyFiles.size(), 1u);
    const std::string stationPair = PluginEnv::read(linkKeyFiles[0]);
    EXPECT_NE(stationPair.find("\"public_key\":\"" + Tunnel::key_text(request.pub_keys[0].bytes) + "\""), std::string::npos);
    struct stat keyStat {};
    ASSERT_EQ(::stat(linkKeyFiles[0].c_str(), &keyStat), 0);
    EXPECT_EQ(keyStat.st_mode & 0777, 0600u);

    // The relay's pattern shows in the window through the entity.
    int coloured = 0;
    EXPECT_TRUE(waitForPicture([&](const TestUtil::WindowPixels& w) { return (coloured = pattern_pixels_below_bar(w)) > 1000; }))
        << coloured << " coloured pixels\n" << log_text(data_) << PluginEnv::read(report + ".err");

    // The session's first 10 seconds are its grace period; past it, the link check sees the
    // relay's traffic and the session stays, the pattern still moving in the window.
    std::this_thread::sleep_until(joinedAt + std::chrono::seconds(12));
    EXPECT_TRUE(waitForPicture([&](const TestUtil::WindowPixels& w) { return (coloured = pattern_pixels_below_bar(w)) > 1000; }))
        << coloured << " coloured pixels\n" << log_text(data_);
    EXPECT_TRUE(disconnect_requests(peer_).empty());

    // The relay falls silent: ten seconds later the session ends, the service hears of it and the
    // entity leaves the scene.
    const auto silent = std::chrono::steady_clock::now();
    SeenRequests seen;
    seen.poll(peer_);
    EXPECT_EQ(relay.finish(), 0);
    const std::string relayOut = PluginEnv::read(report);
    EXPECT_NE(relayOut.find("station-heard 1"), std::string::npos) << relayOut;
    EXPECT_EQ(relayOut.find("feedback-decoded 0\n"), std::string::npos) << relayOut;  // the station's feedback came back
    const SessionId session(Value<"Control", ControlSessionId>{accepted.session_id});
    ASSERT_TRUE(wait_for([&] {
        seen.poll(peer_);
        const std::vector<SessionId> ended = disconnect_requests(peer_);
        return std::find(ended.begin(), ended.end(), session) != ended.end();
    }, 40)) << log_text(data_);
    const auto disconnected = std::chrono::steady_clock::now();
    EXPECT_GE(seconds_between(silent, disconnected), 9.0);
    const size_t before = seen.at.size();
    EXPECT_TRUE(wait_for([&] {
        seen.poll(peer_);
        return log_text(data_).find("Halvo driver: Zeta left the scene with " + entity) != std::string::npos;
    }, 30)) << log_text(data_);

    EXPECT_TRUE(key_files_in(keyDir).empty());  // the link went with its key file

    // The vehicle is still wanted: it is asked for again, about every 3 seconds.
    ASSERT_TRUE(wait_for([&] {
        seen.poll(peer_);
        return seen.at.size() >= before + 2;
    }, 40)) << log_text(data_);
    for (size_t i = before + 1; i < seen.at.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(seconds_between(seen.at[i - 1], seen.at[i]), 2.5);
    }
    EXPECT_EQ(log_text(data_).find("Something went wrong..."), std::string::npos);
    expectCleanLog();
    ASSERT_EQ(terminate(), 0);
}

TEST_F(HalvoOperatorInProgram, AReceivedProjectOpensWithItsRemoteStreamerAndItsLibrariesStayUnloaded) {
    ASSERT_TRUE(peer_.ok());
    peer_.command("control accept 1");  // the vehicle has a project at the service
    prepare();
    ASSERT_TRUE(startOnOwnDisplay({projectPath_})) << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([&] { return !control_requests(peer_).empty(); }, 60)) << log_text(data_);

    Uuid streamer;
    ASSERT_TRUE(Uuid::parse("3c1f5a2e-7b4d-4e8f-9a6b-2d1c0e9f8a7b", &streamer));
    const std::string saved = root_ + "/received.tproj";
    ASSERT_TRUE(driverProject(streamer).save(saved.c_str(), false));
    halvo_plugin::Project record;
    record.remoteStreamer = streamer.toString();
    record.project = PluginEnv::read(saved);
    record.otherFiles = {{{0x7f, 'E', 'L', 'F'}, "received_plugin.so"}, {{'x'}, "..\\outside.txt"}};
    std::string compressed, error;
    ASSERT_TRUE(halvo_plugin::compress_project(halvo_plugin::project_json(record), 3, compressed, &error)) << error;
    ProjectData data;
    data.data.data.assign(compressed.begin(), compressed.end());
    halvo_test::send_message(peer_, ServerMessage(Value<"ProjectResponse", ProjectResponse>{ProjectResponse(data)}));

    // The program opens the downloaded project; the waiting session takes its remote streamer.
    ASSERT_TRUE(wait_for([&] {
        return log_text(data_).find("Halvo driver: Zeta is a Remote Streamer " + streamer.toString()) != std::string::npos;
    }, 90)) << log_text(data_);
    const std::string downloads = root_ + "/run/mirn_halvo/halvo_client";
    EXPECT_EQ(PluginEnv::read(downloads + "/project.tproj"), record.project);
    EXPECT_FALSE(file_exists(root_ + "/run/mirn_halvo/outside.txt"));
    EXPECT_FALSE(file_exists(root_ + "/tmp/halvo_client"));
    const std::string log = log_text(data_);
    EXPECT_NE(log.find("Plugin folder " + downloads), std::string::npos) << log;
    EXPECT_EQ(log.find("Loaded plugin " + downloads), std::string::npos) << log;
    EXPECT_EQ(log.find("Panic occurred"), std::string::npos) << log;
    ASSERT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn::halvo_operator_test
