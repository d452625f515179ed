/*
 * Exercises Base64 encoding and decoding in three variants: URL-safe with padding, and the
 * standard alphabet with and without padding. The two local helpers wrap the pointer-and-length
 * calls of the URL-safe variant in strings, while the standard variants are called directly with
 * an alphabet argument. Fixed vectors pin the exact text, and round trips then cover long, binary
 * and empty input. Decoding reports no error for malformed text: it returns the bytes gathered
 * before the first character it does not accept. A negative length, by contrast, ends the process.
 */
#include "utils/base64.h"

#include "utils/plain/base64.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string encode(const std::string& bytes) {
    return Mirn::base64_encode({reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int32_t>(bytes.size())});
}

// Builds the result from iterators rather than a C string, so decoded zero bytes survive the
// comparison.
std::string decode(const std::string& text) {
    std::vector<unsigned char> bytes = Mirn::base64_decode({text.data(), static_cast<int32_t>(text.size())});
    return std::string(bytes.begin(), bytes.end());
}

TEST(Base64, KnownTexts) {
    // Worked out with RFC 4648's URL-safe alphabet.
    struct Case { std::string bytes; const char* text; };
    // The zero byte needs the count constructor, because a literal would end at it and give an
    // empty string. For values 62 and 63, fb ff fe splits into the six-bit groups 62, 63, 63, 62,
    // hence "-__-".
    for (const Case& c : std::initializer_list<Case>{
             {"", ""},
             {"a", "YQ=="},
             {"ab", "YWI="},
             {"abc", "YWJj"},
             {"Hello, World!", "SGVsbG8sIFdvcmxkIQ=="},
             {std::string(1, '\0'), "AA=="},
             {"\xfb\xff\xfe", "-__-"},      // values 62 and 63
             {"\xff\xfe\xfd\xfc", "__79_A=="},
             {"\xf8", "-A=="},
             {"\xfc\x10", "_BA="},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(encode(c.bytes), c.text);
        EXPECT_EQ(decode(c.text), c.bytes);
    }
}

TEST(Base64, PaddingAndLength) {
    for (size_t n = 0; n < 40; ++n) {
        SCOPED_TRACE(n);
        std::string text = encode(std::string(n, '\x5a'));
        // Three bytes, or a started group of them, become four characters: n = 4 gives (4 + 2) / 3
        // * 4 = 8.
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
        // One leftover byte fills two characters and needs two '='; two leftover bytes fill three
        // and need one. For n = 4 the first '=' is therefore expected at 8 - 2 = 6, and for n = 0
        // there is none.
        const size_t pad = n % 3 == 1 ? 2 : n % 3 == 2 ? 1 : 0;
        EXPECT_EQ(text.find('='), pad == 0 ? std::string::npos : text.size() - pad);
    }
}

TEST(Base64, RoundTrips) {
    std::string punctuation;
    for (char c = '!'; c <= '~'; ++c) {
        // The cast matters in general because isalnum is undefined for negative char values other
        // than EOF.
        if (!std::isalnum(static_cast<unsigned char>(c))) punctuation += c;
    }
    std::string all_bytes;
    // The counter is an int because a byte-sized one could never reach 256 and the loop would not
    // end.
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    for (const std::string& bytes : {std::string("Hello, World!"), std::string(), std::string("abc123"), punctuation,
                                     std::string("Line1\nLine2\nLine3"), std::string("1234567890"), std::string("Short"),
                                     std::string(1024, 'A'), std::string(1, '\0'), std::string("tab\there\x01\x02\x7f"),
                                     std::string("h\xC3\xA9llo w\xC3\xB6rld \xF0\x9F\x98\x80 \xE2\x82\xAC"),
                                     std::string("\xff\xfe\xfd\xfc"), std::string("Whitespace    In Between"),
                                     std::string(10000, 'x'), all_bytes}) {
        SCOPED_TRACE(bytes.substr(0, 20));
        std::string text = encode(bytes);
        // '+' and '/' belong to the standard alphabet; this one writes '-' and '_' in their place.
        EXPECT_EQ(text.find_first_of("+/"), std::string::npos);
        EXPECT_EQ(decode(text), bytes);
    }
}

TEST(Base64, DecodingStopsAtTheFirstForeignCharacter) {
    struct Case { const char* text; std::string bytes; };
    // Leftover characters yield whole bytes only: two carry 12 bits and give one byte, three carry
    // 18 and give two, and one carries 6 and gives none. In "YR==" the values 24 and 17 make
    // 01100001 0001, so 'a' comes out and the last four bits go.
    for (const Case& c : std::initializer_list<Case>{
             {"YWJj+YWJj", "abc"},        // '+' of the standard alphabet ends the text
             {"YWJj/YWJj", "abc"},
             {"YWJj YWJj", "abc"},
             {"YWJj=YWJj", "abc"},
             {"YWJjYQ", "abca"},         // a last group without its padding
             {"YWJjYWI", "abcab"},
             {"YWJjY", "abc"},           // a single last character gives nothing
             {"YWJjYR==", "abca"},       // set bits below the byte boundary are dropped
             {"YWJjYWJ=", "abcab"},
             {"=YWJj", ""},
             {"\xC3\xA9YWJj", ""},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode(c.text), c.bytes);
    }
}

// EXPECT_EXIT runs the statement in a child process, so the trap does not end the test run. The
// expected message ties the stop to the length conversion, not to some other crash.
TEST(Base64DeathTest, NegativeLengthsAreFatal) {
    const unsigned char byte = 0;
    EXPECT_EXIT(Mirn::base64_encode({&byte, -1}), testing::KilledBySignal(SIGTRAP), "Unable to cast -1 to u64");
    EXPECT_EXIT(Mirn::base64_decode({"", -1}), testing::KilledBySignal(SIGTRAP), "Unable to cast -1 to u64");
}

// The standard alphabet without padding (plug-ins' settings text): RFC 4648's vectors with the
// '=' left off, '+' and '/' for 62 and 63, and '-' or '_' ending the text.
TEST(Base64, StandardAlphabetWithoutPaddingRoundTripsTheRfcVectors) {
    using Mirn::Base64Alphabet;
    // The last pair goes beyond the RFC: fb ff bf splits into 62, 63, 62, 63, which shows both
    // characters that differ from the URL-safe alphabet.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"}, {"\xFB\xFF\xBF", "+/+/"}};
    for (const auto& [bytes, text] : vectors) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        EXPECT_EQ(Mirn::base64_encode_bytes(data, bytes.size(), Base64Alphabet::StandardUnpadded), text);
        const std::vector<unsigned char> back =
            Mirn::base64_decode_text(text.data(), text.size(), Base64Alphabet::StandardUnpadded);
        EXPECT_EQ(std::string(back.begin(), back.end()), bytes);
    }
    // These characters stand for 62 and 63 in the URL-safe alphabet, so a decoder that accepted
    // both alphabets would return three bytes here.
    const std::string urlSafe = "-_-_";
    EXPECT_TRUE(Mirn::base64_decode_text(urlSafe.data(), urlSafe.size(), Base64Alphabet::StandardUnpadded).empty());
}

// The standard alphabet with padding (keys in peers' logs): RFC 4648's vectors exactly.
TEST(Base64, StandardAlphabetWithPaddingRoundTripsTheRfcVectors) {
    using Mirn::Base64Alphabet;
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {"\xFB\xFF\xBF", "+/+/"}};
    for (const auto& [bytes, text] : vectors) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        // Compares the whole text, padding included: "fooba" has five bytes, so it takes eight
        // characters with one '=' at the end.
        EXPECT_EQ(Mirn::base64_encode_bytes(data, bytes.size(), Base64Alphabet::StandardPadded), text);
        const std::vector<unsigned char> back = Mirn::base64_decode_text(text.data(), text.size(), Base64Alphabet::StandardPadded);
        EXPECT_EQ(std::string(back.begin(), back.end()), bytes);
    }
}

}  // namespace
