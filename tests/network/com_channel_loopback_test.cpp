// Two com channel managers exchange messages of every size class over real UDP links on
// 127.0.0.1: the station's datagrams pass a relay that drops, swaps and repeats some of them.
// Every delivered message must be intact and, per id, in the order sent; without loss every
// message arrives. The other direction runs through the threaded interface (a sending thread
// on one side, a reading thread on the other).

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "generated_settings/project_settings.h"
#include "network/com_channel_manager.h"
#include "transport/udp_link.h"
#include "utils/plain/crc32.h"

namespace Mirn {
namespace {

using namespace Transport;
using Bytes = std::vector<uint8_t>;

// Forwards datagrams to `to`, dropping, swapping with the next and repeating a share of them.
class Relay {
public:
    Relay(double loss, double swap, double repeat) : loss_(loss), swap_(swap), repeat_(repeat) {
        fd_ = create_link_socket(*SocketAddress::parse("127.0.0.1:0"));
    }
    ~Relay() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    SocketAddress address() const {
        sockaddr_storage s{};
        socklen_t n = sizeof s;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&s), &n);
        return SocketAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&s), n);
    }
    void start(SocketAddress to) {
        to_ = to;
        thread_ = std::thread([this] { run(); });
    }
    uint64_t dropped() const { return dropped_; }

private:
    void forward(const Bytes& d) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (sendto(fd_, d.data(), d.size(), 0, to_.sockaddrPtr(), to_.length) >= 0) return;
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 5);
        }
    }
    void run() {
        std::mt19937 rng(1234);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::optional<Bytes> held;
        while (running_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) {
                if (held) forward(*held);
                held.reset();
                continue;
            }
            Bytes d(4096);
            const ssize_t n = recv(fd_, d.data(), d.size(), 0);
            if (n <= 0) continue;
            d.resize(static_cast<size_t>(n));
            if (u(rng) < loss_) {
                ++dropped_;
                continue;
            }
            if (u(rng) < repeat_) forward(d);
            if (held) {  // the held one goes after this one
                forward(d);
                forward(*held);
                held.reset();
            } else if (u(rng) < swap_) {
                held = std::move(d);
            } else {
                forward(d);
            }
        }
    }

    double loss_, swap_, repeat_;
    int fd_ = -1;
    SocketAddress to_;
    std::atomic<bool> running_{true};
    std::atomic<uint64_t> dropped_{0};
    std::thread thread_;
};

struct SizeClass {
    const char* id;
    size_t size;
    bool compressible;
};

// Empty, one byte, a small record, records at the packet limits, fragment boundaries and the
// largest message, random (incompressible) and repetitive (LZ4) bodies.
const SizeClass kClasses[] = {
    {"SIZE_EMPTY", 0, false},       {"SIZE_1", 1, false},           {"SIZE_100", 100, false},
    {"SIZE_1374", 1374, false},     {"SIZE_1384", 1384, false},     {"SIZE_1385", 1385, false},
    {"SIZE_3000", 3000, false},     {"SIZE_20000", 20000, false},   {"SIZE_20000_LZ4", 20000, true},
    {"SIZE_65535", 65535, false},   {"SIZE_65535_LZ4", 65535, true},
};

// A body whose first four bytes are its number and whose rest follows from it.
Bytes body_of(const SizeClass& c, uint32_t number) {
    Bytes b(c.size);
    std::mt19937 rng(number * 7919u + static_cast<uint32_t>(c.size));
    for (size_t i = 0; i < b.size(); ++i) b[i] = c.compressible ? static_cast<uint8_t>((i / 64 + number) & 0xFF) : static_cast<uint8_t>(rng());
    for (size_t i = 0; i < 4 && i < b.size(); ++i) b[i] = static_cast<uint8_t>(number >> (8 * i));
    return b;
}

uint32_t number_of(const Bytes& b) {
    uint32_t n = 0;
    for (size_t i = 0; i < 4 && i < b.size(); ++i) n |= uint32_t{b[i]} << (8 * i);
    return n;
}

struct Station {
    std::shared_ptr<ReceiveQueues> queues = std::make_shared<ReceiveQueues>();
    std::shared_ptr<UdpLink> link;
    ComChannelManager manager = ComChannelManager::New::create();
    Uuid peer = Uuid::generate();
    Config::ComChannelManagerSettings settings;
};

struct Result {
    std::map<std::string, std::vector<uint32_t>> numbers;  // per id, in delivery order
    int damaged = 0;
};

// Station A sends `frames` frames (one message of every class each) through the relay to B, and
// B keeps reading until every message came or `settleSeconds` passed after the last send (the
// machine may be busy: the wait ends as soon as all arrived).
Result exchange(Relay& relay, int frames, double settleSeconds) {
    Station a, b;
    a.link = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), relay.address());
    b.link = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), std::nullopt);
    EXPECT_TRUE(a.link && b.link);
    relay.start(b.link->localAddress());
    a.link->startReceiving(a.queues);
    b.link->startReceiving(b.queues);
    a.manager.registerLink(Uuid::generate(), link_port_of(a.link, a.queues->comChannel), a.peer);
    b.manager.registerLink(Uuid::generate(), link_port_of(b.link, b.queues->comChannel), b.peer);
    b.manager.update(b.settings);  // registers the reading thread before anything is sent

    Result result;
    size_t delivered = 0;
    const size_t expected = static_cast<size_t>(frames) * std::size(kClasses);
    auto settleUntil = std::chrono::steady_clock::time_point::max();
    for (int frame = 0; delivered < expected && std::chrono::steady_clock::now() < settleUntil; ++frame) {
        if (frame == frames) {
            settleUntil = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                   std::chrono::duration<double>(settleSeconds));
        }
        a.manager.update(a.settings);
        if (frame < frames) {
            for (const SizeClass& c : kClasses) {
                const Bytes body = body_of(c, static_cast<uint32_t>(frame));
                EXPECT_TRUE(a.manager.sendMessage(a.peer, c.id, Slice<const uint8_t>(body)));
            }
        }
        a.manager.submitFrame();
        b.manager.update(b.settings);
        for (const SizeClass& c : kClasses) {
            const int32_t n = b.manager.getMessageCount(b.peer, c.id);
            delivered += static_cast<size_t>(n);
            for (int32_t i = 0; i < n; ++i) {
                const Slice<const uint8_t> view = b.manager.getMessage(i, b.peer, c.id);
                const Bytes got(view.begin(), view.end());
                if (c.size == 0) {
                    result.numbers[c.id].push_back(static_cast<uint32_t>(frame));
                    if (!got.empty()) ++result.damaged;
                    continue;
                }
                const uint32_t number = number_of(got);
                result.numbers[c.id].push_back(number);
                if (got != body_of(c, number)) ++result.damaged;
            }
        }
        b.manager.submitFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(frame < frames ? 8 : 20));
    }
    return result;
}

TEST(ComChannelLoopback, EverySizeClassArrivesIntactAndInOrderWithoutLoss) {
    Relay relay(0.0, 0.0, 0.0);
    constexpr int kFrames = 12;
    const Result r = exchange(relay, kFrames, 10.0);
    EXPECT_EQ(r.damaged, 0);
    for (const SizeClass& c : kClasses) {
        auto found = r.numbers.find(c.id);
        ASSERT_NE(found, r.numbers.end()) << c.id;
        ASSERT_EQ(found->second.size(), static_cast<size_t>(kFrames)) << c.id << " " << testing::PrintToString(found->second);
        if (c.size == 0) continue;
        for (int i = 0; i < kFrames; ++i) EXPECT_EQ(found->second[i], static_cast<uint32_t>(i)) << c.id;
    }
}

TEST(ComChannelLoopback, LossAndReorderingNeverDeliverDamagedOrOutOfOrderMessages) {
    Relay relay(0.03, 0.10, 0.03);
    constexpr int kFrames = 30;
    Result r = exchange(relay, kFrames, 1.0);
    EXPECT_GT(relay.dropped(), 0u);
    EXPECT_EQ(r.damaged, 0);
    size_t delivered = 0;
    for (const auto& [id, numbers] : r.numbers) {
        delivered += numbers.size();
        if (id == "SIZE_EMPTY") {
            EXPECT_LE(numbers.size(), static_cast<size_t>(kFrames));
            continue;
        }
        for (size_t i = 1; i < numbers.size(); ++i) EXPECT_GT(numbers[i], numbers[i - 1]) << id;
    }
    // Most small messages get through a 3 % loss.
    EXPECT_GT(r.numbers["SIZE_100"].size(), static_cast<size_t>(kFrames / 2));
    // Fragmented messages, plain and LZ4, get through as well when all their pieces do.
    EXPECT_GT(r.numbers["SIZE_3000"].size(), 0u);
    EXPECT_GT(r.numbers["SIZE_65535_LZ4"].size(), 0u);
    EXPECT_GT(delivered, static_cast<size_t>(kFrames * 3));
}

TEST(ComChannelLoopback, ThreadedInterfaceSendsAndReceivesAcrossThreads) {
    Station a, b;
    a.link = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), std::nullopt);
    ASSERT_TRUE(a.link);
    b.link = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), a.link->localAddress());
    ASSERT_TRUE(b.link);
    a.link->startReceiving(a.queues);
    b.link->startReceiving(b.queues);
    a.manager.registerLink(Uuid::generate(), link_port_of(a.link, a.queues->comChannel), a.peer);
    b.manager.registerLink(Uuid::generate(), link_port_of(b.link, b.queues->comChannel), b.peer);
    b.settings.limit_send_rate = false;
    b.manager.update(b.settings);

    constexpr uint32_t kMessages = 200;
    std::atomic<bool> readerReady{false};
    std::vector<uint32_t> got;
    std::thread reader([&] {
        ComChannelManagerThreadedApi* api = a.manager.threadedApi();
        ReceivedMessage m;
        EXPECT_FALSE(api->receiveMessage(&m, 0));  // the first call registers this thread
        readerReady = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got.size() < kMessages && std::chrono::steady_clock::now() < deadline) {
            if (!api->receiveMessage(&m, 100)) continue;
            if (!api->isMessageId(m.idCrc, "THREADED")) continue;
            EXPECT_EQ(m.link, a.peer);
            got.push_back(number_of(m.data));
        }
    });
    while (!readerReady) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread writer([&] {
        ComChannelManagerThreadedApi* api = b.manager.threadedApi();
        for (uint32_t i = 0; i < kMessages; ++i) {
            Bytes body(64, 0);
            body[0] = static_cast<uint8_t>(i);
            body[1] = static_cast<uint8_t>(i >> 8);
            EXPECT_TRUE(api->sendMessage(Uuid{}, "THREADED", Slice<const uint8_t>(body)));
            if (i % 10 == 9) {
                api->flushMessages();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    });
    writer.join();
    reader.join();
    ASSERT_EQ(got.size(), kMessages);
    for (uint32_t i = 0; i < kMessages; ++i) EXPECT_EQ(got[i], i);
    // Both sides counted their datagrams.
    EXPECT_GT(b.manager.linkData().txPackets.load(), 0u);
    EXPECT_GT(a.manager.linkData().rxPackets.load(), 0u);
}

}  // namespace
}  // namespace Mirn
