#pragma once
// Arithmetic on the math types of math/vec.h: component-wise operators, dot and cross products,
// lengths, and the finiteness tests that writers of text formats use (a text file has no literal
// for infinity or NaN, so such a component must never reach one).

#include <cmath>

#include "math/r32.h"
#include "math/vec.h"

namespace Mirn {

// --- Vec2 ---
constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
constexpr Vec2 operator-(Vec2 a) { return {-a.x, -a.y}; }
constexpr Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
constexpr Vec2 operator*(float s, Vec2 a) { return a * s; }
constexpr Vec2 operator/(Vec2 a, float s) { return {a.x / s, a.y / s}; }
constexpr float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float length(Vec2 a) { return std::sqrt(dot(a, a)); }

// --- Vec3 ---
constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
constexpr Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr Vec3 operator*(float s, Vec3 a) { return a * s; }
constexpr Vec3 operator/(Vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
constexpr Vec3& operator+=(Vec3& a, Vec3 b) { return a = a + b; }
constexpr Vec3& operator-=(Vec3& a, Vec3 b) { return a = a - b; }
constexpr float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
// A zero vector gives NaN components: callers that can meet one test for it first.
inline Vec3 normalize(Vec3 a) { return a / length(a); }

// --- Vec4 ---
constexpr Vec4 operator+(Vec4 a, Vec4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
constexpr Vec4 operator-(Vec4 a, Vec4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
constexpr Vec4 operator*(Vec4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
constexpr Vec4 operator*(float s, Vec4 a) { return a * s; }
constexpr Vec3 xyz(Vec4 a) { return {a.x, a.y, a.z}; }
constexpr Vec4 vec4(Vec3 a, float w) { return {a.x, a.y, a.z, w}; }

// Each angle converted between units (x * pi / 180, x * 180 / pi in single precision).
constexpr Vec3 radians_to_degrees(Vec3 r) { return {rad_to_deg(r.x), rad_to_deg(r.y), rad_to_deg(r.z)}; }
constexpr Vec3 degrees_to_radians(Vec3 d) { return {deg_to_rad(d.x), deg_to_rad(d.y), deg_to_rad(d.z)}; }

// --- finiteness (no infinity, no NaN in any component) ---
inline bool is_finite(Vec2 a) { return std::isfinite(a.x) && std::isfinite(a.y); }
inline bool is_finite(Vec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
inline bool is_finite(Vec4 a) { return is_finite(xyz(a)) && std::isfinite(a.w); }
inline bool is_finite(const Quat& q) {
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}
inline bool is_finite(const Mat4& m) {
    for (float e : m.m)
        if (!std::isfinite(e)) return false;
    return true;
}

}  // namespace Mirn
