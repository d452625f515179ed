#pragma once
// MurmurHash64A (Austin Appleby's 64-bit MurmurHash2): a fast, non-cryptographic hash of bytes
// that keys caches of content (textures made from encoded bytes). Never use it where an
// attacker may choose colliding inputs to gain something: compare the content on a hit.

#include <cstdint>

namespace Mirn {

// Little-endian 8-byte blocks, multiplier 0xc6a4a7935bd1e995, shift 47; the seed is widened to
// 64 bits.
uint64_t murmur_hash64a(const void* data, uint32_t byteCount, uint32_t seed);

}  // namespace Mirn
