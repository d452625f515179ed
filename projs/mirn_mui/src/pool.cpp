#include "projs/mirn_mui/src/pool.h"

#include <bit>

namespace Mirn::Mui {
namespace {

constexpr size_t kSmallest = 16;
constexpr size_t kClasses = std::bit_width(kPoolLargest) - std::bit_width(kSmallest) + 1;

struct FreeBlock {
    FreeBlock* next;
};

// The lists are plain pointers (no thread-exit hook on the hot path); a thread that ever took a
// block from the heap also gets a reaper that returns its lists to the heap when it ends.
thread_local FreeBlock* tHeads[kClasses] = {};

struct Reaper {
    bool armed = false;
    ~Reaper() {
        for (FreeBlock*& list : tHeads) {
            while (list) {
                FreeBlock* next = list->next;
                ::operator delete(list);
                list = next;
            }
        }
    }
};
thread_local Reaper tReaper;

// The class of a block of `bytes` (at most kPoolLargest): its size is 16 << class.
size_t class_of(size_t bytes) {
    return bytes <= kSmallest ? 0 : static_cast<size_t>(std::bit_width(bytes - 1) - std::bit_width(kSmallest - 1));
}

}  // namespace

void* pool_allocate(size_t bytes) {
    if (bytes > kPoolLargest) return ::operator new(bytes);
    const size_t c = class_of(bytes);
    FreeBlock*& list = tHeads[c];
    if (FreeBlock* block = list) {
        list = block->next;
        return block;
    }
    tReaper.armed = true;
    return ::operator new(kSmallest << c);
}

void pool_free(void* block, size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes > kPoolLargest) {
        ::operator delete(block);
        return;
    }
    FreeBlock*& list = tHeads[class_of(bytes)];
    list = new (block) FreeBlock{list};
}

}  // namespace Mirn::Mui
