/*
 * Builds the GF(256) tables once and runs the symbol operations through function pointers picked
 * for the processor. Single octets are looked up in the full product table; whole symbols go
 * through path() to a scalar, SSSE3 or AVX2 version, and the vector versions leave the bytes after
 * their last full register to the scalar ones. The tables are only read after they are built, so
 * calls share no changing state beyond the buffers they are given.
 */
#include "transport/raptorq/gf256.h"

#include <immintrin.h>

#include <array>
#include <cstring>

namespace Mirn::Raptorq {
namespace {

struct Tables {
    // Twice the cycle length, so that a sum of two logarithms, at most 254 + 254 = 508, can index
    // it without a modulo.
    std::array<uint8_t, 512> exp{};
    // log[0] stays 0 but has no meaning, as zero is no power of 2; users of the table must treat
    // zero apart.
    std::array<uint8_t, 256> log{};
    // Per constant c: c * (0..15) and c * (0..15 << 4), the halves of the split-nibble method.
    alignas(32) uint8_t low[256][16];
    // The vector code reads these rows with aligned 16-byte loads, which fault on an unaligned
    // address.
    alignas(32) uint8_t high[256][16];
    uint8_t mul[256][256];
};

Tables make_tables() {
    Tables t{};
    uint32_t x = 1;
    for (int i = 0; i < 255; ++i) {
        t.exp[i] = static_cast<uint8_t>(x);
        t.log[x] = static_cast<uint8_t>(i);
        x <<= 1;
        // Reduces by the field polynomial when bit 8 appears: 0x80 doubles to 0x100, which becomes
        // 0x1D, so exp[8] = 0x1D.
        if (x & 0x100) x ^= 0x11D;
    }
    for (int i = 255; i < 512; ++i) t.exp[i] = t.exp[i - 255];
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            // A product is the sum of the logarithms: 2 * 0x80 is exp[1 + 7] = 0x1D.
            t.mul[a][b] = (a == 0 || b == 0) ? 0 : t.exp[t.log[a] + t.log[b]];
        }
        for (int n = 0; n < 16; ++n) {
            // Multiplication distributes over XOR, so c * 0xA7 is low[c][7] ^ high[c][10].
            t.low[a][n] = t.mul[a][n];
            t.high[a][n] = t.mul[a][n << 4];
        }
    }
    return t;
}

// Built before main (the codec's first use may be on any thread); never freed.
const Tables* const g_tables = new Tables(make_tables());

const Tables& tables() { return *g_tables; }

void add_scalar(uint8_t* dst, const uint8_t* src, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t a, b;
        // memcpy lets the buffers have any alignment; the last n % 8 bytes are done one by one
        // below.
        std::memcpy(&a, dst + i, 8);
        std::memcpy(&b, src + i, 8);
        a ^= b;
        std::memcpy(dst + i, &a, 8);
    }
    for (; i < n; ++i) dst[i] ^= src[i];
}

void muladd_scalar(uint8_t* dst, const uint8_t* src, uint8_t c, size_t n) {
    const uint8_t* row = tables().mul[c];
    for (size_t i = 0; i < n; ++i) dst[i] ^= row[src[i]];
}

void scale_scalar(uint8_t* dst, uint8_t c, size_t n) {
    const uint8_t* row = tables().mul[c];
    for (size_t i = 0; i < n; ++i) dst[i] = row[dst[i]];
}

// Compiled for AVX2 whatever the build's target is, so it may run only after choose_path has found
// the feature. Of 100 bytes, three rounds take 96 and add_scalar the last 4.
__attribute__((target("avx2"))) void add_avx2(uint8_t* dst, const uint8_t* src, size_t n) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_xor_si256(a, b));
    }
    add_scalar(dst + i, src + i, n - i);
}

// dst = c * src (Accumulate: dst ^= c * src); src may equal dst. Low and high nibbles index the
// two 16-entry product tables of c.
template <bool Accumulate>
__attribute__((target("avx2"))) void mul_avx2(uint8_t* dst, const uint8_t* src, uint8_t c, size_t n) {
    const Tables& t = tables();
    // The byte shuffle looks up within each 128-bit half separately, so both halves need a copy of
    // the table.
    const __m256i low = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.low[c])));
    const __m256i high = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.high[c])));
    // The mask also drops the bits that the 64-bit shift brings in from the neighbouring byte. A
    // set top bit in an index would make the shuffle return 0.
    const __m256i mask = _mm256_set1_epi8(0x0F);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i product = _mm256_xor_si256(_mm256_shuffle_epi8(low, _mm256_and_si256(s, mask)),
                                           _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi64(s, 4), mask)));
        if (Accumulate) product = _mm256_xor_si256(product, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), product);
    }
    if (Accumulate) {
        muladd_scalar(dst + i, src + i, c, n - i);
    } else {
        // scale_scalar works in place on dst, which fits scale_avx2, where src and dst are the
        // same buffer.
        scale_scalar(dst + i, c, n - i);
    }
}

void muladd_avx2(uint8_t* dst, const uint8_t* src, uint8_t c, size_t n) { mul_avx2<true>(dst, src, c, n); }
void scale_avx2(uint8_t* dst, uint8_t c, size_t n) { mul_avx2<false>(dst, dst, c, n); }

__attribute__((target("ssse3"))) void add_ssse3(uint8_t* dst, const uint8_t* src, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_xor_si128(a, b));
    }
    add_scalar(dst + i, src + i, n - i);
}

template <bool Accumulate>
__attribute__((target("ssse3"))) void mul_ssse3(uint8_t* dst, const uint8_t* src, uint8_t c, size_t n) {
    // Same method as mul_avx2; a 16-byte register has a single lane, so the tables are loaded
    // without a broadcast.
    const Tables& t = tables();
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(t.low[c]));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(t.high[c]));
    const __m128i mask = _mm_set1_epi8(0x0F);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i product = _mm_xor_si128(_mm_shuffle_epi8(low, _mm_and_si128(s, mask)),
                                        _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi64(s, 4), mask)));
        if (Accumulate) product = _mm_xor_si128(product, _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), product);
    }
    if (Accumulate) {
        muladd_scalar(dst + i, src + i, c, n - i);
    } else {
        scale_scalar(dst + i, c, n - i);
    }
}

void muladd_ssse3(uint8_t* dst, const uint8_t* src, uint8_t c, size_t n) { mul_ssse3<true>(dst, src, c, n); }
void scale_ssse3(uint8_t* dst, uint8_t c, size_t n) { mul_ssse3<false>(dst, dst, c, n); }

struct SymbolPath {
    void (*add)(uint8_t*, const uint8_t*, size_t);
    void (*muladd)(uint8_t*, const uint8_t*, uint8_t, size_t);
    void (*scale)(uint8_t*, uint8_t, size_t);
    const char* name;
};

// Tests the widest registers first, since a processor with AVX2 also has SSSE3.
SymbolPath choose_path() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return {add_avx2, muladd_avx2, scale_avx2, "avx2"};
    if (__builtin_cpu_supports("ssse3")) return {add_ssse3, muladd_ssse3, scale_ssse3, "ssse3"};
    return {add_scalar, muladd_scalar, scale_scalar, "scalar"};
}

const SymbolPath& path() {
    // Chosen on the first call; the language makes this initialisation happen once even when
    // threads race to it.
    static const SymbolPath p = choose_path();
    return p;
}

}  // namespace

const uint8_t* gf_mul_row(uint8_t c) { return g_tables->mul[c]; }

uint8_t gf_inv(uint8_t a) {
    if (a == 0) return 0;
    const Tables& t = tables();
    // The logarithms of a number and its inverse add up to 255, where the powers return to 1. For
    // a = 2 this is exp[254] = 0x8E; for a = 1 it is exp[255] = 1, which the repeated half of the
    // table supplies.
    return t.exp[255 - t.log[a]];
}

// The powers repeat every 255 steps, so i = 255 gives 1 again.
uint8_t gf_exp(uint32_t i) { return tables().exp[i % 255]; }

void gf_add_row(uint8_t* dst, const uint8_t* src, size_t n) { path().add(dst, src, n); }

void gf_muladd_row(uint8_t* dst, const uint8_t* src, uint8_t c, size_t n) {
    // The elimination passes many factors of 0 and 1, and both skip the table lookups here.
    if (c == 0) return;
    if (c == 1) {
        path().add(dst, src, n);
        return;
    }
    path().muladd(dst, src, c, n);
}

void gf_scale_row(uint8_t* dst, uint8_t c, size_t n) {
    if (c == 1) return;
    if (c == 0) {
        std::memset(dst, 0, n);
        return;
    }
    path().scale(dst, c, n);
}

const char* gf_symbol_path() { return path().name; }

}  // namespace Mirn::Raptorq
