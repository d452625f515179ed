#pragma once
// Mirn::Option: a value or nothing. The result of loading a settings record and the in-record type
// of optional settings values. An empty option still holds a complete default-constructed value,
// so a caller that ignores the flag works on defaults, never on garbage. A plain value.

#include <cstdint>
#include <utility>

namespace Mirn {

template <typename T>
struct Option {
    using value_type = T;

    uint32_t flag = 1;  // 0: holds a value; 1: nothing (and `value` is default-constructed)
    T value{};

    static Option none() { return Option{}; }
    static Option some(T v) {
        Option o;
        o.flag = 0;
        o.value = std::move(v);
        return o;
    }

    bool hasValue() const { return flag == 0; }
    explicit operator bool() const { return flag == 0; }
    bool operator==(const Option&) const = default;
};

}  // namespace Mirn
