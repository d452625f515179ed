#pragma once
// Checked conversions of values that come from a camera. The program's MIRN_CAST treats a value
// that does not fit as our own broken invariant and ends the process; a camera's description or
// answer must never do that. These log the same "[file:line] Unable to cast <value> to <type>"
// line and give false, and the caller fails only the operation at hand. Any thread.

#include <cstdint>
#include <type_traits>
#include <utility>

#include "utils/checked_cast.h"

namespace Mirn::genicam {

namespace detail {
void log_cast_signed(const char* file, int line, long long value, const char* target);
void log_cast_unsigned(const char* file, int line, unsigned long long value, const char* target);
void log_cast_float(const char* file, int line, double value, const char* target);
}  // namespace detail

template <typename T, typename S>
bool try_cast(S value, T* out, const char* file, int line) {
    using Mirn::detail::cast_type_name;
    if constexpr (std::is_floating_point_v<S>) {
        if constexpr (std::is_floating_point_v<T>) {
            if constexpr (sizeof(T) < sizeof(S)) {
                if (!(value == value) || value > static_cast<S>(std::numeric_limits<T>::max()) ||
                    value < -static_cast<S>(std::numeric_limits<T>::max())) {
                    detail::log_cast_float(file, line, static_cast<double>(value), cast_type_name<T>());
                    return false;
                }
            }
        } else if (!Mirn::detail::float_fits<T>(value)) {
            detail::log_cast_float(file, line, static_cast<double>(value), cast_type_name<T>());
            return false;
        }
    } else if constexpr (!std::is_floating_point_v<T>) {
        if (!std::in_range<T>(value)) {
            if constexpr (std::is_signed_v<S>) {
                detail::log_cast_signed(file, line, static_cast<long long>(value), cast_type_name<T>());
            } else {
                detail::log_cast_unsigned(file, line, static_cast<unsigned long long>(value), cast_type_name<T>());
            }
            return false;
        }
    }
    *out = static_cast<T>(value);
    return true;
}

}  // namespace Mirn::genicam

// GENICAM_TRY_CAST(T, value, &out): true with out set, or false with the line logged.
#define GENICAM_TRY_CAST(T, value, out) ::Mirn::genicam::try_cast<T>((value), (out), __FILE__, __LINE__)
