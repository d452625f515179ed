// The CBOR writer's byte forms (RFC 8949 Appendix A where it has the value) and the pull reader's
// rules: float widths, integer ranges, big numbers, keys, tags, indefinite lengths, depth.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "codec/cbor_reader.h"
#include "codec/cbor_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Mirn::cbor::Reader;
using Mirn::cbor::Writer;

std::string hex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

Bytes from_hex(std::string_view text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

TEST(CborWriter, IntegersTakeTheShortestHead) {
    struct Case {
        int64_t value;
        std::string_view bytes;
    };
    for (const Case& c : std::initializer_list<Case>{{0, "00"},
                                                    {23, "17"},
                                                    {24, "1818"},
                                                    {255, "18ff"},
                                                    {256, "190100"},
                                                    {65535, "19ffff"},
                                                    {65536, "1a00010000"},
                                                    {4294967295, "1affffffff"},
                                                    {4294967296, "1b0000000100000000"},
                                                    {-1, "20"},
                                                    {-24, "37"},
                                                    {-25, "3818"},
                                                    {-1000, "3903e7"},
                                                    {std::numeric_limits<int64_t>::min(), "3b7fffffffffffffff"}}) {
        SCOPED_TRACE(c.value);
        Bytes out;
        Writer(out).signedInt(c.value);
        EXPECT_EQ(hex(out), c.bytes);
    }
    Bytes out;
    Writer(out).unsignedInt(std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(hex(out), "1bffffffffffffffff");
}

TEST(CborWriter, FloatsTakeTheShortestExactWidth) {
    struct Case {
        double value;
        std::string_view bytes;
    };
    for (const Case& c : std::initializer_list<Case>{
             {0.0, "f90000"},
             {-0.0, "f98000"},
             {1.0, "f93c00"},
             {1.1, "fb3ff199999999999a"},
             {1.5, "f93e00"},
             {-2.0, "f9c000"},
             {65504.0, "f97bff"},
             {100000.0, "fa47c35000"},
             {3.4028234663852886e+38, "fa7f7fffff"},
             {1.0e+300, "fb7e37e43c8800759c"},
             {5.960464477539063e-8, "f90001"},
             {0.00006103515625, "f90400"},
             {-4.0, "f9c400"},
             {-4.1, "fbc010666666666666"},
             {static_cast<double>(0.1f), "fa3dcccccd"},
             {0.1, "fb3fb999999999999a"},
             {65505.0, "fa477fe100"},
             {std::numeric_limits<double>::infinity(), "f97c00"},
             {-std::numeric_limits<double>::infinity(), "f9fc00"},
             {std::numeric_limits<double>::quiet_NaN(), "f97e00"},
         }) {
        SCOPED_TRACE(c.value);
        Bytes out;
        Writer(out).float64(c.value);
        EXPECT_EQ(hex(out), c.bytes);
        // And back, in whichever width it came.
        if (!std::isnan(c.value)) {
            Reader r(out);
            double back = 0;
            ASSERT_TRUE(r.readFloat(back)) << r.error();
            EXPECT_EQ(back, c.value);
            EXPECT_EQ(std::signbit(back), std::signbit(c.value));
        }
    }
}

TEST(CborWriter, HalfPrecisionHoldsEveryExactValue) {
    // Every half bit pattern (but NaNs) round-trips through double, and a value between two halves
    // is not taken for either.
    for (uint32_t bits = 0; bits < 0x10000; ++bits) {
        const double v = Mirn::cbor::half_to_double(static_cast<uint16_t>(bits));
        if (std::isnan(v)) continue;
        const auto back = Mirn::cbor::half_bits_exact(v);
        ASSERT_TRUE(back.has_value()) << bits;
        EXPECT_EQ(*back, bits);
        if (std::isfinite(v) && v != 0 && (bits & 0x7FFF) < 0x7BFF) {
            const double next = Mirn::cbor::half_to_double(static_cast<uint16_t>(bits + 1));
            EXPECT_FALSE(Mirn::cbor::half_bits_exact((v + next) / 2).has_value()) << bits;
        }
    }
}

TEST(CborReader, IntegerRangesBigNumbersAndTypes) {
    struct Case {
        std::string_view bytes;
        std::optional<uint64_t> value;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"1bffffffffffffffff", std::numeric_limits<uint64_t>::max()},
             {"c249010000000000000000", std::nullopt},  // 2^64 as a big number: too large
             {"c2480000000100000000", 4294967296},      // tag 2, 8 bytes
             {"c243000102", 258},                       // leading zero byte
             {"c1190102", 258},                         // other tags are skipped
             {"20", std::nullopt},                      // negative
             {"c34100", std::nullopt},                  // tag 3: negative big number
             {"f93c00", std::nullopt},                  // a float is no integer
             {"1c", std::nullopt},                      // reserved additional information
             {"19ff", std::nullopt},                    // cut short
         }) {
        SCOPED_TRACE(c.bytes);
        const Bytes bytes = from_hex(c.bytes);
        Reader r(bytes);
        uint64_t v = 0;
        EXPECT_EQ(r.readUnsigned(v, "u64"), c.value.has_value()) << r.error();
        if (c.value) {
            EXPECT_EQ(v, *c.value);
        }
    }
}

TEST(CborReader, FloatsRefuseIntegersAndTakeAnyWidth) {
    struct Case {
        std::string_view bytes;
        std::optional<double> value;
    };
    for (const Case& c : std::initializer_list<Case>{{"f94000", 2.0},
                                                    {"fa40000000", 2.0},
                                                    {"fb4000000000000000", 2.0},
                                                    {"c1f94000", 2.0},
                                                    {"02", std::nullopt},
                                                    {"22", std::nullopt},
                                                    {"f6", std::nullopt},
                                                    {"fa4000", std::nullopt}}) {
        SCOPED_TRACE(c.bytes);
        const Bytes bytes = from_hex(c.bytes);
        Reader r(bytes);
        double v = 0;
        EXPECT_EQ(r.readFloat(v), c.value.has_value());
        if (c.value) {
            EXPECT_EQ(v, *c.value);
        }
    }
}

TEST(CborReader, KeysAreShortDefiniteTextOrBytes) {
    struct Case {
        Bytes bytes;
        bool ok;
    };
    Bytes longKey = {0x79, 0x10, 0x00};  // 4096 bytes: the longest key
    longKey.resize(3 + 4096, 'k');
    Bytes tooLong = {0x79, 0x10, 0x01};
    tooLong.resize(3 + 4097, 'k');
    for (const Case& c : std::initializer_list<Case>{{from_hex("63616263"), true},
                                                    {from_hex("43616263"), true},
                                                    {from_hex("c163616263"), true},
                                                    {from_hex("7f6161ff"), false},
                                                    {from_hex("01"), false},
                                                    {from_hex("6461"), false},
                                                    {longKey, true},
                                                    {tooLong, false}}) {
        SCOPED_TRACE(hex(Bytes(c.bytes.begin(), c.bytes.begin() + std::min<size_t>(c.bytes.size(), 8))));
        Reader r(c.bytes);
        std::string_view key;
        EXPECT_EQ(r.readKey(key), c.ok) << r.error();
    }
}

TEST(CborReader, TextOfIndefiniteLength) {
    const Bytes bytes = from_hex("7f6261626163ff");
    Reader r(bytes);
    std::string text;
    ASSERT_TRUE(r.readText(text)) << r.error();
    EXPECT_EQ(text, "abc");
    const Bytes mixed = from_hex("7f62616241ff");  // a byte-string chunk inside text
    Reader bad(mixed);
    EXPECT_FALSE(bad.readText(text));
    // Text must be UTF-8, also when the chunks split a character.
    const Bytes split = from_hex("7f61c361a9ff");
    Reader whole(split);
    ASSERT_TRUE(whole.readText(text)) << whole.error();
    EXPECT_EQ(text, "é");
    for (std::string_view invalid : {"62c328", "7f61c3ff"}) {
        SCOPED_TRACE(invalid);
        const Bytes bytes = from_hex(invalid);
        Reader refused(bytes);
        EXPECT_FALSE(refused.readText(text));
        EXPECT_EQ(refused.error(), "invalid UTF-8 in a text string");
    }
}

TEST(CborReader, SkipsWellFormedItemsAndRefusesOthers) {
    struct Case {
        std::string_view bytes;
        bool ok;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"a2616101616282f6f7", true},       // {"a": 1, "b": [null, undefined]}
             {"bf6161f5ff", true},               // indefinite map
             {"9f018202039f04ffff", true},       // nested indefinite arrays
             {"5f4101420203ff", true},           // chunked bytes
             {"c11a514b67b0", true},             // tagged integer
             {"fa47c35000", true},               // float
             {"f0", false},                      // simple value 16
             {"f820", false},                    // simple value 32
             {"ff", false},                      // stray break
             {"82 01", false},                   // cut short
             {"a1", false},                      // map without its pair
             {"1f", false},                      // indefinite integer
             {"9b7fffffffffffffff", false},      // huge count, no items
             {"5f01ff", false},                  // chunk of the wrong type
         }) {
        SCOPED_TRACE(c.bytes);
        std::string compact;
        for (char ch : c.bytes)
            if (ch != ' ') compact += ch;
        const Bytes bytes = from_hex(compact);
        Reader r(bytes);
        EXPECT_EQ(r.skip() && r.atEnd(), c.ok) << r.error();
    }
}

TEST(CborReader, DeepNestingIsRefusedWithoutRecursion) {
    // 100 000 nested arrays: refused at level 257, both by skip and by containers entered one by one.
    const Bytes deep(100000, 0x81);
    Reader skipper(deep);
    EXPECT_FALSE(skipper.skip());
    EXPECT_NE(skipper.error().find("nesting"), std::string::npos) << skipper.error();

    Reader walker(deep);
    int entered = 0;
    Reader::Container c;
    while (walker.enterArray(c)) ++entered;
    EXPECT_EQ(entered, Reader::kMaxDepth);

    // 256 levels are fine.
    Bytes ok(256, 0x81);
    ok.push_back(0x00);
    Reader fine(ok);
    EXPECT_TRUE(fine.skip()) << fine.error();
    Bytes over(257, 0x81);
    over.push_back(0x00);
    Reader refused(over);
    EXPECT_FALSE(refused.skip());
}

}  // namespace
