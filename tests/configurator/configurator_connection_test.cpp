// The station's configurator connection and both TLS configurations against real peers:
// openssl s_server (requiring a client certificate) and s_client, and a python3 ssl server that
// frames its messages with its own encoder and cuts them into TLS records as the test asks. The
// certificates are made by scripts/configurator-trust.sh in a temp folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/log_capture.h"
#include "configurator/configurator_connection.h"
#include "configurator/configurator_frames.h"
#include "configurator/configurator_tls.h"
#include "configurator/configurator_trust.h"
#include "support/media_tools.h"
#include "support/test_support.h"
#include "support/loopback_listener.h"
#include "tests/configurator/peer_process.h"
#include "tests/configurator/trust_sets.h"

namespace Mirn::configurator {
namespace {

using TestUtil::Peer;
using TestUtil::wait_until;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Received {
    std::mutex mutex;
    std::vector<StreamerToPlayerMessage> messages;
    std::function<void(StreamerToPlayerMessage&&)> sink() {
        return [this](StreamerToPlayerMessage&& m) {
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(std::move(m));
        };
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }
};

SocketAddress address(const std::string& text) {
    SocketAddress a;
    EXPECT_TRUE(parse_socket_address(text, &a)) << text;
    return a;
}

const char* kPythonPeer = R"PY(
import socket, ssl, struct, sys, time
mode, cert, key, ca = sys.argv[1:5]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
ctx.load_verify_locations(ca)
ctx.verify_mode = ssl.CERT_REQUIRED
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print("READY", listener.getsockname()[1], flush=True)
raw, _ = listener.accept()
raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
conn = ctx.wrap_socket(raw, server_side=True)
def clipboard(text):
    body = struct.pack("<IQ", 1, len(text)) + text
    return struct.pack(">I", len(body)) + body
def video(n):
    body = struct.pack("<IIQ", 0, 1, n) + bytes(i % 251 for i in range(n))
    return struct.pack(">I", len(body)) + body
if mode == "frames":
    for i in range(0, 10, 2):
        conn.sendall(clipboard(b"pair-%d" % i) + clipboard(b"pair-%d" % (i + 1)))
        time.sleep(0.02)
    for b in clipboard(b"byte-wise " * 20):
        conn.sendall(bytes([b]))
        time.sleep(0.001)
    conn.sendall(video(100000))
elif mode == "huge":
    conn.sendall(struct.pack(">I", 17 << 20) + b"\0" * 64)
elif mode == "close":
    conn.sendall(clipboard(b"last words"))
    time.sleep(0.2)
    conn.close()  # the TCP stream ends without a TLS close
    raw.close()
elif mode == "stall":
    pass  # the handshake is done; nothing is ever read
print("SENT", flush=True)
time.sleep(30)
)PY";

// This machine's sockets in SYN_SENT to 127.0.0.1:`port` (/proc/net/tcp, state 02): connects
// waiting for their handshake.
size_t syn_sent_to(uint16_t port) {
    char remote[16];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
    std::istringstream table(TestUtil::read_text("/proc/net/tcp"));
    size_t count = 0;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, peer, state;
        fields >> slot >> local >> peer >> state;
        if (peer == remote && state == "02") ++count;
    }
    return count;
}

class ConfiguratorConnection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new std::string(TestUtil::configurator_trust_root());
        ASSERT_FALSE(root_->empty());
        // A station of authority a expecting another name, and one whose own certificate is b's.
        copy_folder(*root_ + "/a/client", *root_ + "/wrong_name");
        TestUtil::write_text(*root_ + "/wrong_name/server_name", "other.mirn");
        copy_folder(*root_ + "/a/client", *root_ + "/foreign_client");
        fs::copy_file(*root_ + "/b/client/certificate.der", *root_ + "/foreign_client/certificate.der", fs::copy_options::overwrite_existing);
        fs::copy_file(*root_ + "/b/client/private_key.der", *root_ + "/foreign_client/private_key.der", fs::copy_options::overwrite_existing);
        TestUtil::write_text(*root_ + "/peer.py", kPythonPeer);
    }
    static void copy_folder(const std::string& from, const std::string& to) {
        fs::create_directories(to);
        for (const auto& entry : fs::directory_iterator(from)) {
            fs::copy_file(entry.path(), to + "/" + entry.path().filename().string(), fs::copy_options::overwrite_existing);
        }
    }
    static std::string trust(const std::string& rel) { return *root_ + "/" + rel; }

    // s_server of authority `serverSet`, trusting client certificates of authority a.
    std::unique_ptr<Peer> sServer(uint16_t port, const std::string& version, const std::string& serverSet = "a") {
        const std::string s = trust(serverSet + "/server/");
        auto peer = std::make_unique<Peer>(
            std::vector<std::string>{"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), version, "-cert",
                                     s + "certificate.pem", "-key", s + "private_key.pem", "-CAfile", trust("a/ca/ca.pem"),
                                     "-Verify", "1", "-verify_return_error", "-naccept", "1"},
            TestUtil::make_temp_dir("s_server") + "/out.txt");
        EXPECT_TRUE(wait_until([port] { return TestUtil::tcp_port_listening(port); }, 20s));
        return peer;
    }
    // The python peer in `mode`; its port.
    uint16_t python(const std::string& mode, std::unique_ptr<Peer>* out) {
        const std::string s = trust("a/server/");
        *out = std::make_unique<Peer>(std::vector<std::string>{"/usr/bin/python3", trust("peer.py"), mode, s + "certificate.pem",
                                                               s + "private_key.pem", trust("a/ca/ca.pem")},
                                      TestUtil::make_temp_dir("python_peer") + "/out.txt");
        uint16_t port = 0;
        EXPECT_TRUE(wait_until([&] {
            std::string text = (*out)->output();
            size_t at = text.find("READY ");
            if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
            port = static_cast<uint16_t>(std::stoi(text.substr(at + 6)));
            return true;
        }, 20s)) << (*out)->output();
        return port;
    }
    Connection open(uint16_t port, const std::string& trustFolder, Received* received) {
        ConnectionConfig config;
        config.bind = address("127.0.0.1:0");
        config.server = address("127.0.0.1:" + std::to_string(port));
        config.trust_folder = trustFolder;
        config.on_message = received->sink();
        return Connection::New::create(std::move(config));
    }

    static std::string* root_;
    TestUtil::LogCapture log_;
};
std::string* ConfiguratorConnection::root_ = nullptr;

TEST_F(ConfiguratorConnection, FramesArriveInOrderWhateverTheRecords) {
    std::unique_ptr<Peer> peer;
    uint16_t port = python("frames", &peer);
    Received received;
    Connection connection = open(port, trust("a/client"), &received);
    ASSERT_TRUE(wait_until([&] { return received.size() >= 12 || !connection.isAlive(); }, 30s)) << peer->output();
    ASSERT_TRUE(connection.isAlive()) << log_.dump();
    ASSERT_EQ(received.size(), 12u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(std::get<streamer::Clipboard>(received.messages[i]).text, "pair-" + std::to_string(i));
    }
    std::string byteWise;
    for (int i = 0; i < 20; ++i) byteWise += "byte-wise ";
    EXPECT_EQ(std::get<streamer::Clipboard>(received.messages[10]).text, byteWise);
    const auto& video = std::get<streamer::VideoFrame>(received.messages[11]);
    EXPECT_EQ(video.codec, FrameCodec::H265);
    ASSERT_EQ(video.frame.size(), 100000u);
    for (size_t i = 0; i < video.frame.size(); i += 997) EXPECT_EQ(video.frame[i], i % 251) << i;
    connection.close();
    EXPECT_EQ(log_.count("Configurator Error"), 0) << log_.dump();
}

TEST_F(ConfiguratorConnection, ExchangesFramesWithOpensslServerOverTls13And12) {
    for (const char* version : {"-tls1_3", "-tls1_2"}) {
        SCOPED_TRACE(version);
        const uint16_t port = TestUtil::free_port(false);
        std::unique_ptr<Peer> server = sServer(port, version);
        Received received;
        Connection connection = open(port, trust("a/client"), &received);
        // Queued at once: whatever the worker has taken yet, all go out in order.
        for (int i = 0; i < 64; ++i) {
            char text[32];
            std::snprintf(text, sizeof text, "message-%02d;", i);
            EXPECT_TRUE(connection.send(player::Clipboard{text}));
        }
        ASSERT_TRUE(wait_until([&] { return server->output().find("message-63;") != std::string::npos || !connection.isAlive(); }, 30s))
            << server->output();
        const std::string out = server->output();
        size_t at = 0;
        for (int i = 0; i < 64; ++i) {
            char text[32];
            std::snprintf(text, sizeof text, "message-%02d;", i);
            size_t next = out.find(text, at);
            ASSERT_NE(next, std::string::npos) << text;
            at = next;
        }
        // And the other way: a frame written to the server's input reaches the callback.
        std::vector<uint8_t> frame;
        ASSERT_TRUE(write_streamer_frame(&frame, streamer::Clipboard{"from s_server"}));
        ASSERT_TRUE(server->write(frame));
        ASSERT_TRUE(wait_until([&] { return received.size() == 1 || !connection.isAlive(); }, 20s));
        ASSERT_EQ(received.size(), 1u) << log_.dump();
        EXPECT_EQ(std::get<streamer::Clipboard>(received.messages[0]).text, "from s_server");
        EXPECT_TRUE(connection.isAlive());
        connection.close();
        EXPECT_FALSE(connection.isAlive());
    }
    EXPECT_EQ(log_.count("Configurator Error"), 0) << log_.dump();
}

TEST_F(ConfiguratorConnection, RefusedTrustEndsTheWorkerWithOneLine) {
    struct Case {
        const char* name;
        const char* serverSet;  // the authority of the server's certificate
        const char* clientTrust;
        const char* version;
    };
    // Neighbours fail differently: the log folds a line repeated within 5 s into the one before.
    const Case cases[] = {
        {"server of another authority", "b", "a/client", "-tls1_3"},
        {"client certificate of another authority", "a", "foreign_client", "-tls1_3"},
        {"server of another authority, TLS 1.2", "b", "a/client", "-tls1_2"},
        {"another server name", "a", "wrong_name", "-tls1_3"},
        {"client certificate of another authority, TLS 1.2", "a", "foreign_client", "-tls1_2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        const uint16_t port = TestUtil::free_port(false);
        std::unique_ptr<Peer> server = sServer(port, c.version, c.serverSet);
        Received received;
        Connection connection = open(port, trust(c.clientTrust), &received);
        connection.send(player::Clipboard{"never-sent"});
        ASSERT_TRUE(wait_until([&] { return !connection.isAlive(); }, 20s)) << server->output();
        EXPECT_EQ(log_.count("Configurator Error: "), 1) << log_.dump();
        EXPECT_EQ(received.size(), 0u);
        EXPECT_EQ(server->output().find("never-sent"), std::string::npos);
        EXPECT_FALSE(connection.send(player::ViewClosed{}));  // a worker that has ended takes nothing
    }
}

TEST_F(ConfiguratorConnection, MissingOrOpenTrustFilesEndTheWorkerNamingTheFile) {
    const std::string openKey = trust("open_key");
    copy_folder(trust("a/client"), openKey);
    fs::permissions(openKey + "/private_key.der", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::vector<std::pair<std::string, std::string>> cases = {{openKey, "private_key.der"}};
    // A station without its own certificate or key, or without the name to expect.
    for (const char* file : {"ca.der", "certificate.der", "private_key.der", "server_name"}) {
        const std::string missing = trust(std::string("missing_") + file);
        copy_folder(trust("a/client"), missing);
        fs::remove(missing + "/" + file);
        cases.emplace_back(missing, file);
    }
    const std::string keyBytes = TestUtil::read_text(openKey + "/private_key.der");
    for (const auto& [folder, file] : cases) {
        SCOPED_TRACE(folder);
        log_.clear();
        Received received;
        Connection connection = open(TestUtil::free_port(false), folder, &received);
        ASSERT_TRUE(wait_until([&] { return !connection.isAlive(); }, 20s));
        ASSERT_EQ(log_.count("Configurator Error: "), 1) << log_.dump();
        EXPECT_EQ(log_.count(folder + "/" + file), 1) << log_.dump();
        EXPECT_EQ(log_.dump().find(keyBytes.substr(keyBytes.size() - 16)), std::string::npos);
    }
}

TEST_F(ConfiguratorConnection, RefusedPortEndsTheWorker) {
    const uint16_t port = TestUtil::free_port(false);
    Received received;
    auto start = Clock::now();
    Connection connection = open(port, trust("a/client"), &received);
    EXPECT_LT(Clock::now() - start, 100ms);  // no network work on the owner's thread
    ASSERT_TRUE(wait_until([&] { return !connection.isAlive(); }, 20s));
    EXPECT_EQ(log_.count("Configurator Error: "), 1) << log_.dump();
    EXPECT_EQ(log_.count("refused"), 1) << log_.dump();
}

TEST_F(ConfiguratorConnection, AConnectThatHangsEndsAfterOneSecondAndTheQueueHolds64) {
    // A listener whose backlog is full: the kernel drops the next handshake, so connect hangs.
    uint16_t port = 0;
    const int listener = TestUtil::loopback_listener(0, &port);
    ASSERT_GE(listener, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    any.sin_port = htons(port);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
        fillers.push_back(fd);
    }
    // The first one's handshake done, the queue (one, for a backlog of 0) is full.
    pollfd first{fillers[0], POLLOUT, 0};
    ASSERT_EQ(::poll(&first, 1, 10000), 1) << "the first filler never connected";

    Received received;
    auto start = Clock::now();
    Connection connection = open(port, trust("a/client"), &received);
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(connection.send(player::ViewClosed{})) << i;
    EXPECT_FALSE(connection.send(player::ViewClosed{}));  // the 65th
    ASSERT_TRUE(wait_until([&] { return !connection.isAlive(); }, 20s));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 5s);
    EXPECT_EQ(log_.count("timed out"), 1) << log_.dump();

    // Closing a connection that is still connecting waits for the connect to end.
    const size_t connecting = syn_sent_to(port);
    Connection second = open(port, trust("a/client"), &received);
    ASSERT_TRUE(wait_until([&] { return syn_sent_to(port) > connecting; }, 10s)) << "the second never began to connect";
    start = Clock::now();
    second.close();
    EXPECT_LT(Clock::now() - start, 3s);
    for (int fd : fillers) ::close(fd);
    ::close(listener);
}

TEST_F(ConfiguratorConnection, ALengthAboveTheLimitEndsTheWorker) {
    std::unique_ptr<Peer> peer;
    uint16_t port = python("huge", &peer);
    Received received;
    Connection connection = open(port, trust("a/client"), &received);
    ASSERT_TRUE(wait_until([&] { return !connection.isAlive(); }, 20s)) << peer->output();
    EXPECT_EQ(log_.count("Configurator Error: "), 1) << log_.dump();
    EXPECT_EQ(log_.count("exceeds the limit"), 1) << log_.dump();
    EXPECT_EQ(received.size(), 0u);
}

TEST_F(ConfiguratorConnection, AStreamEndedByTheServerKeepsTheWorkerUntilASendFails) {
    std::unique_ptr<Peer> peer;
    uint16_t port = python("close", &peer);
    Received received;
    Connection connection = open(port, trust("a/client"), &received);
    ASSERT_TRUE(wait_until([&] { return peer->output().find("SENT") != std::string::npos; }, 20s)) << peer->output();
    ASSERT_TRUE(wait_until([&] { return received.size() == 1 || !connection.isAlive(); }, 20s));
    ASSERT_EQ(received.size(), 1u) << log_.dump();
    EXPECT_EQ(std::get<streamer::Clipboard>(received.messages[0]).text, "last words");
    std::this_thread::sleep_for(500ms);  // the end of the stream has long arrived
    EXPECT_TRUE(connection.isAlive());
    EXPECT_EQ(log_.count("Configurator Error"), 0) << log_.dump();
    // The first send after the end meets a reset; one that follows fails and ends the worker.
    ASSERT_TRUE(wait_until([&] {
        connection.send(player::ViewClosed{});
        return !connection.isAlive();
    }, 20s));
    EXPECT_EQ(log_.count("Configurator Error: "), 1) << log_.dump();
}

// The most a loopback TCP connection holds unread: the sender's and the receiver's largest
// socket buffers.
size_t loopback_buffer_bytes() {
    size_t total = 0;
    for (const char* path : {"/proc/sys/net/ipv4/tcp_wmem", "/proc/sys/net/ipv4/tcp_rmem"}) {
        std::string text = TestUtil::read_text(path);
        size_t last = text.find_last_of(" \t", text.find_last_not_of(" \t\n"));
        total += std::stoull(text.substr(last + 1));
    }
    return total;
}

TEST_F(ConfiguratorConnection, AServerThatStopsReadingFillsTheQueueNotTheMemory) {
    std::unique_ptr<Peer> peer;
    uint16_t port = python("stall", &peer);
    Received received;
    Connection connection = open(port, trust("a/client"), &received);
    ASSERT_TRUE(wait_until([&] { return peer->output().find("SENT") != std::string::npos; }, 20s)) << peer->output();
    // Messages go out as long as the socket takes them; then the queue fills and stays full.
    const size_t messageBytes = 256 * 1024;
    const size_t bound = kConnectionQueueSlots + 2 + loopback_buffer_bytes() / messageBytes;
    const std::string text(messageBytes, 'x');
    size_t accepted = 0;
    for (; accepted <= bound; ++accepted) {
        if (!wait_until([&] { return connection.send(player::Clipboard{text}); }, 3s)) break;
    }
    EXPECT_LE(accepted, bound) << "the worker keeps taking messages the streamer never reads";
    EXPECT_GE(accepted, kConnectionQueueSlots);
    EXPECT_TRUE(connection.isAlive());
    EXPECT_EQ(log_.count("Configurator Error"), 0) << log_.dump();
}

// The streamer's configuration, with openssl s_client as the station.
TEST_F(ConfiguratorConnection, ServerConfigRequiresAClientCertificateOfTheAuthority) {
    ConfiguratorTrust serverTrust;
    std::string error;
    ASSERT_TRUE(load_configurator_trust(trust("a/server"), false, &serverTrust, &error)) << error;
    TlsConfig config = server_tls_config(serverTrust, &error);
    ASSERT_TRUE(config) << error;

    struct Case {
        const char* name;
        std::vector<std::string> extra;
        bool accepted;
    };
    const std::string a = trust("a/client/"), b = trust("b/client/");
    const Case cases[] = {
        {"certificate of the authority", {"-cert", a + "certificate.pem", "-key", a + "private_key.pem"}, true},
        {"certificate of the authority, TLS 1.2", {"-tls1_2", "-cert", a + "certificate.pem", "-key", a + "private_key.pem"}, true},
        {"no certificate", {}, false},
        {"no certificate, TLS 1.2", {"-tls1_2"}, false},
        {"certificate of another authority", {"-cert", b + "certificate.pem", "-key", b + "private_key.pem"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t port = 0;
        const int listener = TestUtil::loopback_listener(1, &port);
        ASSERT_GE(listener, 0);
        std::vector<std::string> argv = {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port),
                                         "-CAfile", trust("a/ca/ca.pem"), "-verify_return_error", "-servername", "configurator.mirn"};
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        Peer client(argv, TestUtil::make_temp_dir("s_client") + "/out.txt");

        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(fd, 0);
        timeval limit{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(config.get());
        SSL_set_fd(ssl, fd);
        const bool accepted = SSL_accept(ssl) == 1;
        take_tls_errors();
        EXPECT_EQ(accepted, c.accepted) << client.output();
        if (accepted) {
            X509* peerCert = SSL_get1_peer_certificate(ssl);
            EXPECT_NE(peerCert, nullptr);
            X509_free(peerCert);
            EXPECT_EQ(SSL_get_verify_result(ssl), X509_V_OK);
        }
        SSL_free(ssl);
        ::close(fd);
        ::close(listener);
    }
}

TEST(ConfiguratorTrust, TheScriptMakesNothingForANameThatIsNotADnsName) {
    for (const char* name : {"a.mirn\n[ext]", "x/CN=y", "-bad", "under_score.mirn"}) {
        SCOPED_TRACE(name);
        const std::string out = TestUtil::make_temp_dir("trust_script") + "/set";
        EXPECT_FALSE(TestUtil::run_program({MIRN_TRUST_SCRIPT, out, name}));
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(ConfiguratorTrust, SetUpFailuresAreNamed) {
    EXPECT_TRUE(is_valid_dns_name("configurator.mirn"));
    EXPECT_TRUE(is_valid_dns_name("a-1.example"));
    for (const char* bad : {"", "-a.mirn", "a-.mirn", "a..b", "a.", "under_score", "sp ace", "1.2.3.4:5"}) {
        EXPECT_FALSE(is_valid_dns_name(bad)) << bad;
    }
    std::string error;
    ConfiguratorTrust broken;
    broken.ca_certificate = {1, 2, 3};
    broken.server_name = "configurator.mirn";
    EXPECT_FALSE(client_tls_config(broken, &error));
    EXPECT_EQ(error, "Failed to add ca cert");
    EXPECT_FALSE(server_tls_config(broken, &error));
    EXPECT_EQ(error, "Failed to add ca cert");
    broken.server_name = "not a name";
    EXPECT_FALSE(client_tls_config(broken, &error));
    EXPECT_EQ(error, "Domain error");
}

}  // namespace
}  // namespace Mirn::configurator
