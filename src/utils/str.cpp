#include "utils/str.h"

#include <cstdio>

namespace Mirn {

std::string vformat_string(const char* format, va_list args) {
    char small[256];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n), '\0');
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

}  // namespace Mirn
