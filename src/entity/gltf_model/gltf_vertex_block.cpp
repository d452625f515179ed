#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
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
        // From the allocator on a 2 MB boundary: a large block is mapped fresh (and then every
        // whole 2 MB can be one huge page), and memory the allocator already holds is reused.
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* p = std::aligned_alloc(kHugePage, rounded);
        if (!p) return;
        madvise(p, rounded, MADV_HUGEPAGE);  // a hint: 4 kB pages also work
        base_ = static_cast<float*>(p);
        huge_ = true;
    }
    if (base_) capacity_ = floats;
}

GltfVertexBlock::~GltfVertexBlock() {
    if (!base_) return;
    if (huge_) {
        std::free(base_);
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
