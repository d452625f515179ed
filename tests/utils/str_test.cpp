/*
 * Pins down the string helpers with tables of inputs and exact expected results, from formatting
 * and searching through UTF conversion to number parsing. Most tests loop over a local Case table
 * and put the current row in a SCOPED_TRACE, so a failure names the row that caused it. The tests
 * share no state and can run in any order. The UTF tests widen step by step: single sequences
 * through utf8_decode, then whole strings in both directions, then every code point, then
 * malformed input.
 */
#include "utils/str.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <optional>

namespace Mirn {
namespace {

TEST(StrFormat, FormatStringShortAndLong) {
    EXPECT_EQ(format_string("%d-%s", 42, "x"), "42-x");
    // The result is 1002 characters long, so a helper that formats into a small fixed buffer and
    // stops there would fail here.
    const std::string long_text(1000, 'q');
    EXPECT_EQ(format_string("<%s>", long_text.c_str()), "<" + long_text + ">");
    EXPECT_EQ(format_string("%s", ""), "");
}

// "%%" is an escaped percent and has to be skipped as a pair. In "%%f%%" the f is therefore plain
// text and stays, while in "%%%f%%" the third percent opens a real conversion and the result is
// "%%%d%%". The precision must go together with the f, because "%.2d" would pad an integer to two
// digits.
TEST(StrFormat, FloatFormatToIntFormat) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The list type is spelled out because nested braces alone give the loop nothing to deduce
    // Case from.
    for (const Case& c : std::initializer_list<Case>{
             {"%f", "%d"},        {"%d", "%d"},           {"%.0f", "%d"},        {"%.02f", "%d"},
             {"%.2f", "%d"},      {"%0.0f", "%d"},        {"%.0f px", "%d px"},  {"%d f", "%d f"},
             {"%%f%%", "%%f%%"},  {"%%%d%%", "%%%d%%"},   {"%%%f%%", "%%%d%%"},  {"%df", "%df"},
             {"%ff", "%df"},      {"% ff", "% ff"},       {"asdf%fasdf", "asdf%dasdf"},
             {"", ""},            {"plain", "plain"},
             // A second conversion stays whole, so the result is still a valid format.
             {"%s: %.1f", "%s: %d"}, {"%5d of %.2f", "%5d of %d"}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(float_format_to_int_format(c.in), c.out);
    }
}

// Units step by 1024, and values from 1 KB up get two decimals: 1572864 / 1048576 = 1.5 prints as
// "1.50 MB". The unit is chosen before rounding, so one byte less than 1 MB is 1023.999 KB and
// prints as "1024.00 KB".
TEST(StrFormat, ByteSize) {
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    for (const Case& c : std::initializer_list<Case>{{0, "0 B"},
                                                     {1023, "1023 B"},
                                                     {1024, "1.00 KB"},
                                                     {1572864, "1.50 MB"},
                                                     {1ull << 30, "1.00 GB"},
                                                     {5ull << 40, "5.00 TB"},
                                                     {(1ull << 20) - 1, "1024.00 KB"}}) {
        SCOPED_TRACE(c.bytes);
        char buffer[32];
        ASSERT_TRUE(format_byte_size(buffer, sizeof buffer, c.bytes));
        // buffer is a char array, so EXPECT_EQ would compare addresses; EXPECT_STREQ compares the
        // text.
        EXPECT_STREQ(buffer, c.text);
    }
    // Four bytes hold three characters and the terminator. Cutting still counts as success, while
    // a null buffer or a size of 0 has no room even for the terminator and returns false.
    char small[4];
    EXPECT_TRUE(format_byte_size(small, sizeof small, 1024));
    EXPECT_STREQ(small, "1.0");  // cut to the buffer
    EXPECT_FALSE(format_byte_size(nullptr, 10, 1));
    EXPECT_FALSE(format_byte_size(small, 0, 1));
}

// The rows give the leading group one, two and three digits, and 999 and 123456 show that a full
// group gets no comma in front. UINT64_MAX is the longest case: 20 digits and 6 commas, 26
// characters.
TEST(StrFormat, ThousandsGroupedWithoutLocale) {
    struct Case {
        uint64_t value;
        const char* text;
    };
    for (const Case& c : std::initializer_list<Case>{{0, "0"},
                                                     {7, "7"},
                                                     {999, "999"},
                                                     {1000, "1,000"},
                                                     {12345, "12,345"},
                                                     {123456, "123,456"},
                                                     {1234567, "1,234,567"},
                                                     {UINT64_MAX, "18,446,744,073,709,551,615"}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(format_thousands(c.value), c.text);
    }
}

TEST(StrSearch, StartsEndsWith) {
    EXPECT_TRUE(starts_with("Hej", "He"));
    EXPECT_FALSE(starts_with("Hej", " He"));
    EXPECT_FALSE(starts_with("Hej", "a"));
    EXPECT_TRUE(starts_with("Hej", ""));
    // The prefix is longer than the text, so the helper must find the mismatch without reading
    // past the end of "He".
    EXPECT_FALSE(starts_with("He", "Hej"));
    EXPECT_TRUE(ends_with("Hej", "ej"));
    for (const char* suffix : {"He", " He", "a", "ej "}) {
        SCOPED_TRACE(suffix);
        EXPECT_FALSE(ends_with("Hej", suffix));
    }
    EXPECT_TRUE(ends_with("Hej", ""));
}

TEST(StrSearch, ContainsAndIgnoreCase) {
    // The two bytes \xC2\xA7 are one UTF-8 character, so a search has to get past non-ASCII bytes.
    // The letters a and c both occur but not side by side, and there is no 9, which is what the
    // failing searches below rely on.
    const char* text = "000 -*1/234*/-1-\xC2\xA7 abcdefghijklmnopqrstuvxyz 123-*1/23-*/340051684";
    for (const char* needle : {"abcdefghijklmnopqrstuvxyz", "-*1/2", " ", "0", ""}) {
        SCOPED_TRACE(needle);
        EXPECT_TRUE(contains(text, needle));
    }
    EXPECT_FALSE(contains(text, "ac"));
    EXPECT_FALSE(contains(text, "9"));

    // Text and needle have their capitals in different places, so both sides must be folded;
    // folding just one of them would miss the match.
    const char* upper_z = "000 -*1/234*/-1-\xC2\xA7 abcdefghijklmnopqrstuvxyZ 123";
    EXPECT_TRUE(contains_ignore_case(upper_z, "aBcdeFghijklmnopqrstuvxyz"));
    const char* with_a = "000 -*1/a234*/-1-\xC2\xA7 abcdefghijklmnopqrstuvxyz";
    EXPECT_TRUE(contains_ignore_case(with_a, "-*1/A2"));
    EXPECT_TRUE(contains_ignore_case(with_a, " "));
    EXPECT_TRUE(contains_ignore_case(with_a, "0"));
    EXPECT_FALSE(contains_ignore_case(with_a, "AC"));
    EXPECT_FALSE(contains_ignore_case(with_a, "9"));
    EXPECT_TRUE(contains_ignore_case("ICON_MD_VIDEOCAM", "cam"));
    // Bytes of UTF-8 sequences are not letters: "\xC3\xA5" (a with ring) has no upper-case twin here.
    EXPECT_FALSE(contains_ignore_case("\xC3\x85", "\xC3\xA5"));
}

// A text with n separators gives n + 1 pieces, empty ones included: "a//b" gives three and "/"
// gives two. The empty text is the exception and gives no piece at all, so a caller can't take the
// first piece for granted.
TEST(StrChange, Split) {
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        V pieces;
    };
    for (const Case& c : std::initializer_list<Case>{{"a/b", {"a", "b"}},
                                                     {"a//b", {"a", "", "b"}},
                                                     {"ab", {"ab"}},
                                                     {"/", {"", ""}},
                                                     {"", {}},
                                                     {"a/", {"a", ""}},
                                                     {"/a", {"", "a"}}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split(c.text, '/'), c.pieces);
    }
}

// Besides cutting both ends, trim shrinks a run of blanks and tabs inside the text to one blank:
// "hej  \t  hej" becomes "hej hej". Newlines in the middle stay, so text of several lines keeps
// its lines. Don't use it where inner spacing matters.
TEST(StrChange, Trim) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : std::initializer_list<Case>{{"   hej  ", "hej"},
                                                     {"\t   hej  \t", "hej"},
                                                     {"\t     \t", ""},
                                                     {"", ""},
                                                     {"  \t hej  \t  hej  ", "hej hej"},
                                                     {"\r\nline1\nline2\r\n", "line1\nline2"},
                                                     {"a \n b", "a \n b"}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(trim(c.in), c.out);
    }
}

TEST(StrChange, Replace) {
    EXPECT_EQ(replace_first("a-b-c", "-", "+"), "a+b-c");
    EXPECT_EQ(replace_first("abc", "x", "y"), "abc");
    EXPECT_EQ(replace_all("a-b-c", "-", "+"), "a+b+c");
    EXPECT_EQ(replace_all("aaa", "a", "aa"), "aaaaaa");  // inserted text is not scanned again
    // The matches lie at positions 1 and 4; the scan goes on behind each one, and the two a's are
    // what is left.
    EXPECT_EQ(replace_all("abcabc", "bc", ""), "aa");
    // An empty search text would match everywhere without moving the scan forward, so it has to
    // leave the text unchanged.
    EXPECT_EQ(replace_all("abc", "", "x"), "abc");
    EXPECT_EQ(replace_all("ab", "abc", "x"), "ab");
    EXPECT_EQ(replace_all("", "a", "b"), "");
}

TEST(StrChange, Case) {
    EXPECT_EQ(to_lower("AaaAAaa"), "aaaaaaa");
    EXPECT_EQ(lowercase("AaaAAaa"), "aaaaaaa");
    EXPECT_EQ(to_upper("AaaAAaa"), "AAAAAAA");
    EXPECT_EQ(to_upper("\xC3\xA5x"), "\xC3\xA5X");  // UTF-8 passes through
}

// The bytes hold the first and last code point of each sequence length: C2 80 is 128 and DF BF is
// 2047, the ends of the two-byte range. ED 9F BF (55295) and EE 80 80 (57344) are the neighbours
// of the surrogate gap U+D800 to U+DFFF.
TEST(StrUtf, DecodeValidSequence) {
    const unsigned char bytes[] = {0x00, 0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xED, 0x9F, 0xBF, 0xEE,
                                   0x80, 0x80, 0xEF, 0xBF, 0xBF, 0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF};
    const char* cursor = reinterpret_cast<const char*>(bytes);
    // The data starts with a NUL byte, so the end must come from the array size; strlen would give
    // 0.
    const char* end = cursor + sizeof bytes;
    std::vector<int32_t> points;
    int32_t cp = 0;
    while (utf8_decode(&cursor, end, &cp)) points.push_back(cp);
    EXPECT_EQ(points, (std::vector<int32_t>{0, 127, 128, 2047, 2048, 55295, 57344, 65535, 65536, 1114111}));
    // This tells a loop that used up its input from one that stopped early at a refused sequence.
    EXPECT_EQ(cursor, end);
}

// The rows cover stray continuation bytes (80), overlong forms (C0 80, E0 9F BF), encoded
// surrogates (ED A0 80), values above U+10FFFF (F4 90 80 80), impossible lead bytes (FF) and a
// sequence cut short (E2 82). A refusal leaves cursor and output as they were, so the caller
// decides how far to skip. cp starts at -7 because no decoded value is negative.
TEST(StrUtf, DecodeRefusesInvalidStarts) {
    // The C2 00 row passes its length, since a plain literal would end at the NUL and test a lone
    // C2 instead.
    for (const std::string& bad : std::initializer_list<std::string>{
             "\x80", "\xC0", "\xC1", "\xC0\x80", std::string("\xC2\x00", 2), "\xC2\x7F", "\xC2\xC0",
             "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xF0\x80\x80\x80",
             "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF", "\xE2\x82"}) {
        SCOPED_TRACE(::testing::PrintToString(bad));
        const char* cursor = bad.data();
        int32_t cp = -7;
        EXPECT_FALSE(utf8_decode(&cursor, bad.data() + bad.size(), &cp));
        EXPECT_EQ(cursor, bad.data());
        EXPECT_EQ(cp, -7);
        EXPECT_FALSE(is_valid_utf8(bad));
    }
    const char* empty = "";
    int32_t cp = 0;
    // Empty input returns false too, so a caller that must tell the end of the text from bad bytes
    // has to compare the cursor with the end.
    EXPECT_FALSE(utf8_decode(&empty, empty, &cp));
}

TEST(StrUtf, KnownConversions) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"", u""},
             {"hej", u"hej"},
             {"\xC3\xA5\xC3\xA4\xC3\xB6", u"\u00E5\u00E4\u00F6"},
             {"\xE2\x82\xAC", u"\u20AC"},
             {"\xF0\x9D\x84\x9E", std::u16string{0xD834, 0xDD1E}},  // U+1D11E, a surrogate pair
             {"a\xF0\x9F\x98\x80z", std::u16string{u'a', 0xD83D, 0xDE00, u'z'}},
             {"\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},
             {std::string("a\0b", 3), std::u16string(u"a\0b", 3)}}) {
        SCOPED_TRACE(::testing::PrintToString(c.utf8));
        EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16);
        EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8);
    }
}

TEST(StrUtf, EveryCodePointRoundTrips) {
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates are not characters and have no valid UTF-8 form, so they can't make the round
        // trip.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::u16string utf16;
        if (cp < 0x10000) {
            utf16.push_back(static_cast<char16_t>(cp));
        } else {
            // The pair is worked out here so that the expected value doesn't come from the code
            // under test. U+1F600 minus 0x10000 is 0xF600, which splits into 0x3D and 0x200 and
            // gives D83D DE00.
            utf16.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            utf16.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
        const std::string utf8 = utf16_to_utf8(utf16);
        // The round trip alone doesn't prove the shortest form; the byte count does.
        const size_t expected_bytes = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        // ASSERT ends the test at the first failure, where EXPECT could print over a million of
        // them.
        ASSERT_EQ(utf8.size(), expected_bytes) << std::hex << static_cast<uint32_t>(cp);
        const char* cursor = utf8.data();
        int32_t decoded = -1;
        ASSERT_TRUE(utf8_decode(&cursor, utf8.data() + utf8.size(), &decoded)) << std::hex << static_cast<uint32_t>(cp);
        ASSERT_EQ(decoded, static_cast<int32_t>(cp));
        ASSERT_EQ(utf8_to_utf16(utf8), utf16) << std::hex << static_cast<uint32_t>(cp);
    }
}

TEST(StrUtf, InvalidInputBecomesReplacementCharacter) {
    const std::u16string fffd(1, 0xFFFD);
    const std::string fffd8 = "\xEF\xBF\xBD";
    EXPECT_EQ(utf8_to_utf16("\xC3"), fffd);                          // cut short
    // The literal is split because the hex escape would otherwise take in the b as a further
    // digit. In the rows below, each refused byte gets its own U+FFFD: two for C0 80, three for ED
    // A0 80.
    EXPECT_EQ(utf8_to_utf16("a\xFF" "b"), u"a" + fffd + u"b");       // never a lead byte
    EXPECT_EQ(utf8_to_utf16("\xC0\x80"), fffd + fffd);               // overlong NUL
    EXPECT_EQ(utf8_to_utf16("\xED\xA0\x80"), fffd + fffd + fffd);    // encoded surrogate
    EXPECT_EQ(utf16_to_utf8(std::u16string{0xD800}), fffd8);         // lone high surrogate
    EXPECT_EQ(utf16_to_utf8(std::u16string{0xDC00, u'x'}), fffd8 + "x");
    EXPECT_EQ(utf16_to_utf8(std::u16string{0xDC00, 0xD800}), fffd8 + fffd8);  // wrong order
    EXPECT_EQ(utf16_to_utf8(std::u16string{0xD800, u'a', 0xDC00}), fffd8 + "a" + fffd8);
    // Once repaired, text survives further round trips unchanged.
    const std::string repaired = utf16_to_utf8(utf8_to_utf16("x\xE2\x82y"));
    // How many replacement characters the cut-off E2 82 turns into is left open here; the result
    // just has to be valid and stay the same from then on.
    EXPECT_TRUE(is_valid_utf8(repaired));
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(repaired)), repaired);
}

TEST(StrUtf, PrintableLineWritesOutWhatWouldBreakOrReorderALine) {
    struct Case {
        std::string text;
        std::string line;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"plain text \xc3\xa9", "plain text \xc3\xa9"},
             {"a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
             {"back\\slash {\"a\":\"\\\"\"}", "back\\slash {\"a\":\"\\\"\"}"},
             {std::string("nul\0bell\x07" "esc\x1b[31m del\x7f", 22), "nul\\x00bell\\x07esc\\x1b[31m del\\x7f"},
             {"c1 \xc2\x85 ls \xe2\x80\xa8 ps \xe2\x80\xa9", "c1 \\x85 ls \\u{2028} ps \\u{2029}"},
             {"rtl \xe2\x80\xae cba \xe2\x81\xa6", "rtl \\u{202e} cba \\u{2066}"},
             {"bad \xff\xfe", "bad \xef\xbf\xbd\xef\xbf\xbd"},
         }) {
        SCOPED_TRACE(c.line);
        const std::string line = printable_line(c.text);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_TRUE(is_valid_utf8(line));
    }
}

// Valid UTF-8 passes unchanged and a bad byte becomes U+FFFD. The NUL makes a difference:
// utf8_to_utf16 carries it along, ansi_to_utf8 stops there.
TEST(StrUtf, SystemCodePageIsUtf8) {
    EXPECT_EQ(ansi_to_utf8(std::string("ab\0cd", 5)), "ab");  // ends at the first NUL
    EXPECT_EQ(ansi_to_utf8("\xC3\xA5"), "\xC3\xA5");
    EXPECT_EQ(ansi_to_utf8("a\xE5"), "a\xEF\xBF\xBD");  // a Latin-1 byte is not UTF-8
    EXPECT_EQ(utf8_to_ansi("\xE2\x82\xAC"), "\xE2\x82\xAC");
}

// Leading whitespace and one sign are accepted, but anything after the digits, even a blank, makes
// the text fail. 2147483648 fails while -2147483648 passes, so the digits can't be gathered in a
// positive int32_t and negated at the end.
TEST(StrParse, I32Strict) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    for (const Case& c : std::initializer_list<Case>{{"10", 10},
                                                     {"   10", 10},
                                                     {"   -10", -10},
                                                     {"+7", 7},
                                                     {"\t\n5", 5},
                                                     {"   - 10", std::nullopt},
                                                     {"2147483647", 2147483647},
                                                     {"2147483648", std::nullopt},
                                                     {"-2147483647", -2147483647},
                                                     {"-2147483648", INT32_MIN},
                                                     {"-2147483649", std::nullopt},
                                                     {"99999999999999999999999", std::nullopt},
                                                     {"hej", std::nullopt},
                                                     {"  +", std::nullopt},
                                                     {"  -", std::nullopt},
                                                     {"", std::nullopt},
                                                     {"10 ", std::nullopt},
                                                     {"1e3", std::nullopt},
                                                     {"0x10", std::nullopt},
                                                     {"--1", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        // No row parses to 1234, so a write on failure shows up.
        int32_t out = 1234;
        EXPECT_EQ(parse_i32(c.text, &out), c.value.has_value());
        EXPECT_EQ(out, c.value.value_or(1234));  // untouched on failure
    }
}

// EXPECT_EXIT runs the call in a child process, so the trap doesn't end the test program, and
// matches the text against the child's stderr. GoogleTest runs suites whose names end in DeathTest
// first, before other tests may have started threads.
TEST(StrParseDeathTest, I32NullOutIsProgrammingError) {
    EXPECT_EXIT(parse_i32("1", nullptr), testing::KilledBySignal(SIGTRAP), "Assertion failed");
}

// Unlike parse_i32, this accepts an exponent, and a comma doesn't make "-10,0" fail. 1e999 is too
// large even for a double and has to fail instead of giving infinity.
TEST(StrParse, R32) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    for (const Case& c : std::initializer_list<Case>{{"10", 10.0f},
                                                     {"10.0", 10.0f},
                                                     {"-10.0", -10.0f},
                                                     {"-1.05e1", -10.5f},
                                                     {"  2.5", 2.5f},
                                                     {"-10,0", -10.0f},
                                                     {"a", std::nullopt},
                                                     {"", std::nullopt},
                                                     {"1e999", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        float out = 99.0f;
        EXPECT_EQ(parse_r32(c.text, &out), c.value.has_value());
        EXPECT_FLOAT_EQ(out, c.value.value_or(99.0f));
    }
}

// Any of the four texts is accepted from each call, in no required order, and the two functions
// need not be at the same step.
TEST(StrDots, CycleThroughFourTexts) {
    const std::vector<std::string> plain = {"", ".", "..", "..."};
    const std::vector<std::string> spaced = {"   ", ".  ", ".. ", "..."};
    for (int i = 0; i < 5; ++i) {
        const std::string a = loading_dots();
        const std::string b = loading_dots_spaced();
        EXPECT_NE(std::find(plain.begin(), plain.end(), a), plain.end()) << a;
        EXPECT_NE(std::find(spaced.begin(), spaced.end(), b), spaced.end()) << b;
        EXPECT_EQ(b.size(), 3u);
    }
}

}  // namespace
}  // namespace Mirn
