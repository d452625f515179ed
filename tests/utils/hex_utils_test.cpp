/*
 * Checks the conversions between hex text and digits, bytes, 32-bit and 64-bit integers and float
 * bit patterns. The 32-bit parser is lenient about characters, skipping spaces and dashes and
 * counting other non-digits as 0, but strict about the number of digits. In the tables nullopt
 * marks refused text, for which the output must keep its earlier value.
 */
#include "utils/hex_utils.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(HexUtils, DigitValuesAndBytes) {
    struct Case { const char* pair; uint8_t byte; };
    for (const Case& c : {Case{"0f", 0x0F}, {"15", 0x15}, {"92", 0x92}, {"Af", 0xAF}, {"FA", 0xFA},
                          {"a3", 0xA3}, {"f4", 0xF4}, {"00", 0x00}, {"ff", 0xFF}}) {
        SCOPED_TRACE(c.pair);
        // The first character is the high half: "Af" is 10 * 16 + 15 = 175.
        EXPECT_EQ(Mirn::hex_byte(c.pair[0], c.pair[1]), c.byte);
    }
    // A bad character gives the same 0 as the digit '0', so a caller cannot tell them apart by the
    // result.
    EXPECT_EQ(Mirn::hex_value('g'), 0);
    EXPECT_EQ(Mirn::hex_value(' '), 0);
    EXPECT_EQ(Mirn::hex_value('F'), 15);
    const char digits[] = "0123456789abcdef";
    for (int v = 0; v < 16; ++v) EXPECT_EQ(Mirn::hex_digit(v), digits[v]);
    EXPECT_EQ(Mirn::hex_digit(0x1A), 'a');  // only the low four bits count
}

TEST(HexUtils, ParseU32) {
    struct Case { const char* text; std::optional<uint32_t> value; };
    // Digits are counted, not the size of the value: "012345678" would fit in 32 bits but has nine
    // digits and is refused. The "0x" prefix is outside the count.
    for (const Case& c : {Case{"0", 0u}, {"1", 1u}, {"0x1", 1u}, {"FFF", 4095u},
                          {"FE-DC BA-98  -", 0xFEDCBA98u}, {"0xFEDCBA98", 0xFEDCBA98u},
                          {"01234567", 0x01234567u}, {"0x01234567", 0x01234567u},
                          {"", 0u}, {"0x", 0u}, {"- -", 0u},
                          {"0X1F", 0x1Fu},         // upper-case X is a digit of value 0
                          {"1g", 0x10u},           // a non-digit counts as 0
                          {"012345678", std::nullopt}, {"0x012345678", std::nullopt},
                          {"0x0x1", 0x001u}}) {    // only the first "0x" is a prefix
        SCOPED_TRACE(c.text);
        uint32_t out = 0xDEADBEEF;
        // The output pointer may be null, which makes the call a plain check of the text.
        EXPECT_EQ(Mirn::parse_hex_u32(c.text, nullptr), c.value.has_value());
        EXPECT_EQ(Mirn::parse_hex_u32(c.text, &out), c.value.has_value());
        EXPECT_EQ(out, c.value.value_or(0xDEADBEEF));
    }
    EXPECT_TRUE(Mirn::parse_hex_u32("FE DC-BA 98 - - ", nullptr));
    EXPECT_FALSE(Mirn::parse_hex_u32(nullptr, nullptr));
}

TEST(HexUtils, ParseU64) {
    struct Case { const char* text; std::optional<uint64_t> value; };
    // The limit here is 16 digits, so a 1 followed by 16 zeros is one too many.
    for (const Case& c : {Case{"0xf12345678", 0xF12345678ull}, {"0xffffffffffffffff", ~0ull},
                          {"0123456789abcdef", 0x0123456789ABCDEFull},
                          {"0x10000000000000000", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        uint64_t out = 7;
        EXPECT_EQ(Mirn::parse_hex_u64(c.text, &out), c.value.has_value());
        EXPECT_EQ(out, c.value.value_or(7));
    }
    EXPECT_FALSE(Mirn::parse_hex_u64(nullptr, nullptr));
}

TEST(HexUtils, ParseFloatPattern) {
    float out = 0;
    ASSERT_TRUE(Mirn::parse_hex_float("0x4221cccd", &out));
    EXPECT_FLOAT_EQ(out, 40.45f);
    // The digits are the float's bits, not a number to convert: sign 1, exponent 127 (which is the
    // bias) and fraction 0 give -1.0.
    ASSERT_TRUE(Mirn::parse_hex_float("0xbf800000", &out));
    EXPECT_EQ(out, -1.0f);
    out = 3;
    EXPECT_FALSE(Mirn::parse_hex_float("0x123456789", &out));
    EXPECT_EQ(out, 3);
}

}  // namespace
