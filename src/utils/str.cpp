/*
 * Formats, searches, rewrites and parses short texts. Functions that take a text as a C string
 * mostly pass it through or_empty(), so null behaves as empty text; the printf-style formatters
 * instead need a real format. Case changes go through the ASCII helpers below and so do not depend
 * on the locale. Nothing is cached between calls, but the loading dots depend on the clock.
 */
#include "utils/str.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>

#include "utils/chrono.h"
#include "utils/mirn_assert.h"

namespace Mirn {
namespace {

const char* or_empty(const char* text) { return text ? text : ""; }

// Bytes outside a-z pass through unchanged, so UTF-8 sequences survive a case change.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_trim_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string vformat_string(const char* format, va_list args) {
    // The two commonest formats skip printf, which is slow in processes that register printf
    // extensions (glibc then parses every format twice).
    if (std::strchr(format, '%') == nullptr) return format;
    if (format[0] == '%' && format[1] == 's' && format[2] == '\0') {
        va_list copy;
        va_copy(copy, args);
        const char* text = va_arg(copy, const char*);
        va_end(copy);
        return text ? text : "(null)";  // as glibc prints a null string
    }
    char small[256];
    va_list copy;
    // vsnprintf consumes the list it is given, and a long result needs args a second time, so the
    // measuring pass runs on a copy.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    // n leaves out the terminating zero: 255 characters still fit in small, while 256 would be cut
    // and take the second pass.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n), '\0');
    // The extra byte lets vsnprintf put its zero on the string's own terminator.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

std::string format_string(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = vformat_string(format, args);
    va_end(args);
    return out;
}

// Turns "%.2f ms" into "%d ms" by holding each conversion in pending until its last character
// decides what is emitted. A flag or length modifier ends the scan, so "%-5.1f" and "%lf" come
// back unchanged.
std::string float_format_to_int_format(const char* format) {
    const std::string in = or_empty(format);
    std::string out;
    std::string pending;  // the conversion read so far, starting with its '%'
    bool in_conversion = false;
    bool replaced = false;
    for (char c : in) {
        if (!in_conversion) {
            if (c == '%') {
                in_conversion = true;
                pending = "%";
            } else {
                out.push_back(c);
            }
            continue;
        }
        // Only a '%' directly after the opening one is the "%%" escape.
        if (c == '%' && pending.size() == 1) {
            out += "%%";
            in_conversion = false;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            pending.push_back(c);  // width and precision: dropped if this becomes "%d"
        } else if (c == 'f') {
            out += "%d";
            replaced = true;
            in_conversion = false;
        } else {
            // Another conversion (or a flag): copied whole, so the format stays valid for
            // printf even when it also holds the "%f" being replaced.
            out += pending;
            out.push_back(c);
            in_conversion = false;
        }
    }
    // A format that stops inside a conversion keeps that unfinished tail.
    if (in_conversion) out += pending;
    return replaced ? out : in;
}

// False means no usable buffer or a failed snprintf; a text cut to fit a small buffer still gives
// true.
bool format_byte_size(char* buffer, int buffer_size, uint64_t bytes) {
    if (!buffer || buffer_size < 1) return false;
    struct Unit {
        uint64_t size;
        const char* format;
    };
    // Largest first, because the loop takes the first unit that fits: 1536 gives "1.50 KB", while
    // 1023 reaches none and is printed as "1023 B".
    static constexpr Unit units[] = {
        {1ull << 40, "%.02f TB"}, {1ull << 30, "%.02f GB"}, {1ull << 20, "%.02f MB"}, {1ull << 10, "%.02f KB"}};
    int n = -1;
    for (const Unit& u : units) {
        if (bytes >= u.size) {
            n = std::snprintf(buffer, static_cast<size_t>(buffer_size), u.format,
                              static_cast<double>(bytes) / static_cast<double>(u.size));
            return n > 0;
        }
    }
    n = std::snprintf(buffer, static_cast<size_t>(buffer_size), "%llu B", static_cast<unsigned long long>(bytes));
    return n > 0;
}

std::string format_thousands(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: 1234567 gets one with 6 left
        // and one with 3 left, "1,234,567". The i > 0 test keeps "123" from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

bool starts_with(const char* text, const char* prefix) {
    return std::string_view(or_empty(text)).starts_with(or_empty(prefix));
}

bool ends_with(const char* text, const char* suffix) {
    return std::string_view(or_empty(text)).ends_with(or_empty(suffix));
}

// An empty or null needle is found in every text, even an empty one.
bool contains(const char* text, const char* needle) {
    return std::string_view(or_empty(text)).find(or_empty(needle)) != std::string_view::npos;
}

bool contains_ignore_case(const char* text, const char* needle) {
    return to_upper(text).find(to_upper(needle)) != std::string::npos;
}

// Empty pieces are kept: "a,,b" gives "a", "", "b" and "a," gives "a", "". Only an empty text
// gives no pieces.
std::vector<std::string> split(const char* text, char delimiter) {
    std::vector<std::string> pieces;
    std::string_view rest(or_empty(text));
    if (rest.empty()) return pieces;
    for (;;) {
        size_t at = rest.find(delimiter);
        pieces.emplace_back(rest.substr(0, at));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
    return pieces;
}

// Besides cutting both ends, this squeezes each inner run of spaces and tabs into one space. Line
// breaks inside the text stay and end a run, so "a \t b" becomes "a b".
std::string trim(const char* text) {
    std::string_view s(or_empty(text));
    while (!s.empty() && is_trim_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_trim_space(s.back())) s.remove_suffix(1);
    std::string out;
    out.reserve(s.size());
    bool in_blank_run = false;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            if (!in_blank_run) out.push_back(' ');
            in_blank_run = true;
        } else {
            out.push_back(c);
            in_blank_run = false;
        }
    }
    return out;
}

std::string replace_first(const std::string& text, const std::string& pattern, const std::string& replacement) {
    if (pattern.empty()) return text;
    std::string out = text;
    size_t at = out.find(pattern);
    if (at != std::string::npos) out.replace(at, pattern.size(), replacement);
    return out;
}

std::string replace_all(const std::string& text, const std::string& pattern, const std::string& replacement) {
    // An empty pattern would match at the same place forever, as from would not advance.
    if (pattern.empty()) return text;
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    // The search goes on behind the match in the source text, so a replacement is never searched
    // again: "aaa" with "aa" to "b" gives "ba".
    for (size_t at; (at = text.find(pattern, from)) != std::string::npos; from = at + pattern.size()) {
        out.append(text, from, at - from);
        out += replacement;
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string to_upper(const char* text) {
    std::string out(or_empty(text));
    for (char& c : out) c = ascii_upper(c);
    return out;
}

std::string to_lower(const char* text) {
    std::string out(or_empty(text));
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string lowercase(const char* text) { return to_lower(text); }

// Leading white space and one sign are accepted, but anything after the digits fails the parse.
// out is written on success only.
bool parse_i32(const std::string& text, int32_t* out) {
    MIRN_ASSERT(out != nullptr);
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i == text.size()) return false;
    bool negative = false;
    if (text[i] == '-' || text[i] == '+') {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return false;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Testing after every digit keeps value far inside 64 bits however long the text is. The
        // negative limit is one larger, so "-2147483648" parses and "2147483648" does not.
        if (value > (negative ? 2147483648ll : 2147483647ll)) return false;
    }
    *out = static_cast<int32_t>(negative ? -value : value);
    return true;
}

namespace {

// 0 to 3 by the half second, cycling every two seconds.
int dots_now() { return static_cast<int>(std::fmod(time_now_s(), 2.0) / 0.5) & 3; }

}  // namespace

const char* loading_dots() {
    static const char* const texts[] = {"", ".", "..", "..."};
    return texts[dots_now()];
}

const char* loading_dots_spaced() {
    // Equal lengths keep the text's character count constant while the dots change.
    static const char* const texts[] = {"   ", ".  ", ".. ", "..."};
    return texts[dots_now()];
}

// Reads a number from the front of the text and ignores what follows, unlike parse_i32(): "1.5 ms"
// gives 1.5. A null out only checks.
bool parse_r32(const std::string& text, float* out) {
    std::istringstream in(text);
    // The classic locale fixes '.' as the decimal point, whatever global locale the process has
    // set.
    in.imbue(std::locale::classic());
    float value = 0.0f;
    in >> value;
    if (in.fail()) return false;
    if (out) *out = value;
    return true;
}

}  // namespace Mirn
