#include "math/modulo.h"

#include "utils/checked_cast.h"

namespace Mirn {

// Each test: a is newer when it lies less than half the range ahead of b, or exactly half
// the range in either direction.

bool sequence_newer_u8(uint8_t a, uint8_t b) {
    const int d = int{a} - int{b};
    return (d > 0 && d <= 128) || d <= -128;
}

bool sequence_newer_u32(uint32_t a, uint32_t b) {
    // The difference of two u32 values needs 33 bits.
    const i64 d = i64{a} - i64{b};
    return (d > 0 && d <= 2147483648LL) || d <= -2147483648LL;
}

// The 16-bit numbers travel in u32 fields; both pass the checked cast to i32 so that a value
// no 16-bit counter can reach is reported where it arrives (the fatal report names the two
// lines of the casts below; keep them in place).

bool sequence_newer(uint32_t a, uint32_t b) {
    // Plain i32 arithmetic below: the difference of two values below 2^31 cannot overflow
    // once both are non-negative.
    const i32 sa = MIRN_CAST(i32, a);
    const i32 sb = MIRN_CAST(i32, b);
    const i32 d = sa - sb;
    return (d > 0 && d <= 32768) || d <= -32768;
}

}  // namespace Mirn
