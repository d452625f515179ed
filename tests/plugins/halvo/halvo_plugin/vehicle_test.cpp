// The vehicle side end to end: the plug-in image in the fake host as a streamer application
// (kind 2), the deployment's credentials in its per-user folder, and the fake Halvo service as
// its peer. The service's requests are written by the test; the vehicle's answers are read back
// from the service's log.

#include <gtest/gtest.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/imgui_harness.h"
#include "gui/plugin_gui_functions.h"
#include "generated_settings/network_manager_settings.h"
#include "plugin_sdk/support/fake_host_network.h"
#include "plugins/halvo/halvo_client/halvo_client.h"
#include "transport/network_manager.h"
#include "plugins/halvo/halvo_plugin/plugin_env.h"
#include "plugins/halvo/halvo_plugin/streamer/streamer.h"
#include "plugins/halvo/halvo_shared/support.h"
#include "utils/plain/uuid_text.h"
#include "plugins/halvo/halvo_client/session_support.h"
#include "utils/plain/base64.h"

namespace Mirn::halvo_test {
namespace {

using namespace halvo_shared;
using Mirn::Test::FakeHost;
using namespace std::chrono_literals;

RelayServerInfo relay_at(uint8_t last, uint16_t port, uint8_t key) {
    RelayServerInfo relay;
    relay.address.ip = {198, 51, 100, last};
    relay.address.port = port;
    relay.pub_key.bytes.fill(key);
    return relay;
}

// The vehicle's SetupLinksResponse records, in the order the service received them.
std::vector<SetupLinksResponse> link_responses(const FakeHalvoPeer& peer) {
    std::vector<SetupLinksResponse> out;
    for (const PeerFrame& f : peer.frames()) {
        ClientMessage message;
        if (f.body.empty() || !decode_client_message(f.body, message)) continue;
        const Authenticated* a = message.get<Authenticated>();
        if (a == nullptr) continue;
        if (const auto* r = a->message.get<Value<"SetupLinksResponse", SetupLinksResponse>>()) out.push_back(r->value);
    }
    return out;
}

// The variant names of the vehicle's authenticated requests, in order.
std::vector<std::string> request_names(const FakeHalvoPeer& peer) {
    std::vector<std::string> out;
    for (const PeerFrame& f : peer.frames()) {
        ClientMessage message;
        if (f.body.empty() || !decode_client_message(f.body, message)) continue;
        if (const Authenticated* a = message.get<Authenticated>()) out.emplace_back(a->message.variantName());
    }
    return out;
}

size_t count_of(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

class Vehicle : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer_.ok());
        env_.writeCredentials();
        ::setenv("HALVO_SERVER_ADDRESS_OVERRIDE", peer_.address().c_str(), 1);
        host_.setLinkBindIps({"0.0.0.0", "0.0.0.0"});
        host_.projectPath = "/srv/projects/vehicle";
        index_ = host_.load(MIRN_HALVO_PLUGIN);
        ASSERT_GE(index_, 0) << host_.lastError();
        entity_ = host_.instantiate(host_.plugin(index_).globalEntities.at(0));
        host_.init(entity_);
        ASSERT_TRUE(waitFrames([&] { return guiShows("Authentication State: Connected to"); })) << evidence();
        // The client made at creation is replaced at the first frame (the links' bind addresses):
        // its connection, dropped at once, can reach the service after the session's. The
        // service's requests go on the session, known once a message of it has come.
        ASSERT_TRUE(waitFrames([&] { return !request_names(peer_).empty(); })) << evidence();
    }
    void TearDown() override {
        host_.shutdown(entity_);
        host_.unload(index_);
        ::unsetenv("HALVO_SERVER_ADDRESS_OVERRIDE");
    }
    void frame() {
        host_.update(entity_);
        host_.gui(entity_);
    }
    // A failed wait's evidence: the plug-in's log and the service's connections as it saw them
    // (accepted, handshake, closed, marks; its frames only counted), which tell a request sent on
    // a connection that the client had left from one that never came.
    std::string evidence() const {
        std::string out = host_.logText() + "\nservice:";
        size_t frames = 0;
        for (const std::string& line : peer_.lines()) {
            if (line.rfind("frame ", 0) == 0) {
                ++frames;
                continue;
            }
            out += "\n  " + line;
        }
        return out + "\n  (" + std::to_string(frames) + " frames)";
    }
    bool guiShows(const std::string& prefix) {
        host_.clearLogs();
        host_.gui(entity_);
        return !calls_starting(host_, "label %s|" + prefix).empty();
    }
    bool waitFrames(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
        return wait_until(
            [&] {
                host_.update(entity_);
                return condition();
            },
            limit);
    }
    std::string keyOf(size_t link) {
        for (const auto& entry : std::filesystem::directory_iterator(env_.keyDir())) {
            if (entry.path().filename().string() != "link_" + id_text(host_.links[link].id)) continue;
            return nlohmann::json::parse(PluginEnv::read(entry.path().string())).at("public_key").get<std::string>();
        }
        return {};
    }
    static std::string id_text(const std::array<uint8_t, 16>& id) {
        char text[kUuidTextLength + 1];
        uuid_text_write(id.data(), text);
        return text;
    }
    // A request of the service to the vehicle, on the vehicle's session.
    void sendToVehicle(const ServerMessage& message) { peer_.command("send-session " + hex_of(message)); }
    void sendControl(const RequestId& id, const RelayServerInfo& relay, std::optional<RelayServerInfo> setupRelay) {
        sendToVehicle(ServerMessage(Value<"SetupLinksRequest", SetupLinksRequest>{
                                SetupLinksRequest(SetupLinksControl{id, relay, std::move(setupRelay)})}));
    }
    void sendMonitor(const RelayServerInfo& relay) {
        sendToVehicle(ServerMessage(Value<"SetupLinksRequest", SetupLinksRequest>{SetupLinksRequest(SetupLinksMonitor{relay})}));
    }
    void sendDisconnect(DisconnectReason reason) {
        sendToVehicle(ServerMessage(Value<"DisconnectVehicleRequest", DisconnectReason>{std::move(reason)}));
    }

    PluginEnv env_;
    FakeHalvoPeer peer_;
    FakeHost& host_ = fresh_host(2);
    Mirn::Test::FakeHostNetwork network_{host_};  // the links as a real network manager holds them
    int index_ = -1;
    FakeHost::Instance entity_;
};

TEST_F(Vehicle, AnswersAControlRequestWithItsLinksKeysAndAStartedStreamer) {
    const RequestId request = id_of<RequestId>(0x51);
    const RelayServerInfo relay = relay_at(20, 4100, 0x44);
    const RelayServerInfo setupRelay = relay_at(21, 4101, 0x45);
    sendControl(request, relay, setupRelay);
    ASSERT_TRUE(waitFrames([&] { return !link_responses(peer_).empty() && host_.streamerRunning; })) << evidence();
    const std::vector<SetupLinksResponse> responses = link_responses(peer_);
    ASSERT_EQ(responses.size(), 1u);
    const ControlSuccess* success = responses[0].get<ControlSuccess>();
    ASSERT_NE(success, nullptr);
    EXPECT_EQ(success->request_id, request);
    EXPECT_EQ(success->setup_relay, std::optional<RelayServerInfo>(setupRelay));
    ASSERT_EQ(success->pub_keys.size(), 2u);
    std::vector<std::string> sent, written;
    for (const PublicKey& k : success->pub_keys) sent.push_back(b64(k.bytes));
    for (size_t i = 0; i < 2; ++i) written.push_back(keyOf(i));
    std::sort(sent.begin(), sent.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(sent, written);  // the keys the host reads are the keys the service got
    // The network manager made both encrypted links from their settings and key files.
    for (const Mirn::Test::FakeLink& l : host_.links) {
        Uuid uuid;
        std::memcpy(uuid.bytes.data(), l.id.data(), 16);
        // Code 1: still being created.
        ASSERT_TRUE(wait_until([&] {
            return network_.manager().linkIndex(uuid).has_value() && network_.manager().linkError(uuid).code != 1;
        }, 20s));
        EXPECT_EQ(network_.manager().linkError(uuid).code, 0) << network_.manager().linkError(uuid).text;
        ASSERT_NE(network_.applied(l.id), nullptr);
        EXPECT_TRUE(network_.applied(l.id)->encryption_settings.enable);
    }
    for (const Mirn::Test::FakeLink& l : host_.links) {
        EXPECT_TRUE(l.sendToRelay);
        EXPECT_TRUE(l.p2pEnabled);
        EXPECT_FALSE(l.dropOutgoing);
        EXPECT_EQ(l.destinationIp, "198.51.100.20");
        EXPECT_EQ(l.destinationPort, 4100);
        EXPECT_EQ(l.allowedKeys, std::vector<std::string>{b64(relay.pub_key.bytes)});
    }
    // The panel shows every link as a control link with its 44-character key.
    host_.clearLogs();
    host_.gui(entity_);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(has_call(host_, "tree_node Control, Link###" + id_text(host_.links[i].id)));
        EXPECT_TRUE(has_call(host_, "label %s|pub_key: " + keyOf(i)));
        EXPECT_EQ(keyOf(i).size(), 44u);
    }
    EXPECT_TRUE(has_call(host_, "label %s|Bind Device: None"));
}

TEST_F(Vehicle, OpensItsDefaultProjectWhenNoneIsOpenAndAcceptsOnceThePathAppears) {
    host_.projectPath.reset();
    sendControl(id_of<RequestId>(0x61), relay_at(30, 4200, 1), std::nullopt);
    sendControl(id_of<RequestId>(0x62), relay_at(31, 4201, 2), std::nullopt);  // replaces the first
    ASSERT_TRUE(waitFrames([&] { return host_.loadedProjects.size() == 2; })) << evidence();
    const std::string project = host_.loadedProjects.back();
    EXPECT_EQ(project, env_.root() + "/run/mirn_halvo/halvo_streamer/project.tproj");
    EXPECT_EQ(PluginEnv::read(project), halvo_plugin::streamer_project_text());
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_TRUE(link_responses(peer_).empty());
    EXPECT_FALSE(host_.streamerRunning);
    host_.projectPath = env_.root() + "/run/mirn_halvo/halvo_streamer";
    ASSERT_TRUE(waitFrames([&] { return !link_responses(peer_).empty(); }));
    ASSERT_EQ(link_responses(peer_).size(), 1u);
    EXPECT_EQ(link_responses(peer_)[0].get<ControlSuccess>()->request_id, id_of<RequestId>(0x62));
    EXPECT_TRUE(host_.streamerRunning);
}

TEST_F(Vehicle, ReusesItsMonitorLinkAndIgnoresANoRelayDisconnectWhileADirectPathStands) {
    sendMonitor(relay_at(40, 4300, 3));
    ASSERT_TRUE(waitFrames([&] { return link_responses(peer_).size() == 1 && host_.streamerRunning; })) << evidence();
    const MonitorSuccess first = *link_responses(peer_)[0].get<MonitorSuccess>();
    ASSERT_EQ(first.pub_keys.size(), 1u);
    host_.clearLogs();
    sendMonitor(relay_at(41, 4301, 4));
    ASSERT_TRUE(waitFrames([&] { return link_responses(peer_).size() == 2; }));
    EXPECT_EQ(*link_responses(peer_)[1].get<MonitorSuccess>(), first);  // the same link's key
    EXPECT_TRUE(calls_starting(host_, "set_link_").empty());            // no link touched

    host_.links[1].p2pStatus = 5;
    host_.clearLogs();
    sendDisconnect(DisconnectReason(Unit<"NoRelayAvailable">{}));
    sendMonitor(relay_at(42, 4302, 5));  // a marker behind it
    ASSERT_TRUE(waitFrames([&] { return link_responses(peer_).size() == 3; }));
    EXPECT_TRUE(host_.streamerRunning);
    EXPECT_TRUE(calls_starting(host_, "stop_streamer").empty());

    host_.links[1].p2pStatus = 3;
    sendDisconnect(DisconnectReason(Unit<"NoRelayAvailable">{}));
    ASSERT_TRUE(waitFrames([&] { return !host_.streamerRunning; }));
    EXPECT_FALSE(host_.links[0].encryption);
    EXPECT_EQ(host_.links[0].destinationIp, "127.0.0.1");
}

TEST_F(Vehicle, StopsTheStreamerOnlyWhenEveryLinkThatReceivedHasBeenSilentFor30Seconds) {
    sendControl(id_of<RequestId>(0x71), relay_at(50, 4400, 6), std::nullopt);
    ASSERT_TRUE(waitFrames([&] { return host_.streamerRunning; })) << evidence();
    host_.receiveAge = nullptr;  // the ages below are the test's
    host_.links[0].sinceLastReceiveNs = 29'999'999'999;
    host_.links[1].sinceLastReceiveNs = INT64_MAX;  // never received: passed over
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_TRUE(host_.streamerRunning);
    host_.links[0].sinceLastReceiveNs = 30'000'000'000;
    frame();
    EXPECT_FALSE(host_.streamerRunning);
    EXPECT_NE(host_.logText().find("Streamer stop because no return data was received on links"), std::string::npos);
}

TEST_F(Vehicle, CancelsAPendingControlSwitchWhenTheServiceMovesTheLinksAgain) {
    sendControl(id_of<RequestId>(0x81), relay_at(60, 4500, 7), std::nullopt);
    ASSERT_TRUE(waitFrames([&] { return host_.streamerRunning; })) << evidence();
    auto move = [&](uint8_t last) {
        sendToVehicle(ServerMessage(Value<"UpdateRelayControlLinks", UpdateRelayControlLinkRequest>{
                                UpdateRelayControlLinkRequest(RelayUpdateVehicle{relay_at(last, 4600, last)})}));
    };
    move(61);
    ASSERT_TRUE(waitFrames([&] { return host_.links.size() == 4; })) << evidence();  // a second link each
    EXPECT_TRUE(host_.links[2].dropOutgoing);
    move(62);
    ASSERT_TRUE(waitFrames([&] {
        return host_.logText().find("Cancelling previous pending Control seamless switch before starting a new one") !=
               std::string::npos;
    }));
    frame();
    ASSERT_EQ(host_.links.size(), 4u);  // the first switch's second links are gone
    EXPECT_EQ(host_.links[2].destinationIp, "198.51.100.62");
    EXPECT_EQ(host_.links[3].destinationIp, "198.51.100.62");
    // The new links receive, the old ones fall silent: the switch completes and the old links go.
    host_.receiveAge = nullptr;  // the ages are the test's
    for (size_t i = 0; i < 4; ++i) host_.links[i].sinceLastReceiveNs = i < 2 ? 1'000'000'000 : 1'000;
    ASSERT_TRUE(waitFrames([&] { return host_.links.size() == 2; })) << evidence();
    EXPECT_EQ(host_.links[0].destinationIp, "198.51.100.62");
    EXPECT_FALSE(host_.links[0].dropOutgoing);
}

// The vehicle's panel through the program's own GUI table in real ImGui frames: what it shows is
// read back from ImGui's text log of the frame.
TEST_F(Vehicle, ItsPanelDrawsInARealImGuiFrameAndAnAddressEditDropsTheClient) {
    sendControl(id_of<RequestId>(0x91), relay_at(70, 4700, 8), std::nullopt);
    ASSERT_TRUE(waitFrames([&] { return host_.streamerRunning; })) << evidence();
    auto record = std::make_unique<MirnPluginGuiParams>();
    std::memset(record.get(), 0, sizeof *record);
    fill_plugin_gui_table(*record);
    record->instance = entity_.instance;
    TestUtil::ImGuiHarness harness;
    std::string shown;
    auto body = [&] {
        ImGui::LogToBuffer(0);  // no node opened by the log itself
        entity_.registration.gui(record.get());
        shown = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
    };
    harness.frame(body);
    EXPECT_NE(shown.find("Authentication State: Connected to " + peer_.address()), std::string::npos) << shown;
    EXPECT_NE(shown.find("Bind Device: None"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Control, Link"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("###"), std::string::npos) << shown;  // the id part is not shown
    EXPECT_EQ(shown.find("pub_key: "), std::string::npos);     // the nodes start closed
    const std::string first = id_text(host_.links[0].id);
    harness.activate(TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {("###" + first).c_str()}), body);
    harness.frame(body);
    const std::string key = keyOf(0);
    ASSERT_EQ(key.size(), 44u);
    EXPECT_NE(shown.find("pub_key: " + key), std::string::npos) << shown;
    EXPECT_EQ(shown.find("pub_key: " + keyOf(1)), std::string::npos) << shown;  // each node opens on its own
    EXPECT_EQ(shown.find("Failed to init Halvo Client"), std::string::npos);

    harness.click(ImVec2(180, 17.5f), body);  // the value field of the first row, the server address
    harness.typeText("9");
    harness.frame(body);
    EXPECT_NE(shown.find("Failed to init Halvo Client, see log"), std::string::npos) << shown;
    harness.frame(body);
    EXPECT_NE(shown.find("Failed to init Halvo Client, see log"), std::string::npos) << shown;
}

TEST_F(Vehicle, AsksTheServiceForItsRelaysAsSoonAsItIsAuthenticated) {
    ASSERT_TRUE(waitFrames([&] { return count_of(request_names(peer_), "ListRelayRequest") >= 1; })) << evidence();
    EXPECT_EQ(count_of(request_names(peer_), "PreferredRelayRequest"), 0u);
}

// A service of protocol version 5 gets no relay request at all.
class VehicleOnVersion5 : public Vehicle {
protected:
    void SetUp() override {
        peer_.command("auth success 5");
        Vehicle::SetUp();
    }
};

TEST_F(VehicleOnVersion5, SendsNoRelayRequest) {
    sendMonitor(relay_at(80, 4800, 9));  // a marker: answered after the frames below
    ASSERT_TRUE(waitFrames([&] { return link_responses(peer_).size() == 1; })) << evidence();
    for (int i = 0; i < 50; ++i) frame();
    const std::vector<std::string> names = request_names(peer_);
    EXPECT_EQ(count_of(names, "ListRelayRequest"), 0u);
    EXPECT_EQ(count_of(names, "PreferredRelayRequest"), 0u);
}

// The client upkeep on the vehicle's own clock: a failed creation is tried again after 5 whole
// seconds, not before.
TEST(VehicleClient, TriesAgainAfterFiveSecondsNotBefore) {
    PluginEnv env;
    FakeHost& host = fresh_host(2);
    auto now = halvo_plugin::MonoClock::now();
    int attempts = 0;
    halvo_plugin::Streamer::Options options;
    options.now = [&] { return now; };
    options.config = [&]() -> std::optional<halvo_client::ClientConfig> {
        ++attempts;
        return std::nullopt;
    };
    halvo_plugin::Streamer streamer(options);
    EXPECT_EQ(attempts, 1);  // at creation
    with_update([&](const Sdk::UpdateParams& u) { streamer.update(u); });
    EXPECT_EQ(attempts, 2);  // the first update tries at once
    now += std::chrono::milliseconds(4900);
    host.clearLogs();
    with_update([&](const Sdk::UpdateParams& u) { streamer.update(u); });
    EXPECT_EQ(attempts, 2);
    EXPECT_TRUE(host.calls().empty());  // nothing at all this frame
    now += std::chrono::milliseconds(100);
    with_update([&](const Sdk::UpdateParams& u) { streamer.update(u); });
    EXPECT_EQ(attempts, 3);
    streamer.shutdown();
}

// An address edit in the panel drops the client in that frame.
TEST(VehiclePanel, AnAddressEditDropsTheClientInThatFrame) {
    PluginEnv env;
    env.writeCredentials();
    FakeHost& host = fresh_host(2);
    halvo_plugin::Streamer streamer{halvo_plugin::Streamer::Options{}};
    ASSERT_TRUE(streamer.hasClient());
    host.inputEdits["Server Address"] = "127.0.0.1:1";
    host.withGui([&](MirnPluginGuiParams* record) { streamer.gui(Sdk::GuiParams(record)); });
    EXPECT_FALSE(streamer.hasClient());
    EXPECT_EQ(streamer.address(), "127.0.0.1:1");
    EXPECT_TRUE(has_call(host, "label %s|Failed to init Halvo Client, see log"));
    streamer.shutdown();
}

// Credentials that others may read, a key behind a symbolic link or a missing token give no
// client (and no crash), with the reason in the log.
// Every credential must be the user's (or the administrator's) and changeable by nobody else, the
// key and the token readable by nobody else; the folder too. One line names what was refused.
TEST(VehicleCredentials, RefusesWhatOthersMayChangeOrReadAndWhatIsMissing) {
    constexpr uid_t kOther = 65534;  // nobody
    struct Case {
        const char* what;
        std::function<bool(const PluginEnv&)> spoil;  // false: this machine cannot make the case
        std::string logged;                          // after the folder's path
    };
    const auto in = [](const PluginEnv& e, const char* name) { return e.credentialDir() + "/" + name; };
    for (const Case& c : std::initializer_list<Case>{
             {"key readable by others", [&](const PluginEnv& e) { return ::chmod(in(e, "client_key.der").c_str(), 0644) == 0; },
              "/client_key.der may be read by other users"},
             {"token readable by the group", [&](const PluginEnv& e) { return ::chmod(in(e, "id_token").c_str(), 0640) == 0; },
              "/id_token may be read by other users"},
             {"anchor writable by others", [&](const PluginEnv& e) { return ::chmod(in(e, "trust_anchor.der").c_str(), 0666) == 0; },
              "/trust_anchor.der may be changed by other users than its owner (mode 0666)"},
             {"certificate writable by the group",
              [&](const PluginEnv& e) { return ::chmod(in(e, "client_certificate.der").c_str(), 0664) == 0; },
              "/client_certificate.der may be changed by other users than its owner (mode 0664)"},
             {"folder writable by others", [&](const PluginEnv& e) { return ::chmod(e.credentialDir().c_str(), 0777) == 0; },
              " may be changed by other users than its owner (mode 0777)"},
             {"folder writable by the group", [&](const PluginEnv& e) { return ::chmod(e.credentialDir().c_str(), 0775) == 0; },
              " may be changed by other users than its owner (mode 0775)"},
             {"anchor of another user",
              [&](const PluginEnv& e) { return ::geteuid() == 0 && ::chown(in(e, "trust_anchor.der").c_str(), kOther, kOther) == 0; },
              "/trust_anchor.der belongs to another user (uid 65534)"},
             {"folder of another user",
              [&](const PluginEnv& e) { return ::geteuid() == 0 && ::chown(e.credentialDir().c_str(), kOther, kOther) == 0; },
              " belongs to another user (uid 65534)"},
             {"key behind a link",
              [&](const PluginEnv& e) {
                  const std::string key = in(e, "client_key.der");
                  std::filesystem::rename(key, e.root() + "/elsewhere.der");
                  std::filesystem::create_symlink(e.root() + "/elsewhere.der", key);
                  return true;
              },
              "/client_key.der: Too many levels of symbolic links"},
             {"no token", [&](const PluginEnv& e) { return std::filesystem::remove(in(e, "id_token")); }, "/id_token: No such file"},
         }) {
        SCOPED_TRACE(c.what);
        PluginEnv env;
        env.writeCredentials();
        if (!c.spoil(env)) {
            std::printf("skipped: %s (needs root)\n", c.what);
            continue;
        }
        FakeHost& host = fresh_host(2);
        halvo_plugin::Streamer streamer{halvo_plugin::Streamer::Options{}};
        EXPECT_FALSE(streamer.hasClient());
        const std::string log = host.logText();
        EXPECT_NE(log.find(env.credentialDir() + c.logged), std::string::npos) << log;
        EXPECT_EQ(log.find("No Halvo client configuration"), log.rfind("No Halvo client configuration")) << log;
        EXPECT_EQ(log.find("Creating Halvo Client"), std::string::npos) << log;
        streamer.shutdown();
    }
}

}  // namespace
}  // namespace Mirn::halvo_test
