/*
 * Gives the calling thread an alternate signal stack, so that a handler installed with SA_ONSTACK
 * can still run after the thread's normal stack has overflowed; a thread-local owner disables the
 * stack and frees its memory at thread end.
 */
#include "platform/signal_stack.h"

#include <signal.h>

#include <cstddef>
#include <cstdlib>

namespace Mirn::Platform {
namespace {

// The alternate stack of a thread, disabled and freed when the thread ends.
struct AltStack {
    void* memory = nullptr;
    ~AltStack() {
        if (memory == nullptr) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        std::free(memory);
    }
};
thread_local AltStack t_altStack;

}  // namespace

void ensure_signal_stack() {
    if (t_altStack.memory != nullptr) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // someone set one
    const size_t size = 64 * 1024 > static_cast<size_t>(SIGSTKSZ) ? 64 * 1024 : static_cast<size_t>(SIGSTKSZ);
    void* memory = std::malloc(size);
    if (memory == nullptr) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
        std::free(memory);
        return;
    }
    // Ownership is recorded only once the kernel has accepted the stack, so the destructor leaves
    // a stack set by other code alone.
    t_altStack.memory = memory;
}

}  // namespace Mirn::Platform
