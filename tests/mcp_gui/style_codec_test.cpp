// The stored frame style: the writer's bytes and text exactly, and the reader's rules (each
// refused form gives the default style, every accepted one the value written).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "codec/cbor_reader.h"
#include "projs/mirn_mui/src/frame.h"
#include "utils/plain/base64.h"

namespace Mirn::Test {
namespace {

using Mui::Style;
using Bytes = std::vector<uint8_t>;

// Builds a CBOR text string whose length sits in the low five bits of the header byte, so
// "frame_style" (11 bytes) starts with 0x6B. That form holds at most 23 bytes; a longer text would
// turn the header into one that announces separate length bytes.
Bytes text_bytes(std::string_view text) {
    Bytes out{static_cast<uint8_t>(0x60 + text.size())};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// Finds the needle at any byte position, without regard to CBOR item borders. This is why most
// needles below start with the key's text: a bare value such as 0x21 could match by chance
// elsewhere.
bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Joins into a fresh buffer, which lets map_of pass its own output as the first part and assign
// the result back to it.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The pairs of a written style as (key, value bytes), to build variants of the map.
using Pairs = std::vector<std::pair<std::string, Bytes>>;
// Slices the writer's own output instead of encoding values by hand, so each variant differs from
// a real style only where a test changes it. Pairs keep the order in which they were written. The
// checks are EXPECT because ASSERT needs a function that returns void.
Pairs pairs_of(const Style& style) {
    const Bytes bytes = Mui::style_to_cbor(style);
    cbor::Reader r(bytes);
    cbor::Reader::Container map;
    EXPECT_TRUE(r.enterMap(map));
    Pairs out;
    while (r.more(map)) {
        std::string_view key;
        EXPECT_TRUE(r.readKey(key));
        // Taken after the key and before skip, this offset is the value's first byte; the offset
        // after skip is one past its last, however deeply the value is nested.
        const size_t start = r.offset();
        EXPECT_TRUE(r.skip());
        out.emplace_back(std::string(key), Bytes(bytes.begin() + static_cast<long>(start),
                                                 bytes.begin() + static_cast<long>(r.offset())));
    }
    return out;
}
// Writes the pairs as given, without sorting them or dropping duplicates, since the reader tests
// need such maps. The indefinite form has no count and ends with the break byte 0xFF.
Bytes map_of(const Pairs& pairs, bool indefinite = false) {
    Bytes out{indefinite ? uint8_t{0xBF} : static_cast<uint8_t>(0xA0 + pairs.size())};
    // From 24 pairs on the count no longer fits in the header byte: 0xA0 + 24 is 0xB8, which means
    // that the count follows in one byte.
    if (!indefinite && pairs.size() >= 24) out = {0xB8, static_cast<uint8_t>(pairs.size())};
    for (const auto& [key, value] : pairs) out = cat({out, text_bytes(key), value});
    if (indefinite) out.push_back(0xFF);
    return out;
}
// Works on its own copy, so the caller's base stays intact for the next case. The key must be
// present exactly once: an absent one leaves the map unchanged, and the value is moved into the
// first match.
Pairs with(Pairs pairs, const std::string& key, Bytes value) {
    for (auto& p : pairs)
        if (p.first == key) p.second = std::move(value);
    return pairs;
}
Pairs without(Pairs pairs, std::initializer_list<std::string> keys) {
    for (const std::string& k : keys)
        pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == k; }),
                    pairs.end());
    return pairs;
}

// A style that differs from the default, so that "read" and "refused" can be told apart.
Style marked() {
    // The sparse check in ReaderRules relies on font, align, glass_frame and shadow_dir all being
    // set here, and Base64LayerIsStrict on the encoded length not being a multiple of four.
    Style s;
    s.border_width = 2.5f;
    s.glass_frame = 4;
    s.font = Mui::Font{3};
    s.align = Mui::Align::Center;
    s.shadow_dir = Mui::Vec2{3, -3};
    return s;
}

TEST(StyleCodec, DefaultStyleIsWrittenByteForByte) {
    const Bytes bytes = Mui::style_to_cbor(Style{});
    EXPECT_EQ(bytes.size(), 424u);
    // 0xB5 is a map of 21 pairs. The colour is an array of four floats, each in the shortest form
    // that keeps its value: 0.2 needs four bytes (0xFA), while 0.5 fits a half float (0xF9 0x38
    // 0x00). An unset shader is written as null (0xF6), not left out.
    const Bytes start = cat({{0xB5}, text_bytes("frame_style"), text_bytes("Rectangle"), text_bytes("frame_color"),
                             {0x84, 0xFA, 0x3E, 0x4C, 0xCC, 0xCD, 0xFA, 0x3E, 0x4C, 0xCC, 0xCD, 0xFA, 0x3E, 0x4C,
                              0xCC, 0xCD, 0xF9, 0x38, 0x00},
                             text_bytes("frame_shader"), {0xF6}});
    EXPECT_TRUE(std::equal(start.begin(), start.end(), bytes.begin()));
    const Bytes end = cat({text_bytes("debug"), {0xF4}});
    EXPECT_TRUE(std::equal(end.rbegin(), end.rend(), bytes.rbegin()));
    const std::string text = Mui::style_to_setting(Style{});
    // 424 bytes are 141 groups of three and one byte over: 141 * 4 + 2 = 566 characters, with no
    // padding.
    EXPECT_EQ(text.size(), 566u);
    EXPECT_EQ(text.rfind("tWtmcmFtZV9zdHlsZWlSZWN0", 0), 0u);
    EXPECT_EQ(Mui::style_from_setting(text), Style{});
}

TEST(StyleCodec, ValueFormsOfTheExamples) {
    Style s;
    s.frame_style = Mui::FrameStyle{Mui::FrameStyle::Kind::RoundedRectangle, 0.05f, {}};
    s.font = Mui::Font{3};
    s.shadow_dir = Mui::Vec2{3, -3};
    const Bytes bytes = Mui::style_to_cbor(s);
    EXPECT_TRUE(contains(bytes, cat({text_bytes("padding"), {0xA4}, text_bytes("top"), {0xF9, 0, 0},
                                     text_bytes("bottom"), {0xF9, 0, 0}, text_bytes("left"), {0xF9, 0, 0},
                                     text_bytes("right"), {0xF9, 0, 0}})));
    EXPECT_TRUE(contains(bytes, cat({{0xA1}, text_bytes("RoundedRectangle"), {0xFA, 0x3D, 0x4C, 0xCC, 0xCD}})));
    EXPECT_TRUE(contains(bytes, cat({text_bytes("font"), {0xA1, 0x62, 0x69, 0x64, 0x03}})));
    EXPECT_TRUE(contains(bytes, cat({text_bytes("shadow_dir"), {0x82, 0xF9, 0x42, 0x00, 0xF9, 0xC2, 0x00}})));
    // 0x4D00 is the half float 1.25 * 2^4, so the default text height is 20.
    EXPECT_TRUE(contains(bytes, cat({text_bytes("text_height"), {0xF9, 0x4D, 0x00}})));
    Style img;
    img.frame_style = Mui::FrameStyle{Mui::FrameStyle::Kind::Image, 0, Mui::Image{7, 256, 128}};
    img.glass_frame = -2;
    const Bytes imageBytes = Mui::style_to_cbor(img);
    EXPECT_TRUE(contains(imageBytes, cat({{0xA1}, text_bytes("Image"), {0xA3}, text_bytes("id"), {0x07},
                                          text_bytes("width"), {0x19, 0x01, 0x00}, text_bytes("height"), {0x18, 0x80}})));
    // CBOR stores a negative n as -1 - n, so -2 becomes 0x20 + 1.
    EXPECT_TRUE(contains(imageBytes, cat({text_bytes("glass_frame"), {0x21}})));
    for (const Style& value : {s, img, marked()}) EXPECT_EQ(Mui::style_from_cbor(Mui::style_to_cbor(value)), value);
}

TEST(StyleCodec, Base64LayerIsStrict) {
    const std::string good = Mui::style_to_setting(marked());
    // The damaged forms need an incomplete last group. With a full one, the last character would
    // have no unused bits, and changing it would merely encode another byte.
    ASSERT_NE(good.size() % 4, 0u);
    EXPECT_EQ(Mui::style_from_setting(good), marked());
    std::string tail = good;
    // The unused low bits of a valid last character are zero, so adding one sets the lowest of
    // them and stays inside the alphabet, as from "g" (32) to "h" (33).
    tail.back() = static_cast<char>(tail.back() + 1);  // a bit below the last byte
    std::string lineBreak = good;
    lineBreak.insert(100, "\n");
    for (const std::string& bad : {good + "==", good.substr(0, good.size() - 1) + "=", lineBreak,
                                   good.substr(0, good.size() - good.size() % 4 + 1) /* 4k+1 */, tail, std::string("!") + good}) {
        EXPECT_EQ(Mui::style_from_setting(bad), Style{}) << bad.size();
    }
    EXPECT_EQ(Mui::style_from_setting(std::nullopt), Style{});
}

TEST(StyleCodec, ReaderRules) {
    const Pairs base = pairs_of(marked());
    struct Case {
        const char* what;
        Bytes bytes;
        bool readable;
    };
    Pairs reversed(base.rbegin(), base.rend());
    Pairs extra = base;
    // The unknown value is the array [1, "x"], so the reader has to skip a nested item whole to
    // find the next key.
    extra.emplace_back("colour_of_the_day", Bytes{0x82, 0x01, 0x61, 0x78});
    Pairs twice = base;
    // The repeated pair has the same value as the first, so only the duplication can cause the
    // refusal.
    twice.push_back(base.front());
    // Several rows come in pairs that fix a border. For border_width the integer 2 is refused but
    // the half float 2.0 is read; for glass_frame a plain null is read but a tagged one is not.
    // 0x1A 0x80 0 0 0 is 2147483648, one more than an int32_t holds, while 0xC2 0x41 0x05 is a big
    // number of one byte, 5.
    const std::vector<Case> cases{
        {"reverse order", map_of(reversed), true},
        {"indefinite map", map_of(base, true), true},
        {"unknown key", map_of(extra), true},
        {"trailing bytes", cat({map_of(base), {0x01, 0x02}}), true},
        {"frame_style twice", map_of(twice), false},
        {"no debug", map_of(without(base, {"debug"})), false},
        {"integer border_width", map_of(with(base, "border_width", {0x02})), false},
        {"half border_width", map_of(with(base, "border_width", {0xF9, 0x40, 0x00})), true},
        {"align left", map_of(with(base, "align", text_bytes("left"))), false},
        {"unknown frame style", map_of(with(base, "frame_style", text_bytes("Triangle"))), false},
        {"frame style Circle", map_of(with(base, "frame_style", text_bytes("Circle"))), true},
        {"rounded 0.1", map_of(with(base, "frame_style", cat({{0xA1}, text_bytes("RoundedRectangle"),
                                                             {0xFB, 0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}}))),
         true},
        {"glass_frame 2^31", map_of(with(base, "glass_frame", {0x1A, 0x80, 0, 0, 0})), false},
        {"glass_frame null", map_of(with(base, "glass_frame", {0xF6})), true},
        {"tagged null", map_of(with(base, "glass_frame", {0xC1, 0xF6})), false},
        {"3-float colour", map_of(with(base, "frame_color", {0x83, 0xF9, 0, 0, 0xF9, 0, 0, 0xF9, 0, 0})), false},
        {"byte-string colour", map_of(with(base, "frame_color", {0x44, 1, 2, 3, 255})), true},
        {"null debug", map_of(with(base, "debug", {0xF6})), false},
        {"big-number glass", map_of(with(base, "glass_frame", {0xC2, 0x41, 0x05})), true},
        {"not a map", {0x80}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Mui::style_from_cbor(c.bytes).has_value(), c.readable) << c.what;
    }
    // Values read where the form is accepted.
    EXPECT_EQ(Mui::style_from_cbor(map_of(with(base, "border_width", {0xF9, 0x40, 0x00})))->border_width, 2.0f);
    EXPECT_FALSE(Mui::style_from_cbor(map_of(with(base, "glass_frame", {0xF6})))->glass_frame.has_value());
    // The bytes of a byte-string colour become the components as they are, with no division by
    // 255.
    EXPECT_EQ(Mui::style_from_cbor(map_of(with(base, "frame_color", {0x44, 1, 2, 3, 255})))->frame_color,
              (Mui::Vec4{1, 2, 3, 255}));
    EXPECT_EQ(*Mui::style_from_cbor(map_of(with(base, "glass_frame", {0xC2, 0x41, 0x05})))->glass_frame, 5);
    EXPECT_EQ(*Mui::style_from_cbor(map_of(reversed)), marked());
    EXPECT_EQ(*Mui::style_from_cbor(map_of(base, true)), marked());
    const std::optional<Style> rounded = Mui::style_from_cbor(map_of(
        with(base, "frame_style",
             cat({{0xA1}, text_bytes("RoundedRectangle"), {0xFB, 0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}}))));
    // The stored value is the double 0.1, which is accepted and narrowed to the nearest float.
    EXPECT_EQ(rounded->frame_style.rounding, 0.1f);
    // Optional keys left out are unset; all required keys present still read.
    const std::optional<Style> sparse = Mui::style_from_cbor(map_of(without(
        base, {"hovered_color", "align", "font", "icon_font", "shader", "frame_shader", "glass_frame", "shadow_dir"})));
    // This has to be an ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(sparse);
    EXPECT_FALSE(sparse->font || sparse->align || sparse->glass_frame || sparse->shadow_dir);
    EXPECT_EQ(sparse->border_width, 2.5f);
}

TEST(StyleCodec, StrictBase64MatchesRfc4648WithoutPadding) {
    struct Case {
        const char* text;
        const char* bytes;
    };
    // The texts cover all three remainders: one byte over gives two characters, two give three,
    // and full groups give four.
    for (const Case& c : {Case{"", ""}, Case{"Zg", "f"}, Case{"Zm8", "fo"}, Case{"Zm9v", "foo"},
                          Case{"Zm9vYg", "foob"}, Case{"Zm9vYmE", "fooba"}, Case{"Zm9vYmFy", "foobar"}}) {
        const auto out = base64_decode_standard_strict(c.text, std::strlen(c.text));
        ASSERT_TRUE(out) << c.text;
        EXPECT_EQ(std::string(out->begin(), out->end()), c.bytes);
    }
    // "Zg" ends in 100000, of which the last four bits are unused and zero; "Zh" ends in 100001
    // and is refused. Likewise "Zm9" ends in 111101, where "Zm8" has 111100.
    for (const char* bad : {"Zg==", "Zh", "Zm9", "Z", "Zm9v\n", "Zm-v", "Zm 9v"}) {
        // Padding, bits below the last byte ("Zh", "Zm9"), a 4k+1 length, other characters.
        EXPECT_FALSE(base64_decode_standard_strict(bad, std::strlen(bad)).has_value()) << bad;
    }
}

}  // namespace
}  // namespace Mirn::Test
