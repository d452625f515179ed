#include "utils/uuid.h"

#include <endian.h>

#include <cstring>

#include "mirn_rs/random.h"
#include "utils/hex_utils.h"

namespace Mirn {

Uuid Uuid::generate() {
    uint64_t low = mirn_rs::random::random_u64();
    uint64_t high = mirn_rs::random::random_u64();
    Uuid uuid = fromHalves(low, high);
    uuid.bytes[6] = static_cast<uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    return uuid;
}

bool Uuid::parse(std::string_view text, Uuid* out) {
    if (text.data() == nullptr) return false;
    std::array<uint8_t, 16> bytes{};
    size_t count = 0;  // bytes completed
    char high = 0;     // first digit of a pair still waiting for its second
    for (char c : text) {
        if (c == '-') continue;
        bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit || count == bytes.size()) return false;
        if (high == 0) {
            high = c;
        } else {
            bytes[count++] = hex_byte(high, c);
            high = 0;
        }
    }
    if (count != bytes.size() || high != 0) return false;
    if (out != nullptr) out->bytes = bytes;
    return true;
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
    low = htole64(low);
    high = htole64(high);
    std::memcpy(uuid.bytes.data(), &low, 8);
    std::memcpy(uuid.bytes.data() + 8, &high, 8);
    return uuid;
}

std::string Uuid::toString() const {
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        text += hex_digit(bytes[i] >> 4);
        text += hex_digit(bytes[i]);
        if (i == 3 || i == 5 || i == 7 || i == 9) text += '-';
    }
    return text;
}

}  // namespace Mirn
