// The streamer configurator end to end, each program on an X server of its own: a station
// (mirn_ui with a "Streamer Configurator" entity) opens the remote interface of a streamer
// through the entity's "Manual Address" section, driven with synthetic mouse input (xdotool's
// XTEST events). The streamer is either a second mirn_ui started with --configurator, whose
// interface the station's click operates (its own display read back), or a test peer in this
// process (the configurator server with a libx264 coder of its own), whose picture the station
// shows (read back and compared with an independent decode). Generous waits: CI may have two
// loaded cores. A streamer that players ask for views of no pixels, of negative or of enormous
// sizes, over TLS and over an encrypted peer link, refuses them and draws on. A station whose
// streamer is named by a host name that its resolver never answers keeps its frame rate.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "configurator/configurator_client.h"
#include "configurator/configurator_connection.h"
#include "configurator/configurator_server.h"
#include "configurator/link/configurator_link.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/image_files.h"
#include "mirn_ui_process.h"
#include "modules/video_decoder/support/stream_maker.h"
#include "support/media_tools.h"
#include "support/net_pair.h"
#include "support/private_x_server.h"
#include "support/silent_resolver.h"
#include "support/test_support.h"
#include "tests/configurator/silent_flood.h"
#include "tests/configurator/trust_sets.h"
#include "tests/transport/link_records.h"
#include "tests/transport/raw_udp.h"
#include "transport/network_manager.h"
#include "utils/file.h"
#include "window_text.h"
#include "x11_close.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;
using TestUtil::log_text;
using TestUtil::wait_for;
using TestUtil::WindowPixels;

// The station's layout at GUI scale 1 on a 1920 x 1080 screen (the window is 1900 x 1000): the
// selected entity's "Manual Address" node, and the "Connect" button it opens.
constexpr int kManualAddressX = 83, kManualAddressY = 204;
constexpr int kConnectX = 50, kConnectY = 284;
// The interface style (src/gui/manager/gui_style.cpp) at scale 1: window padding 12, title bar
// the 16 px font and twice 4 px of frame padding. The picture starts there inside the window.
constexpr int kContentX = 12, kContentY = 16 + 2 * 4 + 12;
constexpr int kBorderGrey = 60;  // the window's 1 px border (grey 0.235)

bool near(const uint8_t* p, int r, int g, int b, int tolerance = 3) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}
bool accent(const uint8_t* p) { return p[0] > p[1] + 60 && p[1] > p[2] + 30; }  // the orange of text and marks

// One mirn_ui with its own data folder (settings, configurator trust) on its own X server.
struct Program {
    std::string data;
    std::unique_ptr<TestUtil::PrivateXServer> display;
    TestUtil::Process process;

    bool start(const std::string& folder, const Config::MirnSettings& settings, const std::string& trust,
               const std::vector<std::string>& args, const TestUtil::SpawnOptions& options = {}) {
        data = folder;
        std::filesystem::create_directories(data + "/mirn/configurator");
        for (const auto& entry : std::filesystem::directory_iterator(trust)) {
            std::filesystem::copy_file(entry.path(), data + "/mirn/configurator/" + entry.path().filename().string());
        }
        // Without multisampling; the window keeps the program's size (the clicks go to the
        // interface's layout at it).
        Config::MirnSettings written = settings;
        TestUtil::kInterfaceWindow.applyTo(written, TestUtil::kInterfaceWindow);
        if (!written.save((data + "/mirn/mirn.conf").c_str(), false)) return false;
        display = std::make_unique<TestUtil::PrivateXServer>("1920x1080x24");
        if (display->display().empty()) return false;
        process = TestUtil::spawn_mirn_ui(args, data, "", display->display(), options);
        return process.pid > 0 &&
               wait_for([&] { return log().find("First frame presented") != std::string::npos; }, 90);
    }
    std::string log() const { return log_text(data); }
    bool grab(WindowPixels& out) const { return TestUtil::grab_process_window(process.pid, out, display->display()); }
    // The selected entity's "Manual Address" node drawn where the clicks go: the sidebar is laid
    // out and the window takes them. False after `seconds`.
    bool showsManualAddress(double seconds = 30) const {
        return wait_for([&] {
            WindowPixels image;
            if (!grab(image)) return false;
            const std::optional<int32_t> row = TestUtil::find_text_line(image, 40, 300, "Manual Address", MIRN_GUI_TEXT_TTF);
            return row && std::abs(*row - kManualAddressY) <= 6;
        }, seconds);
    }
    bool xdotool(const std::string& args) const {
        return std::system(("DISPLAY=" + display->display() + " xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
    }
    // A press held long enough for a software-rendered frame to see it, then the release.
    void click(int x, int y) const {
        ASSERT_TRUE(xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y)));
        std::this_thread::sleep_for(400ms);
        ASSERT_TRUE(xdotool("mousedown 1"));
        std::this_thread::sleep_for(400ms);
        ASSERT_TRUE(xdotool("mouseup 1"));
        std::this_thread::sleep_for(600ms);
    }
    void stop() {
        if (process.pid <= 0) return;
        // Through the spawn's handle: a station reaped meanwhile (by `alive`) is not signalled.
        if (TestUtil::signal_process(process, SIGTERM) && TestUtil::wait_exit(process.pid, 20) < 0 &&
            TestUtil::signal_process(process, SIGKILL)) {
            TestUtil::wait_exit(process.pid, 10);
        }
        process.pid = -1;
    }
    ~Program() {
        stop();
        display.reset();
        if (::testing::Test::HasFailure() && !process.output.empty()) {
            std::printf("%s", TestUtil::station_evidence(data, process.output).c_str());
        }
    }
};

// Where the station's configurator window shows the streamer's interface: its border found on
// screen (the modal dims everything else), then the style's offsets.
bool picture_origin(const WindowPixels& image, int* x, int* y) {
    int left = -1, top = -1;
    for (int i = 0; i < image.width / 2 && left < 0; ++i) {
        if (near(image.at(i, image.height / 2), kBorderGrey, kBorderGrey, kBorderGrey, 1)) left = i;
    }
    for (int i = 0; i < image.height / 2 && top < 0; ++i) {
        if (near(image.at(image.width / 2, i), kBorderGrey, kBorderGrey, kBorderGrey, 1)) top = i;
    }
    if (left < 0 || top < 0) return false;
    *x = left + kContentX;
    *y = top + kContentY;
    return true;
}

std::string save_png(const WindowPixels& image, const std::string& name) {
    const std::string path = TestUtil::make_temp_dir("configurator_e2e_shots") + "/" + name + ".png";
    TestUtil::write_bytes(path, TestUtil::encode_png(image.width, image.height, 3, image.rgb));
    return path;
}

// A project of one scene holding one entity: the first leaf, selected when the project loads,
// so that its panel is shown.
Config::ProjectSettings one_entity_project(const std::string& id, Config::EntityType type,
                                           const std::function<void(Config::EntitySettings&)>& fill = nullptr) {
    Config::EntitySettings entity;
    entity.id = id;
    entity.type = type;
    if (fill) fill(entity);
    Config::ProjectSettings project;
    Config::SceneSettings scene;
    scene.scene_id = 0;
    scene.root_entity.id = "Scene root";
    scene.root_entity.children.push_back(entity);
    project.scene_manager.scenes.push_back(scene);
    return project;
}

// The station's project: its entity points at the streamer's configurator port.
Config::ProjectSettings station_project(uint16_t port) {
    return one_entity_project("Configurator", Config::EntityType::streamer_configurator, [port](Config::EntitySettings& e) {
        e.typeData.streamer_configurator().server_address = "127.0.0.1:" + std::to_string(port);
        e.typeData.streamer_configurator().bind_address = "127.0.0.1:0";
    });
}

class MirnUiConfigurator : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
        root_ = TestUtil::make_temp_dir("mirn_ui_configurator");
        trust_ = TestUtil::configurator_trust_root();
        ASSERT_FALSE(trust_.empty());
        port_ = TestUtil::free_port(false);
    }
    // The streamer: mirn_ui --configurator with `project`, listening on the configurator port.
    void startStreamer(Program& streamer, const Config::ProjectSettings& project) {
        const std::string projectPath = root_ + "/streamer.tproj";
        ASSERT_TRUE(project.save(projectPath.c_str(), false));
        Config::MirnSettings settings;
        settings.configurator_port = port_;
        ASSERT_TRUE(streamer.start(root_ + "/streamer", settings, trust_ + "/a/server", {"--configurator", projectPath}))
            << streamer.log();
        ASSERT_TRUE(wait_for([&] {
            return streamer.log().find("Configurator listening on: 0.0.0.0:" + std::to_string(port_)) != std::string::npos;
        }, 30)) << streamer.log();
    }
    // The station with its project; its window opened on the streamer (Manual Address, Connect).
    // connectStart_ is the moment before the Connect click: the connection opens after it.
    void startStationAndConnect(int run = 0) {
        const std::string project = root_ + "/station.tproj";
        ASSERT_TRUE(station_project(port_).save(project.c_str(), false));
        ASSERT_TRUE(station_.start(root_ + "/station_" + std::to_string(run), Config::MirnSettings(), trust_ + "/a/client", {project}))
            << station_.log();
        ASSERT_TRUE(wait_for([&] { return station_.log().find("Loaded 1 scenes") != std::string::npos; }, 60));
        ASSERT_TRUE(station_.showsManualAddress()) << "no \"Manual Address\" node at its place\n" << station_.log();
        station_.click(kManualAddressX, kManualAddressY);
        connectStart_ = std::chrono::steady_clock::now();
        station_.click(kConnectX, kConnectY);
        WindowPixels image;
        ASSERT_TRUE(wait_for([&] { return station_.grab(image) && picture_origin(image, &originX_, &originY_); }, 30))
            << "the configurator window did not open: " << save_png(image, "station");
    }

    // A station's TLS connection from `from` to the streamer's port at `streamer`, as the
    // station's client opens it; what the streamer sends is dropped.
    configurator::Connection playerConnection(const std::string& from = "127.0.0.1", const std::string& streamer = "127.0.0.1") const {
        configurator::ConnectionConfig config;
        if (!configurator::parse_socket_address(from + ":0", &config.bind) ||
            !configurator::parse_socket_address(streamer + ":" + std::to_string(port_), &config.server)) {
            return configurator::Connection();
        }
        config.trust_folder = trust_ + "/a/client";
        config.on_message = [](configurator::StreamerToPlayerMessage&&) {};
        return configurator::Connection::New::create(std::move(config));
    }

    std::string root_, trust_;
    uint16_t port_ = 0;
    Program station_;
    int originX_ = 0, originY_ = 0;
    std::chrono::steady_clock::time_point connectStart_;
};

int accent_pixels(const WindowPixels& image, int cx, int cy) {
    int n = 0;
    for (int y = cy - 10; y <= cy + 10; ++y) {
        for (int x = cx - 10; x <= cx + 10; ++x) n += accent(image.at(x, y)) ? 1 : 0;
    }
    return n;
}

// The streamer's unchecked "Snap to Output" box in its own sidebar: the one 24 px box of frame
// grey with background around it and no mark in it (the checked "Enabled" box beside it has one).
bool find_empty_checkbox(const WindowPixels& image, int* cx, int* cy) {
    int found = 0;
    for (int y = 20; y < 500 && y + 14 < image.height; ++y) {
        for (int x = 14; x < 320; ++x) {
            const bool box = near(image.at(x, y), 80, 80, 80) && near(image.at(x - 9, y), 80, 80, 80) &&
                             near(image.at(x + 9, y), 80, 80, 80) && near(image.at(x, y - 9), 80, 80, 80) &&
                             near(image.at(x, y + 9), 80, 80, 80) && near(image.at(x - 14, y), 51, 51, 51) &&
                             near(image.at(x + 14, y), 51, 51, 51) && near(image.at(x, y - 14), 51, 51, 51) &&
                             near(image.at(x, y + 14), 51, 51, 51) && accent_pixels(image, x, y) == 0;
            if (box && (found == 0 || std::abs(x - *cx) > 4 || std::abs(y - *cy) > 4)) {
                if (found == 0) *cx = x, *cy = y;
                ++found;
            }
        }
    }
    return found == 1;
}

// True once the streamer's log has a session, and as many ends of sessions as starts.
bool sessions_ended(const std::string& log) {
    const size_t opened = TestUtil::count_of(log, "Configurator Client Connected: ");
    return opened > 0 && TestUtil::count_of(log, "Configurator Client Disconnected: ") == opened;
}

// What the checkbox test looks at in a picture of the streamer's window: the sidebar's background
// above the box, the box's centre and the marks in it.
std::string box_pixels(const WindowPixels& image, int x, int y) {
    if (image.width <= x + 10 || image.height <= y + 10 || x < 10 || y < 14) {
        return "a picture of " + std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels";
    }
    auto rgb = [&](int px, int py) {
        const uint8_t* p = image.at(px, py);
        return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
    };
    return "above the box (" + std::to_string(x) + ", " + std::to_string(y - 14) + ") " + rgb(x, y - 14) +
           " (the sidebar is 51 51 51), the box's centre " + rgb(x, y) + " (empty: 80 80 80), " +
           std::to_string(accent_pixels(image, x, y)) + " orange pixels in the box";
}

std::string logs(const Program& streamer, const Program& station) {
    return "the streamer's log:\n" + streamer.log() + "\nthe station's log:\n" + station.log();
}

TEST_F(MirnUiConfigurator, AClickFromTheStationTogglesACheckboxInTheStreamersInterface) {
    // The streamer: mirn_ui --configurator with an output alignment selected (its panel holds
    // the "Snap to Output" checkbox, off).
    Program streamer;
    startStreamer(streamer, one_entity_project("Alignment", Config::EntityType::output_alignment));
    if (HasFatalFailure()) return;
    // Found where it stays for a second: the sidebar's first frames on a loaded machine may hold
    // more above it (the box stood 110 pixels lower in one, and the click in the session then
    // opened the section that came to stand there).
    WindowPixels before;
    int boxX = -1, boxY = -1;
    auto heldSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for(
        [&] {
            int x = 0, y = 0;
            if (!streamer.grab(before) || !find_empty_checkbox(before, &x, &y)) return false;
            if (x != boxX || y != boxY) {
                boxX = x;
                boxY = y;
                heldSince = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - heldSince >= 1s;
        },
        30))
        << "no single empty checkbox in the streamer's sidebar that stayed where it was: "
        << save_png(before, "streamer_before");

    // The station gets no picture from a mirn_ui streamer, so it closes each connection after
    // 5 s (and opens the next at once): a click counts when it was done within the first session,
    // else the station starts over (at most three times).
    WindowPixels after;
    bool checked = false;
    for (int attempt = 0; attempt < 3 && !checked; ++attempt) {
        SCOPED_TRACE(attempt);
        station_.stop();
        startStationAndConnect(attempt);
        // Driven by the player, the streamer draws its interface for it, not on its own screen.
        WindowPixels remote;
        ASSERT_TRUE(wait_for([&] { return streamer.grab(remote) && !near(remote.at(boxX, boxY), 80, 80, 80); }, 30))
            << save_png(remote, "streamer_remote") << streamer.log() << station_.log();
        // The click lands where the box is in the streamer's interface, shown 1:1 in the window.
        station_.click(originX_ + boxX, originY_ + boxY);
        const bool inFirstSession = std::chrono::steady_clock::now() - connectStart_ < 4500ms;
        // Time for the click to reach the streamer before the session ends (a click that did not
        // is tried again in a new session).
        std::this_thread::sleep_for(1s);
        station_.stop();  // the session ends: the streamer's own screen shows its interface again
        // The streamer says that every session it opened has ended (its log reaches its file
        // every few seconds); only then is its own screen its own again.
        ASSERT_TRUE(wait_for([&] { return sessions_ended(streamer.log()); }, 30))
            << "the streamer did not end the station's session\n"
            << logs(streamer, station_);
        // Its own interface again: the sidebar's background around the box (the box itself may
        // be drawn hovered, the pointer having been left on it).
        ASSERT_TRUE(wait_for([&] { return streamer.grab(after) && near(after.at(boxX, boxY - 14), 51, 51, 51); }, 30))
            << "the streamer's own interface did not come back: " << box_pixels(after, boxX, boxY) << " ("
            << save_png(after, "streamer_after") << ")\n"
            << logs(streamer, station_);
        checked = wait_for([&] { return streamer.grab(after) && accent_pixels(after, boxX, boxY) > 10; }, 10);
        if (!checked && inFirstSession) break;
    }
    ASSERT_TRUE(checked) << "the box was not checked: " << box_pixels(after, boxX, boxY) << " ("
                         << save_png(after, "streamer_after") << ")\n"
                         << logs(streamer, station_);
    EXPECT_EQ(accent_pixels(before, boxX, boxY), 0);
    // The log reaches its file every few seconds.
    EXPECT_TRUE(wait_for([&] { return streamer.log().find("Configurator Client Disconnected: 127.0.0.1:") != std::string::npos; }, 30))
        << streamer.log();
    streamer.stop();
}

// The streamer: mirn_ui --configurator with an output alignment selected and a remote streamer
// whose encrypted link (WireGuard keys of the test's) answers the test's own station-side link.
// Players ask it, over TLS and then over that link, for views of impossible sizes: it refuses
// each with one warning, stays alive and keeps drawing its own interface (read back from its
// window); a proper size then takes the interface over to the player, and its end gives it back.
TEST_F(MirnUiConfigurator, TheStreamerRefusesImpossibleViewSizesOverTlsAndOverTheLinkAndDrawsOn) {
    Transport::TestSupport::KeyFolder keys;
    const std::string stationKey = keys.add("station.json");
    const std::string streamerKey = keys.add("streamer.json");
    const uint16_t linkPort = Transport::TestSupport::RawUdp::freePort();
    Config::ProjectSettings project = one_entity_project("Alignment", Config::EntityType::output_alignment);
    Config::EntitySettings remote;
    remote.id = "Station link";
    remote.type = Config::EntityType::remote_streamer;
    remote.typeData.remote_streamer().net_settings.links = {Transport::TestSupport::encrypted(
        Transport::TestSupport::responder(linkPort), keys.path() + "/streamer.json", stationKey, "10.0.0.2", "10.0.0.1")};
    project.scene_manager.scenes[0].root_entity.children.push_back(remote);
    Program streamer;
    startStreamer(streamer, project);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wait_for([&] { return streamer.log().find("Loaded 1 scenes") != std::string::npos; }, 60));
    // The box where it stays: the sidebar settles over the first frames (the scene tree fills).
    WindowPixels image;
    int boxX = -1, boxY = -1;
    ASSERT_TRUE(wait_for([&] {
        int x = 0, y = 0;
        if (!streamer.grab(image) || !find_empty_checkbox(image, &x, &y)) return false;
        const bool settled = x == boxX && y == boxY;
        boxX = x;
        boxY = y;
        if (!settled) std::this_thread::sleep_for(1s);
        return settled;
    }, 60)) << "no single empty checkbox in the streamer's sidebar: " << save_png(image, "streamer_before");
    // Its own interface on its own screen (the box where it was), or the player's (drawn for it).
    auto ownInterface = [&] { return streamer.grab(image) && near(image.at(boxX, boxY), 80, 80, 80); };
    auto playersInterface = [&] { return streamer.grab(image) && !near(image.at(boxX, boxY), 80, 80, 80); };
    // Running, and not frozen in its crash handler (which keeps a crashed program alive until
    // the crash box is closed).
    auto alive = [&] {
        return TestUtil::wait_exit(streamer.process.pid, 0.0) == -1 &&
               read_entire_text_file(streamer.process.output).find("Dump request from process") == std::string::npos;
    };
    auto refusedOnce = [&](int32_t w, int32_t h) {
        const std::string line = "Refused a configurator view of " + std::to_string(w) + " x " + std::to_string(h) +
                                 ": each side must be 1 to 16384 pixels";
        return wait_for([&] { return streamer.log().find(line) != std::string::npos; }, 30) &&
               streamer.log().find(line, streamer.log().find(line) + 1) == std::string::npos;
    };
    using Size = std::pair<int32_t, int32_t>;

    // Over TLS, as the station's connection sends them.
    {
        configurator::Connection player = playerConnection();
        ASSERT_TRUE(player);
        const Size refused[] = {{-1, -1}, {640, -480}, {0, 0}, {16385, 600}, {INT_MAX, INT_MAX}};
        for (const Size& size : refused) {
            for (int i = 0; i < 5; ++i) {
                player.send(configurator::player::ViewConfig{size.first, size.second, 1.0f});
                std::this_thread::sleep_for(100ms);  // paces the sender
            }
        }
        // The streamer has taken them all in (each refused once; the last size first, whose line
        // comes after every other's), and the session lives on.
        for (auto size = std::rbegin(refused); size != std::rend(refused); ++size) {
            EXPECT_TRUE(refusedOnce(size->first, size->second)) << streamer.log();
        }
        ASSERT_TRUE(player.isAlive()) << streamer.log();
        EXPECT_TRUE(alive()) << streamer.log();
        EXPECT_TRUE(wait_for(ownInterface, 10)) << save_png(image, "streamer_tls_refused");
        // A size it can draw: the player has the interface until the session ends.
        ASSERT_TRUE(wait_for([&] {
            player.send(configurator::player::ViewConfig{800, 600, 1.0f});
            return playersInterface();
        }, 30)) << save_png(image, "streamer_tls_taken") << streamer.log();
        player.close();
        EXPECT_TRUE(wait_for(ownInterface, 30)) << save_png(image, "streamer_tls_back");
    }

    // Over the link: the station's client sends its datagrams through the test's link manager.
    Transport::NetworkManager::Options options;
    options.projectFolder = keys.path();
    std::unique_ptr<Transport::NetworkManager> links = Transport::NetworkManager::New::create(std::move(options));
    ASSERT_TRUE(links->addLink(Transport::TestSupport::encrypted(Transport::TestSupport::initiator(linkPort),
                                                                 keys.path() + "/station.json", streamerKey, "10.0.0.1",
                                                                 "10.0.0.2")));
    configurator::ClientOptions clientOptions;
    clientOptions.discovery = false;
    std::unique_ptr<ConfiguratorClient> client = create_configurator_client(std::move(clientOptions));
    // The link up and the streamer's numbering past the first 26 of a new player: a proper size
    // that reaches it shows.
    ASSERT_TRUE(wait_for([&] {
        client->startOverLink(640, 480, 1.0f, links.get());
        return playersInterface();
    }, 60)) << "the link's player never took the interface: " << save_png(image, "streamer_link_first") << streamer.log();
    const Size refused[] = {{-5, -5}, {1024, -768}, {0, 700}, {20000, 100}, {INT_MIN, INT_MIN}};
    for (const Size& size : refused) {
        for (int i = 0; i < 5; ++i) {
            client->startOverLink(size.first, size.second, 1.0f, links.get());
            std::this_thread::sleep_for(100ms);  // paces the sender
        }
    }
    // The streamer has taken them all in (each refused once, the last size first); still the
    // proper view: the refused sizes changed nothing.
    for (auto size = std::rbegin(refused); size != std::rend(refused); ++size) {
        EXPECT_TRUE(refusedOnce(size->first, size->second)) << streamer.log();
    }
    EXPECT_TRUE(alive()) << streamer.log();
    EXPECT_TRUE(playersInterface()) << save_png(image, "streamer_link_refused");
    EXPECT_TRUE(wait_for([&] {
        client->stopOverLink(links.get());
        return ownInterface();
    }, 30)) << save_png(image, "streamer_link_back");
    EXPECT_TRUE(alive());
    streamer.stop();
}

// The longest frame the frame time monitor logged after `since` (by the lines' UTC stamps,
// "2026-12-28T09:01:31.240Z ..."), in milliseconds; 0 when it logged none.
double longest_frame_ms(const std::string& log, std::chrono::system_clock::time_point since) {
    double longest = 0;
    const std::regex overrun("^(\\d{4})-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d{3})Z .*Frame time "
                             "monitor overrun: frame time ([0-9.]+) ms");
    const double from = std::chrono::duration<double>(since.time_since_epoch()).count();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, overrun)) continue;
        std::tm tm{};
        tm.tm_year = std::stoi(m[1]) - 1900;
        tm.tm_mon = std::stoi(m[2]) - 1;
        tm.tm_mday = std::stoi(m[3]);
        tm.tm_hour = std::stoi(m[4]);
        tm.tm_min = std::stoi(m[5]);
        tm.tm_sec = std::stoi(m[6]);
        const double at = static_cast<double>(timegm(&tm)) + std::stoi(m[7]) / 1000.0;
        if (at >= from) longest = std::max(longest, std::stod(m[8]));
    }
    return longest;
}

// Frames a second of a program from its start to its end, by its log's last line.
// The frames a second the station drew from its first frame to its end, by its log's own times:
// a loaded machine delays the first frame of one station more than the other's (by tens of
// seconds at a load of 120), which a rate counted from the start would take for slow frames.
double frames_per_second(const std::string& log) {
    const auto line_of = [&](const std::string& what) {
        const size_t at = log.find(what);
        if (at == std::string::npos) return std::string();
        const size_t start = log.rfind('\n', at);
        return log.substr(start == std::string::npos ? 0 : start + 1, at - (start == std::string::npos ? 0 : start + 1));
    };
    std::smatch frames;
    if (!std::regex_search(log, frames, std::regex("Render loop ended after (\\d+) frames"))) return -1.0;
    const double first = TestUtil::log_line_time(line_of("First frame presented"));
    const double end = TestUtil::log_line_time(line_of("Render loop ended after"));
    if (first < 0 || end <= first) return -1.0;
    return (std::stod(frames[1]) - 1.0) / (end - first);
}

// Two stations side by side on one machine, their configurator windows open on a streamer that
// is not there: one names it by an address (127.0.0.1 and a closed port), the other by a host
// name, in a mount namespace of its own whose resolv.conf names a DNS server that never answers
// (a UDP socket of the test's that reads nothing). Each attempt of the second one waits for the
// name service, 5 s a try: its frames must not (the frame time monitor names every frame over
// 2.5 s), and its frame rate holds.
TEST_F(MirnUiConfigurator, AHostNameWhoseResolverNeverAnswersCostsTheStationNoFrames) {
    const TestUtil::SilentResolver resolver(root_, "timeout:5 attempts:2");
    if (!resolver.valid()) GTEST_SKIP() << resolver.why();
    const std::string wrapper = resolver.wrapper(MIRN_UI_BINARY, "station_in_namespace");

    struct Station {
        const char* what;
        std::string address;
        bool inNamespace;
        Program program;
    };
    Station stations[2] = {{"address", "127.0.0.1:" + std::to_string(port_), false, {}},
                           {"host name", "streamer.mirn-test:31000", true, {}}};
    // Every frame longer than 2.5 s is logged: a try of the silent resolver takes 5 s.
    Config::MirnSettings settings;
    settings.statistics.frame_time_monitor = true;
    settings.statistics.frame_time_monitor_threshold_ms = 2500.0f;
    for (Station& station : stations) {
        SCOPED_TRACE(station.what);
        Config::ProjectSettings project = station_project(port_);
        project.scene_manager.scenes[0].root_entity.children[0].typeData.streamer_configurator().server_address =
            station.address;
        const std::string path = root_ + "/" + std::string(station.what == std::string("address") ? "a" : "b") + ".tproj";
        ASSERT_TRUE(project.save(path.c_str(), false));
        TestUtil::SpawnOptions options;
        if (station.inNamespace) options.binary = wrapper;
        ASSERT_TRUE(station.program.start(root_ + "/" + (station.inNamespace ? "named" : "numeric"), settings,
                                          trust_ + "/a/client", {path}, options))
            << station.program.log();
        ASSERT_TRUE(wait_for([&] { return station.program.log().find("Loaded 1 scenes") != std::string::npos; }, 60));
    }
    // The configurator windows open; then both run side by side.
    for (Station& station : stations) {
        ASSERT_TRUE(station.program.showsManualAddress())
            << station.what << ": no \"Manual Address\" node at its place\n" << station.program.log();
        station.program.click(kManualAddressX, kManualAddressY);
        station.program.click(kConnectX, kConnectY);
        WindowPixels image;
        int x = 0, y = 0;
        ASSERT_TRUE(wait_for([&] { return station.program.grab(image) && picture_origin(image, &x, &y); }, 30))
            << station.what << ": the configurator window did not open: " << save_png(image, "station");
    }
    const auto opened = std::chrono::system_clock::now();
    std::this_thread::sleep_for(20s);  // the span whose frames are compared
    for (Station& station : stations) station.program.stop();
    const double numeric = frames_per_second(stations[0].program.log());
    const double named = frames_per_second(stations[1].program.log());
    ASSERT_GT(numeric, 0) << stations[0].program.log();
    ASSERT_GT(named, 0) << stations[1].program.log();
    const double longest = longest_frame_ms(stations[1].program.log(), opened);
    std::printf("[ configurator ] %.1f frames a second with an address, %.1f with a name nobody resolves (its "
                "longest frame %.0f ms, counting only frames over 2.5 s)\n",
                numeric, named, longest);
    // No frame waited for the name service, and, where the machine is not busy, the rate held.
    // On a busy one llvmpipe's rates of two programs side by side differ by more than half on
    // their own (7.5 and 2.6 frames a second beside 30 busy loops, the named station's count
    // taking in its later start-up), so there the frames' length alone tells.
    EXPECT_LT(longest, 4500.0) << stations[1].program.log();
    if (!TestUtil::machine_busy()) {
        EXPECT_GT(named, 0.5 * numeric);
    }
    // The name was looked up, and its failure came in the background.
    EXPECT_NE(stations[1].program.log().find("Unable to parse streamer.mirn-test:31000 as an ip address: "),
              std::string::npos)
        << stations[1].program.log();
}

// PSNR in dB of the window's pixels at (x0, y0) against the RGBA reference, over w x h pixels
// of the reference from (rx, ry).
double psnr(const WindowPixels& image, int x0, int y0, const std::vector<uint8_t>& rgba, int referenceWidth, int rx, int ry, int w,
            int h) {
    double squared = 0.0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* shown = image.at(x0 + x, y0 + y);
            const uint8_t* want = &rgba[(static_cast<size_t>(ry + y) * referenceWidth + rx + x) * 4];
            for (int c = 0; c < 3; ++c) squared += std::pow(double(shown[c]) - double(want[c]), 2.0);
        }
    }
    const double mse = squared / (3.0 * w * h);
    return mse <= 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The streamer started under a login's soft limit of 1024 descriptors in a network namespace of
// its own, reached over a veth pair from the vehicle's network in another: 1200 connections that
// say nothing from one machine there, and a station from a second one. It raises its limit at
// start, holds only a few of them waiting, stays up and far below the limit, and lets the station
// in meanwhile.
TEST_F(MirnUiConfigurator, AFloodOfSilentConnectionsFromTheNetworkLeavesTheStreamerUpAndAStationGetsIn) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max <= 2048) GTEST_SKIP() << "the hard limit (" << saved.rlim_max << ") leaves nothing to raise";
    TestUtil::NetPair net(159);
    if (!net.ok()) GTEST_SKIP() << "two network namespaces joined by a veth pair need root (CAP_NET_ADMIN)";
    const std::string stationIp = net.addCameraAddress(3);
    ASSERT_FALSE(stationIp.empty());
    {
        rlimit login = saved;
        login.rlim_cur = 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &login), 0);
        struct Restore {
            rlimit limit;
            ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
        } restore{saved};
        Program streamer;
        net.onHost([&] { startStreamer(streamer, Config::ProjectSettings()); });
        if (HasFatalFailure()) return;
        const std::string pid = std::to_string(streamer.process.pid);
        // Its soft limit is the hard one now, and it says so.
        std::ifstream limitsFile("/proc/" + pid + "/limits");
        const std::string limits((std::istreambuf_iterator<char>(limitsFile)), std::istreambuf_iterator<char>());
        const std::string hard = std::to_string(saved.rlim_max);
        EXPECT_TRUE(std::regex_search(limits, std::regex("Max open files +" + hard + " +" + hard))) << limits;
        EXPECT_NE(streamer.log().find("Open file limit raised from 1024 to " + hard), std::string::npos) << streamer.log();

        const int before = TestUtil::open_descriptors(pid, INT_MAX);
        std::optional<TestUtil::SilentFlood> flood;
        configurator::Connection player;
        net.onCamera([&] { flood.emplace(port_, 1200, net.cameraIp(), net.hostIp()); });
        ASSERT_TRUE(flood->halfway());
        net.onCamera([&] { player = playerConnection(stationIp, net.hostIp()); });
        ASSERT_TRUE(player);
        int most = before;
        ASSERT_TRUE(wait_for([&] {
            most = std::max(most, TestUtil::open_descriptors(pid, INT_MAX));
            player.send(configurator::player::Mouse{1, 1, false, false, false});
            return streamer.log().find("Configurator Client Connected: " + stationIp + ":") != std::string::npos;
        }, 30)) << streamer.log();
        EXPECT_TRUE(flood->done());
        const auto settle = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - settle < 4s) {
            most = std::max(most, TestUtil::open_descriptors(pid, INT_MAX));
            player.send(configurator::player::Mouse{2, 2, false, false, false});
            std::this_thread::sleep_for(50ms);
        }
        std::printf("[ configurator ] the streamer held %d descriptors before the flood, at most %d during it\n", before, most);
        EXPECT_LE(most, before + 64) << "from " << before;
        EXPECT_TRUE(player.isAlive());
        EXPECT_EQ(TestUtil::wait_exit(streamer.process.pid, 0.0), -1) << streamer.log();
        EXPECT_EQ(streamer.log().find("cannot take a connection"), std::string::npos) << streamer.log();
        player.close();
    }
}

TEST_F(MirnUiConfigurator, TheStationShowsTheTestPeersCodedPicture) {
    ConfiguratorServer::Options options;
    options.trust_folder = trust_ + "/a/server";
    options.announce = false;
    ConfiguratorServer peer = ConfiguratorServer::New::create(std::move(options));
    peer.start(port_);
    ASSERT_TRUE(wait_for([&] { return TestUtil::tcp_port_listening(port_); }, 30));

    // The peer: one still picture, coded at the size the station asks for, sent ten times a
    // second (the station drops a connection that stays without pictures for 5 s).
    std::atomic<bool> running{true};
    std::mutex mutex;
    TestUtil::CodedStream coded;
    TestUtil::StreamSpec spec;
    std::thread sender([&] {
        int32_t width = 0, height = 0;
        while (running) {
            peer.updateActive();
            RemotePlayerConfig config;
            peer.getConfig(&config);
            if (peer.isActive() && config.width > 0 && config.height > 0 && (config.width != width || config.height != height)) {
                TestUtil::StreamSpec next;
                next.width = config.width;
                next.height = config.height;
                next.frames = 1;
                next.still = true;
                TestUtil::CodedStream stream = TestUtil::make_stream(next);
                std::lock_guard lock(mutex);
                coded = std::move(stream);
                spec = next;
                width = config.width;
                height = config.height;
            }
            {
                std::lock_guard lock(mutex);
                if (coded.ok) peer.sendVideoFrame(coded.packets[0].data(), static_cast<int32_t>(coded.packets[0].size()), 0);
            }
            std::this_thread::sleep_for(100ms);
        }
    });
    startStationAndConnect();

    // What the station should show: the coded picture decoded by libavcodec's own decoder,
    // converted as BT.709 limited range (an H.264 stream that names no colour space).
    const int rx = 64, ry = 64, w = 512, h = 384;
    double best = 0.0;
    WindowPixels image;
    const bool shown = wait_for([&] {
        if (!station_.grab(image)) return false;
        // The window's place as it is now: on a busy machine the first one found can be that of
        // a frame before the window's layout settled.
        picture_origin(image, &originX_, &originY_);
        std::lock_guard lock(mutex);
        if (!coded.ok) return false;
        const std::vector<TestUtil::YuvPicture> decoded = TestUtil::reference_decode("h264", coded);
        if (decoded.empty() || decoded[0].width < rx + w || decoded[0].height < ry + h) return false;
        const std::vector<uint8_t> rgba = TestUtil::yuv_to_rgba(decoded[0], 2);
        best = psnr(image, originX_ + rx, originY_ + ry, rgba, decoded[0].width, rx, ry, w, h);
        return best >= 30.0;
    }, 60);
    running = false;
    sender.join();
    EXPECT_TRUE(shown) << "PSNR " << best << " dB: " << save_png(image, "station_picture") << "\n" << station_.log();
    std::printf("[ configurator ] station shows the peer's picture at %.1f dB\n", best);
}

}  // namespace
}  // namespace Mirn
