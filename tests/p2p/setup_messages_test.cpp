// Set-up messages byte for byte as the remote streamer writes them, and the decoder's accept and
// reject rules; verification packets; addresses in their wire text.

#include <gtest/gtest.h>

#include <string>

#include "p2p/setup_messages.h"
#include "p2p/socket_address_text.h"

namespace Mirn::P2p {
namespace {

std::string encoded(const P2pMessage& m) {
    const auto bytes = encode_p2p_message(m);
    return std::string(bytes.begin(), bytes.end());
}

std::optional<P2pMessage> decode(const std::string& text) {
    return decode_p2p_message(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

using Test::addr;

TEST(SetupMessages, EncodeByteExact) {
    PeerInfo info;
    info.addrs.localAddrs = {addr("192.168.1.20:47001"), addr("[fe80::1%3]:5000")};
    info.addrs.wanAddr = addr("203.0.113.5:61000");
    info.clock = -42;
    KeyBytes key;
    for (int i = 0; i < 32; ++i) key.inner[i] = static_cast<uint8_t>(i * 8);
    std::string keyJson = "{\"inner\":[";
    for (int i = 0; i < 32; ++i) keyJson += (i ? "," : "") + std::to_string(i * 8);
    keyJson += "]}";
    PeerInfo empty;
    empty.addrs.wanAddr = addr("[2001:db8::1]:19302");
    empty.clock = 123456789;
    PeerInfo keyed = info;
    keyed.key = key;

    struct Case {
        P2pMessage message;
        std::string json;
    };
    const Case cases[] = {
        {P2pMessage::negotiate({NegotiationMessage::Kind::SynAck, {}}), R"({"Negotiate":"SynAck"})"},
        {P2pMessage::negotiate({NegotiationMessage::Kind::Ack, {}}), R"({"Negotiate":"Ack"})"},
        {P2pMessage::signal(P2pMessage::Kind::StartValidation), R"("StartValidation")"},
        {P2pMessage::signal(P2pMessage::Kind::StartHolePunching), R"("StartHolePunching")"},
        {P2pMessage::signal(P2pMessage::Kind::StartTestingCandidates), R"("StartTestingCandidates")"},
        {P2pMessage{P2pMessage::Kind::HolePunch, {}, addr("10.0.0.1:9")}, R"({"HolePunch":"10.0.0.1:9"})"},
        {P2pMessage::peerInfo(info),
         R"({"Negotiate":{"PeerInfo":[{"local_addrs":["192.168.1.20:47001","[fe80::1%3]:5000"],"wan_addr":"203.0.113.5:61000"},null,-42]}})"},
        {P2pMessage::peerInfo(empty),
         R"({"Negotiate":{"PeerInfo":[{"local_addrs":[],"wan_addr":"[2001:db8::1]:19302"},null,123456789]}})"},
        {P2pMessage::peerInfo(keyed),
         R"({"Negotiate":{"PeerInfo":[{"local_addrs":["192.168.1.20:47001","[fe80::1%3]:5000"],"wan_addr":"203.0.113.5:61000"},)" +
             keyJson + ",-42]}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(encoded(c.message), c.json + '\x07');
        const auto back = decode(c.json);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.message);
    }
    EXPECT_EQ(encoded(P2pMessage::negotiate({NegotiationMessage::Kind::SynAck, {}})).size(), 23u);
}

TEST(SetupMessages, DecoderAcceptsAndRejects) {
    const std::string key32 = [] {
        std::string s = "[";
        for (int i = 0; i < 32; ++i) s += (i ? "," : "") + std::to_string(255 - i);
        return s + "]";
    }();
    auto peer = [](const std::string& triple) { return R"({"Negotiate":{"PeerInfo":)" + triple + "}}"; };
    const std::string addrs = R"({"local_addrs":["1.2.3.4:5"],"wan_addr":"5.6.7.8:9"})";
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {R"({"Negotiate":{"SynAck":null}})", true},
        {R"({"Negotiate":"PeerInfo"})", false},
        {R"("Negotiate")", false},
        {R"("HolePunch")", false},
        {R"({"StartValidation":null})", true},
        {R"("startvalidation")", false},
        {R"("Bogus")", false},
        {R"({"Negotiate":"Ack","StartValidation":null})", false},
        {" \t\r\n\"StartHolePunching\" \n", true},
        {"\"StartHolePunching\"x", false},
        {"\"StartHolePunching\"\x07", false},
        {peer("[" + addrs + ",null,1]"), true},
        {peer(R"([{"wan_addr":"5.6.7.8:9","extra":{"a":[1,2]},"local_addrs":[]},null,1])"), true},
        {peer(R"([{"local_addrs":[]},null,1])"), false},
        {peer(R"([{"local_addrs":[],"wan_addr":"5.6.7.8:9","wan_addr":"5.6.7.8:9"},null,1])"), false},
        {peer(R"([[[],"5.6.7.8:9"],null,1])"), true},
        {peer(R"([[[]],null,1])"), false},
        {peer(R"([[[],"5.6.7.8:9","x"],null,1])"), false},
        {peer("[" + addrs + ",null]"), false},
        {peer("[" + addrs + ",null,1,2]"), false},
        {peer("[" + addrs + ",null,1.0]"), false},
        {peer("[" + addrs + ",null,1e3]"), false},
        {peer("[" + addrs + ",null,18446744073709551615]"), false},
        {peer("[" + addrs + ",null,9223372036854775807]"), true},
        {peer("[" + addrs + ",null,9223372036854775808]"), false},
        {peer("[" + addrs + ",null,-9223372036854775808]"), true},
        {peer("[" + addrs + R"(,{"inner":)" + key32 + "},-5]"), true},
        {peer("[" + addrs + ",[" + key32 + "],-5]"), true},
        {peer("[" + addrs + R"(,{"inner":[1,2,3]},-5])"), false},
        {peer("[" + addrs + R"(,{"inner":)" + key32.substr(0, key32.size() - 1) + ",7]},-5]"), false},
        {peer("[" + addrs + R"(,{"inner":[256)" + key32.substr(key32.find(',')) + "},-5]"), false},
        {peer("[" + addrs + R"(,{"inner":[-1)" + key32.substr(key32.find(',')) + "},-5]"), false},
        {peer(R"([{"local_addrs":["1.2.3.4"],"wan_addr":"5.6.7.8:9"},null,1])"), false},
        {peer(R"([{"local_addrs":["01.2.3.4:5"],"wan_addr":"5.6.7.8:9"},null,1])"), false},
        {peer(R"([{"local_addrs":["1.2.3.4:65536"],"wan_addr":"5.6.7.8:9"},null,1])"), false},
        {peer(R"([{"local_addrs":["fe80::1:5"],"wan_addr":"5.6.7.8:9"},null,1])"), false},
        {peer(R"([{"local_addrs":["[fe80::1%7]:5"],"wan_addr":"[::ffff:1.2.3.4]:9"},null,1])"), true},
        {R"({"HolePunch":"[::1]:80"})", true},
        {R"({"HolePunch":null})", false},
        {"", false},
        {"{", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto m = decode_p2p_message(std::span(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()), &error);
        EXPECT_EQ(m.has_value(), c.accepted) << error;
        if (!c.accepted) {
            EXPECT_FALSE(error.empty());
        }
    }
    const auto negative = decode(peer("[" + addrs + ",null,-7]"));
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->negotiation.peerInfo.clock, -7);
}

TEST(SetupMessages, VerificationPackets) {
    struct Case {
        VerificationPacket packet;
        std::string bytes;
        const char* name;
    };
    for (const Case& c : {Case{VerificationPacket::Syn, "\"Syn\"", "SYN"}, Case{VerificationPacket::SynAck, "\"SynAck\"", "SYN-ACK"},
                          Case{VerificationPacket::Ack, "\"Ack\"", "ACK"}}) {
        const auto bytes = encode_verification_packet(c.packet);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
        EXPECT_STREQ(display_name(c.packet), c.name);
    }
    auto decodeV = [](const std::string& s) {
        return decode_verification_packet(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    };
    EXPECT_EQ(decodeV("\"Syn\""), VerificationPacket::Syn);
    EXPECT_EQ(decodeV("{\"Ack\":null}"), VerificationPacket::Ack);
    EXPECT_FALSE(decodeV("\"syn\""));
    EXPECT_FALSE(decodeV(std::string(1, '\0')));
    EXPECT_FALSE(decodeV("\"Syn\"\x07"));
    // The chosen pair's form: the same packets to a reader that knows nothing of it.
    for (const VerificationPacket packet : {VerificationPacket::Syn, VerificationPacket::SynAck, VerificationPacket::Ack}) {
        const auto plain = encode_verification_packet(packet);
        const auto chosen = encode_verification_packet(packet, true);
        EXPECT_EQ(decode_verification_packet(chosen), packet);
        EXPECT_TRUE(is_chosen_pair_form(chosen));
        EXPECT_FALSE(is_chosen_pair_form(plain));
    }
    const auto chosenSyn = encode_verification_packet(VerificationPacket::Syn, true);
    EXPECT_EQ(std::string(chosenSyn.begin(), chosenSyn.end()), "{\"Syn\":null}");
}

TEST(SetupMessages, AddressText) {
    struct Case {
        const char* in;
        const char* out;  // nullptr: rejected
    };
    for (const Case& c : {Case{"1.2.3.4:0", "1.2.3.4:0"}, Case{"[2001:db8:0:0:1:0:0:1]:1", "[2001:db8::1:0:0:1]:1"},
                          Case{"[2001:DB8::]:2", "[2001:db8::]:2"}, Case{"[0:0:0:0:0:0:0:1]:3", "[::1]:3"},
                          Case{"[2001:db8:0:1:1:1:1:1]:4", "[2001:db8:0:1:1:1:1:1]:4"},
                          Case{"[::ffff:10.0.0.1]:5", "[::ffff:10.0.0.1]:5"}, Case{"[fe80::1%0]:6", "[fe80::1]:6"},
                          Case{"1.2.3:4", nullptr}, Case{"256.1.1.1:1", nullptr}, Case{" 1.2.3.4:1", nullptr},
                          Case{"1.2.3.4:+1", nullptr}, Case{"[::1]", nullptr}, Case{"[::1%x]:1", nullptr},
                          Case{"host:1", nullptr}}) {
        SCOPED_TRACE(c.in);
        const auto a = SocketAddress::parse(c.in);
        ASSERT_EQ(a.has_value(), c.out != nullptr);
        if (a) {
            EXPECT_EQ(a->toString(), c.out);
        }
    }
    // Order: IPv4 before IPv6, then address, then port.
    EXPECT_LT(addr("10.0.0.2:5000"), addr("10.0.0.3:1"));
    EXPECT_LT(addr("10.0.0.2:5000"), addr("10.0.0.2:5001"));
    EXPECT_LT(addr("255.255.255.255:65535"), addr("[::]:0"));
}

TEST(SetupMessages, OversizedCandidateListTrimmedToOneDatagram) {
    PeerInfo info;
    info.addrs.wanAddr = addr("[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff%4294967295]:65535");
    info.key = KeyBytes{};
    info.key->inner.fill(255);
    info.clock = INT64_MIN;
    for (int i = 0; i < 64; ++i) {
        info.addrs.localAddrs.push_back(addr(("[ffff:ffff:ffff:ffff:ffff:ffff:ffff:" + std::to_string(1000 + i) +
                                              "%4294967295]:65535").c_str()));
    }
    const auto firstAddresses = info.addrs.localAddrs;
    const size_t dropped = trim_to_datagram(info);
    EXPECT_GT(dropped, 0u);
    const auto bytes = encode_p2p_message(P2pMessage::peerInfo(info));
    EXPECT_LE(bytes.size(), kMaxSetupDatagram);
    // One more address would not have fitted, and the kept ones are the first of the list.
    PeerInfo more = info;
    more.addrs.localAddrs.push_back(firstAddresses[info.addrs.localAddrs.size()]);
    EXPECT_GT(encode_p2p_message(P2pMessage::peerInfo(more)).size(), kMaxSetupDatagram);
    for (size_t i = 0; i < info.addrs.localAddrs.size(); ++i) EXPECT_EQ(info.addrs.localAddrs[i], firstAddresses[i]);
    // The decoder takes the trimmed message back whole.
    const auto back = decode_p2p_message(std::span(bytes.data(), bytes.size() - 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->negotiation.peerInfo, info);
}

}  // namespace
}  // namespace Mirn::P2p
