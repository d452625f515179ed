// The station's configurator client state on a clock of the test's own: the link datagrams'
// numbering and event chunks (read back with the shared decoder), the direct connection's
// upkeep (attempts more than 1 s apart, the address texts it logs), the streamer's clipboard and
// the frame callbacks. Connections go to a TCP listener of the test's that never handshakes, so
// they stay open (alive) as long as the client keeps them.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/window_event.h"
#include "config/log_capture.h"
#include "configurator/configurator_client_core.h"
#include "configurator/configurator_frames.h"
#include "configurator/configurator_messages.h"
#include "configurator/configurator_resolver.h"
#include "support/loopback_listener.h"
#include "tests/configurator/fake_clock.h"
#include "tests/configurator/trust_sets.h"

namespace Mirn::configurator {
namespace {

using TestUtil::FakeClock;
constexpr uint64_t kSecond = TestUtil::kSecondNs;

class RecordingLink final : public LinkDatagramSender {
public:
    void sendPlayerDatagram(const std::vector<uint8_t>& payload) override {
        PlayerToStreamerUdpMessage message;
        DecodeError error;
        ASSERT_TRUE(decode_message(payload, &message, &error)) << error.text;
        sent.push_back(std::move(message));
    }
    std::vector<PlayerToStreamerUdpMessage> sent;
};

ClientOptions options_with(const FakeClock& clock) {
    ClientOptions options;
    options.clock = clock.clock();
    options.discovery = false;
    options.trust_folder = TestUtil::configurator_trust_root() + "/a/client";
    return options;
}

TEST(ConfiguratorClientLink, DatagramsAreNumberedFrom64511AndWrap) {
    FakeClock clock;
    ClientCore client(options_with(clock));
    RecordingLink link;
    RemoteMouseState mouse;
    for (int i = 0; i < 1026; ++i) {
        mouse.x = i;
        client.sendMouse(mouse, &link);
    }
    ASSERT_EQ(link.sent.size(), 1026u);
    EXPECT_EQ(link.sent.front().sequence_no, 64511);
    EXPECT_EQ(link.sent[1024].sequence_no, 65535);
    EXPECT_EQ(link.sent[1025].sequence_no, 0);  // the 1026th
    EXPECT_EQ(std::get<player::Mouse>(link.sent[1025].message).x, 1025);
    // Every kind shares the numbering.
    client.requestVideoOverLink(1280, 704, 0.0f, link);
    client.sendClipboard("x", &link);
    client.stopVideoOverLink(link);
    EXPECT_EQ(link.sent[1026].sequence_no, 1);
    EXPECT_EQ(std::get<player::ViewConfig>(link.sent[1026].message), (player::ViewConfig{1280, 704, 0.0f}));
    EXPECT_EQ(std::get<player::Clipboard>(link.sent[1027].message).text, "x");
    EXPECT_TRUE(std::holds_alternative<player::ViewClosed>(link.sent[1028].message));
}

TEST(ConfiguratorClientLink, GuiEventsGoSixteenToADatagram) {
    FakeClock clock;
    ClientCore client(options_with(clock));
    RecordingLink link;
    std::vector<WindowEvent> events;
    for (uint32_t i = 0; i < 40; ++i) events.push_back(WindowEvent::charEvent(100 + i));
    client.sendGuiEvents(events.data(), 40, &link);
    ASSERT_EQ(link.sent.size(), 3u);
    const size_t sizes[] = {16, 16, 8};
    uint32_t next = 100;
    for (size_t d = 0; d < 3; ++d) {
        EXPECT_EQ(link.sent[d].sequence_no, 64511 + d);
        const auto& batch = std::get<player::GuiEvents>(link.sent[d].message).events;
        ASSERT_EQ(batch.size(), sizes[d]);
        for (const GuiEvent& e : batch) EXPECT_EQ(std::get<gui::Char>(e).codepoint, next++);
    }
    // Nothing to send, nowhere to send: nothing happens.
    client.sendGuiEvents(nullptr, 5, &link);
    client.sendGuiEvents(events.data(), 0, &link);
    client.sendGuiEvents(events.data(), 40, nullptr);
    EXPECT_EQ(link.sent.size(), 3u);
}

// A listener on 127.0.0.1 that completes TCP connections (backlog) but never says a word.
class SilentListener {
public:
    SilentListener() : fd_(TestUtil::loopback_listener(16, &port_)) { EXPECT_GE(fd_, 0); }
    ~SilentListener() { ::close(fd_); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    uint16_t port() const { return port_; }

private:
    uint16_t port_ = 0;
    int fd_ = -1;
};

TEST(ConfiguratorClientConnection, TheFirstAttemptComesMoreThanOneSecondAfterCreation) {
    TestUtil::LogCapture log;
    FakeClock clock;
    ClientCore client(options_with(clock));
    SilentListener server;
    client.connect("127.0.0.1:0", server.address(), 640, 480, 0.0f);
    EXPECT_FALSE(client.isConnected());
    clock.advance(kSecond);  // exactly 1 s: not yet
    client.connect("127.0.0.1:0", server.address(), 640, 480, 0.0f);
    EXPECT_FALSE(client.isConnected());
    clock.advance(1);
    client.connect("127.0.0.1:0", server.address(), 640, 480, 0.0f);
    EXPECT_TRUE(client.isConnected()) << "open from the moment it is made, while it still connects";

    // No video for 5 s exactly keeps it; a nanosecond more closes it at the next call. The
    // reopen waits a second from the close, although the last attempt lies 5 s back.
    clock.advance(5 * kSecond);
    client.connect("127.0.0.1:0", server.address(), 640, 480, 0.0f);
    EXPECT_TRUE(client.isConnected());
    clock.advance(1);
    client.connect("127.0.0.1:0", server.address(), 640, 480, 0.0f);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(log.count("Configurator connection to " + server.address() + " closed: no picture for 5 s"), 1) << log.dump();
    client.connect("127.0.0.1:0", server.address(), 640, 480, 0.0f);
    EXPECT_FALSE(client.isConnected()) << "reopened at once after the close";
    clock.advance(kSecond);  // exactly 1 s after the close: not yet
    client.connect("127.0.0.1:0", server.address(), 640, 480, 0.0f);
    EXPECT_FALSE(client.isConnected());
    clock.advance(1);
    client.connect("127.0.0.1:0", server.address(), 640, 480, 0.0f);
    EXPECT_TRUE(client.isConnected());
    client.disconnect();
    EXPECT_FALSE(client.isConnected());
    client.disconnect();  // harmless when closed
    EXPECT_EQ(log.count("Unable to parse"), 0) << log.dump();
}

TEST(ConfiguratorClientConnection, AddressesThatDoNotResolveAreLoggedAndOpenNothing) {
    struct Case {
        const char* bind;
        const char* server;
        const char* line;
    };
    const Case cases[] = {
        {"0.0.0.0", "127.0.0.1:9", "Unable to parse 0.0.0.0 as an IP address: invalid socket address"},
        {":0", "127.0.0.1:9", "Unable to parse :0 as an IP address: Invalid bind address"},
        {"0.0.0.0:0", ":31000", "Unable to parse :31000 as an ip address: No IP found in string"},
        {"0.0.0.0:0", "streamer", "Unable to parse streamer as an ip address: invalid socket address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TestUtil::LogCapture log;
        FakeClock clock;
        ClientCore client(options_with(clock));
        for (int i = 0; i < 3; ++i) {
            clock.advance(kSecond + 1);
            client.connect(c.bind, c.server, 640, 480, 0.0f);
            EXPECT_FALSE(client.isConnected());
        }
        EXPECT_EQ(log.count(c.line, "error"), 3) << log.dump();
    }
    // The server's text is tried once per attempt: not more often than every second.
    TestUtil::LogCapture log;
    FakeClock clock;
    ClientCore client(options_with(clock));
    clock.advance(kSecond + 1);
    for (int i = 0; i < 5; ++i) client.connect("0.0.0.0:0", ":1", 640, 480, 0.0f);
    EXPECT_EQ(log.count("No IP found in string"), 1) << log.dump();
}

// A host name is looked up on a thread of its own: the calls before its answer return at once and
// make no attempt (so none is counted); the first call after the answer opens the connection.
// An address is answered at once, a text that is no address too.
TEST(ConfiguratorClientConnection, AHostNameIsLookedUpInTheBackgroundThenConnected) {
    AddressResolver resolver;
    const std::optional<ResolvedAddress> numeric = resolver.resolve("127.0.0.1:5");
    ASSERT_TRUE(numeric);
    EXPECT_EQ(numeric->result, Resolved::Address);
    const std::optional<ResolvedAddress> broken = resolver.resolve("no port");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->result, Resolved::Failed);
    EXPECT_FALSE(needs_name_lookup("[::1]:5"));
    EXPECT_TRUE(needs_name_lookup("localhost:5"));
    // Names beyond the kept number push out those asked for longest ago.
    for (size_t i = 0; i < kMaxNamesKept + 4; ++i) resolver.resolve("localhost:" + std::to_string(100 + i));
    EXPECT_EQ(resolver.namesKept(), kMaxNamesKept);

    TestUtil::LogCapture log;
    FakeClock clock;
    ClientCore client(options_with(clock));
    SilentListener server;
    clock.advance(kSecond + 1);
    const std::string named = "localhost:" + std::to_string(server.port());
    const auto start = std::chrono::steady_clock::now();
    client.connect("127.0.0.1:0", named, 640, 480, 0.0f);
    EXPECT_FALSE(client.isConnected()) << "the first call cannot have the name's answer yet";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    bool connected = false;
    for (int i = 0; i < 1000 && !connected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        client.connect("127.0.0.1:0", named, 640, 480, 0.0f);  // the fake clock stands: no new second
        connected = client.isConnected();
    }
    EXPECT_TRUE(connected) << log.dump();
    EXPECT_EQ(log.count("Unable to parse"), 0) << log.dump();
    client.disconnect();
}

TEST(ConfiguratorClientClipboard, TheLastRecordThatDecodesIsTakenOnce) {
    FakeClock clock;
    ClientCore client(options_with(clock));
    client.receiveClipboardRecords({encode_message(StreamerToPlayerUdpMessage{"first"}),
                                    encode_message(StreamerToPlayerUdpMessage{"0123456789"}),
                                    {1, 0, 0, 0}});  // variant 1 does not exist: skipped
    char buffer[8];
    EXPECT_TRUE(client.takeClipboard(buffer, 4));
    EXPECT_STREQ(buffer, "012");
    EXPECT_FALSE(client.takeClipboard(buffer, 4));
    client.receiveClipboardRecords({encode_message(StreamerToPlayerUdpMessage{"abc"})});
    EXPECT_TRUE(client.takeClipboard(buffer, 1));
    EXPECT_EQ(buffer[0], '\0');
}

TEST(ConfiguratorClientDiscovery, WithoutABrowserNothingIsAppended) {
    FakeClock clock;
    ClientCore client(options_with(clock));
    std::vector<ConfiguratorServerInfo> servers{{"kept", 1, 2}};
    client.discoveredServers(&servers);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].name, "kept");
}

TEST(ConfiguratorListing, OneRecordPerHostWithItsNameCutAndAnIpv4Address) {
    const std::string eighty = std::string(40, 'a') + "." + std::string(39, 'b');
    ASSERT_EQ(eighty.size(), 80u);
    const uint32_t one = 0x0100007F, lan = 0x0201A8C0;  // 127.0.0.1, 192.168.1.2 in memory order
    const std::vector<DiscoveredHost> hosts = {
        {"alpha.local", 31000, {one, lan}, lan},
        {"beta.local.local", 31001, {lan}, std::nullopt},
        {"six.local", 31002, {}, std::nullopt},  // known by IPv6 alone
        {eighty + ".local", 31003, {one}, std::nullopt},
        {"gamma", 31004, {lan, one}, std::nullopt},
    };
    std::vector<ConfiguratorServerInfo> out{{"before", 1, 1}};
    list_discovered_servers(hosts, &out);
    const std::vector<ConfiguratorServerInfo> expected = {
        {"before", 1, 1}, {"alpha", 31000, lan}, {"beta", 31001, lan}, {eighty.substr(0, 63), 31003, one}, {"gamma", 31004, lan}};
    EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace Mirn::configurator
