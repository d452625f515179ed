// UTF-8 / UTF-16 conversion and strict UTF-8 decoding, done by hand so that the results do not
// depend on the platform's converters or on the process locale.

#include "utils/str.h"

#include <cstdio>
#include <cstring>

namespace Mirn {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Calls f(code point) for every code point of the UTF-8 text; an invalid sequence gives one
// U+FFFD for its lead byte and decoding resumes at the next byte.
template <typename F>
void for_each_code_point(std::string_view text, F f) {
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    while (cursor != end) {
        int32_t cp = 0;
        if (utf8_decode(&cursor, end, &cp)) {
            f(static_cast<char32_t>(cp));
        } else {
            f(replacement_character);
            ++cursor;
        }
    }
}

}  // namespace

std::string repair_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_code_point(text, [&](char32_t cp) { append_utf8(out, cp); });
    return out;
}

namespace {

// Code points that end or reorder a line where text is shown: the C0 and C1 controls and DEL,
// the Unicode line and paragraph separators, and the bidirectional embeddings, overrides and
// isolates (which could show a line's text in another order than it was written).
bool breaks_a_line(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string printable_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_code_point(text, [&](char32_t cp) {
        switch (cp) {
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
        }
        if (!breaks_a_line(cp)) {
            append_utf8(out, cp);
        } else {
            // Every code point written out here is at most U+2069: four hexadecimal digits.
            char hex[16];
            std::snprintf(hex, sizeof hex, cp <= 0xFF ? "\\x%02x" : "\\u{%04x}", static_cast<unsigned>(cp));
            out += hex;
        }
    });
    return out;
}

std::string printable_line_tabs_kept(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t start = 0;;) {
        const size_t tab = text.find('\t', start);
        out += printable_line(text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return out;
        out += '\t';
        start = tab + 1;
    }
}

bool is_plain_printable(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte >= 0x7F) return false;
    }
    return true;
}

bool utf8_decode(const char** cursor, const char* end, int32_t* code_point) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
    const unsigned char* e = reinterpret_cast<const unsigned char*>(end);
    if (p >= e) return false;
    const unsigned char lead = p[0];
    int length = 0;
    uint32_t value = 0;
    uint32_t smallest = 0;
    if (lead < 0x80) {
        length = 1;
        value = lead;
    } else if (lead < 0xC0) {
        return false;  // a continuation byte cannot start a sequence
    } else if (lead < 0xE0) {
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if (lead < 0xF0) {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if (lead < 0xF8) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        return false;
    }
    if (e - p < length) return false;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return false;
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < smallest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return false;
    *code_point = static_cast<int32_t>(value);
    *cursor += length;
    return true;
}

bool is_valid_utf8(std::string_view text) {
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    int32_t cp = 0;
    while (cursor != end) {
        // Runs of ASCII (most text) eight bytes at a time.
        while (end - cursor >= 8) {
            uint64_t word = 0;
            std::memcpy(&word, cursor, sizeof word);
            if (word & 0x8080808080808080ull) break;
            cursor += 8;
        }
        if (cursor == end) break;
        if (static_cast<unsigned char>(*cursor) < 0x80) {
            ++cursor;
            continue;
        }
        if (!utf8_decode(&cursor, end, &cp)) return false;
    }
    return true;
}

std::u16string utf8_to_utf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    for_each_code_point(text, [&](char32_t cp) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    });
    return out;
}

std::string utf16_to_utf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            append_utf8(out, replacement_character);  // a surrogate without its partner
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::string ansi_to_utf8(const std::string& text) {
    return repair_utf8(std::string_view(text.c_str()));  // ends at the first NUL
}

std::string utf8_to_ansi(const std::string& text) { return repair_utf8(text); }

}  // namespace Mirn
