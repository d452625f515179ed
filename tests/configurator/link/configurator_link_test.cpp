// The configurator over peer links, on a pair of real network managers on 127.0.0.1 (their own
// WireGuard tunnels for the encrypted pair): the station's client sends its datagrams through its
// manager, the streamer drains them into its ConfiguratorServer, and the streamer's clipboard
// goes back on the com channel of real com-channel managers over the same links. A plain link's
// datagrams never reach the server.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/window_event.h"
#include "config/log_capture.h"
#include "configurator/configurator_server.h"
#include "configurator/link/configurator_link.h"
#include "generated_settings/project_settings.h"
#include "network/com_channel_manager.h"
#include "tests/transport/link_records.h"
#include "tests/transport/raw_udp.h"
#include "transport/network_manager.h"
#include "utils/uuid.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;
using Transport::TestSupport::encrypted;
using Transport::TestSupport::initiator;
using Transport::TestSupport::KeyFolder;
using Transport::TestSupport::responder;
using Transport::TestSupport::wait_until;

// One end: its network manager, its com channels over the manager's links, its link's uuid.
struct End {
    std::unique_ptr<Transport::NetworkManager> links;
    ComChannelManager channels = ComChannelManager::New::create();
    Config::LinkSettings link;

    End(const std::string& projectFolder, Config::LinkSettings settings) : link(std::move(settings)) {
        Transport::NetworkManager::Options options;
        options.projectFolder = projectFolder;
        links = Transport::NetworkManager::New::create(std::move(options));
        Transport::NetworkManager* raw = links.get();
        ComChannelLinkPort port;
        port.send = [raw](const uint8_t* data, int32_t size) {
            raw->sendPacket(data, static_cast<size_t>(size), Transport::NetworkPacketType::ComChannel);
        };
        port.received = links->comChannelQueue();
        channels.registerLink(Uuid::generate(), std::move(port), link.uuid);
        EXPECT_TRUE(links->addLink(link));
    }
    ~End() { channels = ComChannelManager(); }
    // One frame of the com channels, with `during` between delivery and sending (the frame's
    // messages are read then).
    void frame(const std::function<void()>& during = nullptr) {
        channels.update(Config::ComChannelManagerSettings());
        if (during) during();
        channels.submitFrame();
    }
};

class ConfiguratorOverLinks : public ::testing::Test {
protected:
    std::unique_ptr<ConfiguratorClient> client_ = [] {
        configurator::ClientOptions options;
        options.discovery = false;
        return create_configurator_client(std::move(options));
    }();
    ConfiguratorServer server_ = [] {
        ConfiguratorServer::Options options;
        options.announce = false;
        return ConfiguratorServer::New::create(std::move(options));
    }();
    TestUtil::LogCapture log_;
};

TEST_F(ConfiguratorOverLinks, AnEncryptedLinksPlayerDrivesTheInterfaceAndGetsTheClipboardBack) {
    KeyFolder keys;
    const std::string stationKey = keys.add("station.json");
    const std::string streamerKey = keys.add("streamer.json");
    const uint16_t port = Transport::TestSupport::RawUdp::freePort();
    End streamer(keys.path(), encrypted(responder(port), "streamer.json", stationKey, "10.0.0.2", "10.0.0.1"));
    End station(keys.path(), encrypted(initiator(port), "station.json", streamerKey, "10.0.0.1", "10.0.0.2"));
    ASSERT_TRUE(wait_until([&] { return station.links->linkCount() == 1 && streamer.links->linkCount() == 1; }));
    ConfiguratorLinkDrain drain(*streamer.links, streamer.channels);

    // The station asks every frame, as its window does; the streamer drains every frame. A new
    // station's numbering gets through after 26 refusals (and early datagrams may wait for the
    // tunnel's handshake). Both ends run their com channels' frames from the start, as their
    // engines do: a manager takes what its links bring only from its first frame on.
    ASSERT_TRUE(wait_until([&] {
        station.frame();
        streamer.frame();
        client_->startOverLink(1280, 704, 4.0f, station.links.get());
        drain.drain(server_);
        server_.updateActive();
        return server_.isActive();
    }, 20s)) << log_.dump();
    RemotePlayerConfig config;
    server_.getConfig(&config);
    EXPECT_EQ(config.width, 1280);
    EXPECT_EQ(config.height, 704);
    EXPECT_EQ(config.bitrate_mbps, 4.0f);
    EXPECT_TRUE(server_.isReceivingUdp());

    // Pointer, 40 events (three datagrams) and clipboard, in that order.
    client_->sendMouseState(RemoteMouseState{300, 200, 1, 0, 0, 0}, station.links.get());
    std::vector<WindowEvent> events;
    for (uint32_t i = 0; i < 40; ++i) events.push_back(WindowEvent::charEvent('a' + i % 26));
    client_->sendGuiEvents(events.data(), 40, station.links.get());
    client_->sendClipboardText("from the station", station.links.get());
    std::vector<WindowEvent> received;
    char clipboard[64] = {};
    bool gotClipboard = false;
    ASSERT_TRUE(wait_until([&] {
        drain.drain(server_);
        std::vector<WindowEvent> batch(4096);
        int32_t count = 4096;
        server_.getEvents(batch.data(), &count);
        received.insert(received.end(), batch.begin(), batch.begin() + count);
        gotClipboard = gotClipboard || server_.getClipboardText(clipboard, sizeof clipboard);
        return received.size() == 40 && gotClipboard;
    }, 20s)) << received.size();
    for (size_t i = 0; i < 40; ++i) EXPECT_EQ(received[i].payload.character.c, 'a' + i % 26) << i;
    EXPECT_STREQ(clipboard, "from the station");
    RemoteMouseState mouse;
    server_.getMouse(&mouse);
    EXPECT_EQ(mouse.x, 300);
    EXPECT_EQ(mouse.left, 1);

    // The streamer's clipboard goes back over the com channel of the same link.
    server_.setClipboardText("from the streamer");
    char back[64] = {};
    ASSERT_TRUE(wait_until([&] {
        drain.drain(server_);
        streamer.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        station.frame([&] { client_->pollLinkClipboard(station.link.uuid, station.channels); });
        return client_->takeClipboard(back, sizeof back);
    }, 20s));
    EXPECT_STREQ(back, "from the streamer");

    // The view closes with the station's request.
    ASSERT_TRUE(wait_until([&] {
        client_->stopOverLink(station.links.get());
        drain.drain(server_);
        server_.updateActive();
        return !server_.isActive();
    }, 20s));
    EXPECT_EQ(log_.count("plain link"), 0) << log_.dump();
}

TEST_F(ConfiguratorOverLinks, APlainLinksDatagramsAreDroppedWithOneWarning) {
    const uint16_t port = Transport::TestSupport::RawUdp::freePort();
    End streamer("", responder(port));
    End station("", initiator(port));
    ASSERT_TRUE(wait_until([&] { return station.links->linkCount() == 1 && streamer.links->linkCount() == 1; }));
    ConfiguratorLinkDrain drain(*streamer.links, streamer.channels);
    // The link carries them (the first is dropped with a warning); then far more than the 27 a
    // new numbering needs.
    ASSERT_TRUE(wait_until([&] {
        client_->startOverLink(800, 600, 0.0f, station.links.get());
        drain.drain(server_);
        return log_.has("Dropped configurator input from");
    }, 20s));
    for (int i = 0; i < 60; ++i) {
        client_->startOverLink(800, 600, 0.0f, station.links.get());
        std::this_thread::sleep_for(2ms);
        drain.drain(server_);
    }
    server_.updateActive();
    EXPECT_FALSE(server_.isActive());
    EXPECT_FALSE(server_.isReceivingUdp());
    EXPECT_EQ(log_.count("Dropped configurator input from 127.0.0.1:", "warn"), 1) << log_.dump();
}

}  // namespace
}  // namespace Mirn
