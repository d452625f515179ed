#pragma once
// The text form of a 16-byte identifier: lower-case 8-4-4-4-12 hexadecimal with byte 0 first.
// Dependency-free so that plug-in libraries, which link no library of the program, write and
// read identifiers exactly as the program does (Mirn::Uuid uses these). No state; any thread.

#include <cstdint>
#include <string_view>

namespace Mirn {

inline constexpr int kUuidTextLength = 36;

// Writes the 36 characters and a terminating zero into out[0..36].
void uuid_text_write(const uint8_t bytes[16], char out[kUuidTextLength + 1]);

// Lenient: '-' may stand anywhere and any number of times, digits may be upper or lower case;
// anything else, or not exactly 32 digits, gives false and leaves out untouched. A null out
// only checks the text.
bool uuid_text_read(std::string_view text, uint8_t out[16]);

}  // namespace Mirn
