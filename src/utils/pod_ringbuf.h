#pragma once
// PodRingbuf<T>: a fixed-capacity ring buffer of trivially copyable values on the C heap, for
// histories (frame times, statistics). Element i (0 = oldest) lives in slot
// (start + i) % capacity. A plain record: all zero is an unallocated buffer, copying the record
// moves ownership of the buffer, and nothing is freed until free(). Never allocates after
// construction. Lives in the global namespace (also reachable as Mirn::PodRingbuf). No locking:
// a ring shared between threads is guarded by its owner (e.g. the statistics histories).
//
// push_back() on a full ring overwrites the oldest element and push_front() the newest, so a
// history keeps the last capacity values without any bookkeeping by its owner. The buffer is
// never reallocated: a ring's capacity is fixed at construction.
//
// Every broken precondition ends the program ("Assertion failed: src/utils/pod_ringbuf, <line>");
// the fatal reports name the lines of the checks below, so keep them in place when editing.

#include <cstdint>
#include <type_traits>

#include "utils/mirn_assert.h"

extern "C" {
// Allocates capacity slots (zeroed when zero is true); count = 0; start untouched.
void pod_ringbuf_init(void* ring, int32_t capacity, int32_t elemSize, bool zero);
// Frees the buffer; count = capacity = 0, data = null.
void pod_ringbuf_free(void* ring);
}

template <typename T>
struct PodRingbuf {
    static_assert(std::is_trivially_copyable_v<T>, "PodRingbuf copies its elements as bytes");

    int32_t count = 0;     // elements held
    int32_t capacity = 0;  // fixed number of slots
    int32_t start = 0;     // slot of the oldest element
    T* data = nullptr;     // C-heap buffer of capacity slots

    // Unallocated; give it slots by assigning a constructed ring.
    PodRingbuf() = default;

    // Empty, with capacity zeroed slots. A negative capacity is fatal.
    // The member initialisers clear the record first, so start is 0.
    explicit PodRingbuf(int32_t capacity_) {
        MIRN_ASSERT(capacity_ >= 0);
        pod_ringbuf_init(this, capacity_, sizeof(T), true);
    }

    // Full: count slots, each holding value.
    PodRingbuf(int32_t count_, const T& value) {
        MIRN_ASSERT(count_ >= 0);
        pod_ringbuf_init(this, count_, sizeof(T), false);
        for (int32_t i = 0; i < count_; ++i) data[i] = value;
        count = count_;
    }

    // Appends as the newest; when full, the oldest is overwritten.
    void push_back(T value) {
        MIRN_ASSERT(capacity > 0);
        data[(start + count) % capacity] = value;
        if (count == capacity) {
            start = (start + 1) % capacity;
        } else {
            count += 1;
        }
    }

    // Prepends as the oldest; when full, the newest is overwritten.
    void push_front(T value) {
        MIRN_ASSERT(capacity > 0);
        start = (start + capacity - 1) % capacity;
        data[start] = value;
        if (count < capacity) {
            count += 1;
        }
    }

    // Every slot holds value; the ring is full with the oldest in slot 0.
    void fill(const T& value) {
        start = 0;
        for (int32_t i = 0; i < capacity; ++i) data[i] = value;
        count = capacity;
    }

    // Forgets every element; the slots stay.
    void clear() {
        count = 0;
        start = 0;
    }

    // Slot of element i (0 = oldest), without a range check: for code that walks the slots
    // itself (a history uploaded for plotting).
    int32_t slot(int32_t i) const { return (start + i) % capacity; }

    // pop_back() and pop_front() need an element: check empty() on a history that may be
    // empty. Removes and returns the newest element.
    T pop_back() {
        MIRN_ASSERT(count > 0);
        count -= 1;
        return data[(start + count) % capacity];
    }

    // Popping leaves the slot's contents in place until a push overwrites them.

    // Removes and returns the oldest element.
    T pop_front() {
        MIRN_ASSERT(count > 0);
        const T value = data[start];
        start = (start + 1) % capacity;
        count -= 1;
        return value;
    }

    bool full() const { return count == capacity; }
    bool empty() const { return count == 0; }

    // Frees the slots (pod_ringbuf_free); the record is then unallocated.
    void free() { pod_ringbuf_free(this); }

    // first() and last() read in place; a reference stays valid only until a push
    // overwrites its slot.
    // The oldest element.
    const T& first() const {
        MIRN_ASSERT(count > 0);
        return data[start];
    }

    // The newest element; writable so that a history can amend its latest entry (a frame
    // time corrected after presentation).
    T& last() {
        MIRN_ASSERT(count > 0);
        return data[(start + count - 1) % capacity];
    }

    // Read-only newest element. With a full ring it sits in the slot just behind start,
    // since push_back() on a full ring advances start past the slot it overwrote.
    // (start + count - 1) modulo capacity covers both cases.
    const T& last() const {
        MIRN_ASSERT(count > 0);
        return data[(start + count - 1) % capacity];
    }

    // Whether an element equals value.
    bool contains(const T& value) const {
        for (int32_t i = 0; i < count; ++i)
            if (data[(start + i) % capacity] == value) return true;
        return false;
    }

    // Sum of the elements, oldest first, in T (numbers only).
    T sum() const {
        T total{};
        for (int32_t i = 0; i < count; ++i) total += data[(start + i) % capacity];
        return total;
    }

    // Checked access by index, as at().
    T& operator[](int32_t i) { return at(i); }
    const T& operator[](int32_t i) const { return at(i); }

    // Element i, 0 being the oldest.
    T& at(int32_t i) {
        MIRN_ASSERT(i >= 0 && i < count);
        return data[(start + i) % capacity];
    }

    // Read-only element i, 0 being the oldest, so at(count - 1) is last(). Code that walks
    // a whole history rather uses for_each() or copy_to(), which skip the check per
    // element.
    // Indices outside 0..count - 1 are fatal, as in at() above.
    const T& at(int32_t i) const {
        MIRN_ASSERT(i >= 0 && i < count);
        return data[(start + i) % capacity];
    }

    // Copies the elements, oldest first, to out (room for count elements).
    void copy_to(T* out) const {
        for (int32_t i = 0; i < count; ++i) out[i] = data[(start + i) % capacity];
    }

    // Calls fn(element) for each element, oldest first.
    template <typename Fn>
    void for_each(Fn&& fn) const {
        for (int32_t i = 0; i < count; ++i) fn(data[(start + i) % capacity]);
    }

    // Element i counted from the newest (0 = newest, count - 1 = oldest): the natural index
    // of "n frames ago".
    const T& at_newest(int32_t i) const {
        MIRN_ASSERT(i >= 0 && i < count);
        return data[(start + count - 1 - i) % capacity];
    }
};

namespace Mirn {
using ::PodRingbuf;
}
