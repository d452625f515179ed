#pragma once
// Base64 with the URL- and file-name-safe alphabet of RFC 4648 ('-' and '_' for 62 and 63),
// padded with '=': the text can name files (cached inference engines are named by it).
// This is the program's front of utils/plain/base64.h (which plug-ins link alone): slices
// whose count is negative are fatal here. No state; any thread.

#include <string>
#include <vector>

#include "utils/slice.h"

namespace Mirn {

// Four characters per three bytes; a last group of one or two bytes ends in "==" or "=".
std::string base64_encode(Slice<const unsigned char> bytes);

// Never fails: reading stops at the end, the first '=' or the first character outside the
// alphabet ('+', '/' and blanks included), and what follows is ignored. A last group of two or
// three characters gives one or two bytes (bits below the byte boundary are dropped); a
// single character gives nothing.
std::vector<unsigned char> base64_decode(Slice<const char> text);

}  // namespace Mirn
