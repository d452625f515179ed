#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "entity/gltf_model/gltf_model_data.h"

namespace Mirn {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kMapFrom = size_t{1} << 20;  // below this, a heap block: no huge page to gain

}  // namespace

GltfVertexBlock::GltfVertexBlock(size_t floats) {
    if (floats == 0 || floats > SIZE_MAX / sizeof(float) - 2 * kHugePage) return;
    const size_t bytes = floats * sizeof(float);
    if (bytes < kMapFrom) {
        base_ = static_cast<float*>(::operator new(bytes, std::nothrow));
    } else {
        // Map one huge page more than needed, keep the 2 MB-aligned part and return the rest,
        // so that every whole 2 MB of the block can be one huge page.
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* raw = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return;
        const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
        if (aligned > start) munmap(raw, aligned - start);
        const uintptr_t tail = aligned + rounded, end = start + rounded + kHugePage;
        if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
        madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);  // a hint: 4 kB pages also work
        base_ = reinterpret_cast<float*>(aligned);
        mapped_ = rounded;
    }
    if (base_) capacity_ = floats;
}

GltfVertexBlock::~GltfVertexBlock() {
    if (!base_) return;
    if (mapped_) {
        munmap(base_, mapped_);
    } else {
        ::operator delete(base_);
    }
}

float* GltfVertexBlock::take(size_t floats) {
    if (!base_ || floats > capacity_ - used_) return nullptr;
    float* p = base_ + used_;
    used_ += floats;
    return p;
}

}  // namespace Mirn
