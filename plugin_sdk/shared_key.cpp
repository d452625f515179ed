/*
 * Turns a type tag into a 64-bit hash, and that hash into the text under which plug-ins find each
 * other's data. type_identity_hash lays the tag out as one byte string for sip_hash_1_3, and the
 * key functions append the result to the name. Separately built plug-ins must arrive at the same
 * key, so changing the byte order, field order or separators parts new builds from old ones.
 */
#include "plugin_sdk/shared_key.h"


namespace Mirn::Sdk {

namespace {

// Lowest byte first whatever the machine's own order: 258 becomes 2, 1 and six zeros.
void append_u64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void append_text(std::string& out, std::string_view text) {
    append_u64(out, text.size());
    out.append(text);
}

}  // namespace

uint64_t sip_hash_1_3(const void* data, size_t length) {
    // Zero key: each v starts as its constant alone. Words are read little-endian.
    uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
             v3 = 0x7465646279746573ULL;
    auto rotl = [](uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    auto round = [&] {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    };
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t m = 0;
        for (int k = 7; k >= 0; --k) m = (m << 8) | bytes[i + static_cast<size_t>(k)];
        v3 ^= m;
        round();  // one compression round
        v0 ^= m;
    }
    // The final word holds the length's low byte on top and the 0 to 7 left-over bytes below: for
    // 11 bytes, 11 goes on top and bytes 8 to 10 fill the lowest three places.
    uint64_t last = static_cast<uint64_t>(length) << 56;
    for (size_t k = 0; i + k < length; ++k) last |= static_cast<uint64_t>(bytes[i + k]) << (8 * k);
    v3 ^= last;
    round();
    v0 ^= last;
    v2 ^= 0xff;
    round(), round(), round();  // three finalisation rounds
    return v0 ^ v1 ^ v2 ^ v3;
}

uint64_t type_identity_hash(const TypeTag& tag) {
    std::string bytes;
    append_text(bytes, tag.mangledName);
    append_u64(bytes, tag.size);
    append_u64(bytes, tag.alignment);
    append_text(bytes, tag.compiler);
    append_text(bytes, tag.cxxAbi);
    return sip_hash_1_3(bytes.data(), bytes.size());
}

std::string shared_data_key(std::string_view name, uint64_t typeHash) {
    std::string key(name);
    key += '_';
    key += std::to_string(typeHash);
    return key;
}

std::string shared_channel_key(std::string_view name, uint64_t typeHash) {
    // Name "a" with hash 5 gives "a_5_channel".
    return shared_data_key(name, typeHash) + "_channel";
}

}  // namespace Mirn::Sdk
