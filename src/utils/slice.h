#pragma once
// Mirn::Slice: a non-owning view of contiguous elements {first element, i32 count}. It never
// frees anything; whoever made the elements keeps them alive while the view is used.

#include <cstdint>

#include "utils/checked_cast.h"

namespace Mirn {

template <typename T>
struct Slice {
    T* data = nullptr;
    int32_t len = 0;

    // The count as a size; a negative count is a broken invariant (checked cast).
    uint64_t size() const { return MIRN_CAST(uint64_t, len); }
    bool empty() const { return len == 0; }
    T* begin() const { return data; }
    T* end() const { return data + size(); }
};

}  // namespace Mirn
