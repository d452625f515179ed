/*
 * Builds identifiers from two 64-bit halves and converts them to and from text; the halves are
 * stored in little-endian order, so the bytes do not depend on the host.
 */
#include "utils/uuid.h"

#include <endian.h>

#include <cstring>

#include "mirn_rs/random.h"
#include "utils/plain/uuid_text.h"

namespace Mirn {

Uuid Uuid::generate() {
    uint64_t low = mirn_rs::random::random_u64();
    uint64_t high = mirn_rs::random::random_u64();
    Uuid uuid = fromHalves(low, high);
    // The high nibble of byte 6 is the first digit of the third group: 0xA7 becomes 0x47, its low
    // nibble still random.
    uuid.bytes[6] = static_cast<uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    return uuid;
}

bool Uuid::parse(std::string_view text, Uuid* out) {
    return uuid_text_read(text, out != nullptr ? out->bytes.data() : nullptr);
}

bool Uuid::parse(const char* text, Uuid* out) {
    if (text == nullptr) return false;
    return parse(std::string_view(text), out);
}

uint64_t Uuid::low() const {
    uint64_t v;
    std::memcpy(&v, bytes.data(), 8);
    return le64toh(v);
}

uint64_t Uuid::high() const {
    uint64_t v;
    std::memcpy(&v, bytes.data() + 8, 8);
    return le64toh(v);
}

Uuid Uuid::fromHalves(uint64_t low, uint64_t high) {
    Uuid uuid;
    // A low half of 1 puts 0x01 in byte 0, so the text starts with "01".
    low = htole64(low);
    high = htole64(high);
    std::memcpy(uuid.bytes.data(), &low, 8);
    std::memcpy(uuid.bytes.data() + 8, &high, 8);
    return uuid;
}

std::string Uuid::toString() const {
    char text[kUuidTextLength + 1];
    uuid_text_write(bytes.data(), text);
    return std::string(text, kUuidTextLength);
}

}  // namespace Mirn
