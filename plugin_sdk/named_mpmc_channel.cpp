/*
 * Finds or builds the ring record behind a channel and counts its sending and receiving ends. A
 * keyed open asks the host first and publishes a record it had to build; an unnamed one just
 * builds. A new record starts with no ends, so the caller must add them before handing any out,
 * and the removal that brings both counts to zero empties the ring.
 */
#include "plugin_sdk/named_mpmc_channel.h"

namespace Mirn::Sdk::detail {

namespace {

// Far beyond any plug-in's use; keeps the ring's bytes and the stamps' laps far from overflow.
constexpr size_t kMaxCapacity = size_t(1) << 24;

ChannelRecord* make_record(const SharedRecordHead& head, size_t capacity, size_t slotSize, size_t slotAlignment) {
    const size_t slotsOffset = align_up(sizeof(ChannelRecord), slotAlignment);
    void* memory = allocate_shared_record(slotsOffset + capacity * slotSize, slotAlignment);
    auto* record = new (memory) ChannelRecord();
    record->head = head;
    record->capacity = capacity;
    // The lap must be strictly above the capacity. With capacity 1 it is 2, and the slot's stamp
    // runs 0 free, 1 filled, 2 free again; with a lap of 1, filled and free again would both be 1.
    record->oneLap = 1;
    while (record->oneLap <= capacity) record->oneLap <<= 1;
    record->slotSize = slotSize;
    record->slotsOffset = slotsOffset;
    // Every slot's stamp starts at its index: the first lap's sends find them free.
    for (size_t i = 0; i < capacity; ++i) {
        auto* stamp = reinterpret_cast<std::atomic<uint64_t>*>(static_cast<unsigned char*>(memory) + slotsOffset +
                                                               i * slotSize);
        // Only the stamp is constructed; the message bytes stay raw until channel_push builds a T
        // in them.
        new (stamp) std::atomic<uint64_t>(i);
    }
    return record;
}

bool capacity_ok(const std::string& name, size_t capacity) {
    // Zero has to be refused because channel_push would still address slot 0, past the end of the
    // allocation.
    if (capacity >= 1 && capacity <= kMaxCapacity) return true;
    report_shared_data_fault("Channel \"" + name + "\": capacity " + std::to_string(capacity) + " is not between 1 and " +
                             std::to_string(kMaxCapacity));
    return false;
}

}  // namespace

ChannelRecord* open_channel_record(const HostNamedData& host, const std::string& key, uint64_t typeHash,
                                   uint32_t size, uint32_t alignment, size_t capacity, size_t slotSize,
                                   size_t slotAlignment) {
    const SharedRecordHead expected = shared_record_head(SharedRecordKind::Channel, typeHash, size, alignment);
    bool refused = false;
    if (SharedRecordHead* found = find_shared_record(host, key, expected, &refused)) {
        auto* record = reinterpret_cast<ChannelRecord*>(found);
        // The expected head carries no slot size, so it is compared here. The requested capacity
        // is neither checked nor applied when a record is found.
        if (record->slotSize == slotSize) return record;
        report_shared_data_fault("Channel \"" + key + "\" has slots of another layout");
        return nullptr;
    }
    if (refused || !capacity_ok(key, capacity)) return nullptr;
    ChannelRecord* record = make_record(expected, capacity, slotSize, slotAlignment);
    // Published last, so whoever finds the record sees its sizes and stamps filled in.
    publish_shared_record(host, key, &record->head);
    return record;
}

ChannelRecord* make_unnamed_channel_record(uint64_t typeHash, uint32_t size, uint32_t alignment, size_t capacity,
                                           size_t slotSize, size_t slotAlignment) {
    if (!capacity_ok("(unnamed)", capacity)) return nullptr;
    return make_record(shared_record_head(SharedRecordKind::Channel, typeHash, size, alignment), capacity, slotSize, slotAlignment);
}

void channel_add_ends(ChannelRecord* record, uint64_t senders, uint64_t receivers) {
    // Without the lock an end could arrive between the last removal's count and its drain, and
    // lose messages just sent. The counts are atomic as well because send and receive read them
    // without the lock.
    std::lock_guard<std::mutex> locked(record->endsLock);
    record->senders.fetch_add(senders, std::memory_order_acq_rel);
    record->receivers.fetch_add(receivers, std::memory_order_acq_rel);
}

void channel_remove_ends(ChannelRecord* record, uint64_t senders, uint64_t receivers,
                         void (*drain)(ChannelRecord* record) noexcept) {
    std::lock_guard<std::mutex> locked(record->endsLock);
    // fetch_sub returns the count before the subtraction, hence the second one: releasing the only
    // sender returns 1 and leaves 0.
    const uint64_t sendersLeft = record->senders.fetch_sub(senders, std::memory_order_acq_rel) - senders;
    const uint64_t receiversLeft = record->receivers.fetch_sub(receivers, std::memory_order_acq_rel) - receivers;
    // drain runs with endsLock held, so it must not add or remove ends of this channel: the mutex
    // is not recursive.
    if (sendersLeft == 0 && receiversLeft == 0) drain(record);
}

}  // namespace Mirn::Sdk::detail
