#include "math/modulo.h"

#include "utils/checked_cast.h"

namespace Mirn {

bool sequence_newer(uint32_t a, uint32_t b) {
    const i32 sa = MIRN_CAST(i32, a);
    const i32 sb = MIRN_CAST(i32, b);
    const i32 d = sa - sb;
    return (d > 0 && d <= 32768) || d <= -32768;
}

bool sequence_newer_u32(uint32_t a, uint32_t b) {
    const i64 d = i64{a} - i64{b};
    return (d > 0 && d <= 2147483648LL) || d <= -2147483648LL;
}

bool sequence_newer_u8(uint8_t a, uint8_t b) {
    const int d = int{a} - int{b};
    return (d > 0 && d <= 128) || d <= -128;
}

}  // namespace Mirn
