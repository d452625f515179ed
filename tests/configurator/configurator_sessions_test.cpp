// The streamer's configurator server on a real TCP port, against real stations: the station's
// own connection worker and openssl s_client (with and without a certificate of the authority),
// and a raw TCP connection that never says a word. What the server logs, applies and sends is
// read back from its log, its state and what the stations receive.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "config/log_capture.h"
#include "configurator/configurator_connection.h"
#include "configurator/configurator_frames.h"
#include "configurator/configurator_messages.h"
#include "configurator/configurator_server.h"
#include "configurator/configurator_sessions.h"
#include "support/media_tools.h"
#include "support/test_support.h"
#include "tests/configurator/peer_process.h"
#include "tests/configurator/silent_flood.h"
#include "tests/configurator/trust_sets.h"

namespace Mirn::configurator {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using TestUtil::Peer;
using TestUtil::wait_until;

// What one station received.
struct Station {
    std::mutex mutex;
    std::vector<StreamerToPlayerMessage> messages;
    Connection connection;

    size_t frames() {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (const auto& m : messages) n += std::holds_alternative<streamer::VideoFrame>(m) ? 1 : 0;
        return n;
    }
    std::vector<uint8_t> frameTags() {
        std::lock_guard lock(mutex);
        std::vector<uint8_t> tags;
        for (const auto& m : messages) {
            if (const auto* f = std::get_if<streamer::VideoFrame>(&m)) tags.push_back(f->frame.at(0));
        }
        return tags;
    }
};

class ConfiguratorSessions : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = TestUtil::configurator_trust_root();
        ASSERT_FALSE(root_.empty());
        // A port found free may be taken before the server binds it (beside another test run's
        // flood of connections, each on a port of its own): another port then.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = TestUtil::free_port(false);
            ConfiguratorServer::Options options;
            options.trust_folder = root_ + "/a/server";
            options.announce = false;
            server_ = ConfiguratorServer::New::create(std::move(options));
            const int32_t refused = log_.count("Failed to bind tcp: Address already in use");
            server_.start(port_);
            const std::string listening = "Configurator listening on: 0.0.0.0:" + std::to_string(port_);
            ASSERT_TRUE(wait_until([&] {
                return log_.has(listening) || log_.count("Failed to bind tcp: Address already in use") > refused;
            }, 20s)) << log_.dump();
            if (log_.has(listening)) return;
        }
        FAIL() << "no free port held until the server bound it\n" << log_.dump();
    }
    void TearDown() override { server_ = ConfiguratorServer(); }

    void open(Station& station) {
        ConnectionConfig config;
        EXPECT_TRUE(parse_socket_address("127.0.0.1:0", &config.bind));
        EXPECT_TRUE(parse_socket_address("127.0.0.1:" + std::to_string(port_), &config.server));
        config.trust_folder = root_ + "/a/client";
        config.on_message = [&station](StreamerToPlayerMessage&& m) {
            std::lock_guard lock(station.mutex);
            station.messages.push_back(std::move(m));
        };
        station.connection = Connection::New::create(std::move(config));
    }
    // The addresses of the "Configurator Client Connected: " lines so far, in order.
    std::vector<std::string> connectedPeers() const {
        std::vector<std::string> peers;
        const std::string prefix = "Configurator Client Connected: ";
        for (const auto& e : log_.entries()) {
            const size_t at = e.line.find(prefix);
            if (at != std::string::npos) peers.push_back(e.line.substr(at + prefix.size()));
        }
        return peers;
    }
    bool waitActive(bool active, std::chrono::milliseconds limit = 20s) {
        return wait_until([&] {
            server_.updateActive();
            return server_.isActive() == active;
        }, limit);
    }
    void sendFrame(uint8_t tag) {
        const std::vector<uint8_t> frame(100, tag);
        server_.sendVideoFrame(frame.data(), static_cast<int32_t>(frame.size()), 0);
    }
    std::unique_ptr<Peer> sClient(bool withCertificate) {
        const std::string c = root_ + "/a/client/";
        std::vector<std::string> argv = {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port_),
                                         "-CAfile", root_ + "/a/ca/ca.pem", "-verify_return_error", "-servername",
                                         "configurator.mirn", "-nocommands", "-ign_eof"};
        if (withCertificate) argv.insert(argv.end(), {"-cert", c + "certificate.pem", "-key", c + "private_key.pem"});
        return std::make_unique<Peer>(argv, TestUtil::make_temp_dir("s_client") + "/out.txt");
    }

    TestUtil::LogCapture log_;
    std::string root_;
    uint16_t port_ = 0;
    ConfiguratorServer server_;
};

TEST_F(ConfiguratorSessions, AStationSilentFor5sIsDisconnectedWithItsAddress) {
    Station station;
    open(station);
    ASSERT_TRUE(wait_until([&] { return connectedPeers().size() == 1; }, 20s)) << log_.dump();
    const std::string peer = connectedPeers()[0];
    EXPECT_TRUE(std::regex_match(peer, std::regex(R"(127\.0\.0\.1:[0-9]+)"))) << peer;

    // Its view opens; the streamer's frames reach it in order.
    ASSERT_TRUE(station.connection.send(player::ViewConfig{800, 608, 0.0f}));
    ASSERT_TRUE(waitActive(true));
    RemotePlayerConfig config;
    server_.getConfig(&config);
    EXPECT_EQ(config.width, 800);
    EXPECT_EQ(config.height, 608);
    for (uint8_t tag = 1; tag <= 3; ++tag) sendFrame(tag);
    ASSERT_TRUE(wait_until([&] { return station.frames() == 3; }, 20s));
    EXPECT_EQ(station.frameTags(), (std::vector<uint8_t>{1, 2, 3}));

    // A frame every second keeps the session past 5 s; then silence ends it 5 s after the last.
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(station.connection.send(player::Mouse{i, i, false, false, false}));
    }
    EXPECT_EQ(log_.count("Configurator Client Disconnected"), 0) << log_.dump();
    const auto lastFrame = Clock::now();
    const std::string line = "Configurator Client Disconnected: " + peer;
    ASSERT_TRUE(wait_until([&] { return log_.has(line); }, 30s)) << log_.dump();
    const auto silence = Clock::now() - lastFrame;
    EXPECT_GE(silence, 4500ms);
    EXPECT_LT(silence, 20s);
    EXPECT_TRUE(waitActive(false));
    // What the station set stays.
    RemoteMouseState mouse;
    server_.getMouse(&mouse);
    EXPECT_EQ(mouse.x, 5);
    station.connection.close();
}

TEST_F(ConfiguratorSessions, AZeroLengthFrameEndsTheSessionAtOnce) {
    std::unique_ptr<Peer> client = sClient(true);
    ASSERT_TRUE(wait_until([&] { return connectedPeers().size() == 1; }, 20s)) << log_.dump() << client->output();
    std::vector<uint8_t> frame;
    ASSERT_TRUE(write_player_frame(&frame, player::ViewConfig{640, 480, 0.0f}));
    ASSERT_TRUE(client->write(frame));
    ASSERT_TRUE(waitActive(true)) << client->output();
    const auto sent = Clock::now();
    ASSERT_TRUE(client->write({0, 0, 0, 0}));
    ASSERT_TRUE(wait_until([&] { return log_.has("Configurator Client Disconnected: " + connectedPeers()[0]); }, 20s));
    EXPECT_LT(Clock::now() - sent, 4s) << "ended by the frame, not by the silence";
    EXPECT_TRUE(waitActive(false));
    EXPECT_EQ(log_.count("Configurator"), 3) << log_.dump();  // listening, connected, disconnected
}

TEST_F(ConfiguratorSessions, AStationWithoutACertificateIsRefusedAndAcceptingGoesOn) {
    std::unique_ptr<Peer> refused = sClient(false);
    // s_client reports the refusal; the server says nothing.
    ASSERT_TRUE(wait_until([&] {
        const std::string out = refused->output();
        return out.find("alert") != std::string::npos || out.find("errno") != std::string::npos ||
               out.find("error") != std::string::npos;
    }, 20s)) << refused->output();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(connectedPeers().empty()) << log_.dump();

    Station station;
    open(station);
    ASSERT_TRUE(wait_until([&] { return connectedPeers().size() == 1; }, 20s)) << log_.dump();
    EXPECT_TRUE(station.connection.isAlive());
    station.connection.close();
}

TEST_F(ConfiguratorSessions, ASilentHandshakeHoldsUpNobodyAndASecondStationTakesOverTheQueue) {
    Station first;
    open(first);
    ASSERT_TRUE(wait_until([&] { return connectedPeers().size() == 1; }, 20s)) << log_.dump();
    ASSERT_TRUE(first.connection.send(player::ViewConfig{640, 480, 0.0f}));
    ASSERT_TRUE(waitActive(true));
    sendFrame(1);
    ASSERT_TRUE(wait_until([&] { return first.frames() == 1; }, 20s));

    // A connection that never starts its handshake.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const auto silentSince = Clock::now();

    Station second;
    open(second);
    ASSERT_TRUE(wait_until([&] { return connectedPeers().size() == 2; }, 8s)) << "held up by the silent handshake";
    ASSERT_TRUE(second.connection.send(player::ViewConfig{1024, 768, 0.0f}));
    ASSERT_TRUE(wait_until([&] {
        RemotePlayerConfig config;
        server_.getConfig(&config);
        return config.width == 1024;
    }, 20s));
    sendFrame(2);
    sendFrame(3);
    ASSERT_TRUE(wait_until([&] { return second.frames() == 2; }, 20s));
    EXPECT_EQ(second.frameTags(), (std::vector<uint8_t>{2, 3}));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(first.frameTags(), std::vector<uint8_t>{1}) << "the first station gets nothing after the takeover";
    // The first station's messages still count until its reader ends.
    ASSERT_TRUE(first.connection.send(player::Mouse{77, 1, false, false, false}));
    ASSERT_TRUE(wait_until([&] {
        RemoteMouseState mouse;
        server_.getMouse(&mouse);
        return mouse.x == 77;
    }, 20s));

    // The first station ends (closes without a word): the second keeps its view (it is not
    // silent: it just sent).
    ASSERT_TRUE(second.connection.send(player::Mouse{1, 1, false, false, false}));
    const std::string firstPeer = connectedPeers()[0];
    first.connection.close();
    ASSERT_TRUE(wait_until([&] { return log_.has("Configurator Client Disconnected: " + firstPeer); }, 20s)) << log_.dump();
    server_.updateActive();
    EXPECT_TRUE(server_.isActive());
    sendFrame(4);
    ASSERT_TRUE(wait_until([&] { return second.frames() == 3; }, 20s));

    // The silent one is closed by the server once it has said nothing for the silence limit.
    pollfd p{silent, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    char byte;
    EXPECT_LE(::recv(silent, &byte, 1, 0), 0);
    EXPECT_GE(Clock::now() - silentSince, std::chrono::milliseconds(kHandshakeSilenceMs) - 200ms);
    ::close(silent);

    second.connection.close();
}

// A flood of connections that say nothing, from another address (127.0.0.2, another machine on
// the vehicle's network), under a login's soft limit of 1024 descriptors: the server holds only
// a bounded number of them waiting, stays far below the limit and lets a station in meanwhile.
TEST_F(ConfiguratorSessions, AFloodOfSilentConnectionsHoldsFewDescriptorsAndLetsAStationIn) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit limit = saved;
    limit.rlim_cur = std::min<rlim_t>(saved.rlim_max, 1024);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{saved};
    const int before = TestUtil::open_descriptors();

    constexpr int kFlood = 1200;
    TestUtil::SilentFlood flood(port_, kFlood);
    int most = before;
    const auto watch = [&] { most = std::max(most, TestUtil::open_descriptors()); };
    ASSERT_TRUE(flood.halfway());

    // Halfway through the flood a station connects, and is let in.
    Station station;
    open(station);
    ASSERT_TRUE(wait_until([&] {
        watch();
        return connectedPeers().size() == 1;
    }, 20s)) << log_.dump();
    EXPECT_TRUE(flood.done()) << "the flooder did not get all its connections through";
    ASSERT_TRUE(station.connection.send(player::ViewConfig{640, 480, 0.0f}));
    ASSERT_TRUE(waitActive(true));
    const auto settle = Clock::now();
    while (Clock::now() - settle < std::chrono::milliseconds(kHandshakeSilenceMs) + 1s) {
        watch();
        std::this_thread::sleep_for(20ms);
    }
    // The waiting handshakes, the session and the station's own connection; nothing near 1024.
    EXPECT_LE(most, before + static_cast<int>(kMaxWaitingHandshakes) + 16) << "from " << before;
    EXPECT_FALSE(log_.has("cannot take a connection")) << log_.dump();
    EXPECT_TRUE(station.connection.isAlive());
    station.connection.close();
}

TEST_F(ConfiguratorSessions, ARestartOnTheSamePortAndAStopCloseSessionsWithoutALine) {
    Station station;
    open(station);
    ASSERT_TRUE(wait_until([&] { return connectedPeers().size() == 1; }, 20s)) << log_.dump();
    server_.start(port_);  // the old listener closes before the new one binds
    ASSERT_TRUE(wait_until([&] { return log_.count("Configurator listening on: 0.0.0.0:" + std::to_string(port_)) == 2; }, 20s))
        << log_.dump();
    EXPECT_EQ(log_.count("Failed to bind tcp"), 0) << log_.dump();
    // The session of the old server went with it, without a line; its station finds out when it
    // sends.
    ASSERT_TRUE(wait_until([&] {
        station.connection.send(player::ViewClosed{});
        return !station.connection.isAlive();
    }, 20s));
    EXPECT_EQ(log_.count("Configurator Client Disconnected"), 0) << log_.dump();

    Station again;
    open(again);
    ASSERT_TRUE(wait_until([&] { return connectedPeers().size() == 2; }, 20s)) << log_.dump();
    again.connection.close();
}

TEST_F(ConfiguratorSessions, ATakenPortOrMissingTrustIsLoggedAndTheStateStillWorks) {
    // A second server on the same port cannot bind.
    ConfiguratorServer::Options options;
    options.trust_folder = root_ + "/a/server";
    options.announce = false;
    ConfiguratorServer second = ConfiguratorServer::New::create(options);
    second.start(port_);
    ASSERT_TRUE(wait_until([&] { return log_.has("Failed to bind tcp"); }, 20s)) << log_.dump();
    std::vector<uint8_t> body = encode_message(player::ViewConfig{320, 240, 0.0f});
    EXPECT_TRUE(second.applyPlayerFrame(body.data(), body.size()));
    second.updateActive();
    EXPECT_TRUE(second.isActive());

    options.trust_folder = root_ + "/nowhere";
    ConfiguratorServer third = ConfiguratorServer::New::create(options);
    third.start(TestUtil::free_port(false));
    ASSERT_TRUE(wait_until([&] { return log_.has("nowhere/ca.der"); }, 20s)) << log_.dump();
}

}  // namespace
}  // namespace Mirn::configurator
