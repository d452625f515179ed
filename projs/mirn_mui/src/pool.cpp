#include "projs/mirn_mui/src/pool.h"

#include <bit>

namespace Mirn::Mui {
namespace {

constexpr size_t kSmallest = 16;
constexpr size_t kClasses = std::bit_width(kPoolLargest) - std::bit_width(kSmallest) + 1;

struct FreeBlock {
    FreeBlock* next;
};

struct FreeLists {
    FreeBlock* head[kClasses] = {};
    ~FreeLists() {
        for (FreeBlock*& list : head) {
            while (list) {
                FreeBlock* next = list->next;
                ::operator delete(list);
                list = next;
            }
        }
    }
};

thread_local FreeLists tLists;

// The class of a block of `bytes` (at most kPoolLargest): its size is 16 << class.
size_t class_of(size_t bytes) {
    return bytes <= kSmallest ? 0 : static_cast<size_t>(std::bit_width(bytes - 1) - std::bit_width(kSmallest - 1));
}

}  // namespace

void* pool_allocate(size_t bytes) {
    if (bytes > kPoolLargest) return ::operator new(bytes);
    const size_t c = class_of(bytes);
    FreeBlock*& list = tLists.head[c];
    if (FreeBlock* block = list) {
        list = block->next;
        return block;
    }
    return ::operator new(kSmallest << c);
}

void pool_free(void* block, size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes > kPoolLargest) {
        ::operator delete(block);
        return;
    }
    FreeBlock*& list = tLists.head[class_of(bytes)];
    list = new (block) FreeBlock{list};
}

}  // namespace Mirn::Mui
