#pragma once
// Running foreign native code (a plug-in's callback) so that a hardware fault inside it does not
// end the program: guarded_call runs the function; a synchronous fault signal (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP) that the kernel raises on this thread while the function runs makes
// the call return false with the fault described, as if the function had returned. The handler
// runs on an alternate signal stack (so a stack overflow is caught too) and jumps back with
// siglongjmp; the caller decides what happens next (ask the user, mark the plug-in crashed, or
// end the program with end_with_fault).
//
// What is not caught: signals sent by kill/raise (asynchronous), faults on other threads, faults
// outside a guarded call (the handler then restores the previous action and lets the signal take
// its course, so crash reporting and core dumps behave as before). Calls nest: a guarded call
// inside another one catches its own faults.
//
// The trap: the jump skips the frames between the fault and the guard. Destructors of those
// frames do not run, so a host function that was running inside the faulting plug-in code may
// leave memory or a lock behind; the caller treats the plug-in as dead afterwards and never
// calls it again. Any thread; the handlers are installed once per process, the alternate stack
// once per thread on its first guarded call. This layer does not log.

#include <cstdint>

namespace Mirn::Platform {

struct GuardedCallFault {
    int32_t signal = 0;  // SIGSEGV, SIGBUS, ...
    int32_t code = 0;    // the kernel's si_code
    void* address = nullptr;
    bool stackOverflow = false;  // the address lies in the guard area below this thread's stack
};

// True when `function(argument)` returned; false when a fault was caught (then *fault, when not
// null, describes it).
bool guarded_call(void (*function)(void*), void* argument, GuardedCallFault* fault);

// The name of the fault in the program's crash vocabulary: "ACCESS_VIOLATION",
// "INT_DIVIDE_BY_ZERO", "ILLEGAL_INSTRUCTION", "STACK_OVERFLOW", "BREAKPOINT", ...; "-" when no
// name fits.
const char* guarded_fault_name(const GuardedCallFault& fault);

// Ends the program with the fault's signal and its default action (core dump where enabled), as
// an uncaught fault would have. Never returns.
[[noreturn]] void end_with_fault(const GuardedCallFault& fault);

}  // namespace Mirn::Platform
