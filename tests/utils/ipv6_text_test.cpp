// The RFC 5952 text of IPv6 addresses: a table of worked cases, then glibc's inet_ntop, an
// independent writer, on many addresses with runs of zero groups.

#include "utils/plain/ipv6_text.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string_view>

namespace {

using Address = std::array<uint8_t, 16>;

Address from_groups(std::initializer_list<uint16_t> groups) {
    Address out{};
    size_t i = 0;
    for (uint16_t g : groups) {
        out[i++] = static_cast<uint8_t>(g >> 8);
        out[i++] = static_cast<uint8_t>(g);
    }
    return out;
}

TEST(Ipv6Text, WorkedCases) {
    struct Case {
        Address address;
        std::string_view text;
    };
    for (const Case& c : std::initializer_list<Case>{
             {from_groups({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
             {from_groups({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
             {from_groups({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), "2001:db8::1"},
             {from_groups({0x2001, 0xdb8, 0, 1, 0, 0, 0, 1}), "2001:db8:0:1::1"},     // the longer run
             {from_groups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},   // the first of equal runs
             {from_groups({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), "2001:db8:0:1:1:1:1:1"},  // one zero group stays
             {from_groups({0xFE80, 0, 0, 0, 0x0ABC, 0, 0, 0}), "fe80::abc:0:0:0"},
             {from_groups({1, 0, 0, 0, 0, 0, 0, 0}), "1::"},
             {from_groups({0, 0, 0, 0, 0, 0xFFFF, 0x0A00, 0x0007}), "::ffff:10.0.0.7"},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Mirn::ipv6_text(c.address), c.text);
    }
}

TEST(Ipv6Text, AgreesWithInetNtop) {
    std::mt19937 random(5952);
    for (int n = 0; n < 20000; ++n) {
        // Groups that are mostly zero, so that runs of every length and position occur.
        Address address{};
        for (size_t g = 0; g < 8; ++g) {
            if (random() % 3 != 0) continue;
            const auto value = static_cast<uint16_t>(random() % 4 == 0 ? random() : random() % 16);
            address[2 * g] = static_cast<uint8_t>(value >> 8);
            address[2 * g + 1] = static_cast<uint8_t>(value);
        }
        // glibc writes the deprecated IPv4-compatible form (::a.b.c.d) that RFC 5952 does not.
        bool compatible = true;
        for (size_t i = 0; i < 12; ++i) compatible = compatible && address[i] == 0;
        if (compatible && (address[12] | address[13]) != 0) continue;
        char expected[INET6_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(AF_INET6, address.data(), expected, sizeof expected), nullptr);
        EXPECT_EQ(Mirn::ipv6_text(address), expected);
    }
}

}  // namespace
