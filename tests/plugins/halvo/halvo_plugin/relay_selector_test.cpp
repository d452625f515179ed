// Relay selection against UDP echo relays on loopback (127.0.0.1, .2 and .3 on one port, each
// answering after its own delay): the ping datagrams, the replies that count, the ranking and
// the requests the selector queues, step by step on its own clock.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "plugins/halvo/halvo_client/relay_selector/relay_selector.h"
#include "plugins/halvo/halvo_client/session_support.h"
#include "plugins/halvo/support/halvo_peer.h"

namespace Mirn::halvo_test {
namespace {

using namespace halvo_shared;
using halvo_client::RelaySelector;
using namespace std::chrono_literals;

int udp_socket(const std::string& ip, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

uint16_t port_of(int fd) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// An echo relay: each 5-byte ping is answered with its bytes 1-4 after `delay`; `extras` also
// sends what a faulty or hostile peer would: the whole ping, a reply for a ping never sent, and
// the right reply from another socket.
class EchoRelay {
public:
    EchoRelay(const std::string& ip, uint16_t port, std::chrono::milliseconds delay, bool extras = false)
        : fd_(udp_socket(ip, port)), delay_(delay), extras_(extras) {
        if (fd_ >= 0) thread_ = std::thread([this] { run(); });
    }
    ~EchoRelay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    uint16_t port() const { return port_of(fd_); }
    int pings() const { return pings_; }

private:
    void run() {
        const int foreign = udp_socket("127.0.0.1", 0);
        struct Due {
            std::chrono::steady_clock::time_point at;
            std::vector<uint8_t> reply;
            sockaddr_in to;
        };
        std::vector<Due> due;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 1);
            if (p.revents & POLLIN) {
                uint8_t buf[64];
                sockaddr_in from{};
                socklen_t n = sizeof from;
                const ssize_t got = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &n);
                if (got == 5 && buf[0] == 0xFD) {
                    ++pings_;
                    due.push_back({std::chrono::steady_clock::now() + delay_, {buf + 1, buf + 5}, from});
                    if (extras_) {
                        ::sendto(fd_, buf, 5, 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
                        const uint8_t unknown[4] = {buf[1], buf[2], 9, 0};
                        ::sendto(fd_, unknown, 4, 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
                        ::sendto(foreign, buf + 1, 4, 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
                    }
                }
            }
            const auto now = std::chrono::steady_clock::now();
            for (auto it = due.begin(); it != due.end();) {
                if (it->at > now) {
                    ++it;
                    continue;
                }
                ::sendto(fd_, it->reply.data(), it->reply.size(), 0, reinterpret_cast<sockaddr*>(&it->to), sizeof it->to);
                it = due.erase(it);
            }
        }
        ::close(foreign);
    }
    int fd_;
    std::chrono::milliseconds delay_;
    bool extras_;
    std::atomic<bool> stop_{false};
    std::atomic<int> pings_{0};
    std::thread thread_;
};

RelayInformation relay(uint8_t id, uint8_t last) {
    RelayInformation r;
    r.id.bytes.fill(id);
    r.ip.ip = {127, 0, 0, last};
    return r;
}

// The records the selector queued, as their variant names.
std::vector<std::string> drain(halvo_client::Receiver<ClientMessage>& queue, std::vector<PreferredRelayRequest>* preferred = nullptr) {
    std::vector<std::string> names;
    while (std::optional<ClientMessage> m = queue.tryReceive()) {
        const Authenticated* a = m->get<Authenticated>();
        if (a == nullptr) continue;
        names.emplace_back(a->message.variantName());
        if (const auto* p = a->message.get<PreferredRelayRequest>(); p != nullptr && preferred != nullptr) preferred->push_back(*p);
    }
    return names;
}

TEST(RelayPing, DatagramsAndReplies) {
    EXPECT_EQ(halvo_client::ping_datagram(0, 2), (std::array<uint8_t, 5>{0xFD, 0x00, 0x00, 0x02, 0x00}));
    EXPECT_EQ(halvo_client::ping_datagram(300, 4), (std::array<uint8_t, 5>{0xFD, 0x2C, 0x01, 0x04, 0x00}));
    const uint8_t reply[5] = {0x2C, 0x01, 0x03, 0x00, 0x00};
    EXPECT_EQ(halvo_client::parse_ping_reply(reply, 4), std::make_pair(uint16_t{300}, uint16_t{3}));
    EXPECT_FALSE(halvo_client::parse_ping_reply(reply, 5));
    EXPECT_FALSE(halvo_client::parse_ping_reply(reply, 3));
}

TEST(RelayPing, CountsOnlyTheRightRepliesFromThePingedRelay) {
    EchoRelay echo("127.0.0.1", 0, 2ms, true);
    ASSERT_TRUE(echo.ok());
    auto results = std::make_shared<halvo_client::PingResults>(50);
    {
        halvo_client::RelayPinger pinger({relay(7, 1)}, results, echo.port());
        ASSERT_TRUE(wait_until([&] { return echo.pings() == 5; }, 10s));
        std::this_thread::sleep_for(300ms);  // room for any reply that should not count
    }
    int n = 0;
    while (std::optional<halvo_client::PingResult> r = results->tryPop()) {
        EXPECT_EQ(r->relayId, relay(7, 1).id);
        ++n;
    }
    EXPECT_EQ(n, 5);
}

TEST(RelaySelection, KeepsTheRelaysWithin15MsOfTheBestAndReportsThemUntilAnswered) {
    EchoRelay fast("127.0.0.1", 0, 5ms);
    ASSERT_TRUE(fast.ok());
    // The second as fast as the best, the slow one 195 ms behind. The round trips are real, so a
    // stall of the loaded machine in one ping counts: one of 75 ms (five pings times the margin)
    // in one of the fast ones' pings and not the other's puts that one outside (seen at loads of
    // 90 and 120 on 15 cores, also with the two 5 ms apart). A measurement that kept only one of
    // them is therefore made again by a new selector, up to three in all; none may keep the slow
    // one, a stall being no shorter on its side.
    EchoRelay middle("127.0.0.2", fast.port(), 5ms);
    EchoRelay slow("127.0.0.3", fast.port(), 200ms);
    ASSERT_TRUE(middle.ok() && slow.ok());
    auto clock = std::make_shared<std::atomic<int64_t>>(0);
    const auto base = std::chrono::steady_clock::now();
    RelaySelector::Options options;
    options.now = [clock, base] { return base + std::chrono::nanoseconds(clock->load()); };
    options.pingPort = fast.port();
    std::unique_ptr<RelaySelector> measuring = std::make_unique<RelaySelector>(options);
    auto [sender, receiver] = halvo_client::make_channel<ClientMessage>(64, nullptr);
    SessionToken token;
    token.bytes.fill(3);
    auto step = [&](std::chrono::nanoseconds advance = 0ns) {
        *clock += advance.count();
        measuring->run(token, sender);
    };

    step();  // asks for the list at once
    EXPECT_EQ(drain(receiver), std::vector<std::string>{"ListRelayRequest"});
    step(5s);  // exactly 5 s later: not again
    EXPECT_TRUE(drain(receiver).empty());
    step(1ns);
    EXPECT_EQ(drain(receiver), std::vector<std::string>{"ListRelayRequest"});

    const std::vector<RelayId> bothFast{relay(1, 1).id, relay(2, 2).id};
    std::vector<RelayId> kept;
    for (int measurement = 0; measurement < 3 && kept != bothFast; ++measurement) {
        SCOPED_TRACE(measurement);
        if (measurement > 0) {
            std::printf("a stall of this machine put one of the two fast relays outside the margin: measured again\n");
            measuring = std::make_unique<RelaySelector>(options);
            step();
            EXPECT_EQ(drain(receiver), std::vector<std::string>{"ListRelayRequest"});
        }
        measuring->setRelays({relay(1, 1), relay(2, 2), relay(3, 3)});
        step();
        ASSERT_EQ(measuring->state(), RelaySelector::State::Pinging);
        // One result per step; all 15 arrive well within the measurement's 3 s on this clock.
        ASSERT_TRUE(wait_until(
            [&] {
                step();
                return measuring->state() != RelaySelector::State::Pinging;
            },
            20s));
        EXPECT_EQ(measuring->state(), RelaySelector::State::SendingPreferredRelays);
        kept = measuring->preferredRelays();
        std::sort(kept.begin(), kept.end());
        ASSERT_TRUE(kept == bothFast || kept == std::vector<RelayId>{bothFast[0]} || kept == std::vector<RelayId>{bothFast[1]})
            << kept.size() << " relays kept";
        EXPECT_TRUE(drain(receiver).empty());  // nothing at the ranking itself
    }
    // The two fast ones are within 15 ms of each other; the slow one is not.
    ASSERT_EQ(kept, bothFast);
    RelaySelector& selector = *measuring;

    step(5s);
    EXPECT_TRUE(drain(receiver).empty());
    std::vector<PreferredRelayRequest> sent;
    step(1ns);
    EXPECT_EQ(drain(receiver, &sent), std::vector<std::string>{"PreferredRelayRequest"});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].preferred_relays, selector.preferredRelays());
    step(5s + 1ns);
    EXPECT_EQ(drain(receiver), std::vector<std::string>{"PreferredRelayRequest"});  // repeated until answered
    selector.markPreferredRelaysAnswered();
    step();
    EXPECT_EQ(selector.state(), RelaySelector::State::Done);
    step(60s);
    EXPECT_TRUE(drain(receiver).empty());
}

TEST(RelaySelection, StartsOverWhenNoRelayAnswersWithin3Seconds) {
    RelaySelector::Options options;
    auto clock = std::make_shared<std::atomic<int64_t>>(0);
    const auto base = std::chrono::steady_clock::now();
    options.now = [clock, base] { return base + std::chrono::nanoseconds(clock->load()); };
    const int silent = udp_socket("127.0.0.1", 0);  // takes pings, never answers
    ASSERT_GE(silent, 0);
    options.pingPort = port_of(silent);
    RelaySelector selector(options);
    auto [sender, receiver] = halvo_client::make_channel<ClientMessage>(64, nullptr);
    SessionToken token;
    selector.run(token, sender);
    selector.setRelays({relay(1, 1)});
    selector.run(token, sender);
    ASSERT_EQ(selector.state(), RelaySelector::State::Pinging);
    *clock += std::chrono::nanoseconds(3s).count();
    selector.run(token, sender);
    EXPECT_EQ(selector.state(), RelaySelector::State::Pinging);  // 3 s exactly: still measuring
    *clock += 1;
    selector.run(token, sender);
    EXPECT_EQ(selector.state(), RelaySelector::State::Start);
    ::close(silent);
}

// The whole road through a vehicle-side client and the fake Halvo service: the list asked for at
// once, the relays measured, the preferred ones reported more than 5 s later on the client's
// clock and again every 5 s until the service acknowledges them.
TEST(RelaySelection, AVehicleClientReportsItsPreferredRelaysToTheService) {
    EchoRelay fast("127.0.0.1", 0, 5ms);
    ASSERT_TRUE(fast.ok());
    // Far enough apart that stalls of the loaded machine in the pings keep each on its side of
    // the 15 ms margin: the second as fast as the best (a stall of up to 75 ms in one of its five
    // pings, beyond the best's own, keeps it within; seen: 5 ms behind the best was not, at load
    // 90 on 15 cores), the slow one 195 ms behind.
    EchoRelay middle("127.0.0.2", fast.port(), 5ms);
    EchoRelay slow("127.0.0.3", fast.port(), 200ms);
    ASSERT_TRUE(middle.ok() && slow.ok());
    FakeHalvoPeer peer;
    ASSERT_TRUE(peer.ok());
    TestSession s;
    ASSERT_TRUE(s.create(peer.address(), true, [&](halvo_client::ClientConfig& c) { c.relayPingPort = fast.port(); }));
    ASSERT_TRUE(s.authenticate()) << log_text();
    auto requests = [&](const std::string& name) {
        size_t n = 0;
        for (const PeerFrame& f : peer.frames()) {
            ClientMessage m;
            if (f.body.empty() || !decode_client_message(f.body, m)) continue;
            if (const Authenticated* a = m.get<Authenticated>(); a != nullptr && a->message.variantName() == name) ++n;
        }
        return n;
    };
    auto preferred = [&] {
        std::vector<RelayId> ids;
        for (const PeerFrame& f : peer.frames()) {
            ClientMessage m;
            if (f.body.empty() || !decode_client_message(f.body, m)) continue;
            const Authenticated* a = m.get<Authenticated>();
            if (const auto* p = a != nullptr ? a->message.get<PreferredRelayRequest>() : nullptr) ids = p->preferred_relays;
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    ASSERT_TRUE(wait_until([&] {
        s.frame();
        return requests("ListRelayRequest") == 1;
    }, 20s));
    send_message(peer, ServerMessage(Value<"ListRelayResponse", ListRelayResponse>{
                           ListRelayResponse(ListRelaySuccess{{relay(1, 1), relay(2, 2), relay(3, 3)}})}));
    auto state = [&] {
        RelaySelector::State st = RelaySelector::State::Start;
        s.client.withRelaySelector([&](RelaySelector* r) { st = r != nullptr ? r->state() : RelaySelector::State::Start; });
        return st;
    };
    ASSERT_TRUE(wait_until([&] {
        s.frame();
        return state() == RelaySelector::State::SendingPreferredRelays;
    }, 20s));
    s.tick(5s);
    EXPECT_EQ(requests("PreferredRelayRequest"), 0u);  // 5 s exactly: not yet
    s.tick(1ns);
    ASSERT_TRUE(wait_until([&] { return requests("PreferredRelayRequest") == 1; }, 20s));
    EXPECT_EQ(preferred(), (std::vector<RelayId>{relay(1, 1).id, relay(2, 2).id}));
    // The next 5 s take the client's clock more than 10 s past the answers it has taken, unless
    // it has taken the answers to the heartbeats of the 5 s step; beside busy loops (a load of
    // 180 on three cores) it had not, and it ended the connection for a silent service. The peer
    // answered those before it logged the request above, and answers in order: a relay list sent
    // now, which the selector only keeps at this stage, reaches it after them.
    send_message(peer, ServerMessage(Value<"ListRelayResponse", ListRelayResponse>{
                           ListRelayResponse(ListRelaySuccess{{relay(3, 3)}})}));
    ASSERT_TRUE(wait_until([&] {
        bool taken = false;
        s.client.withRelaySelector([&](RelaySelector* r) { taken = r != nullptr && r->relays().has_value(); });
        return taken;
    }, 20s));
    s.tick(5s + 1ns);
    ASSERT_TRUE(wait_until([&] { return requests("PreferredRelayRequest") == 2; }, 20s));  // not acknowledged yet
    send_message(peer, ServerMessage(Value<"PreferredRelayResponse", PreferredRelayResponse>{PreferredRelayResponse(Unit<"Success">{})}));
    ASSERT_TRUE(wait_until([&] {
        s.frame();
        return state() == RelaySelector::State::Done;
    }, 20s));
    EXPECT_EQ(requests("PreferredRelayRequest"), 2u);
    EXPECT_EQ(requests("ListRelayRequest"), 1u);
}

}  // namespace
}  // namespace Mirn::halvo_test
