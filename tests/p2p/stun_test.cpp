// The STUN codec against RFC 5769's sample responses, its refusals, and the WAN-address query
// against Debian's coturn and against scripted servers on 127.0.0.1 (retransmission schedule,
// answers that do not count, bounded waits, stop).

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "p2p/stun_codec.h"
#include "p2p/stun_query.h"
#include "p2p_test_peers.h"
#include "support/media_tools.h"
#include "support/test_support.h"
#include "p2p/socket_address_text.h"

namespace Mirn::P2p {
namespace {

const Stun::TransactionId kRfc5769Id{0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae};

using Test::addr;

TEST(StunCodec, BindingRequestBytes) {
    const auto id = Stun::new_transaction_id();
    const auto request = Stun::encode_binding_request(id);
    const uint8_t head[8] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
    EXPECT_EQ(std::memcmp(request.data(), head, 8), 0);
    EXPECT_EQ(std::memcmp(request.data() + 8, id.data(), 12), 0);
    EXPECT_NE(Stun::new_transaction_id(), id);
}

TEST(StunCodec, Rfc5769SampleResponses) {
    // RFC 5769 2.2: IPv4 response with SOFTWARE, XOR-MAPPED-ADDRESS, MESSAGE-INTEGRITY, FINGERPRINT.
    const std::vector<uint8_t> v4 = {
        0x01, 0x01, 0x00, 0x3c, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87,
        0xdf, 0xae, 0x80, 0x22, 0x00, 0x0b, 0x74, 0x65, 0x73, 0x74, 0x20, 0x76, 0x65, 0x63, 0x74, 0x6f, 0x72, 0x20,
        0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43, 0x00, 0x08, 0x00, 0x14, 0x2b, 0x91,
        0xf5, 0x99, 0xfd, 0x9e, 0x90, 0xc3, 0x8c, 0x74, 0x89, 0xf9, 0x2a, 0xf9, 0xba, 0x53, 0xf0, 0x6b, 0xe7, 0xd7,
        0x80, 0x28, 0x00, 0x04, 0xc0, 0x7d, 0x4c, 0x96};
    std::string error;
    const auto m = Stun::parse_message(v4, &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->type, Stun::kBindingSuccess);
    EXPECT_EQ(m->transactionId, kRfc5769Id);
    ASSERT_EQ(m->attributes.size(), 4u);
    EXPECT_EQ(m->attributes[0].value.size(), 11u);  // "test vector", padding not kept
    const auto wan = Stun::xor_mapped_address(*m);
    ASSERT_TRUE(wan);
    EXPECT_EQ(wan->toString(), "192.0.2.1:32853");
    EXPECT_FALSE(Stun::mapped_address(*m, &error));
    EXPECT_EQ(error, "attribute not found");

    // RFC 5769 2.3: the IPv6 XOR-MAPPED-ADDRESS attribute of the IPv6 sample.
    Stun::Message m6;
    m6.transactionId = kRfc5769Id;
    m6.attributes.push_back({Stun::kAttrXorMappedAddress,
                             {0x00, 0x02, 0xa1, 0x47, 0x01, 0x13, 0xa9, 0xfa, 0xa5, 0xd3, 0xf1, 0x79, 0xbc, 0x25, 0xf4,
                              0xb5, 0xbe, 0xd2, 0xb9, 0xd9}});
    const auto wan6 = Stun::xor_mapped_address(m6);
    ASSERT_TRUE(wan6);
    EXPECT_EQ(wan6->toString(), "[2001:db8:1234:5678:11:2233:4455:6677]:32853");
    // And the encoder writes those bytes back.
    EXPECT_EQ(Stun::encode_address_attribute(*wan6, true, kRfc5769Id), m6.attributes[0].value);
}

TEST(StunCodec, Refusals) {
    const auto good = Stun::encode_message(Stun::kBindingSuccess, kRfc5769Id,
                                           {{Stun::kAttrXorMappedAddress,
                                             Stun::encode_address_attribute(addr("1.2.3.4:5"), true, kRfc5769Id)}});
    ASSERT_TRUE(Stun::parse_message(good));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    auto with = [&](size_t at, uint8_t value) {
        auto b = good;
        b[at] = value;
        return b;
    };
    std::vector<uint8_t> shortAttr(good.begin(), good.end() - 4);
    shortAttr[3] = static_cast<uint8_t>(shortAttr.size() - 20);
    std::vector<uint8_t> longValue = good;
    longValue[23] = 0x40;  // attribute length past the end
    for (const Case& c : {Case{"short header", std::vector<uint8_t>(good.begin(), good.begin() + 19)},
                          Case{"top bits", with(0, 0xC1)}, Case{"cookie", with(4, 0x22)},
                          Case{"length not multiple of 4", with(3, static_cast<uint8_t>(good[3] - 1))},
                          Case{"length beyond datagram", with(3, static_cast<uint8_t>(good[3] + 4))},
                          Case{"attribute cut", shortAttr}, Case{"value past end", longValue}}) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(Stun::parse_message(c.bytes, &error));
        EXPECT_FALSE(error.empty());
    }
    // A malformed address attribute: bad family, short value.
    for (std::vector<uint8_t> value : {std::vector<uint8_t>{0, 3, 0, 0, 1, 2, 3, 4}, std::vector<uint8_t>{0, 1, 0}}) {
        Stun::Message m;
        m.attributes.push_back({Stun::kAttrXorMappedAddress, value});
        EXPECT_FALSE(Stun::xor_mapped_address(m));
    }
}

using Test::StunTestServer;

// A server that answers every request with `answer(request)`.
std::unique_ptr<StunTestServer> scripted(std::function<std::vector<std::vector<uint8_t>>(const Stun::Message&)> answer) {
    return std::make_unique<StunTestServer>(
        [answer](const Stun::Message& request, const SocketAddress&) { return answer(request); });
}

std::vector<uint8_t> success(const Stun::TransactionId& id, const SocketAddress& mapped, bool xored = true) {
    return StunTestServer::success(id, mapped, xored);
}

TEST(StunQuery, AgainstCoturn) {
    const uint16_t port = TestUtil::free_port(true);
    TestUtil::ChildProcess server({"turnserver", "-n", "--stun-only", "--no-cli", "--no-tls", "--no-dtls",
                                   "--listening-ip=127.0.0.1", "--listening-port=" + std::to_string(port),
                                   "--log-file=/dev/null", "--no-stdout-log", "--pidfile=/dev/null"});
    if (!server.started()) GTEST_SKIP() << "coturn's turnserver could not be started (apt-get install coturn)";
    StopSignal stop;
    const std::string text = "127.0.0.1:" + std::to_string(port);
    // The server needs a moment to listen: ask until it answers or it has had 10 s.
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
    std::optional<WanQuery> query;
    std::string lastError;
    while (!query && Clock::now() < giveUp) {
        if (!server.running()) GTEST_SKIP() << "turnserver exited at start";
        auto result = query_wan_address(addr("127.0.0.1:0"), text, Clock::now() + milliseconds(1000), stop);
        if (result) query = *result.value;
        else lastError = result.error.text();
    }
    if (!query) GTEST_SKIP() << "turnserver did not answer on " << text << ": " << lastError;
    // Seen from a server on the same host, the WAN address is the socket's own address.
    EXPECT_EQ(query->wanAddress, *query->socket->localAddress());
    EXPECT_NE(query->wanAddress.port(), 0);
}

TEST(StunQuery, NoAnswerRetransmitsOnScheduleWithinTheLimit) {
    auto server = scripted([](const Stun::Message&) { return std::vector<std::vector<uint8_t>>{}; });
    StopSignal stop;
    const Clock::time_point start = Clock::now();
    const auto limit = std::chrono::system_clock::now() + milliseconds(2000);
    auto result = query_wan_address(addr("127.0.0.1:0"), server->address(), start + milliseconds(2000), stop);
    const auto elapsed = Clock::now() - start;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error.text(), "Failed to establish P2P connection: STUN server query timed out");
    EXPECT_GE(elapsed, milliseconds(2000));
    EXPECT_LT(elapsed, milliseconds(2600));
    EXPECT_TRUE(TestUtil::wait_for([&] { return server->drained(); }, 10.0));
    // When the requests reached the server's socket. Each is due (sends so far) × 300 ms after the
    // one before, by the query's clock at that send: 0, 0.3, 0.9 and 1.8 s when nothing is late.
    // A busy machine wakes the query late (up to 300 ms allowed here), which moves the sends
    // after it; never early.
    const auto times = server->requests();
    ASSERT_GE(times.size(), 2u) << "not sent again";
    ASSERT_LE(times.size(), 4u);
    for (size_t i = 1; i < times.size(); ++i) {
        const auto due = static_cast<int>(i) * kStunRto;
        EXPECT_GE(times[i] - times[i - 1], due - milliseconds(20)) << i;
        EXPECT_LT(times[i] - times[i - 1], due + milliseconds(300)) << i;
    }
    // The send after the last fell due past the limit, or as little before it as a late wake.
    EXPECT_GE(times.back() + static_cast<int>(times.size()) * kStunRto + milliseconds(300), limit) << times.size();
}

TEST(StunQuery, AnswersThatDoNotCount) {
    // A stranger answering first, a wrong transaction id and a second answer are ignored.
    std::shared_ptr<UdpSocket> stranger = UdpSocket::create(addr("127.0.0.1:0"));
    auto server = scripted([&](const Stun::Message& request) {
        Stun::TransactionId wrong = request.transactionId;
        wrong[0] ^= 1;
        return std::vector<std::vector<uint8_t>>{success(wrong, addr("9.9.9.9:9")), success(request.transactionId, addr("198.51.100.7:4000")),
                                                 success(request.transactionId, addr("9.9.9.9:9"))};
    });
    StopSignal stop;
    auto result = query_wan_address(addr("127.0.0.1:0"), server->address(), Clock::now() + milliseconds(3000), stop);
    ASSERT_TRUE(result) << result.error.text();
    EXPECT_EQ(result.value->wanAddress.toString(), "198.51.100.7:4000");

    // MAPPED-ADDRESS alone is not used, and an error response has no address.
    auto mappedOnly = scripted([&](const Stun::Message& request) {
        return std::vector<std::vector<uint8_t>>{success(request.transactionId, addr("198.51.100.7:4000"), false)};
    });
    auto refused = query_wan_address(addr("127.0.0.1:0"), mappedOnly->address(), Clock::now() + milliseconds(3000), stop);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error.text(),
              "Failed to establish P2P connection: Failed to query STUN candidate: Stun error: attribute not found");
}

TEST(StunQuery, Ipv6) {
    StunTestServer server(
        [](const Stun::Message& request, const SocketAddress& from) {
            return std::vector<std::vector<uint8_t>>{success(request.transactionId, from)};
        },
        "[::1]:0");
    if (!server.started()) GTEST_SKIP() << "no IPv6 loopback here";
    StopSignal stop;
    auto result = query_wan_address(addr("[::1]:0"), server.address(), Clock::now() + milliseconds(2000), stop);
    ASSERT_TRUE(result) << result.error.text();
    EXPECT_TRUE(result.value->socket->isIpv6());
    EXPECT_EQ(result.value->wanAddress, *result.value->socket->localAddress());
    EXPECT_EQ(result.value->wanAddress.toString().rfind("[::1]:", 0), 0u);
}

TEST(StunQuery, ServerTextErrors) {
    StopSignal stop;
    struct Case {
        const char* server;
        const char* error;
    };
    for (const Case& c : {Case{"", "io error: invalid socket address"}, Case{"127.0.0.1", "io error: invalid socket address"},
                          Case{"host.invalid:99999", "io error: invalid port value"},
                          Case{"[::1]:3478", "io error: Address family not supported by protocol (os error 97)"}}) {
        SCOPED_TRACE(c.server);
        auto result = query_wan_address(addr("127.0.0.1:0"), c.server, Clock::now() + milliseconds(2000), stop);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error.text(), std::string("Failed to establish P2P connection: Failed to query STUN candidate: ") + c.error);
    }
    // A name that does not resolve fails with the resolver's error, within the limit.
    const Clock::time_point start = Clock::now();
    auto unresolved = query_wan_address(addr("127.0.0.1:0"), "no-such-host.invalid:3478", start + milliseconds(3000), stop);
    ASSERT_FALSE(unresolved);
    EXPECT_LT(Clock::now() - start, milliseconds(3500));
}

TEST(StunQuery, StopEndsTheWaitPromptly) {
    auto server = scripted([](const Stun::Message&) { return std::vector<std::vector<uint8_t>>{}; });
    StopSignal stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(milliseconds(200));
        stop.raise();
    });
    const Clock::time_point start = Clock::now();
    auto result = query_wan_address(addr("127.0.0.1:0"), server->address(), start + milliseconds(5000), stop);
    stopper.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error.kind, SetupError::Kind::Stopped);
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
}

}  // namespace
}  // namespace Mirn::P2p
