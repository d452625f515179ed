#include "utils/pod_ringbuf.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"

namespace {
// The layout every PodRingbuf<T> shares, seen without its type.
struct RawPodRingbuf {
    int32_t count;
    int32_t capacity;
    int32_t start;
    void* data;
};
static_assert(sizeof(PodRingbuf<char>) == sizeof(RawPodRingbuf) && offsetof(PodRingbuf<double>, data) == offsetof(RawPodRingbuf, data));
}  // namespace

// Fatal reports name these lines; keep the checks where they are when editing.

extern "C" void pod_ringbuf_init(void* ring, int32_t capacity, int32_t elemSize, bool zero) {
    RawPodRingbuf* r = static_cast<RawPodRingbuf*>(ring);
    // start is left alone: the constructors have cleared the record.
    MIRN_ASSERT(capacity >= 0);
    MIRN_ASSERT(elemSize >= 1);
    MIRN_ASSERT(r != nullptr);

    const Mirn::u64 bytes = MIRN_CAST(Mirn::u64, Mirn::i64{capacity} * elemSize);
    void* data = std::malloc(bytes == 0 ? 1 : bytes);  // malloc(0) may return null
    MIRN_ASSERT(data != nullptr);
    r->count = 0;
    r->capacity = capacity;
    r->data = data;
    if (zero) {
        std::memset(data, 0, bytes);
    }
}

extern "C" void pod_ringbuf_free(void* ring) {
    RawPodRingbuf* r = static_cast<RawPodRingbuf*>(ring);
    // The record itself must exist; an unallocated buffer (data null) is fine.
    MIRN_ASSERT(r != nullptr);
    if (r->data) std::free(r->data);
    r->count = 0;
    r->capacity = 0;
    r->data = nullptr;
}
