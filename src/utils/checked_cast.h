#pragma once
// Checked numeric conversions. Every conversion that can lose a value goes through
// MIRN_CAST(T, value): a value that does not fit is a programming error, reported as
// "[file:line] Unable to cast <value> to <type>" through dump_core_and_abort.
// The success path is one or two comparisons; the report is out of line.

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace Mirn {

using i8 = int8_t;
using i16 = int16_t;
using i32 = int32_t;
using i64 = int64_t;
using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;
using r32 = float;
using r64 = double;

namespace detail {

[[noreturn]] void cast_failed_signed(const char* file, int line, long long value, const char* target);
[[noreturn]] void cast_failed_unsigned(const char* file, int line, unsigned long long value, const char* target);
[[noreturn]] void cast_failed_float(const char* file, int line, double value, const char* target);

template <typename T>
constexpr const char* cast_type_name() {
    if constexpr (std::is_same_v<T, float>) return "r32";
    else if constexpr (std::is_same_v<T, double>) return "r64";
    else if constexpr (std::is_same_v<T, bool>) return "bool";
    else if constexpr (std::is_signed_v<T>) {
        if constexpr (sizeof(T) == 1) return "i8";
        else if constexpr (sizeof(T) == 2) return "i16";
        else if constexpr (sizeof(T) == 4) return "i32";
        else return "i64";
    } else {
        if constexpr (sizeof(T) == 1) return "u8";
        else if constexpr (sizeof(T) == 2) return "u16";
        else if constexpr (sizeof(T) == 4) return "u32";
        else return "u64";
    }
}

// Exact test of min(T) <= value <= max(T). The limits of a wide integer target are not all
// representable as the floating type; then no floating value lies between max(T) and
// max(T) + 1, so "below 2^N" is the same test.
template <typename T, typename F>
constexpr bool float_fits(F value) {
    if (!(value == value)) return false;  // NaN
    if (value < static_cast<F>(std::numeric_limits<T>::min())) return false;
    if constexpr (std::numeric_limits<T>::digits <= std::numeric_limits<F>::digits) {
        return value <= static_cast<F>(std::numeric_limits<T>::max());
    } else {
        return value < static_cast<F>(std::numeric_limits<T>::max() / 2 + 1) * F(2);
    }
}

}  // namespace detail

template <typename T, typename S>
constexpr T checked_cast(S value, const char* file, int line) {
    static_assert(std::is_arithmetic_v<T> && std::is_arithmetic_v<S>);
    if constexpr (std::is_floating_point_v<S>) {
        if constexpr (std::is_floating_point_v<T>) {
            if constexpr (sizeof(T) < sizeof(S)) {
                if (!(value == value) || value > static_cast<S>(std::numeric_limits<T>::max()) ||
                    value < -static_cast<S>(std::numeric_limits<T>::max())) [[unlikely]] {
                    detail::cast_failed_float(file, line, static_cast<double>(value), detail::cast_type_name<T>());
                }
            }
            return static_cast<T>(value);
        } else {
            // Truncates toward zero once the value is known to lie within the limits.
            if (!detail::float_fits<T>(value)) [[unlikely]] {
                detail::cast_failed_float(file, line, static_cast<double>(value), detail::cast_type_name<T>());
            }
            return static_cast<T>(value);
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value);
    } else {
        if (!std::in_range<T>(value)) [[unlikely]] {
            if constexpr (std::is_signed_v<S>) {
                detail::cast_failed_signed(file, line, static_cast<long long>(value), detail::cast_type_name<T>());
            } else {
                detail::cast_failed_unsigned(file, line, static_cast<unsigned long long>(value),
                                             detail::cast_type_name<T>());
            }
        }
        return static_cast<T>(value);
    }
}

i32 checked_cast_f32_to_i32(r32 value, const char* file, int line);
i32 checked_cast_u64_to_i32(u64 value, const char* file, int line);

}  // namespace Mirn

#define MIRN_CAST(T, value) ::Mirn::checked_cast<T>((value), __FILE__, __LINE__)
