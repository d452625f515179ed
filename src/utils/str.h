#pragma once
// The program's small text toolkit. Text is UTF-8 in std::string or const char*.

#include <cstdarg>
#include <string>

namespace Mirn {

std::string format_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformat_string(const char* format, va_list args);

}  // namespace Mirn
