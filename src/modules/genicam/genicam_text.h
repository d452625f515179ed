#pragma once
// How a GenICam description writes numbers and flags, shared by the XML reader and the formula
// compiler. Texts come from the camera: nothing here trusts them. No state; any thread.

#include <cstdint>
#include <string_view>

namespace Mirn::genicam {

// "0x" then hexadecimal (up to 16 digits, value at most the largest signed 64-bit number), or
// else decimal read into signed 32 bits (leading blanks and one sign accepted, reading stops at
// the first non-digit, no digits give 0) and widened. A decimal number beyond 32 bits saturates
// with one warning that names `node` (real descriptions write Max 4294967295). False (logged)
// only for hexadecimal text that does not fit.
bool parse_int_text(std::string_view text, std::string_view node, int64_t* out);

// The decimal half of parse_int_text: decimal even when the text starts with "0x" (which reads 0).
int64_t parse_decimal_text(std::string_view text, std::string_view node);

// The C library's text-to-double in the "C" locale: leading blanks, decimal or "0x" hexadecimal,
// the longest valid prefix; text that does not begin with a number gives 0.
double parse_real_text(std::string_view text);

// Lower-cased "true", "yes", "y", "1" or "false", "no", "n", "0". False for any other text.
bool parse_bool_text(std::string_view text, bool* out);

}  // namespace Mirn::genicam
