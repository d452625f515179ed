#pragma once
// NamedMpmcChannel<T>: a bounded multi-producer multi-consumer queue shared by every plug-in of
// the process that opens the same name with the same message type (for example the web view's
// "user_message_mirn_to_webview"). Its key is the name, the type identity hash and "_channel".
//
// The first opening makes the queue with its capacity (later openings keep it); each opening
// gives a sending and a receiving end, copies add ends. Sending never waits: a full queue, or one
// with no receiving end left, hands the message back. Receiving never waits either. When the last
// sending end is released the channel is disconnected: receivers take what is left, then hear
// "disconnected". When the last end of either kind is released, the messages left are destroyed
// and the channel is empty for whoever opens it next.
//
// The queue is a fixed ring of slots with a sequence stamp each (stamps in laps, so any capacity
// from 1 works): a send or a receive claims its slot with one compare-and-swap and publishes it
// with the stamp, no lock. A send that finds its slot still holding last lap's message answers
// full at once, reading nothing the receivers write but that slot's stamp (refused senders that
// retry must not keep taking the receivers' lines away from them); a receive gives a slot still
// being written a few pauses, then reads it as not yet there, so a thread preempted in the middle
// of its claim never holds the render thread up. A thread that loses the race for a position
// pauses a little longer each time before it tries again, so the losers do not all take the
// line back from the winner at once. The ring lives in a never-freed process-wide record
// (shared_record.h), and messages are moved in and out by the code of the image that sends or
// receives, so T must be plain data in the sense of named_shared_data.h and movable without
// throwing.
//
// Threads: open on the render thread inside a callback; send, receive and the ends' copies and
// release from any thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "plugin_sdk/shared_key.h"
#include "plugin_sdk/shared_record.h"

namespace Mirn::Sdk {

namespace detail {

// Shared layout; a change needs a new SharedRecordHead::kLayoutVersion.
struct ChannelRecord {
    SharedRecordHead head;
    uint64_t capacity = 0;
    uint64_t oneLap = 0;  // power of two above capacity: stamp = lap + index
    uint64_t slotSize = 0;
    uint64_t slotsOffset = 0;
    std::mutex endsLock;  // held while ends are added or removed and while the last one empties the ring
    std::atomic<uint64_t> senders{0};
    std::atomic<uint64_t> receivers{0};
    alignas(64) std::atomic<uint64_t> headPos{0};
    alignas(64) std::atomic<uint64_t> tailPos{0};
};

// Slots are packed, not padded to a cache line each: a receiver taking a run of messages then
// finds several in each line it fetches, which measured faster than keeping senders apart (also
// with the ring running full and several senders).
template <class T>
struct ChannelSlot {
    std::atomic<uint64_t> stamp;
    alignas(T) unsigned char value[sizeof(T)];
};

// Null (reported) when the channel cannot be found or made.
ChannelRecord* open_channel_record(const HostNamedData& host, const std::string& key, uint64_t typeHash,
                                   uint32_t size, uint32_t alignment, size_t capacity, size_t slotSize,
                                   size_t slotAlignment);
// A channel known to nobody else (the web view subscriptions' queues).
ChannelRecord* make_unnamed_channel_record(uint64_t typeHash, uint32_t size, uint32_t alignment, size_t capacity,
                                           size_t slotSize, size_t slotAlignment);
// Adds ends under the record's ends lock.
void channel_add_ends(ChannelRecord* record, uint64_t senders, uint64_t receivers);
// Removes ends; when none is left, `drain` empties the ring with the caller's code.
void channel_remove_ends(ChannelRecord* record, uint64_t senders, uint64_t receivers,
                         void (*drain)(ChannelRecord* record) noexcept);

inline void channel_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// How many pauses (a microsecond or two) a receive spends on a sender's half-done claim of the
// slot it needs before it answers empty.
constexpr unsigned kChannelPatience = 64;

// After a lost race for the same position: a few pauses, doubling up to a limit, so that the
// threads that lost do not all take the line back from the winner at once.
// A receiver that lost starts with a longer wait (about a microsecond): the winner still has to
// move the message out and free the slot, and, several receivers draining one ring, it then runs
// on to the next message with the head and the slots still in its own cache. Retrying at once
// measured several times slower with two receivers.
constexpr unsigned kChannelReceiveRacePauses = 32;
inline void channel_back_off(unsigned& pauses) {
    for (unsigned i = 0; i < pauses; ++i) channel_pause();
    if (pauses < 128) pauses *= 2;
}

template <class T>
ChannelSlot<T>* channel_slot(ChannelRecord* record, uint64_t index) {
    return reinterpret_cast<ChannelSlot<T>*>(reinterpret_cast<unsigned char*>(record) + record->slotsOffset +
                                             index * record->slotSize);
}

// False when the ring is full; the value is moved only on success.
template <class T>
bool channel_push(ChannelRecord* r, T& value) {
    unsigned backoff = 1;
    uint64_t tail = r->tailPos.load(std::memory_order_relaxed);
    for (;;) {
        const uint64_t index = tail & (r->oneLap - 1);
        const uint64_t lap = tail & ~(r->oneLap - 1);
        const uint64_t next = index + 1 < r->capacity ? tail + 1 : lap + r->oneLap;
        ChannelSlot<T>* slot = channel_slot<T>(r, index);
        const uint64_t stamp = slot->stamp.load(std::memory_order_acquire);
        if (tail == stamp) {
            if (r->tailPos.compare_exchange_weak(tail, next, std::memory_order_seq_cst, std::memory_order_relaxed)) {
                new (slot->value) T(std::move(value));
                slot->stamp.store(tail + 1, std::memory_order_release);
                return true;
            }
            channel_back_off(backoff);
        } else if (stamp + r->oneLap == tail + 1) {
            // The slot still holds last lap's message (or a receiver is taking it right now): full.
            return false;
        } else {
            channel_pause();
            tail = r->tailPos.load(std::memory_order_relaxed);
        }
    }
}

template <class T>
std::optional<T> channel_pop(ChannelRecord* r) {
    unsigned patience = 0;
    unsigned backoff = kChannelReceiveRacePauses;
    uint64_t head = r->headPos.load(std::memory_order_relaxed);
    for (;;) {
        const uint64_t index = head & (r->oneLap - 1);
        const uint64_t lap = head & ~(r->oneLap - 1);
        ChannelSlot<T>* slot = channel_slot<T>(r, index);
        const uint64_t stamp = slot->stamp.load(std::memory_order_acquire);
        if (head + 1 == stamp) {
            const uint64_t next = index + 1 < r->capacity ? head + 1 : lap + r->oneLap;
            if (r->headPos.compare_exchange_weak(head, next, std::memory_order_seq_cst, std::memory_order_relaxed)) {
                T* stored = std::launder(reinterpret_cast<T*>(slot->value));
                std::optional<T> out(std::move(*stored));
                stored->~T();
                slot->stamp.store(head + r->oneLap, std::memory_order_release);
                return out;
            }
            channel_back_off(backoff);
        } else if (stamp == head) {
            // The slot waits for this lap's message: empty, or a sender is writing it right now,
            // which is given a moment, then nothing can be taken in order yet. When another
            // receiver moved the head on, there is more to try.
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (r->tailPos.load(std::memory_order_relaxed) == head) return std::nullopt;
            const uint64_t current = r->headPos.load(std::memory_order_relaxed);
            if (current == head && ++patience > kChannelPatience) return std::nullopt;
            channel_pause();
            head = current;
        } else {
            channel_pause();
            head = r->headPos.load(std::memory_order_relaxed);
        }
    }
}

template <class T>
void channel_drain(ChannelRecord* record) noexcept {
    while (channel_pop<T>(record)) {
    }
}

}  // namespace detail

enum class SendError { Full, Disconnected };
enum class ReceiveError { Empty, Disconnected };

// The texts with which plug-ins log a refused send.
constexpr const char* send_error_text(SendError error) {
    return error == SendError::Full ? "sending on a full channel" : "sending on a closed channel";
}

template <class T>
class ChannelSender {
    static_assert(!std::is_polymorphic_v<T>, "a message must not carry a vtable of the image that made it");
    static_assert(std::is_nothrow_move_constructible_v<T>, "a message moves into its slot without throwing");

public:
    struct Refused {
        SendError reason;
        T message;
    };

    ChannelSender() = default;
    ChannelSender(const ChannelSender& other) : record_(other.record_) {
        if (record_ != nullptr) detail::channel_add_ends(record_, 1, 0);
    }
    ChannelSender(ChannelSender&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
    ChannelSender& operator=(ChannelSender other) noexcept {
        std::swap(record_, other.record_);
        return *this;
    }
    ~ChannelSender() {
        if (record_ != nullptr) detail::channel_remove_ends(record_, 1, 0, &detail::channel_drain<T>);
    }
    explicit operator bool() const { return record_ != nullptr; }
    // The same for every end of one channel.
    const void* channelId() const { return record_; }

    // Empty when sent; otherwise the message back with the reason. Precondition: not empty.
    std::optional<Refused> send(T message) {
        if (record_->receivers.load(std::memory_order_acquire) == 0) {
            return Refused{SendError::Disconnected, std::move(message)};
        }
        if (!detail::channel_push<T>(record_, message)) return Refused{SendError::Full, std::move(message)};
        return std::nullopt;
    }

private:
    template <class>
    friend class NamedMpmcChannel;
    explicit ChannelSender(detail::ChannelRecord* record) : record_(record) {}
    detail::ChannelRecord* record_ = nullptr;
};

template <class T>
class ChannelReceiver {
public:
    ChannelReceiver() = default;
    ChannelReceiver(const ChannelReceiver& other) : record_(other.record_) {
        if (record_ != nullptr) detail::channel_add_ends(record_, 0, 1);
    }
    ChannelReceiver(ChannelReceiver&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
    ChannelReceiver& operator=(ChannelReceiver other) noexcept {
        std::swap(record_, other.record_);
        return *this;
    }
    ~ChannelReceiver() {
        if (record_ != nullptr) detail::channel_remove_ends(record_, 0, 1, &detail::channel_drain<T>);
    }
    explicit operator bool() const { return record_ != nullptr; }
    const void* channelId() const { return record_; }

    // The oldest message, or nothing with the reason in *why. Precondition: not empty.
    std::optional<T> receive(ReceiveError* why = nullptr) {
        if (std::optional<T> message = detail::channel_pop<T>(record_)) return message;
        if (record_->senders.load(std::memory_order_acquire) != 0) {
            if (why != nullptr) *why = ReceiveError::Empty;
            return std::nullopt;
        }
        // The last sender may have sent just before it left.
        if (std::optional<T> message = detail::channel_pop<T>(record_)) return message;
        if (why != nullptr) *why = ReceiveError::Disconnected;
        return std::nullopt;
    }

private:
    template <class>
    friend class NamedMpmcChannel;
    explicit ChannelReceiver(detail::ChannelRecord* record) : record_(record) {}
    detail::ChannelRecord* record_ = nullptr;
};

template <class T>
class NamedMpmcChannel {
public:
    struct New {
        // Empty ends (reason reported) when the host lacks its named data functions, the key holds
        // something else or the capacity is 0.
        static NamedMpmcChannel create(const HostNamedData& host, std::string_view name, size_t capacity) {
            detail::ChannelRecord* record = detail::open_channel_record(
                host, shared_channel_key(name, type_identity<T>()), type_identity<T>(), sizeof(T), alignof(T), capacity,
                sizeof(detail::ChannelSlot<T>), alignof(detail::ChannelSlot<T>));
            return ends_of(record);
        }
        // A channel of its own, reachable only through the ends it returns.
        static NamedMpmcChannel createUnnamed(size_t capacity) {
            return ends_of(detail::make_unnamed_channel_record(type_identity<T>(), sizeof(T), alignof(T), capacity,
                                                               sizeof(detail::ChannelSlot<T>),
                                                               alignof(detail::ChannelSlot<T>)));
        }
    };

    explicit operator bool() const { return static_cast<bool>(sender); }

    ChannelSender<T> sender;
    ChannelReceiver<T> receiver;

private:
    static NamedMpmcChannel ends_of(detail::ChannelRecord* record) {
        NamedMpmcChannel ends;
        if (record == nullptr) return ends;
        detail::channel_add_ends(record, 1, 1);
        ends.sender = ChannelSender<T>(record);
        ends.receiver = ChannelReceiver<T>(record);
        return ends;
    }
};

}  // namespace Mirn::Sdk
