#include "utils/pod_vec.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"

namespace {
// The layout every PodVec<T> shares, seen without its type.
struct RawPodVec {
    int32_t len;
    int32_t capacity;
    void* data;
};
static_assert(sizeof(PodVec<char>) == sizeof(RawPodVec) && offsetof(PodVec<double>, data) == offsetof(RawPodVec, data));
}  // namespace

// Fatal reports name these lines; keep the checks where they are when editing.
extern "C" void pod_vec_free(void* vec) {
    RawPodVec* v = static_cast<RawPodVec*>(vec);
    MIRN_ASSERT(v != nullptr);
    if (v->data) std::free(v->data);
    v->len = 0;
    v->capacity = 0;
    v->data = nullptr;
}

extern "C" void pod_vec_copy(const void* source, void* destination, int32_t elemSize) {
    const RawPodVec* src = static_cast<const RawPodVec*>(source);
    RawPodVec* dst = static_cast<RawPodVec*>(destination);
    // Checked one by one so that a report names the broken precondition.

    MIRN_ASSERT(src != nullptr);
    MIRN_ASSERT(dst != nullptr);

    MIRN_ASSERT(src->len == dst->len);
    MIRN_ASSERT(src->capacity >= src->len);
    MIRN_ASSERT(dst->capacity >= dst->len);

    MIRN_ASSERT(elemSize >= 0);
    if (src->len == 0) {
        return;
    }

    // With elements to copy both buffers must exist.
    MIRN_ASSERT(src->data != nullptr);
    MIRN_ASSERT(dst->data != nullptr);

    const Mirn::u64 bytes = MIRN_CAST(Mirn::u64, Mirn::i64{src->len} * elemSize);
    std::memcpy(dst->data, src->data, bytes);
}

extern "C" void pod_vec_grow_zeroed(void* vec, int32_t n, int32_t elemSize) {
    pod_vec_grow(vec, n, elemSize);
    RawPodVec* v = static_cast<RawPodVec*>(vec);
    // Only the n slots after len are cleared, not the whole new capacity.
    char* first = static_cast<char*>(v->data) + Mirn::i64{v->len} * elemSize;

    std::memset(first, 0, MIRN_CAST(Mirn::u64, Mirn::i64{n} * elemSize));
}

extern "C" void pod_vec_grow(void* vec, int32_t n, int32_t elemSize) {
    MIRN_ASSERT(elemSize >= 0);
    MIRN_ASSERT(vec != nullptr);
    MIRN_ASSERT(n >= 1);
    RawPodVec* v = static_cast<RawPodVec*>(vec);
    // Geometric growth (1, 2, 4, ...), a large request honoured in one step. Doubling stops at
    // the i32 limit; a request beyond it is fatal (the checked cast).
    const Mirn::i64 wanted = Mirn::i64{v->len} + n;
    const Mirn::i64 doubled = std::min<Mirn::i64>(Mirn::i64{v->capacity} * 2, std::numeric_limits<int32_t>::max());
    const int32_t newCapacity = MIRN_CAST(Mirn::i32, std::max(doubled, wanted));

    // Growth must move the capacity, or a zero-sized request slipped through.
    MIRN_ASSERT(newCapacity > v->capacity);

    const Mirn::u64 bytes = MIRN_CAST(Mirn::u64, Mirn::i64{newCapacity} * elemSize);
    void* grown = std::realloc(v->data, bytes);
    // realloc keeps the old block on failure; the program ends here anyway.

    MIRN_ASSERT(grown != nullptr);
    v->data = grown;
    v->capacity = newCapacity;
}
