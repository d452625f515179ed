#pragma once
// Running foreign native code (a plug-in's callback) so that a fault inside it does not end the
// program: guarded_call runs the function; what makes the call return false with the fault
// described, as if the function had returned:
// - a synchronous fault signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP) that the kernel raises
//   on this thread while the function runs;
// - abort() called on this thread (SIGABRT sent to the thread itself): the plug-in's own abort,
//   or std::terminate after an exception met a noexcept boundary (an export declared noexcept);
// - a C++ exception that leaves the function (its text kept when it is a std::exception).
// The handler runs on an alternate signal stack (so a stack overflow is caught too) and jumps
// back with siglongjmp; the caller decides what happens next (ask the user, mark the plug-in
// crashed, or end the program with end_with_fault).
//
// What is not caught: signals sent by kill/raise from elsewhere (asynchronous), faults on other
// threads, faults outside a guarded call (the handler then restores the previous action and lets
// the signal take its course, so crash reporting and core dumps behave as before; a sent signal
// goes straight to a previous handler with the context it interrupted), and an abort
// that the C library raises after a fatal report of its own (a corrupted heap, a failed
// assertion, a detected buffer overflow; glibc's abort message then changes): the allocator may
// hold its lock at that moment, and a jump out would leave it held, so the next allocation on
// this thread would wait for ever. Such an abort ends the program as before, with its crash
// report. Where the C library's abort message cannot be found, no abort is caught. Calls nest: a
// guarded call inside another one catches its own faults.
//
// The trap: the jump skips the frames between the fault and the guard. Destructors of those
// frames do not run, so a host function that was running inside the faulting plug-in code may
// leave memory or a lock behind; the caller treats the plug-in as dead afterwards and never
// calls it again. Never guard code that holds a lock of the C library or its loader while it runs
// the foreign code (dlopen runs a library's constructors with the loader's lock held: a jump out
// of them leaves it held, and every other thread's dlopen then waits for ever). Any thread; the
// handlers are installed once per process, the alternate stack once per thread on its first
// guarded call. This layer does not log.

#include <cstdint>
#include <string>

namespace Mirn::Platform {

struct GuardedCallFault {
    int32_t signal = 0;  // SIGSEGV, SIGBUS, SIGABRT, ...; 0 for an exception
    int32_t code = 0;    // the kernel's si_code
    void* address = nullptr;
    bool stackOverflow = false;  // the address lies in the guard area below this thread's stack
    bool exception = false;      // a C++ exception left the function
    char what[128] = {};         // its what() text (cut, terminated); empty for other exceptions
};

// True when `function(argument)` returned; false when a fault was caught (then *fault, when not
// null, describes it).
bool guarded_call(void (*function)(void*), void* argument, GuardedCallFault* fault);

// The name of the fault in the program's crash vocabulary: "ACCESS_VIOLATION",
// "INT_DIVIDE_BY_ZERO", "ILLEGAL_INSTRUCTION", "STACK_OVERFLOW", "BREAKPOINT", "ABORT",
// "CPP_EXCEPTION", ...; "-" when no name fits.
const char* guarded_fault_name(const GuardedCallFault& fault);
// The name, and for an exception its text: "CPP_EXCEPTION: <what>".
std::string guarded_fault_text(const GuardedCallFault& fault);

// Ends the program with the fault's signal and its default action (core dump where enabled), as
// an uncaught fault would have. Never returns.
[[noreturn]] void end_with_fault(const GuardedCallFault& fault);

}  // namespace Mirn::Platform
