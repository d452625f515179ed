#pragma once
// Base64 of RFC 4648 without a library: the URL- and file-name-safe alphabet ('-' and '_' for
// 62 and 63) padded with '=' (the program's file names), and the standard alphabet ('+' and '/')
// without padding (settings text of plug-ins) or padded (keys in the logs of protocol peers). Dependency-free so that plug-ins can link it
// alone; utils/base64.h is the program's front. No state; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Mirn {

enum class Base64Alphabet { UrlSafePadded, StandardUnpadded, StandardPadded };

// Four characters per three bytes; a last group of one or two bytes ends in "==" or "=" when
// padded, or is left short.
std::string base64_encode_bytes(const unsigned char* bytes, size_t size,
                                Base64Alphabet alphabet = Base64Alphabet::UrlSafePadded);

// Never fails: reading stops at the end, the first '=' or the first character outside the
// alphabet (blanks included), and what follows is ignored. A last group of two or three
// characters gives one or two bytes (bits below the byte boundary are dropped); a single
// character gives nothing.
std::vector<unsigned char> base64_decode_text(const char* text, size_t size,
                                              Base64Alphabet alphabet = Base64Alphabet::UrlSafePadded);

// The strict reader of the standard alphabet without padding (settings text that must round-trip
// exactly): nothing unless the text is that form alone, i.e. no '=', no blanks or other
// characters, a length other than 4k+1, and zero bits below the last byte.
std::optional<std::vector<unsigned char>> base64_decode_standard_strict(const char* text, size_t size);

}  // namespace Mirn
