// The CBOR writer's byte forms (RFC 8949 Appendix A where it has the value) and the pull reader's
// rules: float widths, integer ranges, big numbers, keys, tags, indefinite lengths, depth.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "codec/cbor_reader.h"
#include "codec/cbor_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Mirn::cbor::ErrorKind;
using Mirn::cbor::Reader;
using Mirn::cbor::Writer;

// Two lower-case digits for each byte, high nibble first and with nothing between them, so a
// result compares directly with the tables' literals. No bytes give an empty string.
std::string hex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Hex digits in pairs; blanks between pairs are ignored.
Bytes from_hex(std::string_view spaced) {
    // Blanks go first, so pairs are cut from consecutive digits: "5f 41" and "5f41" give the same
    // two bytes.
    std::string text;
    for (char c : spaced) {
        if (c != ' ') text += c;
    }
    Bytes out;
    // Digits are taken two at a time in base 16, so "18ff" gives 0x18 and 0xff. The bound i + 1 <
    // size keeps substr on whole pairs, and a literal has to hold an even number of digits to be
    // read in full.
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(CborWriter, IntegersTakeTheShortestHead) {
    struct Case {
        int64_t value;
        std::string_view bytes;
    };
    // The rows sit on both sides of each change of head size: 23 fits in the first byte, 24 needs
    // one more, 256 two, 65536 four and 4294967296 eight. A negative n is stored as the argument
    // -1 - n under major type 1: -25 gives 24, hence 38 18, and -1000 gives 999, hence 39 03e7.
    // For the smallest int64_t the argument is 2^63 - 1, which still fits.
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
    // The largest uint64_t does not fit the table's int64_t, so it goes through unsignedInt on its
    // own.
    Writer(out).unsignedInt(std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(hex(out), "1bffffffffffffffff");
}

// The width depends on whether the value survives it unchanged, not on its size alone. 65504 is
// the largest finite half; 65505 needs 16 significant bits where a half has 11, so it becomes a
// single. 0.1 as a double has no exact single and takes nine bytes, while 0.1f widened to double
// is exact as a single and takes five.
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
            // NaN stays out of the way back because it compares unequal to itself, so the
            // EXPECT_EQ below could not hold for it.
            Reader r(out);
            double back = 0;
            ASSERT_TRUE(r.readFloat(back)) << r.error();
            EXPECT_EQ(back, c.value);
            // -0.0 == 0.0 is true, so the comparison above cannot tell a lost sign; the sign bit
            // is checked separately.
            EXPECT_EQ(std::signbit(back), std::signbit(c.value));
        }
    }
}

TEST(CborWriter, HalfPrecisionHoldsEveryExactValue) {
    // Every half bit pattern (but NaNs) round-trips through double, and a value between two halves
    // is not taken for either.
    for (uint32_t bits = 0; bits < 0x10000; ++bits) {
        const double v = Mirn::cbor::half_to_double(static_cast<uint16_t>(bits));
        // Many bit patterns are NaN, so the original pattern cannot be demanded back for them.
        if (std::isnan(v)) continue;
        const auto back = Mirn::cbor::half_bits_exact(v);
        ASSERT_TRUE(back.has_value()) << bits;
        // Comparing bits and not values keeps 0x0000 and 0x8000, the two zeros, apart.
        EXPECT_EQ(*back, bits);
        // Both zeros are left out, and the magnitude stops below 0x7BFF, the largest finite half,
        // because the next pattern is infinity and has no midpoint with it. Adding 1 to the
        // pattern moves away from zero for either sign.
        if (std::isfinite(v) && v != 0 && (bits & 0x7FFF) < 0x7BFF) {
            const double next = Mirn::cbor::half_to_double(static_cast<uint16_t>(bits + 1));
            // The midpoint needs one bit more than a half can hold. For 0x3C00 and 0x3C01, that is
            // 1 and 1 + 2^-10, it is 1 + 2^-11: exact in a double, but no half.
            EXPECT_FALSE(Mirn::cbor::half_bits_exact((v + next) / 2).has_value()) << bits;
        }
    }
}

// An absent value means that readUnsigned has to refuse the bytes. For big numbers the value is
// what is limited, not the length of the byte string: nine bytes starting with 01 make 2^64, one
// more than fits, yet seventeen bytes that are zero up to the last read as 5. Bytes 00 01 02 give
// 1 * 256 + 2 = 258.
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
             {"c2510000000000000000000000000000000005", 5},  // 17 bytes, 16 of them leading zeros
             {"c1190102", 258},                         // other tags are skipped
             {"df05", std::nullopt},                    // a tag of indefinite length is malformed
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
        // The output is compared only after a successful read; nothing is asked of it after a
        // refusal.
        if (c.value) {
            EXPECT_EQ(v, *c.value);
        }
    }
}

// The parts for externally tagged protocol peers: enums, struct variants, byte arrays and lists,
// one put-back head, error kinds.
TEST(CborReader, EnumsTakeABareNameOrAOneEntryMap) {
    std::string_view name;
    bool mapForm = false;
    const Bytes bare = from_hex("c6 6141 01");  // tag, "A", then the payload
    Reader r(bare);
    ASSERT_TRUE(r.enterEnum(mapForm));
    EXPECT_FALSE(mapForm);
    ASSERT_TRUE(r.readName(name));
    EXPECT_EQ(name, "A");
    r.leaveEnum();
    // The byte after the name is still there once the enum is left, so a bare name takes nothing
    // of what follows it.
    EXPECT_EQ(r.peek(), 0x01);

    const Bytes map = from_hex("a1 4141 f6");  // the name as a byte string
    Reader m(map);
    ASSERT_TRUE(m.enterEnum(mapForm));
    EXPECT_TRUE(mapForm);
    ASSERT_TRUE(m.readName(name));
    EXPECT_EQ(name, "A");

    // In turn: two entries, a map of indefinite length even with one entry, an array, a bare byte
    // string and an integer. Bytes can be a name as the map's key, as above, but not on their own.
    for (std::string_view refused : {"a2 6141 f6 6142 f6", "bf 6141 f6 ff", "81 6141", "4141", "01"}) {
        SCOPED_TRACE(refused);
        const Bytes bytes = from_hex(refused);
        Reader bad(bytes);
        EXPECT_FALSE(bad.enterEnum(mapForm));
        EXPECT_EQ(bad.errorKind(), ErrorKind::InvalidType);
        EXPECT_NE(bad.error().find("expected enum"), std::string::npos) << bad.error();
    }
    // enterEnum accepts the map without looking at its key, so an integer key is refused only when
    // the name is read, and with readName's own message.
    const Bytes index = from_hex("a1 01 f6");
    Reader byIndex(index);
    ASSERT_TRUE(byIndex.enterEnum(mapForm));
    EXPECT_FALSE(byIndex.readName(name));
    EXPECT_EQ(byIndex.error(), "invalid type: unsigned integer, expected str or bytes");

    // c3 opens a two-byte character and 28 cannot continue it. The reported offset is that of the
    // string's head, 62 at byte 1, not that of the bad byte.
    const Bytes invalid = from_hex("a1 62 c328 f6");
    Reader utf8(invalid);
    ASSERT_TRUE(utf8.enterEnum(mapForm));
    EXPECT_FALSE(utf8.readName(name));
    EXPECT_EQ(utf8.errorKind(), ErrorKind::Syntax);
    EXPECT_EQ(utf8.error(), "invalid UTF-8 in a text string at offset 1");

    const std::string_view names[] = {"A", "B"};
    Reader unknown(bare);
    // This fails the reader without any read before it. The byte ff is not UTF-8, so the message
    // carries U+FFFD (ef bf bd) in its place and stays valid text.
    unknown.failUnknownVariant("\xff", names);
    EXPECT_EQ(unknown.errorKind(), ErrorKind::UnknownVariant);
    EXPECT_EQ(unknown.error(), "unknown variant `\xEF\xBF\xBD`, expected one of `A`, `B`");
}

TEST(CborReader, StructVariantsTakeAMapOrAnArrayWithoutTags) {
    Reader::Container c;
    bool arrayForm = false;
    // An empty map and an empty array, each with a count of zero and then in the indefinite form
    // that ends with ff.
    for (std::string_view form : {"a0", "80", "bf ff", "9f ff"}) {
        const Bytes bytes = from_hex(form);
        Reader r(bytes);
        ASSERT_TRUE(r.enterStructVariant(c, arrayForm, "struct variant E::V")) << form;
        // The first hex digit tells the form: arrays have heads 0x80 to 0x9f and maps 0xa0 to
        // 0xbf.
        EXPECT_EQ(arrayForm, form[0] == '8' || form[0] == '9');
        EXPECT_FALSE(r.more(c));
        // more() returned false just before; this confirms that it meant the end of the container
        // and not an error.
        EXPECT_FALSE(r.failed());
    }
    // Tags are not skipped here, unlike in enterEnum: c6 in front of an empty map is refused, and
    // so is the big number c2 41 05. The message names the type that the caller passed in.
    for (std::string_view refused : {"c6 a0", "f6", "40", "01", "c2 41 05"}) {
        const Bytes bytes = from_hex(refused);
        Reader r(bytes);
        EXPECT_FALSE(r.enterStructVariant(c, arrayForm, "struct variant E::V")) << refused;
        EXPECT_EQ(r.errorKind(), ErrorKind::InvalidType);
        EXPECT_NE(r.error().find("expected struct variant E::V"), std::string::npos) << r.error();
    }
    // A break where an item should start has its own message, without the caller's type name.
    const Bytes brk = from_hex("ff");
    Reader r(brk);
    EXPECT_FALSE(r.enterStructVariant(c, arrayForm, "struct variant E::V"));
    EXPECT_EQ(r.error(), "invalid type: break, expected non-break");
}

// ff plays several parts in these rows: after 18 it is the integer 255, inside a byte string it is
// data, and at the end of 9f or 5f it is the break. In 5f 41 01 42 ff 00 ff only the last one ends
// the string. An element of 19 01 00 is 256 and 20 is -1; both are integers outside a byte, so the
// error is about the value and not the type.
TEST(CborReader, ByteArraysAndListsFromIntegersOrByteStrings) {
    struct Case {
        std::string_view bytes;
        std::optional<Bytes> value;
        ErrorKind kind = ErrorKind::None;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"83 01 18 ff 00", Bytes{1, 255, 0}},
             {"9f 01 18 ff 00 ff", Bytes{1, 255, 0}},
             {"43 01 ff 00", Bytes{1, 255, 0}},
             {"5f 41 01 42 ff 00 ff", Bytes{1, 255, 0}},
             {"c6 43 01 ff 00", Bytes{1, 255, 0}},
             {"82 01 02", std::nullopt, ErrorKind::InvalidLength},
             {"84 01 02 03 04", std::nullopt, ErrorKind::InvalidLength},
             {"42 01 02", std::nullopt, ErrorKind::InvalidLength},
             {"83 01 19 01 00 00", std::nullopt, ErrorKind::InvalidValue},
             {"83 01 20 00", std::nullopt, ErrorKind::InvalidValue},
             {"83 01 61 41 00", std::nullopt, ErrorKind::InvalidType},
             {"63 01 02 03", std::nullopt, ErrorKind::InvalidType},
         }) {
        SCOPED_TRACE(c.bytes);
        const Bytes bytes = from_hex(c.bytes);
        Reader r(bytes);
        // The array's size sets the length required: two or four elements are a length error,
        // whichever form they come in.
        std::array<uint8_t, 3> out{};
        EXPECT_EQ(r.readByteArray(out), c.value.has_value()) << r.error();
        if (c.value) EXPECT_EQ(Bytes(out.begin(), out.end()), *c.value);
        else EXPECT_EQ(r.errorKind(), c.kind) << r.error();
        // A list takes any length in the same forms.
        Reader list(bytes);
        Bytes got;
        // Rows refused only for their length have to read as a list; those with a bad value or
        // type have to fail both ways.
        const bool lengthOnly = c.kind == ErrorKind::InvalidLength;
        EXPECT_EQ(list.readByteList(got), c.value.has_value() || lengthOnly) << list.error();
    }
    // A count is not trusted for reserving: a huge announced array fails at the end of the input.
    const Bytes huge = from_hex("9b 00 00 00 ff ff ff ff ff 01");
    Reader r(huge);
    Bytes got;
    EXPECT_FALSE(r.readByteList(got));
    EXPECT_EQ(r.errorKind(), ErrorKind::EndOfInput);
    // The capacity shows that memory grew with the elements found and not with the count
    // announced.
    EXPECT_LE(got.capacity(), 16u);
}

TEST(CborReader, OneHeadCanBePutBack) {
    // The tag c6 is at offset 0, the integer 19 01 00 at 1 and the 05 at 4.
    const Bytes bytes = from_hex("c6 19 01 00 05");
    Reader r(bytes);
    Reader::Head head;
    ASSERT_TRUE(r.takeHead(head));
    EXPECT_EQ(head.major, Mirn::cbor::Major::Tag);
    ASSERT_TRUE(r.takeHead(head));
    EXPECT_EQ(head.argument, 256u);
    // A head's offset is where it starts, not where it ends.
    EXPECT_EQ(head.offset, 1u);
    // Only the latest head goes back: the reader returns to offset 1, behind the tag, and the next
    // read gives 256 again.
    r.putBack();
    EXPECT_EQ(r.offset(), 1u);
    uint64_t v = 0;
    ASSERT_TRUE(r.readUnsigned(v, "u64"));
    EXPECT_EQ(v, 256u);
    // 1d has 29 as its additional information, one of the reserved values, so the head itself is
    // malformed.
    const Bytes reserved = from_hex("1d");
    Reader bad(reserved);
    EXPECT_FALSE(bad.takeHead(head));
    EXPECT_EQ(bad.errorKind(), ErrorKind::Syntax);
}

// 2.0 is accepted as half, single and double, also behind a tag. The integers 2 and -3 are refused
// although a double holds both exactly, so the kind of number has to match.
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
    // The same head with a length of 0x1001, 4097. The text is complete, so only its length can be
    // the reason for the refusal.
    Bytes tooLong = {0x79, 0x10, 0x01};
    tooLong.resize(3 + 4097, 'k');
    // A single chunk in an indefinite string is refused as well: a key has to come in one piece.
    // 64 61 announces four bytes and has one.
    for (const Case& c : std::initializer_list<Case>{{from_hex("63616263"), true},
                                                    {from_hex("43616263"), true},
                                                    {from_hex("c163616263"), true},
                                                    {from_hex("7f6161ff"), false},
                                                    {from_hex("01"), false},
                                                    {from_hex("6461"), false},
                                                    {longKey, true},
                                                    {tooLong, false}}) {
        // At most eight bytes go into the trace, which keeps the two long keys from flooding a
        // failure message.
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
    // Both faults are placed at the head of the whole string, offset 0, also when the bad byte is
    // in a chunk.
    for (std::string_view invalid : {"62c328", "7f61c3ff"}) {
        SCOPED_TRACE(invalid);
        const Bytes bytes = from_hex(invalid);
        Reader refused(bytes);
        EXPECT_FALSE(refused.readText(text));
        EXPECT_EQ(refused.error(), "invalid UTF-8 in a text string at offset 0");
        EXPECT_EQ(refused.errorKind(), ErrorKind::Syntax);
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
        // Both parts are needed: skip() has to accept the item, and atEnd() shows that it used up
        // every byte.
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
    // The walker leaves no container, so the count of arrays entered is the depth reached when
    // enterArray refuses.
    EXPECT_EQ(entered, Reader::kMaxDepth);

    // 256 levels are fine.
    Bytes ok(256, 0x81);
    // The integer 0 fills the innermost array and thereby completes all 256. The same ending is
    // used for 257 below, which leaves the depth as the only difference.
    ok.push_back(0x00);
    Reader fine(ok);
    EXPECT_TRUE(fine.skip()) << fine.error();
    Bytes over(257, 0x81);
    over.push_back(0x00);
    Reader refused(over);
    EXPECT_FALSE(refused.skip());
}

}  // namespace
