// Settings (CIDR subnets, trimmed server text), the choice of local candidate addresses, and the
// candidate sockets on this machine.

#include <gtest/gtest.h>

#include "generated_settings/network_manager_settings.h"
#include "p2p/local_candidates.h"
#include "p2p/p2p_settings.h"

namespace Mirn::P2p {
namespace {

// "10.1.2.3" and "2001:db8::5" as addresses with port 0; full socket address texts as they are.
SocketAddress ip(const std::string& text) {
    if (text[0] == '[' || (text.find('.') != std::string::npos && text.find(':') != std::string::npos)) {
        return *SocketAddress::parse(text);
    }
    return *SocketAddress::parse(text.find(':') != std::string::npos ? "[" + text + "]:0" : text + ":0");
}

TEST(P2pSettings, Subnets) {
    struct Case {
        const char* text;
        bool ok;
        bool ipv6;
        int prefix;
    };
    for (const Case& c : {Case{"100.64.0.0/10", true, false, 10}, Case{"fd00::/8", true, true, 8},
                          Case{"192.168.1.7", true, false, 32}, Case{"10.1.2.3/8", true, false, 8},
                          Case{"10.0.0.0/255.0.0.0", true, false, 8}, Case{"0.0.0.0/0", true, false, 0},
                          Case{"::1", true, true, 128}, Case{"10.0.0.0/255.0.255.0", false, false, 0},
                          Case{"10.0/8", false, false, 0}, Case{" 10.0.0.0/8", false, false, 0},
                          Case{"10.0.0.0/33", false, false, 0}, Case{"fd00::/129", false, false, 0},
                          Case{"10.0.0.0/8/9", false, false, 0}, Case{"bad", false, false, 0}}) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto n = parse_subnet(c.text, &error);
        ASSERT_EQ(n.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(error, std::string("invalid address: ") + c.text);
            continue;
        }
        EXPECT_EQ(n->ipv6, c.ipv6);
        EXPECT_EQ(n->prefix, c.prefix);
    }
    // The address bits below the prefix are kept.
    EXPECT_EQ(parse_subnet("10.1.2.3/8")->address[1], 1);

    Config::LinkP2PSettings record;
    record.stun_server = "  203.0.113.5:3478\t\xE2\x80\x83";
    record.excluded_subnets = {"10.0.0.0/8", "bad", "192.168.0.0/16"};
    std::string error;
    EXPECT_FALSE(convert_p2p_settings(record, &error));
    EXPECT_EQ(error, "invalid address: bad");
    record.excluded_subnets = {"10.0.0.0/8"};
    const auto settings = convert_p2p_settings(record);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->stunServer, "203.0.113.5:3478");
    EXPECT_FALSE(settings->offerLocalAddresses);
}

TEST(LocalCandidates, AddressChoice) {
    const std::vector<Adapter> adapters = {
        {"lo", {ip("127.0.0.1"), ip("::1")}},
        {"eth0", {ip("10.1.2.3"), ip("11.0.0.1"), ip("169.254.7.7"), ip("[fe80::1%2]:0"), ip("2001:db8::5")}},
        {"wlan0", {ip("192.168.1.20")}},
    };
    auto text = [](const std::vector<SocketAddress>& list) {
        std::string out;
        for (const auto& a : list) out += a.toString() + " ";
        return out;
    };
    SetupSettings plain;
    EXPECT_EQ(text(local_candidate_addresses(adapters, std::nullopt, plain)),
              "10.1.2.3:0 11.0.0.1:0 [2001:db8::5]:0 192.168.1.20:0 ");
    SetupSettings excluding;
    excluding.excludedSubnets = {*parse_subnet("10.0.0.0/8")};
    EXPECT_EQ(text(local_candidate_addresses(adapters, std::string("eth0"), excluding)), "11.0.0.1:0 [2001:db8::5]:0 ");
    excluding.excludedSubnets = {*parse_subnet("0.0.0.0/0")};
    EXPECT_EQ(text(local_candidate_addresses(adapters, std::nullopt, excluding)), "[2001:db8::5]:0 ");
    SetupSettings local;
    local.offerLocalAddresses = true;
    EXPECT_EQ(text(local_candidate_addresses(adapters, std::string("lo"), local)), "127.0.0.1:0 [::1]:0 ");
    EXPECT_EQ(text(local_candidate_addresses(adapters, std::string("ETH0"), local)), "");
}

TEST(LocalCandidates, SocketsOnThisMachine) {
    // A specific bind IP: one candidate on it, with a port the system chose; the settings are
    // not consulted (loopback is what the link asked for).
    auto one = gather_local_candidates(ip("127.0.0.1:47000"), std::string("no-such-device"), SetupSettings{});
    ASSERT_TRUE(one);
    ASSERT_EQ(one.value->size(), 1u);
    EXPECT_EQ((*one.value)[0].address.toString().rfind("127.0.0.1:", 0), 0u);
    EXPECT_NE((*one.value)[0].address.port(), 0);
    EXPECT_NE((*one.value)[0].address.port(), 47000);

    // The unspecified address: this machine's adapters; loopback only when offered.
    auto all = gather_local_candidates(ip("0.0.0.0:0"), std::nullopt, SetupSettings{});
    ASSERT_TRUE(all);
    for (const LocalCandidate& c : *all.value) EXPECT_FALSE(is_loopback_or_link_local(c.address)) << c.address.toString();
    SetupSettings offering;
    offering.offerLocalAddresses = true;
    auto withLoopback = gather_local_candidates(ip("0.0.0.0:0"), std::string("lo"), offering);
    ASSERT_TRUE(withLoopback);
    bool sawLoopback = false;
    for (const LocalCandidate& c : *withLoopback.value) sawLoopback = sawLoopback || c.address.toString().rfind("127.0.0.1:", 0) == 0;
    EXPECT_TRUE(sawLoopback);
    // An address that cannot be bound leaves no trace.
    EXPECT_TRUE(bind_local_candidates({ip("192.0.2.77")}).empty());
}

}  // namespace
}  // namespace Mirn::P2p
