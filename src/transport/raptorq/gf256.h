#pragma once
// Arithmetic in GF(256) as RaptorQ defines it (RFC 6330 section 5.7: the polynomial
// x^8 + x^4 + x^3 + x^2 + 1, alpha = 2), for single octets and for whole symbols. The symbol
// operations run the split-nibble table method with AVX2 or SSSE3 when the processor has them
// (chosen once at start-up); they are where the codec spends its time. Any thread.

#include <cstddef>
#include <cstdint>

namespace Mirn::Raptorq {

// The 256 products c * x, indexed by x: a row of the multiplication table.
const uint8_t* gf_mul_row(uint8_t c);
inline uint8_t gf_mul(uint8_t a, uint8_t b) { return gf_mul_row(a)[b]; }
// The inverse of a non-zero octet; 0 for 0 (callers never divide by 0).
uint8_t gf_inv(uint8_t a);
// alpha^i for any i >= 0.
uint8_t gf_exp(uint32_t i);

// dst ^= src over n bytes.
void gf_add_row(uint8_t* dst, const uint8_t* src, size_t n);
// dst ^= c * src over n bytes (c = 1 is an XOR, c = 0 nothing).
void gf_muladd_row(uint8_t* dst, const uint8_t* src, uint8_t c, size_t n);
// dst = c * dst over n bytes.
void gf_scale_row(uint8_t* dst, uint8_t c, size_t n);

// "avx2", "ssse3" or "scalar": the symbol path in use (benchmarks print it).
const char* gf_symbol_path();

}  // namespace Mirn::Raptorq
