// The encrypted tunnel's data path on one core: a 1400-byte inner packet (a 1380-byte link
// datagram in its 20-byte IPv4 header) encrypted by one tunnel and decrypted by the other, against
// OpenSSL's raw ChaCha20-Poly1305 sealing and opening 1400 bytes (the ceiling, as in
// `openssl speed -evp chacha20-poly1305`: the key is set once, each packet sets its nonce).
// Bytes per second count the 1400 inner bytes.
//
// BM_TunnelVsWireGuardGo carries 1400-byte inner packets between two network namespaces joined
// by a veth pair (tests/support/net_pair.h, needs root), taking turns over five rounds of one
// second: our two tunnels (one per namespace, on UDP sockets over the veth; a sender thread and
// the receive threads of a link) against Debian's wireguard-go, one instance per namespace, with a
// UDP socket sending to the far side's tunnel address and one receiving there. Counters (medians
// over the rounds): delivered inner Mbit/s of both and their ratio, the CPU time per delivered
// packet (for wireguard-go its two processes plus the sending and receiving threads) and its
// ratio. Run pinned, e.g. taskset -c 12,13 build/bench/mirn_bench_tunnel

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include "bench_start.h"
#include "alternating_runs.h"
#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/run_process.h"
#include "support/net_pair.h"
#include "tunnel/tunnel.h"
#include "tunnel/tunnel_core.h"
#include "tunnel/wg_crypto.h"

using Mirn::Bench::median;
using Mirn::Bench::process_cpu_seconds;

extern char** environ;

namespace {

using namespace Mirn::Tunnel;

constexpr size_t kInnerSize = 1400;

struct EstablishedPair {
    uint64_t mono = 1000000000000ull;
    uint64_t unix = 1700000000000000000ull;
    KeyPair keyA = KeyPair::generate();
    KeyPair keyB = KeyPair::generate();
    TunnelEndpoint addrA = TunnelEndpoint::ipv4(0x0100007f, 1000);
    TunnelEndpoint addrB = TunnelEndpoint::ipv4(0x0100007f, 2000);
    std::unique_ptr<TunnelCore> a;
    std::unique_ptr<TunnelCore> b;

    EstablishedPair() {
        TunnelClock clock;
        clock.monotonicNs = [this] { return mono; };
        clock.unixNs = [this] { return unix; };
        a = std::make_unique<TunnelCore>(TunnelSettings{{keyB.publicKey}, keyA, 0x0100000a, 0x0200000a}, addrB, clock);
        b = std::make_unique<TunnelCore>(TunnelSettings{{keyA.publicKey}, keyB, 0x0200000a, 0x0100000a}, std::nullopt, clock);
        std::vector<uint8_t> first = {'h', 2};
        std::vector<TunnelDatagram> out;
        a->send(first, out);
        // Handshake: A's initiation, B's response, A's queued datagram.
        for (int round = 0; round < 4 && !out.empty(); ++round) {
            std::vector<TunnelDatagram> replies;
            for (TunnelDatagram& d : out) {
                const bool toB = d.to.port() == 2000;
                (toB ? b : a)->receive(d.bytes, toB ? addrA : addrB, replies);
            }
            out.swap(replies);
        }
    }
};

void BM_TunnelEncryptDecrypt1400(benchmark::State& state) {
    EstablishedPair pair;
    const std::vector<uint8_t> payload(kInnerSize - 20, 0x5a);
    std::vector<TunnelDatagram> out;
    std::vector<TunnelDatagram> replies;
    size_t delivered = 0;
    for (auto _ : state) {
        out.clear();
        pair.a->send(payload, out);
        for (TunnelDatagram& d : out) delivered += pair.b->receive(d.bytes, pair.addrA, replies).has_value();
        replies.clear();
    }
    if (delivered != static_cast<size_t>(state.iterations())) state.SkipWithError("datagrams were lost");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInnerSize));
}
BENCHMARK(BM_TunnelEncryptDecrypt1400);

// The protocol's AEAD alone (per-thread contexts, 64-bit counter nonce).
void BM_WireGuardAead1400(benchmark::State& state) {
    Crypto::Bytes32 key{};
    Crypto::random_bytes(key.data(), key.size());
    std::vector<uint8_t> plain(kInnerSize, 0x5a), sealed(kInnerSize + 16), opened(kInnerSize);
    uint64_t counter = 0;
    for (auto _ : state) {
        Crypto::aead_seal(key, counter, plain, {}, sealed.data());
        if (!Crypto::aead_open(key, counter, sealed, {}, opened.data())) state.SkipWithError("open failed");
        ++counter;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInnerSize));
}
BENCHMARK(BM_WireGuardAead1400);

// OpenSSL's EVP ChaCha20-Poly1305, seal and open, contexts kept: the ceiling.
void BM_OpenSslChaCha20Poly1305_1400(benchmark::State& state) {
    unsigned char key[32], nonce[12] = {}, tag[16];
    Crypto::random_bytes(key, sizeof key);
    std::vector<unsigned char> plain(kInnerSize, 0x5a), sealed(kInnerSize), opened(kInnerSize);
    EVP_CIPHER_CTX* seal = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* open = EVP_CIPHER_CTX_new();
    // The key once, as a session keeps it; each packet only sets its nonce.
    EVP_EncryptInit_ex(seal, EVP_chacha20_poly1305(), nullptr, key, nonce);
    EVP_DecryptInit_ex(open, EVP_chacha20_poly1305(), nullptr, key, nonce);
    uint64_t counter = 0;
    for (auto _ : state) {
        std::memcpy(nonce + 4, &counter, 8);
        int length = 0;
        EVP_EncryptInit_ex(seal, nullptr, nullptr, nullptr, nonce);
        EVP_EncryptUpdate(seal, sealed.data(), &length, plain.data(), static_cast<int>(plain.size()));
        EVP_EncryptFinal_ex(seal, sealed.data() + length, &length);
        EVP_CIPHER_CTX_ctrl(seal, EVP_CTRL_AEAD_GET_TAG, 16, tag);
        EVP_DecryptInit_ex(open, nullptr, nullptr, nullptr, nonce);
        EVP_DecryptUpdate(open, opened.data(), &length, sealed.data(), static_cast<int>(sealed.size()));
        EVP_CIPHER_CTX_ctrl(open, EVP_CTRL_AEAD_SET_TAG, 16, tag);
        if (EVP_DecryptFinal_ex(open, opened.data() + length, &length) != 1) state.SkipWithError("open failed");
        ++counter;
    }
    EVP_CIPHER_CTX_free(seal);
    EVP_CIPHER_CTX_free(open);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInnerSize));
}
BENCHMARK(BM_OpenSslChaCha20Poly1305_1400);

// ---- through a namespace pair: our tunnels against wireguard-go -------------------------------

using Clock = std::chrono::steady_clock;
constexpr double kRoundSeconds = 1.0;
constexpr size_t kLinkPayload = kInnerSize - 20;  // in our tunnel's inner IPv4 header
constexpr size_t kUdpPayload = kInnerSize - 28;   // in the kernel's IPv4 and UDP headers

uint32_t address_of(const std::string& text) {
    in_addr a{};
    inet_pton(AF_INET, text.c_str(), &a);
    return a.s_addr;
}


// User and system CPU seconds of another process (all its threads), from /proc.
double other_process_cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) {
            stime = std::stod(field);
            break;
        }
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// A UDP socket made inside a namespace (the calling thread goes there and back).
int socket_in(const std::string& namespaceFile, const std::string& address, uint16_t port) {
    const int own = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int there = ::open(namespaceFile.c_str(), O_RDONLY | O_CLOEXEC);
    int fd = -1;
    if (own >= 0 && there >= 0 && setns(there, CLONE_NEWNET) == 0) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        setns(own, CLONE_NEWNET);
    }
    if (own >= 0) ::close(own);
    if (there >= 0) ::close(there);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address_of(address);
    const int size = 4 << 20;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

uint16_t port_of(int fd) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
}

bool run_quietly(const std::vector<std::string>& argv) {
    const Mirn::Platform::ProcessOutput out = Mirn::Platform::run_process(argv);
    return out.started && out.exitCode == 0;
}

// One stretch of either side: packets delivered and the CPU they took.
struct Stretch {
    double packets = 0.0, seconds = 0.0, cpu = 0.0;
};

// Counts what `receive` delivers while `send` runs flat out, for kRoundSeconds.
template <typename Send, typename Receive>
Stretch measure(Send send, Receive receive, const std::vector<pid_t>& helpers) {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> delivered{0};
    std::thread receiver([&] {
        while (!stop) delivered += receive();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::thread sender([&] {
        while (!stop) send();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // queues fill, the rate settles
    double helperCpu = 0;
    for (pid_t pid : helpers) helperCpu -= other_process_cpu_seconds(pid);
    const double cpu0 = process_cpu_seconds();
    const int64_t d0 = delivered.load();
    const Clock::time_point t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kRoundSeconds));
    const int64_t d1 = delivered.load();
    Stretch s;
    s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    s.cpu = process_cpu_seconds() - cpu0;
    for (pid_t pid : helpers) helperCpu += other_process_cpu_seconds(pid);
    s.cpu += helperCpu;
    s.packets = double(d1 - d0);
    stop = true;
    sender.join();
    receiver.join();
    return s;
}

// Waits for a datagram on fd for up to 50 ms; 1 when one came.
int64_t receive_one(int fd, uint8_t* buffer, size_t size, sockaddr_storage* from = nullptr, socklen_t* length = nullptr) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) return 0;
    return recvfrom(fd, buffer, size, 0, reinterpret_cast<sockaddr*>(from), length) > 0 ? 1 : 0;
}

// Debian's wireguard-go, one instance per namespace of the pair, with sockets on the tunnel
// addresses 10.98.0.1 (host side) and 10.98.0.2 (camera side).
class WireGuardGoPair {
public:
    explicit WireGuardGoPair(const Mirn::TestUtil::NetPair& pair) : pair_(pair) {
        if (!Mirn::Platform::program_on_path("wireguard-go") || !Mirn::Platform::program_on_path("wg")) {
            problem = "wireguard-go or wg is not installed (scripts/deps.sh installs them)";
            return;
        }
        folder_ = std::filesystem::temp_directory_path() / ("mirn_tunnel_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        const KeyPair host = KeyPair::generate(), camera = KeyPair::generate();
        const std::string tag = std::to_string(getpid() % 100000);
        if (!start(pair.inHost({"wireguard-go", "-f", "wgh" + tag}), "wgh" + tag, true) ||
            !start(pair.inCamera({"wireguard-go", "-f", "wgc" + tag}), "wgc" + tag, false) ||
            !configure(true, "wgh" + tag, host, camera.publicKey, "10.98.0.1", "10.98.0.2", pair.cameraIp()) ||
            !configure(false, "wgc" + tag, camera, host.publicKey, "10.98.0.2", "10.98.0.1", pair.hostIp())) {
            if (problem.empty()) problem = "wireguard-go could not be started and configured";
            return;
        }
        sender = socket_in(pair.hostNamespaceFile(), "10.98.0.1", 0);
        receiver = socket_in(pair.cameraNamespaceFile(), "10.98.0.2", 7777);
        if (sender < 0 || receiver < 0) problem = "no sockets on the tunnel addresses";
    }
    ~WireGuardGoPair() {
        if (sender >= 0) ::close(sender);
        if (receiver >= 0) ::close(receiver);
        for (pid_t pid : processes) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string problem;
    std::vector<pid_t> processes;
    int sender = -1, receiver = -1;

private:
    bool start(std::vector<std::string> argv, const std::string& iface, bool host) {
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        std::string quiet = "WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD=1";
        env.push_back(quiet.data());
        env.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0) return false;
        processes.push_back(pid);  // `ip netns exec` becomes wireguard-go: the same process
        for (int i = 0; i < 100; ++i) {
            if (host ? pair_.inHostRun("ip link show " + iface) : pair_.inCameraRun("ip link show " + iface)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool configure(bool host, const std::string& iface, const KeyPair& own, const Key& peer, const std::string& address,
                   const std::string& peerAddress, const std::string& peerEndpoint) {
        const std::string keyFile = (folder_ / (iface + ".key")).string();
        std::ofstream(keyFile) << key_text(own.privateKey.bytes()) << "\n";
        ::chmod(keyFile.c_str(), 0600);
        const auto in = [&](std::vector<std::string> argv) { return host ? pair_.inHost(argv) : pair_.inCamera(argv); };
        return run_quietly(in({"wg", "set", iface, "private-key", keyFile, "listen-port", "51820", "peer", key_text(peer),
                               "allowed-ips", peerAddress + "/32", "endpoint", peerEndpoint + ":51820"})) &&
               run_quietly(in({"ip", "addr", "add", address + "/24", "dev", iface})) &&
               run_quietly(in({"ip", "link", "set", iface, "up"}));
    }

    const Mirn::TestUtil::NetPair& pair_;
    std::filesystem::path folder_;
};

// Our two tunnels over the pair's veth: A on the host side initiates, B on the camera side
// answers; each with the receive thread a link runs on its socket.
class OurTunnelPair {
public:
    explicit OurTunnelPair(const Mirn::TestUtil::NetPair& pair) {
        const KeyPair a = KeyPair::generate(), b = KeyPair::generate();
        const int socketA = socket_in(pair.hostNamespaceFile(), pair.hostIp(), 0);
        const int socketB = socket_in(pair.cameraNamespaceFile(), pair.cameraIp(), 0);
        if (socketA < 0 || socketB < 0) return;
        const TunnelEndpoint toB = TunnelEndpoint::ipv4(address_of(pair.cameraIp()), port_of(socketB));
        tunnelB = Tunnel::create(TunnelSettings{{a.publicKey}, b, address_of("10.98.0.2"), address_of("10.98.0.1")},
                                 socketB, std::nullopt);
        tunnelA = Tunnel::create(TunnelSettings{{b.publicKey}, a, address_of("10.98.0.1"), address_of("10.98.0.2")},
                                 socketA, toB);
        if (!tunnelA || !tunnelB) return;
        readA = tunnelA->cloneSocket();
        readB = tunnelB->cloneSocket();
        // A's answers (the handshake response, cookies) come back on its own socket.
        answers = std::thread([this] {
            std::vector<uint8_t> buffer(2048);
            while (!stop) {
                sockaddr_storage from{};
                socklen_t length = sizeof from;
                pollfd p{readA, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                const ssize_t got = recvfrom(readA, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (got > 0) {
                    tunnelA->receiveDatagram(std::span<const uint8_t>(buffer.data(), size_t(got)),
                                             TunnelEndpoint::of(reinterpret_cast<sockaddr*>(&from), length));
                }
            }
        });
        // The first packet starts the handshake; the session is up once B delivers one.
        const std::vector<uint8_t> payload(kLinkPayload, 0x5a);
        std::vector<uint8_t> buffer(2048);
        for (int i = 0; i < 100 && !ready; ++i) {
            tunnelA->send(payload);
            ready = receive(buffer.data(), buffer.size()) > 0;
        }
    }
    ~OurTunnelPair() {
        stop = true;
        if (answers.joinable()) answers.join();
        if (readA >= 0) ::close(readA);
        if (readB >= 0) ::close(readB);
    }
    // B's receive thread's step: 1 when a link datagram came out.
    int64_t receive(uint8_t* buffer, size_t size) {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        pollfd p{readB, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) return 0;
        const ssize_t got = recvfrom(readB, buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got <= 0) return 0;
        return tunnelB->receiveDatagram(std::span<const uint8_t>(buffer, size_t(got)),
                                        TunnelEndpoint::of(reinterpret_cast<sockaddr*>(&from), length))
                   .has_value();
    }

    std::unique_ptr<Tunnel> tunnelA, tunnelB;
    bool ready = false;

private:
    int readA = -1, readB = -1;
    std::atomic<bool> stop{false};
    std::thread answers;
};


void BM_TunnelVsWireGuardGo(benchmark::State& state) {
    const Mirn::TestUtil::NetPair pair(7);
    if (!pair.ok()) return state.SkipWithError("no namespace pair (needs root, ip netns and veth)");
    WireGuardGoPair wg(pair);
    if (!wg.problem.empty()) return state.SkipWithError(wg.problem.c_str());
    OurTunnelPair ours(pair);
    if (!ours.ready) return state.SkipWithError("our tunnels did not complete their handshake");

    const std::vector<uint8_t> linkPayload(kLinkPayload, 0x5a);
    const std::vector<uint8_t> udpPayload(kUdpPayload, 0x5a);
    sockaddr_in far{};
    far.sin_family = AF_INET;
    far.sin_port = htons(7777);
    far.sin_addr.s_addr = address_of("10.98.0.2");
    std::vector<uint8_t> wgBuffer(2048), ourBuffer(2048);
    const auto runOurs = [&] {
        return measure([&] { ours.tunnelA->send(linkPayload); },
                       [&] { return ours.receive(ourBuffer.data(), ourBuffer.size()); }, {});
    };
    const auto runWireGuardGo = [&] {
        return measure(
            [&] {
                sendto(wg.sender, udpPayload.data(), udpPayload.size(), 0, reinterpret_cast<sockaddr*>(&far), sizeof far);
            },
            [&] { return receive_one(wg.receiver, wgBuffer.data(), wgBuffer.size()); }, wg.processes);
    };
    // wireguard-go's first packet makes its handshake.
    for (int i = 0; i < 100 && receive_one(wg.receiver, wgBuffer.data(), wgBuffer.size()) == 0; ++i) {
        sendto(wg.sender, udpPayload.data(), udpPayload.size(), 0, reinterpret_cast<sockaddr*>(&far), sizeof far);
    }
    std::vector<double> ourMbps, wgMbps, ourCpu, wgCpu, speed, cpu;
    int round = 0;
    for (auto _ : state) {
        Stretch a, b;
        if (round++ % 2 == 0) {
            a = runWireGuardGo();
            b = runOurs();
        } else {
            b = runOurs();
            a = runWireGuardGo();
        }
        const auto mbps = [](const Stretch& s) { return s.packets * kInnerSize * 8.0 / s.seconds / 1e6; };
        const auto perPacket = [](const Stretch& s) { return s.packets > 0 ? s.cpu / s.packets : 0.0; };
        wgMbps.push_back(mbps(a)), ourMbps.push_back(mbps(b));
        wgCpu.push_back(perPacket(a)), ourCpu.push_back(perPacket(b));
        speed.push_back(mbps(a) > 0 ? mbps(b) / mbps(a) : 0.0);
        cpu.push_back(perPacket(a) > 0 ? perPacket(b) / perPacket(a) : 0.0);
    }
    state.counters["ours_Mbps"] = median(ourMbps);
    state.counters["wireguard_go_Mbps"] = median(wgMbps);
    state.counters["ratio_throughput"] = median(speed);
    state.counters["ours_cpu_us_per_packet"] = 1e6 * median(ourCpu);
    state.counters["wireguard_go_cpu_us_per_packet"] = 1e6 * median(wgCpu);
    state.counters["ratio_cpu"] = median(cpu);
}
BENCHMARK(BM_TunnelVsWireGuardGo)->Iterations(Mirn::BenchUtil::iterations(5))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
