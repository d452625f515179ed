#include "mirn_rs_utils/path.h"

#include <cstdlib>

#include "utils/str.h"

namespace mirn_rs_utils::path {
namespace {

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// Length of the %NAME% reference at text[at], 0 when there is none there.
size_t reference_length(std::string_view text, size_t at) {
    if (at + 2 >= text.size() || text[at] != '%' || !is_name_start(text[at + 1])) return 0;
    size_t end = at + 2;
    while (end < text.size() && is_name_char(text[end])) ++end;
    if (end >= text.size() || text[end] != '%') return 0;
    return end + 1 - at;
}

}  // namespace

std::string expand_environment_variables(const std::string& text) {
    std::string out = text;
    size_t at = 0;
    while ((at = out.find('%', at)) != std::string::npos) {
        const size_t length = reference_length(out, at);
        if (length == 0) {
            ++at;
            continue;
        }
        const std::string name = out.substr(at + 1, length - 2);
        const char* value = std::getenv(name.c_str());
        if (value && Mirn::is_valid_utf8(value)) {
            const std::string inserted = value;
            out.replace(at, length, inserted);
            at += inserted.size();
        } else {
            at += length;
        }
    }
    return out;
}

}  // namespace mirn_rs_utils::path
