// The type identity hash behind the shared-data keys: SipHash-1-3 with the all-zero key against
// published values of the reference implementation, and what the tag separates.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plugin_sdk/shared_key.h"

using namespace Mirn::Sdk;

TEST(SharedKey, SipHash13MatchesTheReferenceVectors) {
    // Message 00 01 02 .. (length - 1) under the zero key, as the SipHash reference code computes
    // it with 1 compression and 3 finalisation rounds (also what CPython's bytes hash gives with
    // PYTHONHASHSEED=0). The lengths cover an empty message, every tail length and whole words.
    struct Case {
        size_t length;
        uint64_t hash;
    };
    std::vector<uint8_t> message(64);
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i);
    for (const Case& c : std::initializer_list<Case>{
             {0, 0xd1fba762150c532cull}, {1, 0x68a914128e01e473ull}, {2, 0x010bac45c41e3669ull},
             {3, 0x4d4c9a4a8ef6e0adull}, {7, 0x2f098ab0c751325aull}, {8, 0xead411e67ebe2eeaull},
             {9, 0x75927f9d95124362ull}, {15, 0xf30eb725bb91c9eaull}, {16, 0x8972188433a5c5b7ull},
             {24, 0x31185a47af932f3aull}, {63, 0x385d3e39e5f37359ull}}) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(sip_hash_1_3(message.data(), c.length), c.hash);
    }
}

TEST(SharedKey, KeysAreNameHashAndChannelSuffix) {
    EXPECT_EQ(shared_data_key("halvo_name_to_uuid_mapping", 1234567890123456789ull),
              "halvo_name_to_uuid_mapping_1234567890123456789");
    EXPECT_EQ(shared_channel_key("user_message_mirn_to_webview", 18446744073709551615ull),
              "user_message_mirn_to_webview_18446744073709551615_channel");
}

TEST(SharedKey, TheTagSeparatesTypesLayoutsAndToolChains) {
    const TypeTag base{"St3mapINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES5_St4lessIS5_ESaISt4pairIKS5_S5_EEE",
                       48, 8, "12.2.0", "gxx-abi-1017 cxx11-1"};
    const uint64_t hash = type_identity_hash(base);
    TypeTag other = base;
    other.size = 56;
    EXPECT_NE(type_identity_hash(other), hash);
    other = base;
    other.alignment = 16;
    EXPECT_NE(type_identity_hash(other), hash);
    other = base;
    other.compiler = "13.1.0";
    EXPECT_NE(type_identity_hash(other), hash);
    other = base;
    other.cxxAbi = "gxx-abi-1017 cxx11-0";
    EXPECT_NE(type_identity_hash(other), hash);
    // Texts are length-prefixed: moving a character from one text to the next changes the bytes.
    EXPECT_NE(type_identity_hash(TypeTag{"ab", 1, 1, "c", "d"}), type_identity_hash(TypeTag{"a", 1, 1, "bc", "d"}));
    EXPECT_EQ(type_identity_hash(base), hash);

    using Map = std::map<std::string, std::string>;
    EXPECT_NE(type_identity<std::string>(), type_identity<Map>());
    EXPECT_EQ(type_identity<std::string>(), type_identity<std::string>());
}
