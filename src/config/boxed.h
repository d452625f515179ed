#pragma once
// Mirn::Boxed: a settings record held on the heap and made only when it is first written. The
// members of a large union of settings records (one per entity kind, of which an entity uses
// one) are held so, and a record then costs what its kind uses instead of the sum of all kinds.
//
// It behaves as a plain value of T:
// - reading an empty box (const access) gives one shared default-constructed T;
// - writing (non-const access) makes the value first, default-constructed;
// - copies are deep, and an empty box equals a box holding a default value;
// - assigning into a box that holds a value assigns that value, so references to it stay valid
//   exactly as they do for a member held by value.
// Not synchronised: like any record, a box is changed by one thread at a time. The shared
// default is made once, on first use, thread-safely, and never changes.

#include <utility>

namespace Mirn {

template <typename T>
class Boxed {
public:
    using value_type = T;

    Boxed() = default;
    Boxed(const Boxed& other) : value_(other.value_ ? new T(*other.value_) : nullptr) {}
    Boxed(Boxed&& other) noexcept : value_(other.value_) { other.value_ = nullptr; }
    ~Boxed() { delete value_; }

    Boxed& operator=(const Boxed& other) {
        if (this == &other) return *this;
        if (value_) {
            *value_ = other.get();
        } else if (other.value_) {
            value_ = new T(*other.value_);
        }
        return *this;
    }
    Boxed& operator=(Boxed&& other) noexcept {
        if (this == &other) return *this;
        if (value_ && other.value_) {
            *value_ = std::move(*other.value_);
        } else if (value_) {
            *value_ = shared_default();
        } else {
            value_ = other.value_;
            other.value_ = nullptr;
        }
        return *this;
    }

    const T& get() const { return value_ ? *value_ : shared_default(); }
    T& get() {
        if (!value_) value_ = new T();
        return *value_;
    }
    // True once the value was made (written, copied from a made value or read from a file).
    bool made() const { return value_ != nullptr; }

    friend bool operator==(const Boxed& a, const Boxed& b) {
        return a.value_ == b.value_ || a.get() == b.get();
    }

    // What an empty box reads as.
    static const T& shared_default() {
        static const T instance;
        return instance;
    }

private:
    T* value_ = nullptr;
};

}  // namespace Mirn
