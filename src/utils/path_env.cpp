// Environment references, file-name templates and random name parts.

#include <algorithm>
#include <cstring>

#include "mirn_rs/path.h"
#include "mirn_rs/random.h"
#include "utils/checked_cast.h"
#include "utils/chrono.h"
#include "utils/path.h"
#include "utils/str.h"

namespace Mirn {

std::string expand_environment_variables(const std::string& text) {
    // The first call gets no buffer and only reports the length needed; the second fills a buffer
    // of that size.
    int32_t length = 0;
    mirn_rs::path::expand_environment_variables(text.c_str(), nullptr, &length);
    if (length <= 0) return {};
    std::string buffer(MIRN_CAST(size_t, length), '\0');
    mirn_rs::path::expand_environment_variables(text.c_str(), buffer.data(), &length);
    // Cuts the text at its first zero byte, so no unused zeros of the buffer stay in the string's
    // size.
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

std::string expand_filename_template(const std::string& name_template, const std::string& local,
                                     const std::string& address, int port) {
    // The order shows when an inserted text holds a later name: a `local` of "/p/%PORT%/" with
    // port 9000 ends up as "/p/9000/".
    std::string out = replace_all(name_template, "%DATETIME%", local_time_file_stamp());
    out = replace_all(out, "%LOCAL%", local);
    out = replace_all(out, "%IP%", address);
    return replace_all(out, "%PORT%", std::to_string(port));
}

std::string random_digits() { return random_digits_of_width(6); }

std::string random_digits_of_width(unsigned width) {
    // Two calls can give the same text. A u32 has at most ten digits, so a width of 12 starts with
    // at least two zeros.
    return detail::digits_of_width(mirn_rs::random::random_u32(), width);
}

std::string detail::digits_of_width(uint32_t value, unsigned width) {
    std::string digits = std::to_string(value);
    // Without the size test the unsigned subtraction would wrap for a long number. With width 3, 7
    // gives "007" and 1234567 is cut to "123".
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    digits.resize(std::min<size_t>(digits.size(), width));
    return digits;
}

}  // namespace Mirn
