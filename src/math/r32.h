#pragma once
// Single-precision scalar helpers: checked rounding to integers, tolerant comparison, angle
// units and wrapping, and the decibel scales of the audio level meters.

#include <cstdint>

namespace Mirn {

// The tolerance of "nearly equal" comparisons of angles, quaternions and plane tests:
// 1000 times the single-precision machine epsilon.
inline constexpr float kNearlyEqualEpsilon = 0.00011920929f;

// Degrees and radians, in single precision, multiplying first (x * pi / 180, x * 180 / pi).
constexpr float deg_to_rad(float deg) { return deg * 3.1415927f / 180.0f; }
constexpr float rad_to_deg(float rad) { return rad * 180.0f / 3.1415927f; }

// floor / ceil through the checked cast to i32: NaN or out-of-range values are fatal.
int32_t floor_to_i32(float x);
int32_t ceil_to_i32(float x);

// True when epsilon > |a - b| (strict); NaN is never near anything.
bool nearly_equal(float a, float b, float epsilon);

// True for +inf and -inf only (not NaN).
bool is_infinite(float x);

// The 32-bit pattern of x.
uint32_t float_bits(float x);

// Amplitude (linear, 1 = full scale) and decibels. Amplitudes below the single-precision
// epsilon count as the epsilon (-138.5 dB) so silence has a finite level.
float amplitude_to_db(float amplitude);
float db_to_amplitude(float db);
// The level meter's scale shows full scale as +18.
float amplitude_to_meter_db(float amplitude);
float meter_db_to_amplitude(float meterDb);

// a - b in degrees, folded into [-180, 180).
float wrap_degrees(float a, float b);

}  // namespace Mirn
