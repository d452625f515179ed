#pragma once
// An alternate signal stack for the calling thread: the fault handlers (guarded plug-in calls,
// the crash hook) run on it, so they still run when the thread has overflowed its own stack.
// 64 KiB, kept for the thread's life and freed when the thread ends; nothing happens when the
// thread has one already. Any thread, for itself.

namespace Mirn::Platform {

void ensure_signal_stack();

}  // namespace Mirn::Platform
