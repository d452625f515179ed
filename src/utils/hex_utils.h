#pragma once
// Hexadecimal text and numbers: the Uuid text form, register addresses and values of camera
// descriptions. No state; any thread.

#include <cstdint>

namespace Mirn {

// 0-15 for '0'-'9', 'a'-'f', 'A'-'F'; every other character counts as 0.
int hex_value(char c);

// 16 * hex_value(high) + hex_value(low).
uint8_t hex_byte(char high, char low);

// The lower-case digit of the low four bits of value.
char hex_digit(int value);

// Reads up to 8 (16) digits, most significant first. A leading "0x" (lower-case x only) is
// skipped; '-' and ' ' are skipped anywhere; any other character counts as the digit 0, so
// camera texts with odd separators still read. More digits than fit give false and leave
// *out untouched. A null out only checks the text; no digits store 0.
bool parse_hex_u32(const char* text, uint32_t* out);
bool parse_hex_u64(const char* text, uint64_t* out);

// The 32-bit pattern of parse_hex_u32 taken as an IEEE float ("0x4221cccd" is 40.45f).
bool parse_hex_float(const char* text, float* out);

}  // namespace Mirn
