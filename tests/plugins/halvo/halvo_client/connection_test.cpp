// The connection cycle against real peers: the bind rotation, the simulated send failure, the
// server-address watch, TLS handshakes that must fail (a TLS 1.2-only openssl s_server, another
// authority, another name), openssl s_server as an independent TLS 1.3 service, the bind list
// taken from a streamer's links, and (as root) SYNs dropped by nftables in a network namespace.

#include <gtest/gtest.h>
#include <unistd.h>

#include "plugin_sdk/support/child_process.h"
#include "plugins/halvo/halvo_shared/frame.h"
#include "session_support.h"
#include "support/media_tools.h"
#include "support/net_pair.h"
#include "support/test_support.h"

namespace Mirn::halvo_client {
namespace {

using namespace halvo_test;
using namespace halvo_shared;
using namespace std::chrono_literals;

// The client addresses of the peer's connections, in order ("accepted <n> <client> <local>").
std::vector<std::string> accepted(const FakeHalvoPeer& peer, int field) {
    std::vector<std::string> out;
    for (const std::string& line : peer.lines()) {
        if (line.rfind("accepted ", 0) != 0) continue;
        std::istringstream words(line.substr(9));
        std::string n, client, local;
        words >> n >> client >> local;
        const std::string& address = field == 0 ? client : local;
        out.push_back(address.substr(0, address.rfind(':')));
    }
    return out;
}

std::vector<std::string> bind_attempts() {
    std::vector<std::string> out;
    const std::string prefix = "Connecting on bind_ip: ";
    for (const std::string& line : log_lines()) {
        const size_t at = line.find(prefix);
        if (at != std::string::npos) out.push_back(line.substr(at + prefix.size(), line.find(' ', at + prefix.size()) - at - prefix.size()));
    }
    return out;
}

// openssl s_server of TLS version `version` ("-tls1_2", "-tls1_3") with the service's certificate,
// requiring a client certificate of the test authority; what it receives goes to `out`.
std::unique_ptr<Mirn::Test::ChildProcess> s_server(const char* version, int port, const std::string& out) {
    const TestPki& pki = test_pki();
    auto server = std::make_unique<Mirn::Test::ChildProcess>(
        "/usr/bin/openssl",
        std::vector<std::string>{"s_server", "-accept", "127.0.0.1:" + std::to_string(port), version, "-cert", pki.pem("server"), "-key",
                                 pki.key("server"), "-CAfile", pki.authority(), "-Verify", "1", "-verify_return_error", "-quiet"},
        out);
    EXPECT_TRUE(wait_until([&] { return TestUtil::tcp_port_listening(static_cast<uint16_t>(port)); }, 20s)) << "openssl s_server does not listen";
    return server;
}

TEST(HalvoConnection, BindsRotateAndASimulatedSendFailureDropsOneConnection) {
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    const std::string name = "halvo.test:" + std::to_string(peer.port());
    const int closed = Mirn::Test::free_tcp_port();
    test_host().clearLogs();
    TestSession s;
    s.system.answer(name, {"127.0.0.1:" + std::to_string(closed)});  // refused at first
    ASSERT_TRUE(s.create(name, false, [](ClientConfig& c) {
        c.bindList = {{*parse_ip_address("127.0.0.1"), ""}, {*parse_ip_address("127.0.0.2"), ""}, {*parse_ip_address("127.0.0.3"), ""}};
    }));
    ASSERT_TRUE(wait_until([] { return bind_attempts().size() >= 4; }, 30s)) << log_text();
    const std::vector<std::string> attempts = bind_attempts();
    EXPECT_EQ(std::vector<std::string>(attempts.begin(), attempts.begin() + 4),
              (std::vector<std::string>{"127.0.0.2", "127.0.0.3", "127.0.0.1", "127.0.0.2"}));
    EXPECT_GE(log_count("Connection failed to server 127.0.0.1:" + std::to_string(closed) + " using bind_ip 127.0.0.2 and "
                        "bind_device None with error: Connection refused (os error 111) (kind: ConnectionRefused). Trying again..."),
              1u);
    EXPECT_FALSE(s.client.connectionInfo());

    s.system.answer(name, {peer.address()});
    ASSERT_TRUE(s.authenticate()) << log_text();
    const std::vector<std::string> first = accepted(peer, 0);
    ASSERT_EQ(first.size(), 1u);
    const std::string firstBind = first[0];
    ASSERT_TRUE(s.client.connectionInfo());
    EXPECT_EQ(ip_address_text(s.client.connectionInfo()->bindIp), firstBind);
    EXPECT_FALSE(s.client.connectionInfo()->bindDevice);

    // One use of the switch: the next request is sent, then that connection is dropped.
    s.shared->sendFail = true;
    s.tick(2001ms);
    ASSERT_TRUE(wait_for_log("Simulating send fail")) << log_text();
    EXPECT_FALSE(s.shared->sendFail);
    ASSERT_TRUE(peer.waitFor([&] { return peer.count("handshake ") == 2; })) << log_text();
    s.system.advance(2001ms);  // the next attempt is due
    ASSERT_TRUE(s.authenticate()) << log_text();
    // A new cycle starts its rotation again: entry 1.
    EXPECT_EQ(accepted(peer, 0)[1], "127.0.0.2");
    EXPECT_EQ(ip_address_text(s.client.connectionInfo()->bindIp), "127.0.0.2");
    // Two more heartbeats after the one sent with the authentication. The client's 10 s answer
    // deadline runs from the last answer on the dropped connection (4 s back on the test's clock):
    // a third tick would reach it, and on a loaded machine the new connection's answers may not
    // have been read by then.
    for (int i = 0; i < 2; ++i) s.tick(2001ms);
    ASSERT_TRUE(peer.waitFor([&] { return count_containing(client_trees(peer, 2), "Heartbeat") >= 3; }));
    EXPECT_EQ(peer.count("accepted "), 2u);
    EXPECT_EQ(log_count("Simulating send fail"), 1u);
    // The heartbeat that carried the simulated failure reached the service before the drop.
    EXPECT_GE(count_containing(client_trees(peer, 1), "{\"Unauthenticated\": \"Heartbeat\"}"), 2u);
}

TEST(HalvoConnection, ANewServerAddressDropsTheConnectionAfterTheNextRequest) {
    FakeHalvoPeer peer("server", {"--listen", "127.0.0.1", "--listen", "127.0.0.2"});
    ASSERT_TRUE(peer.ok());
    const std::string port = std::to_string(peer.port());
    const std::string name = "halvo.test:" + port;
    test_host().clearLogs();
    TestSession s;
    s.system.answer(name, {"127.0.0.1:" + port});
    ASSERT_TRUE(s.start(name, false)) << log_text();
    // The watch has resolved the same address again and compared it: the second resolution
    // from here starts after the first one's answer was compared.
    const size_t resolved = s.system.resolutions(name);
    ASSERT_TRUE(wait_until([&] { return s.system.resolutions(name) >= resolved + 2; }, 20s));
    EXPECT_EQ(log_count("Halvo server has new address"), 0u);

    s.system.answer(name, {"127.0.0.2:" + port, "127.0.0.1:" + port});  // the old one is still listed, second
    ASSERT_TRUE(wait_for_log("Halvo server has new address 127.0.0.1:" + port + " => 127.0.0.2:" + port + ", reconnecting"))
        << log_text();
    // Nothing is sent meanwhile: the connection still stands a watch tick and more later (the
    // time a drop that did not wait for a request would have had).
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(peer.count("accepted "), 1u);
    EXPECT_TRUE(s.client.isAuthenticated());
    s.tick(2001ms);
    ASSERT_TRUE(peer.waitFor([&] { return peer.count("handshake ") == 2; })) << log_text();
    EXPECT_EQ(accepted(peer, 1), (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
    s.system.advance(2001ms);
    ASSERT_TRUE(s.authenticate()) << log_text();
    EXPECT_EQ(s.client.authStateText(), "Connected to 127.0.0.2:" + port);
    const size_t resolvedAgain = s.system.resolutions(name);
    ASSERT_TRUE(wait_until([&] { return s.system.resolutions(name) >= resolvedAgain + 2; }, 20s));
    EXPECT_EQ(log_count("Halvo server has new address"), 1u);
}

TEST(HalvoConnection, HandshakesThatMustFail) {
    const TestPki& pki = test_pki();
    ASSERT_FALSE(pki.dir.empty());
    struct Case {
        const char* name;
        std::function<std::unique_ptr<FakeHalvoPeer>()> peer;
        const char* reason;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"another authority", [] { return std::make_unique<FakeHalvoPeer>("other_ca"); }, "certificate verify failed"},
             {"another name", [] { return std::make_unique<FakeHalvoPeer>("wrong_name"); }, "hostname mismatch"},
             {"TLS 1.2 only", [] { return std::make_unique<FakeHalvoPeer>("server", std::vector<std::string>{"--tls1.2"}); },
              "TLS connection failed: "},
         }) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FakeHalvoPeer> peer = c.peer();
        ASSERT_TRUE(peer->ok());
        test_host().clearLogs();
        TestSession s;
        ASSERT_TRUE(s.create(peer->address()));
        // A new cycle after a pause of about a second, each with a new resolution.
        ASSERT_TRUE(wait_for_log("TLS connection failed: ", 20s, 2)) << log_text();
        for (const std::string& line : log_lines()) {
            if (line.find("TLS connection failed: ") != std::string::npos) {
                EXPECT_NE(line.find(c.reason), std::string::npos) << line;
            }
        }
        EXPECT_GE(log_count("DNS lookup successful for "), 2u);
        EXPECT_FALSE(s.client.isAuthenticated());
        EXPECT_EQ(peer->count("frame "), 0u);
    }

    // An independent TLS 1.2-only server: openssl s_server.
    const int port = Mirn::Test::free_tcp_port();
    const std::string out = TestUtil::make_temp_dir("s_server12") + "/out";
    const std::unique_ptr<Mirn::Test::ChildProcess> server = s_server("-tls1_2", port, out);
    ASSERT_TRUE(server->started());
    test_host().clearLogs();
    TestSession s;
    ASSERT_TRUE(s.create("127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(wait_for_log("TLS connection failed: ", 20s, 2)) << log_text();
    EXPECT_FALSE(s.client.isAuthenticated());
    EXPECT_EQ(TestUtil::read_text(out), "");  // nothing of ours reached it
}

TEST(HalvoConnection, OpensslSServerAsTheService) {
    ASSERT_FALSE(test_pki().dir.empty());
    const int port = Mirn::Test::free_tcp_port();
    const std::string out = TestUtil::make_temp_dir("s_server13") + "/out";
    const std::unique_ptr<Mirn::Test::ChildProcess> server = s_server("-tls1_3", port, out);
    ASSERT_TRUE(server->started());
    test_host().clearLogs();
    TestSession s;
    ASSERT_TRUE(s.create("127.0.0.1:" + std::to_string(port)));
    s.frame();  // an authentication request and a heartbeat, in that order
    std::vector<std::string> trees;
    ASSERT_TRUE(wait_until(
        [&] {
            const std::string text = TestUtil::read_text(out);
            std::vector<uint8_t> bytes(text.begin(), text.end());
            trees.clear();
            for (size_t at = 0; bytes.size() - at >= 8;) {
                const uint64_t length = frame_length_of(std::span<const uint8_t, 8>(bytes.data() + at, 8));
                if (bytes.size() - at - 8 < length) break;
                trees.push_back(libcbor_tree(std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                                                  bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + length))));
                at += 8 + static_cast<size_t>(length);
            }
            return trees.size() >= 2;
        },
        20s))
        << log_text() << TestUtil::read_text(out + ".err");
    EXPECT_EQ(trees[0].rfind("{\"Unauthenticated\": {\"AuthenticationRequest\": {\"connection_type\": \"Operator\"", 0), 0u) << trees[0];
    EXPECT_EQ(trees[1], "{\"Unauthenticated\": \"Heartbeat\"}");

    // The service's answer typed into s_server: the session stands.
    AuthenticationSuccess success;
    success.session_token.bytes.fill(0x5A);
    success.protocol_version = 6;
    std::vector<uint8_t> body;
    encode_server_message(ServerMessage(Value<"AuthenticationResponse", AuthenticationResponse>{AuthenticationResponse(success)}), body);
    const std::array<uint8_t, 8> length = frame_length_field(body.size());
    ASSERT_TRUE(server->write(length.data(), length.size()));
    ASSERT_TRUE(server->write(body.data(), body.size()));
    ASSERT_TRUE(wait_until([&] { return s.client.isAuthenticated(); }, 20s)) << log_text();
    EXPECT_EQ(s.client.authStateText(), "Connected to 127.0.0.1:" + std::to_string(port));
}

TEST(HalvoConnection, AStreamerFollowsItsLinksBindAddresses) {
    // 192.0.2.0/24 is no address of this machine: a bind to it fails, which shows it was chosen.
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    Mirn::Test::FakeHost& host = test_host();
    host.applicationType = 2;
    host.setLinkBindIps({"127.0.0.1", "192.0.2.5"});  // loopback is no bind address: [0.0.0.0, 192.0.2.5]
    test_host().clearLogs();
    TestSession s;
    ASSERT_TRUE(s.create(peer.address(), true, [](ClientConfig& c) { c.linkBindTracking = true; }));
    s.frame();
    ASSERT_EQ(log_count("Resetting Halvo Client: Bind device changes"), 1u) << log_text();
    s.system.advance(1ms);
    ASSERT_TRUE(s.authenticate()) << log_text();
    // Entry 1 first, then entry 0.
    EXPECT_GE(log_count("Failed to bind ip to socket on address using bind_ip 192.0.2.5 with error Cannot assign requested address "
                        "(os error 99). Trying again..."),
              1u)
        << log_text();
    ASSERT_TRUE(s.client.connectionInfo());
    EXPECT_EQ(ip_address_text(s.client.connectionInfo()->bindIp), "0.0.0.0");

    // Kept links: the new list waits for the next cycle; nothing is re-created.
    host.setLinkBindIps({"192.0.2.6"});
    s.frame(true);
    EXPECT_EQ(log_count("Resetting Halvo Client"), 1u);
    EXPECT_TRUE(s.client.isAuthenticated());
    EXPECT_EQ(log_count("bind_ip 192.0.2.6"), 0u);
    s.shared->sendFail = true;
    s.tick(2001ms, true);
    ASSERT_TRUE(wait_for_log("Failed to bind ip to socket on address using bind_ip 192.0.2.6 with error ")) << log_text();

    // A re-creation for silence goes back to the list stored at creation; the next frame finds the
    // links different again and, keeping links, only records them. The fresh client's first cycle
    // must have taken its list before that frame (on a loaded machine its thread starts late).
    const size_t storedListCycles = log_count("Connecting on bind_ip: 192.0.2.5");
    s.tick(10s + 1ms, true);
    ASSERT_EQ(log_count("Resetting Halvo Client: No heartbeat response from server"), 1u) << log_text();
    ASSERT_TRUE(wait_for_log("Connecting on bind_ip: 192.0.2.5", 20s, storedListCycles + 1)) << log_text();
    test_host().clearLogs();
    s.frame(true);
    EXPECT_EQ(log_count("Resetting Halvo Client"), 0u);
    s.system.advance(1ms);
    ASSERT_TRUE(s.authenticate()) << log_text();  // over the stored list's entry 0
    s.shared->sendFail = true;
    s.tick(2001ms, true);
    ASSERT_TRUE(wait_for_log("bind_ip 192.0.2.6", 10s)) << log_text();  // the recorded list, from the next cycle on

    // The operator application never follows links; a host that cannot count them is skipped.
    host.applicationType = 0;
    host.setLinkBindIps({"10.1.1.1"});
    s.frame();
    host.applicationType = 2;
    host.linkError = 2;
    s.frame();
    EXPECT_EQ(log_count("Resetting Halvo Client"), 0u);
    host.linkError = 0;
    host.applicationType = 0;
    host.links.clear();
}

TEST(HalvoConnection, DroppedSynsTimeOutEveryFourSeconds) {
    if (getuid() != 0) GTEST_SKIP() << "network namespaces and nftables need root";
    TestUtil::NetPair net(3);
    ASSERT_TRUE(net.ok());
    const std::string port = "44123";
    ASSERT_TRUE(net.inCameraRun("nft add table inet halvo"));
    ASSERT_TRUE(net.inCameraRun("nft add chain inet halvo input { type filter hook input priority 0 \\; }"));
    ASSERT_TRUE(net.inCameraRun("nft add rule inet halvo input tcp dport " + port + " tcp flags syn drop"));
    test_host().clearLogs();
    const std::string server = net.cameraIp() + ":" + port;
    const std::string line = "Connection timeout after 2000ms to server " + server +
                             " using bind_ip 0.0.0.0 and bind_device None. Trying again...";
    std::vector<std::chrono::steady_clock::time_point> seen;
    net.onHost([&] {
        auto shared = std::make_shared<ClientShared>();
        HalvoClient client = HalvoClient::New::create(server, test_config(), shared, false);
        ASSERT_TRUE(client);
        for (size_t n = 1; n <= 3; ++n) {
            ASSERT_TRUE(wait_for_log(line, 30s, n)) << log_text();
            seen.push_back(std::chrono::steady_clock::now());
        }
    });
    ASSERT_EQ(seen.size(), 3u);
    for (size_t i = 1; i < seen.size(); ++i) {
        const auto gap = seen[i] - seen[i - 1];
        EXPECT_GE(gap, 3500ms);
        EXPECT_LE(gap, 8s);
    }
    EXPECT_GE(log_count("Attempting to connect to " + server + " with timeout of 2000ms"), 3u);
}

}  // namespace
}  // namespace Mirn::halvo_client
