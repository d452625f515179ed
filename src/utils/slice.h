#pragma once
// Mirn::Slice<T>: a non-owning view of contiguous elements, {pointer to the first, i32 count}.
// The count is signed because it crosses boundaries that use i32 lengths; turning it into a
// byte or element size checks that it is not negative ("Unable to cast %d to u64").

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "utils/checked_cast.h"

namespace Mirn {

template <typename T>
struct Slice {
    T* data = nullptr;
    int32_t len = 0;

    Slice() = default;
    Slice(T* data_, int32_t len_) : data(data_), len(len_) {}
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Slice(std::vector<U>& v) : data(v.data()), len(MIRN_CAST(int32_t, v.size())) {}
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<const U*, T*>>>
    Slice(const std::vector<U>& v) : data(v.data()), len(MIRN_CAST(int32_t, v.size())) {}

    T* begin() const { return data; }
    T* end() const { return data + len; }
    bool empty() const { return len == 0; }
    // Element count as an unsigned size; a negative count is fatal.
    uint64_t size() const { return MIRN_CAST(uint64_t, len); }
    uint64_t byteSize() const { return size() * sizeof(T); }
};

}  // namespace Mirn
