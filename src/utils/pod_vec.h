#pragma once
// PodVec<T>: a growable array of trivially copyable values on the C heap. A plain record: all
// zero is the empty vector, copying the record moves ownership of the buffer (make a real copy
// with clone()), and nothing is freed until free() is called. The storage functions are plain
// C functions on an untyped record so that code across the module boundary can fill vectors
// that the engine side owns. Lives in the global namespace (also reachable as Mirn::PodVec).
// No locking: a vector shared between threads is guarded by its owner.
//
// Growth is geometric: pushing one at a time gives capacities 1, 2, 4, 8, ...; a large request
// is honoured in one step (capacity = len + n when that exceeds twice the capacity). The buffer
// never shrinks: shrink_by() and resize() only move len.
//
// Every broken precondition ends the program ("Assertion failed: src/utils/pod_vec, <line>");
// the fatal reports name the lines of the checks below, so keep them in place when editing.

#include <cstdint>
#include <type_traits>

#include "utils/mirn_assert.h"

extern "C" {
// Frees the buffer; len = capacity = 0, data = null.
void pod_vec_free(void* vec);
// Copies source's elements over destination's (equal lengths, both with room).
void pod_vec_copy(const void* source, void* destination, int32_t elemSize);
// Room for n (>= 1) more elements: capacity becomes max(2 * capacity, len + n); len unchanged,
// new slots uncleared.
void pod_vec_grow(void* vec, int32_t n, int32_t elemSize);
// pod_vec_grow, then zeroes the n slots from len on.
void pod_vec_grow_zeroed(void* vec, int32_t n, int32_t elemSize);
}

template <typename T>
struct PodVec {
    static_assert(std::is_trivially_copyable_v<T>, "PodVec moves its elements with realloc");

    int32_t len = 0;       // elements in use
    int32_t capacity = 0;  // elements the buffer holds
    T* data = nullptr;     // C-heap buffer, null until first grown

    // Taken by value: the argument may live in this vector's own buffer, which growing moves.
    void push(T value) {
        if (len + 1 > capacity) {
            pod_vec_grow_zeroed(this, 1, sizeof(T));
        }
        data[len] = value;
        len += 1;
    }

    // Range-for over the elements in use.
    T* begin() { return data; }
    T* end() { return data + len; }
    const T* begin() const { return data; }
    const T* end() const { return data + len; }
    bool empty() const { return len == 0; }
    // Forgets every element; the buffer stays for reuse.
    void clear() { len = 0; }

    // Forgets the last n elements (never below empty). Shrinking never frees: the buffer
    // keeps its capacity until free(), so a vector that is refilled every frame allocates
    // only while it still grows. To give memory back, free() it (or clone() the elements
    // and free the original).
    void shrink_by(int32_t n) {
        MIRN_ASSERT(n >= 0);
        len = n > len ? 0 : len - n;
    }

    // Appends count elements from values (which must not point into this vector).
    void append(const T* values, int32_t count) {
        if (count <= 0) return;
        if (capacity - len < count) {
            pod_vec_grow(this, count - (capacity - len), sizeof(T));
        }
        for (int32_t i = 0; i < count; ++i) data[len + i] = values[i];
        len += count;
    }

    // Checked element access.
    T& operator[](int32_t i) { return at(i); }
    const T& operator[](int32_t i) const { return at(i); }

    // Element i of the elements in use (0 <= i < len).
    T& at(int32_t i) {
        MIRN_ASSERT(i >= 0 && i < len);
        return data[i];
    }

    // Read-only access, same check.
    const T& at(int32_t i) const {
        MIRN_ASSERT(i >= 0 && i < len);
        return data[i];
    }

    // Size of the elements in use, in bytes.
    int64_t byteSize() const { return int64_t{len} * int64_t{sizeof(T)}; }

    // Removes and returns the last element.
    T pop() {
        T value = back();
        len -= 1;
        return value;
    }
    // A vector with its own buffer holding the same elements (capacity = len); an empty
    // vector's clone has no buffer.
    PodVec clone() const {
        MIRN_ASSERT(len >= 0);
        PodVec copy;
        if (len > 0) {
            pod_vec_grow_zeroed(&copy, len, sizeof(T));
            copy.len = len;
            pod_vec_copy(this, &copy, sizeof(T));
        }
        return copy;
    }
    void resize(int32_t n) {  // len = n; slots that growing adds are not cleared
        MIRN_ASSERT(n >= 0);
        if (capacity < n) {
            pod_vec_grow(this, n - len, sizeof(T));
        }
        len = n;
    }

    // Room for total elements; the slots from len to total - 1 are zeroed when it grows.
    // Unlike resize() it never moves len.
    void ensure_capacity(int32_t total) {
        MIRN_ASSERT(total >= 0);
        if (capacity < total) {
            pod_vec_grow_zeroed(this, total - len, sizeof(T));
        }
    }

    // Inserts value before element i (0 <= i <= len), moving the later elements up.
    void insert(int32_t i, T value) {
        MIRN_ASSERT(i >= 0 && i <= len);
        push(value);
        for (int32_t k = len - 1; k > i; --k) data[k] = data[k - 1];
        data[i] = value;
    }

    // Removes element i, keeping the order of the others.
    void remove_at(int32_t i) {
        MIRN_ASSERT(i >= 0 && i < len);
        for (int32_t k = i; k + 1 < len; ++k) data[k] = data[k + 1];
        len -= 1;
    }

    // Removes element i by moving the last element into its place (order not kept).
    void swap_remove(int32_t i) {
        MIRN_ASSERT(i >= 0 && i < len);
        data[i] = data[len - 1];
        len -= 1;
    }

    // Index of the first element equal to value, or -1.
    int32_t find(const T& value) const {
        for (int32_t i = 0; i < len; ++i) {
            if (data[i] == value) return i;
        }
        return -1;
    }
    bool contains(const T& value) const { return find(value) >= 0; }

    // Frees the buffer and empties the record (pod_vec_free); the vector can be reused.
    void free() { pod_vec_free(this); }

    // Copies the elements in use to out, which holds at least len elements.
    void copy_to(T* out) const {
        for (int32_t i = 0; i < len; ++i) out[i] = data[i];
    }

    // The last element; the vector must not be empty.
    T& back() {
        MIRN_ASSERT(len > 0);
        return data[len - 1];
    }
    const T& back() const {
        MIRN_ASSERT(len > 0);
        return data[len - 1];
    }
};

namespace Mirn {
using ::PodVec;
}
