#include "math/r32.h"

#include <bit>
#include <cmath>

#include "utils/checked_cast.h"

namespace Mirn {

namespace {
constexpr float kFloatEpsilon = 1.1920929e-7f;
}

bool nearly_equal(float a, float b, float epsilon) { return epsilon > std::fabs(a - b); }

bool is_infinite(float x) {
    const uint32_t bits = float_bits(x);
    return bits == 0x7F800000u || bits == 0xFF800000u;
}

uint32_t float_bits(float x) { return std::bit_cast<uint32_t>(x); }

float amplitude_to_db(float amplitude) { return 20.0f * std::log10(std::fmax(amplitude, kFloatEpsilon)); }

float db_to_amplitude(float db) { return std::pow(10.0f, db / 20.0f); }

float amplitude_to_meter_db(float amplitude) { return amplitude_to_db(amplitude) + 18.0f; }

float meter_db_to_amplitude(float meterDb) { return db_to_amplitude(meterDb - 18.0f); }

// Fatal cast reports name the lines of the two conversions below; keep them in place.
// floor and ceil return floats; NaN and values beyond the i32 range stop at the cast.
int32_t floor_to_i32(float x) {
    return MIRN_CAST(i32, std::floor(x));
}

// ceil, like floor above, through the checked cast.
int32_t ceil_to_i32(float x) { return MIRN_CAST(i32, std::ceil(x)); }

float wrap_degrees(float a, float b) {
    float x = a + 180.0f - b;
    x = x - std::floor(x / 360.0f) * 360.0f;
    if (x >= 360.0f) {
        // x was a tiny negative value that the subtraction rounded up to 360
        x = 0.0f;
    } else if (x < 0.0f) {
        x = std::fabs(x) < kFloatEpsilon ? 0.0f : x + 360.0f;
    }
    return x - 180.0f;
}

}  // namespace Mirn
