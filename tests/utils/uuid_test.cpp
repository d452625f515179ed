/*
 * Checks the text form, parsing, generation, ordering and hashing of Uuid. Most tests compare
 * against one sample whose bytes all differ, so a swapped byte or half shows up in the text.
 */
#include "utils/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_map>

namespace {

using Mirn::Uuid;

// Bytes that are not listed stay zero, so a short list sets just the leading ones. The list may
// hold at most 16 entries, as the index is not checked.
Uuid from_bytes(std::initializer_list<uint8_t> list) {
    Uuid uuid;
    size_t i = 0;
    for (uint8_t b : list) uuid.bytes[i++] = b;
    return uuid;
}

const Uuid sample = from_bytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10});

TEST(Uuid, NilTextParsesToNil) {
    // Starting from a value that isn't nil tells a parsed nil from an output that was never
    // written.
    Uuid out = sample;
    ASSERT_TRUE(Uuid::parse("00000000-0000-0000-0000-000000000000", &out));
    EXPECT_TRUE(out.isNil());
    EXPECT_TRUE(Uuid{}.isNil());
    EXPECT_FALSE(sample.isNil());
    EXPECT_EQ(Uuid{}.toString(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, TextFormListsBytesInMemoryOrder) {
    EXPECT_EQ(sample.toString(), "01234567-89ab-cdef-fedc-ba9876543210");
    // The halves are little-endian views of bytes 0-7 and 8-15.
    EXPECT_EQ(sample.low(), 0xefcdab8967452301ull);
    EXPECT_EQ(sample.high(), 0x1032547698badcfeull);
    EXPECT_EQ(Uuid::fromHalves(sample.low(), sample.high()), sample);
}

TEST(Uuid, LenientSpellingsParseToTheSameValue) {
    // Dashes are skipped wherever they stand and either letter case is taken; what counts is that
    // exactly 32 hex digits remain.
    for (const char* text : {"01234567-89ab-cdef-fedc-ba9876543210", "0123456789abcdeffedcba9876543210",
                             "01234567-89AB-CDEF-FEDC-BA9876543210", "0-1-2-3-4567-89ab-cdef-fedc-ba9876543210",
                             "--0123456789abcdeffedcba9876543210--", "0123-4567-89ab-cdef-fedc-ba98-7654-3210"}) {
        SCOPED_TRACE(text);
        Uuid out;
        ASSERT_TRUE(Uuid::parse(text, &out));
        EXPECT_EQ(out, sample);
        EXPECT_EQ(out.toString(), "01234567-89ab-cdef-fedc-ba9876543210");
        EXPECT_TRUE(Uuid::isValid(text));
    }
}

TEST(Uuid, RejectsAndLeavesOutputAlone) {
    for (const char* text : {"01234567-89ab-cdef-fedc-ba987654321",     // 31 digits
                             "01234567-89ab-cdef-fedc-ba98765432100",   // 33 digits
                             "01234567-89ab-cdef-fedc-ba98765432100-0", // 34 digits
                             "01234567-89ab-cdef-fedc ba9876543210",    // blank
                             " 01234567-89ab-cdef-fedc-ba9876543210",
                             "{01234567-89ab-cdef-fedc-ba9876543210}",
                             "0x0123456789abcdeffedcba9876543210",
                             "0123456789abcdeffedcba987654321g",
                             "", "-", "----"}) {
        SCOPED_TRACE(text);
        Uuid out = sample;
        EXPECT_FALSE(Uuid::parse(text, &out));
        EXPECT_EQ(out, sample);
        EXPECT_FALSE(Uuid::isValid(text));
    }
    // The output pointer may be null here because empty text is refused before anything is
    // written.
    EXPECT_FALSE(Uuid::parse(static_cast<const char*>(nullptr), nullptr));
    EXPECT_FALSE(Uuid::parse(std::string_view(), nullptr));
}

TEST(Uuid, GeneratedValuesAreVersionFourAndRoundTrip) {
    std::set<char> fourth_group_starts;
    std::set<Uuid> seen;
    for (int i = 0; i < 2000; ++i) {
        Uuid uuid = Uuid::generate();
        std::string text = uuid.toString();
        ASSERT_EQ(text.size(), 36u);
        // Position 14 is the first digit of the third group (8 + 1 + 4 + 1 characters come before
        // it) and holds the version; position 19 starts the fourth group.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef-"), std::string::npos) << text;
        fourth_group_starts.insert(text[19]);
        Uuid back;
        ASSERT_TRUE(Uuid::parse(text, &back));
        EXPECT_EQ(back, uuid);
        EXPECT_TRUE(seen.insert(uuid).second) << "repeated " << text;
    }
    // The variant bits are not forced: over 2000 draws every leading digit shows up.
    EXPECT_EQ(fourth_group_starts.size(), 16u);
}

TEST(Uuid, OrdersByBytesAndHashesForMaps) {
    Uuid a = from_bytes({0x00, 0xff});
    Uuid b = from_bytes({0x01, 0x00});
    // Comparison goes from the first byte on and so agrees with the text order. Comparing low()
    // would turn it round: 0xff00 for a against 0x0001 for b.
    EXPECT_LT(a, b);
    EXPECT_LT(a.toString(), b.toString());
    EXPECT_NE(a, b);

    std::unordered_map<Uuid, int> map;
    for (int i = 0; i < 100; ++i) map[Uuid::fromHalves(static_cast<uint64_t>(i), 0)] = i;
    map[sample] = -1;
    ASSERT_EQ(map.size(), 101u);
    EXPECT_EQ(map.at(Uuid::fromHalves(42, 0)), 42);
    EXPECT_EQ(map.at(sample), -1);
    // Swapped halves must not collide here, as they would if the hash simply xored the two.
    EXPECT_NE(std::hash<Uuid>{}(Uuid::fromHalves(1, 0)), std::hash<Uuid>{}(Uuid::fromHalves(0, 1)));
}

}  // namespace
