#pragma once
// Block reuse for the layout's per-frame element tree: every frame rebuilds the tree (size cells,
// label and container data, element rows), so its blocks go back to per-thread free lists by size
// class instead of the heap, and the next frame takes them from there (cleared, not freed). The
// lists only grow to the largest tree drawn; they are returned to the heap when the thread ends.
//
// Threads: the lists are the calling thread's. A block freed on another thread than the one that
// took it joins that thread's lists (every block is a heap block of its own, so this is safe).
//
// The trap: blocks above kPoolLargest go to the heap directly; the class is chosen from the size
// alone, so allocate and free must be given the same size (as allocators are).

#include <cstddef>
#include <new>

namespace Mirn::Mui {

inline constexpr size_t kPoolLargest = 8192;

void* pool_allocate(size_t bytes);
void pool_free(void* block, size_t bytes) noexcept;

template <class T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() noexcept = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit for allocators
    T* allocate(size_t n) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        return static_cast<T*>(pool_allocate(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { pool_free(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PoolAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace Mirn::Mui
