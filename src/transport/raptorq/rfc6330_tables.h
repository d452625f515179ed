#pragma once
// The data tables of RaptorQ (RFC 6330), carried over unchanged: they fix the codec's output,
// so our symbols match every other conforming implementation byte for byte.

#include <cstdint>

namespace Mirn::Raptorq {

// Section 5.5: the four tables of the pseudo-random generator Rand[y, i, m].
extern const uint32_t kV0[256];
extern const uint32_t kV1[256];
extern const uint32_t kV2[256];
extern const uint32_t kV3[256];

// Section 5.3.5.2, Table 1: f[0..30] of the degree generator Deg[v].
extern const uint32_t kDegreeTable[31];

// Section 5.6, Table 2: per supported K', its systematic index J and the counts S, H, W.
struct SystematicIndexRow {
    uint16_t kPrime;
    uint16_t j;
    uint16_t s;
    uint16_t h;
    uint16_t w;
};
inline constexpr int kSystematicIndexRows = 477;
extern const SystematicIndexRow kSystematicIndices[kSystematicIndexRows];

}  // namespace Mirn::Raptorq
