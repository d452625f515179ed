#pragma once
// The callables of the layout's element tree. `Callback` owns its callable like std::function but
// keeps it in a block of the layout's pool (pool.h), so the tree rebuilt every frame reuses its
// blocks; moving one moves a pointer. `FunctionRef` only refers to a callable for the duration of
// a call (the content builders of frames and windows), so it never allocates.
//
// Threads: as the element tree (the update callback's). The trap: a FunctionRef made from a
// temporary is valid only until the end of the full expression; never keep one.

#include <memory>
#include <type_traits>
#include <utility>

#include "projs/mirn_mui/src/pool.h"

namespace Mirn::Mui {

template <class Signature>
class Callback;

template <class R, class... A>
class Callback<R(A...)> {
    struct Ops {
        R (*invoke)(void*, A...);
        void* (*clone)(const void*);
        void (*destroy)(void*);
    };
    template <class F>
    static constexpr Ops kOps{
        [](void* f, A... a) -> R { return (*static_cast<F*>(f))(std::forward<A>(a)...); },
        [](const void* f) -> void* { return new (pool_allocate(sizeof(F))) F(*static_cast<const F*>(f)); },
        [](void* f) {
            static_cast<F*>(f)->~F();
            pool_free(f, sizeof(F));
        }};

public:
    Callback() noexcept = default;
    Callback(std::nullptr_t) noexcept {}  // NOLINT: as std::function
    template <class F, class D = std::decay_t<F>,
              class = std::enable_if_t<!std::is_same_v<D, Callback> && std::is_invocable_r_v<R, D&, A...>>>
    Callback(F&& f) : ops_(&kOps<D>), object_(new (pool_allocate(sizeof(D))) D(std::forward<F>(f))) {}  // NOLINT
    Callback(const Callback& other) : ops_(other.ops_), object_(other.ops_ ? other.ops_->clone(other.object_) : nullptr) {}
    Callback(Callback&& other) noexcept
        : ops_(std::exchange(other.ops_, nullptr)), object_(std::exchange(other.object_, nullptr)) {}
    Callback& operator=(Callback other) noexcept {
        std::swap(ops_, other.ops_);
        std::swap(object_, other.object_);
        return *this;
    }
    ~Callback() {
        if (ops_) ops_->destroy(object_);
    }

    explicit operator bool() const noexcept { return ops_ != nullptr; }
    R operator()(A... a) const { return ops_->invoke(object_, std::forward<A>(a)...); }

private:
    const Ops* ops_ = nullptr;
    void* object_ = nullptr;
};

template <class Signature>
class FunctionRef;

template <class R, class... A>
class FunctionRef<R(A...)> {
public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef> &&
                                                std::is_invocable_r_v<R, std::remove_reference_t<F>&, A...>>>
    FunctionRef(F&& f) noexcept  // NOLINT: made from any callable at the call
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* o, A... a) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
          }) {}

    R operator()(A... a) const { return call_(object_, std::forward<A>(a)...); }

private:
    void* object_;
    R (*call_)(void*, A...);
};

}  // namespace Mirn::Mui
