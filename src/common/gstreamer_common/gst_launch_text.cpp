/*
 * Writes single property values for launch texts and hides the secret ones in finished texts. A
 * value is refused, written bare or quoted, decided byte by byte; masking copies the text from
 * left to right and jumps over each secret value by means of value_end.
 */
#include "common/gstreamer_common/gst_launch_text.h"

#include <cctype>

namespace Mirn {
namespace {

// The cast matters: isalnum is undefined for a negative char. Characters such as '!', ';' and
// blanks are not plain, so they force quotes.
bool is_plain(char c) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) return true;
    switch (c) {
        case '.': case '_': case '-': case ':': case '/': case '@': case '+': case '~': case '%':
        case '?': case '&': case '=': case ',': case '#': case '[': case ']':
            return true;
        default:
            return false;
    }
}

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_'; }

// End of the property value that starts at `at` (quoted with escapes, or bare up to a blank).
size_t value_end(std::string_view text, size_t at) {
    // A backslash skips the character after it, so in "a\"b" the inner quote does not end the
    // value. An unclosed quote runs to the end of the text, so masking then hides too much rather
    // than too little.
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        const char quote = text[at];
        size_t i = at + 1;
        while (i < text.size() && text[i] != quote) i += (text[i] == '\\' && i + 1 < text.size()) ? 2 : 1;
        return i < text.size() ? i + 1 : text.size();
    }
    size_t i = at;
    while (i < text.size() && !is_blank(text[i])) ++i;
    return i;
}

}  // namespace

bool gst_launch_value_writable(std::string_view value) {
    for (char c : value) {
        // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

std::optional<std::string> gst_launch_value(std::string_view value, bool quoted) {
    if (!gst_launch_value_writable(value)) return std::nullopt;
    // An empty value is not plain and comes out as "", which still stands as a value after the
    // '='.
    bool plain = !value.empty();
    for (char c : value) plain = plain && is_plain(c);
    if (plain && !quoted) return std::string(value);
    return "\"" + std::string(value) + "\"";
}

std::string gst_mask_launch_secrets(std::string_view text) {
    static constexpr std::string_view kSecrets[] = {"passphrase", "user-pw"};
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // A property name starts after a blank (or at the start) and is not part of a longer name.
        const bool atNameStart = (i == 0 || is_blank(text[i - 1])) && is_name_char(text[i]);
        bool masked = false;
        if (atNameStart) {
            for (std::string_view name : kSecrets) {
                if (text.substr(i, name.size()) != name) continue;
                size_t j = i + name.size();
                // A longer name such as passphrase2 is another property and stays readable.
                if (j < text.size() && is_name_char(text[j])) continue;
                while (j < text.size() && is_blank(text[j])) ++j;
                if (j >= text.size() || text[j] != '=') continue;
                ++j;
                while (j < text.size() && is_blank(text[j])) ++j;
                // Name, '=' and blanks are kept as written: passphrase = "a b" ! x becomes
                // passphrase = ******** ! x. The fixed number of stars does not tell the value's
                // length.
                out.append(text.substr(i, j - i));
                out += "********";
                i = value_end(text, j);
                masked = true;
                break;
            }
        }
        if (!masked) out += text[i++];
    }
    return out;
}

}  // namespace Mirn
