// The stored form of Style: one definite CBOR map of 21 pairs in field order (absent optional
// fields as null), written as standard base64 without padding. The reader takes the pairs in any
// order, skips unknown keys, refuses repeated or missing required keys and any value of another
// form; see frame.h.

#include <array>
#include <cmath>
#include <limits>

#include "codec/cbor_reader.h"
#include "codec/cbor_writer.h"
#include "projs/mirn_mui/src/frame.h"
#include "utils/plain/base64.h"

namespace Mirn::Mui {
namespace {

using cbor::Reader;
using cbor::Writer;

// Each name sits at the numeric value of its enumerator. The writer indexes by the enum and the
// reader casts the found index back, so these three tables and their enums must change together.
constexpr std::array<std::string_view, 6> kFrameNames{"None", "Rectangle", "RoundedRectangle",
                                                      "Circle", "Hexagon", "Image"};
constexpr std::array<std::string_view, 3> kAlignNames{"Right", "Left", "Center"};
constexpr std::array<std::string_view, 3> kVertAlignNames{"Top", "Bottom", "Center"};

// -- writing ---------------------------------------------------------------------------------

void write_floats(Writer& w, std::initializer_list<float> values) {
    // The count in the array header comes from the list itself, so it cannot disagree with the
    // values that follow.
    w.beginArray(values.size());
    for (float v : values) w.float32(v);
}
void write_vec4(Writer& w, const Vec4& v) { write_floats(w, {v.x, v.y, v.z, v.w}); }
// An id is a map of one pair, for example {"id": 7}, which is the record read_id expects back.
void write_id(Writer& w, int32_t id) {
    w.beginMap(1);
    w.text("id");
    w.signedInt(id);
}
// An absent value still writes a null, because its key is already out and the map header has
// promised a value for it.
template <class T, class F>
void write_optional(Writer& w, const std::optional<T>& value, F&& write) {
    if (value) {
        write(*value);
    } else {
        w.null();
    }
}
void write_sides(Writer& w, const Sides& s) {
    w.beginMap(4);
    // The comma operator runs left to right, so the key always goes out before its value.
    w.text("top"), w.float32(s.top);
    w.text("bottom"), w.float32(s.bottom);
    w.text("left"), w.float32(s.left);
    w.text("right"), w.float32(s.right);
}
void write_frame_style(Writer& w, const FrameStyle& f) {
    // The kind is used as an index without a check, so it must be one of the six enumerators.
    const std::string_view name = kFrameNames[static_cast<size_t>(f.kind)];
    // Kinds with a payload become a map of one pair from name to payload, as in
    // {"RoundedRectangle": 0.05}; the others are just the name, as in "Circle".
    if (f.kind == FrameStyle::Kind::RoundedRectangle) {
        w.beginMap(1);
        w.text(name);
        w.float32(f.rounding);
    } else if (f.kind == FrameStyle::Kind::Image) {
        w.beginMap(1);
        w.text(name);
        w.beginMap(3);
        w.text("id"), w.signedInt(f.image.id);
        w.text("width"), w.signedInt(f.image.width);
        w.text("height"), w.signedInt(f.image.height);
    } else {
        w.text(name);
    }
}

// -- reading ---------------------------------------------------------------------------------

// A record: its pairs in any order, each key read once; `read(index)` reads the value of key
// `index`. Unknown keys are skipped with their value; a repeated or missing required key fails.
template <size_t N, class Read>
bool read_record(Reader& r, const std::array<std::string_view, N>& keys, uint32_t required, Read&& read) {
    // Each key owns one bit of the 32-bit `seen`, so a larger record would shift past its width.
    static_assert(N <= 32);
    Reader::Container map;
    if (!r.enterMap(map)) return false;
    uint32_t seen = 0;
    while (r.more(map)) {
        std::string_view key;
        if (!r.readKey(key)) return false;
        // N stands for "no such key", since valid indexes end at N - 1.
        size_t index = N;
        for (size_t i = 0; i < N; ++i)
            if (keys[i] == key) index = i;
        if (index == N) {
            // The value has to be consumed too, or the next readKey would start on it instead of
            // on a key.
            if (!r.skip()) return false;
            continue;
        }
        // Key index 3 uses bit 8, for example; finding it already set means the key came before.
        // Refusing it means neither the first nor the last value silently wins.
        if (seen & (1u << index)) return r.fail("duplicate field");
        seen |= 1u << index;
        if (!read(index)) return r.fail("invalid value");
    }
    // The loop also ends when the reader has failed, so this is tested before missing keys are
    // reported.
    if (r.failed()) return false;
    // Only keys in `required` must have appeared. Other absent keys are accepted, and their
    // targets keep the value they had before the call.
    if ((seen & required) != required) return r.fail("missing field");
    return true;
}

bool read_f32(Reader& r, float& out) {
    double v = 0;
    if (!r.readFloat(v)) return false;
    out = static_cast<float>(v);
    return true;
}

// Accepts the whole int32_t range and refuses the rest instead of wrapping. `out` is written only
// on success.
bool read_i32(Reader& r, int32_t& out) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!r.readInteger(negative, magnitude)) return false;
    // One bound serves both signs: magnitude 2147483647 is the largest positive value, and as a
    // negative it means -2147483648, the smallest.
    if (!negative && magnitude > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return r.fail("integer out of range");
    // A negative integer is -1 - magnitude.
    if (negative && magnitude > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return r.fail("integer out of range");
    // The subtraction is done in int64_t because with the unsigned magnitude it would be unsigned
    // arithmetic. Magnitude 0 gives -1.
    out = negative ? static_cast<int32_t>(-1 - static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return true;
}

// An array of exactly N floats, or a byte string of N bytes (one component each).
template <size_t N>
bool read_floats(Reader& r, float (&out)[N]) {
    // Tags go first so that peek() sees the first byte of the value itself.
    r.skipTags();
    // The top three bits of a CBOR item's first byte are its major type, and 2 is a byte string:
    // 0x44, four bytes, shifted right by 5 gives 2. A negative peek() is kept away from the shift.
    if (r.peek() >= 0 && (r.peek() >> 5) == 2) {
        std::string_view bytes;
        if (!r.readKey(bytes) || bytes.size() != N) return r.fail("invalid length");
        // Bytes are taken as they are, without scaling to 0..1: 255 becomes 255.0. The uint8_t
        // cast keeps values above 127 positive where char is signed.
        for (size_t i = 0; i < N; ++i) out[i] = static_cast<float>(static_cast<uint8_t>(bytes[i]));
        return true;
    }
    Reader::Container array;
    if (!r.enterArray(array)) return false;
    size_t count = 0;
    while (r.more(array)) {
        // Checked before the read, so a longer array never writes past `out`. The length is
        // counted while reading, not taken from the array header.
        if (count == N) return r.fail("invalid length");
        if (!read_f32(r, out[count++])) return false;
    }
    if (r.failed()) return false;
    // Catches arrays that end early, such as three components for a colour.
    return count == N || r.fail("invalid length");
}

bool read_vec4(Reader& r, Vec4& out) {
    // Read into a local array first, so a failure halfway leaves `out` as it was.
    float v[4];
    if (!read_floats(r, v)) return false;
    out = Vec4{v[0], v[1], v[2], v[3]};
    return true;
}
bool read_vec2(Reader& r, Vec2& out) {
    float v[2];
    if (!read_floats(r, v)) return false;
    out = Vec2{v[0], v[1]};
    return true;
}

// The required mask is 1, bit 0, so a map without "id" is refused; other keys in it are skipped.
bool read_id(Reader& r, int32_t& id) {
    static constexpr std::array<std::string_view, 1> kKeys{"id"};
    return read_record(r, kKeys, 1, [&](size_t) { return read_i32(r, id); });
}

// Null or undefined (untagged) leaves the field unset; anything else must read as T.
template <class T, class Read>
bool read_optional(Reader& r, std::optional<T>& out, Read&& read) {
    if (r.takeNullOrUndefined()) {
        out.reset();
        return true;
    }
    // Read into a fresh T and stored only on success, so a failed read leaves `out` unchanged.
    T value{};
    if (!read(value)) return false;
    out = value;
    return true;
}

bool read_sides(Reader& r, Sides& s) {
    static constexpr std::array<std::string_view, 4> kKeys{"top", "bottom", "left", "right"};
    // Must keep the order of kKeys, since read_record's index picks the target here. Mask 0xF
    // makes all four sides required.
    float* fields[4] = {&s.top, &s.bottom, &s.left, &s.right};
    return read_record(r, kKeys, 0xF, [&](size_t i) { return read_f32(r, *fields[i]); });
}

// The match is exact, including case. The index handed back is the enumerator's value, which
// callers cast directly.
template <size_t N>
bool read_name(Reader& r, const std::array<std::string_view, N>& names, size_t& index) {
    std::string text;
    if (!r.readText(text)) return false;
    for (size_t i = 0; i < N; ++i) {
        if (names[i] == text) {
            index = i;
            return true;
        }
    }
    return r.fail("unknown variant");
}

bool read_frame_style(Reader& r, FrameStyle& f) {
    r.skipTags();
    // Major type 5 is a map. A first byte of 0xA1 gives 5 from the shift and 1, the pair count,
    // from the low five bits; 31 there marks an indefinite length.
    if (r.peek() >= 0 && (r.peek() >> 5) == 5) {
        // A variant with payload: a definite map of one pair from the name to the payload.
        if ((r.peek() & 31) == 31) return r.fail("indefinite variant");
        Reader::Container map;
        // `remaining` is tested straight after enterMap, before more() moves to the pair, so it is
        // compared as the full pair count.
        if (!r.enterMap(map) || map.remaining != 1 || !r.more(map)) return r.fail("invalid variant");
        std::string_view name;
        if (!r.readKey(name)) return false;
        if (name == "RoundedRectangle") {
            // Starts from a clean value so that no image data of an earlier kind stays beside the
            // rounding.
            f = FrameStyle{FrameStyle::Kind::RoundedRectangle, 0, {}};
            if (!read_f32(r, f.rounding)) return false;
        } else if (name == "Image") {
            f = FrameStyle{FrameStyle::Kind::Image, 0, {}};
            static constexpr std::array<std::string_view, 3> kKeys{"id", "width", "height"};
            int32_t* fields[3] = {&f.image.id, &f.image.width, &f.image.height};
            // Mask 7 requires id, width and height, in any order.
            if (!read_record(r, kKeys, 7, [&](size_t i) { return read_i32(r, *fields[i]); })) return false;
        } else {
            // Kinds without a payload are refused in map form, so {"Circle": null} fails while
            // "Circle" reads.
            return r.fail("unknown variant");
        }
        // The map must end after its one pair; failed() tells a real end from a reader that
        // stopped on an error.
        return !r.more(map) && !r.failed();
    }
    size_t index = 0;
    if (!read_name(r, kFrameNames, index)) return false;
    const auto kind = static_cast<FrameStyle::Kind>(index);
    // The opposite mistake: "RoundedRectangle" or "Image" as a bare name has no payload to read,
    // and is refused rather than given a default one.
    if (kind == FrameStyle::Kind::RoundedRectangle || kind == FrameStyle::Kind::Image)
        return r.fail("variant without its payload");
    f = FrameStyle{kind, 0, {}};
    return true;
}

// The position of a key is its number in three places: the key(i) calls of the writer, the switch
// in style_from_cbor and the bits of kStyleRequired. Inserting or moving a name means changing all
// of them.
constexpr std::array<std::string_view, 21> kStyleKeys{
    "frame_style", "frame_color", "frame_shader", "glass_frame", "border_width", "border_color", "text_color",
    "inactive_color", "hovered_color", "margin", "padding", "text_height", "align", "vert_align", "font",
    "icon_font", "shader", "shadow_dir", "shadow_scale", "shadow_color", "debug"};
// Every key but frame_shader (2), glass_frame (3), hovered_color (8), align (12), font (14),
// icon_font (15), shader (16) and shadow_dir (17).
constexpr uint32_t kStyleRequired =
    ((1u << 21) - 1) & ~((1u << 2) | (1u << 3) | (1u << 8) | (1u << 12) | (1u << 14) | (1u << 15) | (1u << 16) |
                         (1u << 17));

}  // namespace

std::vector<uint8_t> style_to_cbor(const Style& s) {
    std::vector<uint8_t> out;
    // Only saves reallocations; a longer result still grows the vector.
    out.reserve(512);
    Writer w(out);
    // The header announces 21 pairs, so each index from 0 to 20 needs exactly one key() with one
    // value below. A missing or extra line would make the map unreadable.
    w.beginMap(kStyleKeys.size());
    auto key = [&](size_t i) { w.text(kStyleKeys[i]); };
    // Here too the comma puts the key before the value, and the order of these lines is the byte
    // order of the stored form.
    key(0), write_frame_style(w, s.frame_style);
    key(1), write_vec4(w, s.frame_color);
    key(2), write_optional(w, s.frame_shader, [&](const Shader& v) { write_id(w, v.id); });
    key(3), write_optional(w, s.glass_frame, [&](int32_t v) { w.signedInt(v); });
    key(4), w.float32(s.border_width);
    key(5), write_vec4(w, s.border_color);
    key(6), write_vec4(w, s.text_color);
    key(7), write_vec4(w, s.inactive_color);
    key(8), write_optional(w, s.hovered_color, [&](const Vec4& v) { write_vec4(w, v); });
    key(9), write_sides(w, s.margin);
    key(10), write_sides(w, s.padding);
    key(11), w.float32(s.text_height);
    key(12), write_optional(w, s.align, [&](Align v) { w.text(kAlignNames[static_cast<size_t>(v)]); });
    key(13), w.text(kVertAlignNames[static_cast<size_t>(s.vert_align)]);
    key(14), write_optional(w, s.font, [&](const Font& v) { write_id(w, v.id); });
    key(15), write_optional(w, s.icon_font, [&](const Font& v) { write_id(w, v.id); });
    key(16), write_optional(w, s.shader, [&](const Shader& v) { write_id(w, v.id); });
    key(17), write_optional(w, s.shadow_dir, [&](const Vec2& v) { write_floats(w, {v.x, v.y}); });
    key(18), w.float32(s.shadow_scale);
    key(19), write_vec4(w, s.shadow_color);
    key(20), w.boolean(s.debug);
    return out;
}

std::string style_to_setting(const Style& style) {
    const std::vector<uint8_t> bytes = style_to_cbor(style);
    return base64_encode_bytes(bytes.data(), bytes.size(), Base64Alphabet::StandardUnpadded);
}

// Fields are filled into a default Style, so an optional key that is absent stays unset. If any
// rule breaks, the partly filled style is dropped as a whole.
std::optional<Style> style_from_cbor(std::span<const uint8_t> bytes) {
    Reader r(bytes);
    Style s;
    // Serves Shader and Font fields alike, since both keep their number in `id`.
    auto id_of = [&](auto& field) {
        return read_optional(r, field, [&](auto& v) { return read_id(r, v.id); });
    };
    // Called in the order the keys appear in the input, so no case may rely on another field
    // having been read already.
    const bool ok = read_record(r, kStyleKeys, kStyleRequired, [&](size_t i) -> bool {
        switch (i) {
        case 0: return read_frame_style(r, s.frame_style);
        case 1: return read_vec4(r, s.frame_color);
        case 2: return id_of(s.frame_shader);
        // Any int32_t is accepted; the editor's range of 0 to 5 is not applied to stored values.
        // The float fields are not range-checked either.
        case 3: return read_optional(r, s.glass_frame, [&](int32_t& v) { return read_i32(r, v); });
        case 4: return read_f32(r, s.border_width);
        case 5: return read_vec4(r, s.border_color);
        case 6: return read_vec4(r, s.text_color);
        case 7: return read_vec4(r, s.inactive_color);
        case 8: return read_optional(r, s.hovered_color, [&](Vec4& v) { return read_vec4(r, v); });
        case 9: return read_sides(r, s.margin);
        case 10: return read_sides(r, s.padding);
        case 11: return read_f32(r, s.text_height);
        case 12:
            return read_optional(r, s.align, [&](Align& v) {
                size_t index = 0;
                if (!read_name(r, kAlignNames, index)) return false;
                v = static_cast<Align>(index);
                return true;
            });
        case 13: {
            size_t index = 0;
            if (!read_name(r, kVertAlignNames, index)) return false;
            s.vert_align = static_cast<VertAlign>(index);
            return true;
        }
        case 14: return id_of(s.font);
        case 15: return id_of(s.icon_font);
        case 16: return id_of(s.shader);
        case 17: return read_optional(r, s.shadow_dir, [&](Vec2& v) { return read_vec2(r, v); });
        case 18: return read_f32(r, s.shadow_scale);
        case 19: return read_vec4(r, s.shadow_color);
        case 20: return r.readBool(s.debug);
        }
        // Not reached with the indexes read_record passes, 0 to 20. A key added to the table
        // without a case would end here and make the style unreadable.
        return false;
    });
    if (!ok) return std::nullopt;
    return s;
}

// Absent text, bad base64 and refused CBOR all end in the same default style, so a caller cannot
// tell them apart. A caller that needs to know should decode the bytes and use style_from_cbor.
Style style_from_setting(const std::optional<std::string>& text) {
    if (!text) return Style{};
    const std::optional<std::vector<unsigned char>> bytes = base64_decode_standard_strict(text->data(), text->size());
    if (!bytes) return Style{};
    return style_from_cbor(*bytes).value_or(Style{});
}

}  // namespace Mirn::Mui
