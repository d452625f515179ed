#include "plugin_sdk/named_shared_data.h"

#include <mutex>

namespace Mirn::Sdk::detail {

// The cell's layout is shared by every image that opens it; a change here needs a new
// SharedRecordHead::kLayoutVersion.
struct SharedCell {
    SharedRecordHead head;
    std::mutex lock;          // the value's
    std::mutex holdersLock;   // the count's, so a handle may be copied or released under the value's lock
    uint8_t poisoned = 0;     // under lock; cleared with a new value
    uint64_t holders = 0;     // under holdersLock
    uint64_t valueOffset = 0;
};

SharedCell* open_shared_cell(const HostNamedData& host, const std::string& key, uint64_t typeHash, uint32_t size,
                             uint32_t alignment) {
    const SharedRecordHead expected = shared_record_head(SharedRecordKind::Cell, typeHash, size, alignment);
    bool refused = false;
    if (SharedRecordHead* found = find_shared_record(host, key, expected, &refused)) {
        return reinterpret_cast<SharedCell*>(found);
    }
    if (refused) return nullptr;
    const size_t valueOffset = align_up(sizeof(SharedCell), alignment);
    void* memory = allocate_shared_record(valueOffset + size, alignment);
    auto* cell = new (memory) SharedCell();
    cell->head = expected;
    cell->valueOffset = valueOffset;
    publish_shared_record(host, key, &cell->head);
    return cell;
}

void* shared_cell_value(SharedCell* cell) { return reinterpret_cast<unsigned char*>(cell) + cell->valueOffset; }

void shared_cell_acquire(SharedCell* cell, void (*construct)(void* value)) {
    std::lock_guard<std::mutex> locked(cell->holdersLock);
    if (cell->holders == 0) {
        // A fresh value: nothing of the one a failed holder left half changed is in it.
        construct(shared_cell_value(cell));
        cell->poisoned = 0;
    }
    ++cell->holders;
}

void shared_cell_release(SharedCell* cell, void (*destroy)(void* value) noexcept) {
    std::lock_guard<std::mutex> locked(cell->holdersLock);
    if (--cell->holders == 0) destroy(shared_cell_value(cell));
}

bool shared_cell_lock(SharedCell* cell, const std::string& key) {
    cell->lock.lock();
    if (cell->poisoned == 0) return false;
    report_shared_data_fault("Shared data \"" + key +
                             "\": a holder failed while it held the lock; the value may be half changed");
    return true;
}

void shared_cell_unlock(SharedCell* cell, bool poison) {
    if (poison) cell->poisoned = 1;
    cell->lock.unlock();
}

void shared_cell_clear_poison(SharedCell* cell) { cell->poisoned = 0; }

}  // namespace Mirn::Sdk::detail
