#pragma once
// The small fixed-size math types shared by cameras, renderers, gizmos, settings and calibration.
// Plain trivially copyable aggregates (they live in PodVec and in settings records); this header
// stays free of heavy includes because nearly everything includes it. The routines are in
// math/vec_ops.h, math/quat.h and math/mat4.h.
//
// Conventions everywhere: right-handed, +Y up, cameras look along -Z; column vectors (M * v, and
// in A * B the matrix B acts first); matrices stored column by column, element (row r, column c)
// at index c * 4 + r, the translation in elements 12, 13, 14; angles in radians unless a name
// says degrees; quaternions w first.

#include <cstdint>

namespace Mirn {

struct Vec2 {
    float x = 0, y = 0;
    bool operator==(const Vec2&) const = default;
};

struct Vec2i {
    int32_t x = 0, y = 0;
    bool operator==(const Vec2i&) const = default;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vec3&) const = default;
};

// Also an RGBA colour (x red, y green, z blue, w alpha), each channel in [0, 1].
struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
    bool operator==(const Vec4&) const = default;
};

struct Vec4i {
    int32_t x = 0, y = 0, z = 0, w = 0;
    bool operator==(const Vec4i&) const = default;
};

// (w, x, y, z). The default value is the zero quaternion, not the identity: use quat_identity().
struct Quat {
    float w = 0, x = 0, y = 0, z = 0;
    bool operator==(const Quat&) const = default;
};

// Column-major 4 x 4; m[c * 4 + r] is row r of column c. The default value is all zeros.
struct Mat4 {
    float m[16] = {};
    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }
    bool operator==(const Mat4&) const = default;
};

constexpr Vec2i vec2i(int32_t x, int32_t y) { return Vec2i{x, y}; }
constexpr Vec4 vec4_zero() { return Vec4{}; }
constexpr Quat quat_identity() { return Quat{1, 0, 0, 0}; }
constexpr Mat4 mat4_identity() { return Mat4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }

}  // namespace Mirn
