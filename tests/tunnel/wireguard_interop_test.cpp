// Interoperability with a real WireGuard peer: Debian's wireguard-go runs in the foreground in a
// network namespace this test creates (configured with wg), and our tunnel talks to it over a
// real UDP socket that lives in the same namespace. Handshakes in both directions: our tunnel
// initiates to wireguard-go, and wireguard-go initiates to our responder. Data is checked where
// it ends: a datagram we send arrives at a UDP socket behind wireguard-go's TUN interface, and
// one sent to that interface arrives decrypted at our tunnel. Skips where namespaces, TUN
// devices or the WireGuard tools are missing. Our side also rekeys (its clock jumps 121 s, then
// 70 s more) and traffic carries on under the new keys in both directions.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/run_process.h"
#include "support/test_support.h"
#include "tunnel/tunnel.h"
#include "tunnel/wg_crypto.h"
#include "tunnel/wg_session.h"
#include "tunnel/ipv4_text.h"

extern char** environ;

namespace Mirn::Tunnel {
namespace {

using namespace std::chrono_literals;

using Test::ip;

bool run(const std::vector<std::string>& argv) {
    const Platform::ProcessOutput out = Platform::run_process(argv);
    return out.started && out.exitCode == 0;
}

uint16_t local_port(int fd) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
}

// A network namespace with its loopback up, the wireguard-go process in it and the calling
// thread's way in and out of it.
class WireGuardNamespace {
public:
    std::string name;
    std::string iface;
    std::string skipReason;
    pid_t wireguard = -1;
    int ownNs = -1;
    int testNs = -1;
    std::filesystem::path folder;
    // Our key pair and settings, our tunnel's socket in the namespace, and the application
    // behind wireguard-go: a UDP socket on its interface address 10.77.0.2:7777.
    KeyPair ours = KeyPair::generate();
    KeyPair theirs = KeyPair::generate();
    TunnelSettings settings{{theirs.publicKey}, ours, ip("10.77.0.1"), ip("10.77.0.2")};
    int ourSocket = -1;
    int app = -1;

    WireGuardNamespace() {
        const std::string tag = std::to_string(getpid() % 100000);
        name = "mirnwg" + tag;
        iface = "mwg" + tag;
        if (!Platform::program_on_path("wireguard-go") || !Platform::program_on_path("wg") ||
            !Platform::program_on_path("ip")) {
            skipReason = "wireguard-go, wg or ip is not installed (scripts/deps.sh installs them)";
            return;
        }
        const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (tun < 0) {
            skipReason = "/dev/net/tun is not available";
            return;
        }
        ::close(tun);
        if (!run({"ip", "netns", "add", name})) {
            skipReason = "network namespaces cannot be created here (needs CAP_SYS_ADMIN)";
            return;
        }
        ownNs = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        testNs = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        folder = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(folder);
        if (ownNs < 0 || testNs < 0 || !run({"ip", "-n", name, "link", "set", "lo", "up"})) {
            skipReason = "the test namespace cannot be entered";
            return;
        }
        const std::string env = "WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD=1";
        std::vector<std::string> argv = {"ip", "netns", "exec", name, "wireguard-go", "-f", iface};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e) envp.push_back(*e);
        std::string envCopy = env;
        envp.push_back(envCopy.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&wireguard, "ip", nullptr, nullptr, args.data(), envp.data()) != 0) {
            wireguard = -1;
            skipReason = "wireguard-go could not be started";
            return;
        }
        bool created = false;
        for (int i = 0; i < 100 && !created; ++i) {
            created = run({"ip", "-n", name, "link", "show", iface});
            if (!created) std::this_thread::sleep_for(50ms);
        }
        if (!created) {
            skipReason = "wireguard-go did not create its interface";
            return;
        }
        ourSocket = socketInside("127.0.0.1", 0);
        if (ourSocket < 0 || !configure(local_port(ourSocket))) {
            skipReason = "wireguard-go could not be configured";
            return;
        }
        app = socketInside("10.77.0.2", 7777);
        if (app < 0) skipReason = "no socket on wireguard-go's interface address";
    }

    ~WireGuardNamespace() {
        if (app >= 0) ::close(app);
        if (wireguard > 0) {
            kill(wireguard, SIGTERM);
            int status = 0;
            waitpid(wireguard, &status, 0);
        }
        if (ownNs >= 0) ::close(ownNs);
        if (testNs >= 0) ::close(testNs);
        run({"ip", "netns", "del", name});
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // A UDP socket bound in the test namespace.
    int socketInside(const char* address, uint16_t port) const {
        if (setns(testNs, CLONE_NEWNET) != 0) return -1;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        setns(ownNs, CLONE_NEWNET);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = ip(address);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
        return fd;
    }

    bool configure(uint16_t ourPort) const {
        const std::string keyFile = (folder / "peer.key").string();
        {
            std::ofstream(keyFile) << key_text(theirs.privateKey.bytes()) << "\n";
            ::chmod(keyFile.c_str(), 0600);
        }
        return run({"ip", "netns", "exec", name, "wg", "set", iface, "private-key", keyFile, "listen-port", "51820",
                    "peer", key_text(ours.publicKey), "allowed-ips", "10.77.0.1/32", "endpoint",
                    "127.0.0.1:" + std::to_string(ourPort)}) &&
               run({"ip", "-n", name, "addr", "add", "10.77.0.2/24", "dev", iface}) &&
               run({"ip", "-n", name, "link", "set", iface, "up"});
    }

    // Forgets the peer's session (removes and adds the peer again) and points it at a new port.
    bool resetPeer(uint16_t ourPort) const {
        return run({"ip", "netns", "exec", name, "wg", "set", iface, "peer", key_text(ours.publicKey), "remove"}) &&
               run({"ip", "netns", "exec", name, "wg", "set", iface, "peer", key_text(ours.publicKey), "allowed-ips",
                    "10.77.0.1/32", "endpoint", "127.0.0.1:" + std::to_string(ourPort)});
    }
};

// Our tunnel with a receive thread that reads its socket's duplicate, as a link does.
struct OurEnd {
    std::unique_ptr<Tunnel> tunnel;
    std::thread receiver;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::deque<TunnelDelivery> delivered;
    int receiveFd = -1;

    OurEnd(const TunnelSettings& settings, int fd, std::optional<TunnelEndpoint> remote,
           TunnelClock clock = TunnelClock::system(), uint32_t handshakesPerSecond = kHandshakesPerSecond) {
        tunnel = Tunnel::create(settings, fd, remote, std::move(clock), handshakesPerSecond);
        receiveFd = tunnel->cloneSocket();
        receiver = std::thread([this] {
            std::vector<uint8_t> buffer(2048);
            while (!stop) {
                pollfd p{receiveFd, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                sockaddr_storage from{};
                socklen_t length = sizeof from;
                const ssize_t got = recvfrom(receiveFd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (got < 2) continue;
                auto d = tunnel->receiveDatagram(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)),
                                                 TunnelEndpoint::of(reinterpret_cast<sockaddr*>(&from), length));
                if (d) {
                    std::lock_guard lock(mutex);
                    delivered.push_back(std::move(*d));
                }
            }
        });
    }
    ~OurEnd() {
        stop = true;
        receiver.join();
        ::close(receiveFd);
    }
    std::optional<TunnelDelivery> waitDelivery(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(mutex);
                if (!delivered.empty()) {
                    TunnelDelivery d = std::move(delivered.front());
                    delivered.pop_front();
                    return d;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }
};

// A link datagram that is also a UDP header and data, so that the kernel behind wireguard-go's
// TUN interface hands it to a socket: ports, length, checksum 0 (none).
std::vector<uint8_t> udp_payload(uint16_t sourcePort, uint16_t destinationPort, const std::string& text) {
    std::vector<uint8_t> p(8 + text.size());
    const uint16_t length = static_cast<uint16_t>(p.size());
    p[0] = static_cast<uint8_t>(sourcePort >> 8);
    p[1] = static_cast<uint8_t>(sourcePort);
    p[2] = static_cast<uint8_t>(destinationPort >> 8);
    p[3] = static_cast<uint8_t>(destinationPort);
    p[4] = static_cast<uint8_t>(length >> 8);
    p[5] = static_cast<uint8_t>(length);
    std::memcpy(p.data() + 8, text.data(), text.size());
    return p;
}

std::string receive_text(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return {};
    char buffer[2048];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

TEST(WireGuardInterop, HandshakesBothWaysAndDataDecryptsOnBothSides) {
    WireGuardNamespace ns;
    if (!ns.skipReason.empty()) GTEST_SKIP() << "Skipping the wireguard-go interoperability test: " << ns.skipReason;
    const KeyPair& theirs = ns.theirs;
    const TunnelSettings& settings = ns.settings;
    const int ourSocket = ns.ourSocket;
    const int app = ns.app;

    {
        // 1. We initiate: our first datagram waits for the handshake, then arrives decrypted at
        //    the socket behind wireguard-go's TUN interface. Our clock runs ahead on demand.
        std::atomic<uint64_t> ahead{0};
        TunnelClock clock = TunnelClock::system();
        TunnelClock shifted;
        shifted.monotonicNs = [&ahead, base = clock.monotonicNs] { return base() + ahead.load(); };
        shifted.unixNs = [&ahead, base = clock.unixNs] { return base() + ahead.load(); };
        OurEnd end(settings, ourSocket, TunnelEndpoint::ipv4(ip("127.0.0.1"), 51820), shifted);
        end.tunnel->send(udp_payload(5555, 7777, "to wireguard-go"));
        EXPECT_EQ(receive_text(app, 5000ms), "to wireguard-go");
        EXPECT_TRUE(end.tunnel->core().peerHasKeys(theirs.publicKey));
        // And back: wireguard-go encrypts with the session we started.
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(5555);
        to.sin_addr.s_addr = ip("10.77.0.1");
        const std::string back = "from wireguard-go";
        ASSERT_EQ(sendto(app, back.data(), back.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(back.size()));
        std::optional<TunnelDelivery> d = end.waitDelivery(5000ms);
        ASSERT_TRUE(d) << "nothing arrived from wireguard-go";
        ASSERT_EQ(d->payload.size(), 8 + back.size());  // its UDP header, then the text
        EXPECT_EQ(std::string(d->payload.begin() + 8, d->payload.end()), back);
        ASSERT_TRUE(d->innerSource);
        EXPECT_EQ(*d->innerSource, ip("10.77.0.2"));

        // Rekeying: 121 s later our next datagram goes out under the old keys with a new
        // initiation; 70 s after that the first keys are 191 s old and refused by us, so
        // traffic in both directions proves the new session.
        ahead += 121 * kNsPerSecond;
        end.tunnel->send(udp_payload(5555, 7777, "rekey"));
        EXPECT_EQ(receive_text(app, 5000ms), "rekey");
        // wireguard-go answers the new initiation; the session takes the response.
        EXPECT_TRUE(TestUtil::wait_for([&] { return !end.tunnel->core().peerHandshakeInFlight(theirs.publicKey); }, 10.0))
            << "no response to the new initiation";
        ahead += 70 * kNsPerSecond;
        end.tunnel->send(udp_payload(5555, 7777, "new keys"));
        EXPECT_EQ(receive_text(app, 5000ms), "new keys");
        ASSERT_EQ(sendto(app, back.data(), back.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(back.size()));
        d = end.waitDelivery(5000ms);
        ASSERT_TRUE(d) << "nothing arrived from wireguard-go under the new keys";
        EXPECT_EQ(std::string(d->payload.begin() + 8, d->payload.end()), back);
    }

    // 2. wireguard-go initiates to our responder on a new socket.
    const int responderSocket = ns.socketInside("127.0.0.1", 0);
    ASSERT_GE(responderSocket, 0);
    ASSERT_TRUE(ns.resetPeer(local_port(responderSocket)));
    OurEnd responder(settings, responderSocket, std::nullopt);
    EXPECT_EQ(responder.tunnel->core().peerCount(), 0u);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(6666);
    to.sin_addr.s_addr = ip("10.77.0.1");
    const std::string hello = "wireguard-go starts";
    std::optional<TunnelDelivery> d;
    // wireguard-go queues the datagram behind its handshake; a lost first try is sent again.
    for (int attempt = 0; attempt < 10 && !d; ++attempt) {
        sendto(app, hello.data(), hello.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        d = responder.waitDelivery(1000ms);
    }
    ASSERT_TRUE(d) << "wireguard-go's handshake or data did not reach our responder";
    EXPECT_EQ(std::string(d->payload.begin() + 8, d->payload.end()), hello);
    EXPECT_EQ(responder.tunnel->core().peerCount(), 1u);
    responder.tunnel->send(udp_payload(6666, 7777, "responder answers"));
    EXPECT_EQ(receive_text(app, 5000ms), "responder answers");
}

TEST(WireGuardInterop, ACookieReplyIsTakenAndItsMac2Accepted) {
    WireGuardNamespace ns;
    if (!ns.skipReason.empty()) GTEST_SKIP() << "Skipping the wireguard-go interoperability test: " << ns.skipReason;
    const TunnelSettings& settings = ns.settings;
    const int ourSocket = ns.ourSocket;
    const int app = ns.app;
    // Our responder is under load from the start: every handshake needs a cookie. wireguard-go's
    // first initiation gets a cookie reply; its retransmission (5 s later) carries mac2 made
    // with that cookie, which we accept.
    OurEnd responder(settings, ourSocket, std::nullopt, TunnelClock::system(), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(6666);
    to.sin_addr.s_addr = ip("10.77.0.1");
    const std::string hello = "after a cookie";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_GT(sendto(app, hello.data(), hello.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    std::optional<TunnelDelivery> d = responder.waitDelivery(12000ms);
    ASSERT_TRUE(d) << "wireguard-go did not complete the handshake with a cookie";
    EXPECT_GT(std::chrono::steady_clock::now() - start, 4000ms);  // not the first initiation
    EXPECT_EQ(std::string(d->payload.begin() + 8, d->payload.end()), hello);
}

TEST(TunnelSockets, TwoTunnelsOnLoopbackAndAQuickStop) {
    auto bound = [] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = ip("127.0.0.1");
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    };
    const KeyPair keyA = KeyPair::generate();
    const KeyPair keyB = KeyPair::generate();
    const int fdA = bound();
    const int fdB = bound();
    const uint16_t portB = local_port(fdB);
    auto b = std::make_unique<OurEnd>(TunnelSettings{{keyA.publicKey}, keyB, ip("10.0.0.2"), ip("10.0.0.1")}, fdB,
                                      std::nullopt);
    auto a = std::make_unique<OurEnd>(TunnelSettings{{keyB.publicKey}, keyA, ip("10.0.0.1"), ip("10.0.0.2")}, fdA,
                                      TunnelEndpoint::ipv4(ip("127.0.0.1"), portB));
    const std::vector<uint8_t> datagram = {'l', 'i', 'n', 'k', 0x05};
    a->tunnel->send(datagram);
    std::optional<TunnelDelivery> d = b->waitDelivery(3000ms);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->payload, datagram);
    EXPECT_EQ(*d->innerSource, ip("10.0.0.1"));
    b->tunnel->send(datagram);
    ASSERT_TRUE(a->waitDelivery(3000ms));
    EXPECT_LT(*a->tunnel->linkTimeNs(), 3000000000ll);
    // Destruction stops the timers thread within about one period.
    const auto start = std::chrono::steady_clock::now();
    a.reset();
    b.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

}  // namespace
}  // namespace Mirn::Tunnel
