/*
 * Forwards both directions to the plain base64 functions, handing over each slice as pointer and
 * size.
 */
#include "utils/base64.h"

#include "utils/plain/base64.h"

namespace Mirn {

std::string base64_encode(Slice<const unsigned char> bytes) { return base64_encode_bytes(bytes.data, bytes.size()); }

std::vector<unsigned char> base64_decode(Slice<const char> text) { return base64_decode_text(text.data, text.size()); }

}  // namespace Mirn
