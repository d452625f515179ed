/*
 * Checks a strict reader of dotted IPv4 text and the byte order of its results. Address and
 * endpoint readers must accept and refuse the same texts, with nothing allowed around the four
 * parts. Addresses stay in network order as sockets hold them, while ports come out in host order,
 * and the system's own conversions serve as the reference.
 */
#include "utils/ipv4.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace {

TEST(Ipv4, AcceptsStrictDottedDecimal) {
    for (const char* text : {"0.0.0.0", "247.144.133.199", "138.161.203.23", "1.151.47.104", "255.255.255.255",
                             "127.0.0.1", "010.001.000.099"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(Mirn::is_ipv4_address(text));
        std::optional<uint32_t> address = Mirn::parse_ipv4(text);
        ASSERT_TRUE(address);
        std::optional<Mirn::Ipv4Endpoint> endpoint = Mirn::parse_ipv4_endpoint(text);
        ASSERT_TRUE(endpoint);
        EXPECT_EQ(endpoint->address, *address);
        EXPECT_EQ(endpoint->port, 0);
    }
}

TEST(Ipv4, RefusesEverythingElse) {
    for (const char* text : {"42 .25.238.13", ".42.25.238.13 ", " 42.25.238.13", "42.25.238 .13", "42.25,238.13",
                             "-42.25.256.13", ".25.238.13", "0xFF.25.238.13", "1.2.3.4.5", "1.2.3.1234", "1.2.3.0255",
                             "256.1.1.1", "1.1.1.256", "1.2.3", "1.2.3.", "1..2.3", "", "1.2.3.4 ", "+1.2.3.4",
                             "1.2.3.4\n", "a.b.c.d", "1.2.3.4:80", "999.1.1.1"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Mirn::is_ipv4_address(text));
        EXPECT_FALSE(Mirn::parse_ipv4(text));
        EXPECT_FALSE(Mirn::parse_ipv4_endpoint(text));
    }
    EXPECT_FALSE(Mirn::is_ipv4_address(nullptr));
    EXPECT_FALSE(Mirn::parse_ipv4(nullptr));
}

TEST(Ipv4, NetworkByteOrderAsTheSocketsUseIt) {
    struct Case { const char* text; const char* canonical; };
    // Leading zeros do not mean octal: "010" is ten, not eight. The padded text needs its own
    // canonical form, which is also what ipv4_to_string must write.
    for (const Case& c : {Case{"247.144.133.199", "247.144.133.199"}, {"138.161.203.23", "138.161.203.23"},
                          {"1.151.47.104", "1.151.47.104"}, {"0.0.0.0", "0.0.0.0"},
                          {"010.001.000.099", "10.1.0.99"}}) {
        SCOPED_TRACE(c.text);
        uint32_t address = *Mirn::parse_ipv4(c.text);
        // The system's own reading of the canonical text is the same 32-bit value.
        in_addr expected{};
        ASSERT_EQ(inet_pton(AF_INET, c.canonical, &expected), 1);
        EXPECT_EQ(address, expected.s_addr);
        EXPECT_EQ(Mirn::ipv4_to_string(address), c.canonical);
        EXPECT_EQ(Mirn::ipv4_to_string(*Mirn::parse_ipv4_endpoint(c.text)), c.canonical);
    }
    // In host order the first part is the highest byte: 127 is 0x7F.
    EXPECT_EQ(ntohl(*Mirn::parse_ipv4("127.0.0.1")), 0x7F000001u);
}

TEST(Ipv4, SocketPortIsHostOrder) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // 31000 is 0x7918; read without conversion on a little-endian machine it would be 0x1879, or
    // 6265.
    address.sin_port = htons(31000);
    EXPECT_EQ(Mirn::socket_port(address), 31000);
    // Both bytes are 0xFF, so order plays no part here; the case shows that the top port does not
    // turn negative.
    address.sin_port = htons(65535);
    EXPECT_EQ(Mirn::socket_port(address), 65535);
}

}  // namespace
