// Guarded calls on Linux: fault signal handlers on an alternate stack that jump back to the
// innermost guard of the faulting thread.

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>

#include "platform/abort_message.h"
#include "platform/guarded_call.h"
#include "platform/signal_stack.h"

namespace Mirn::Platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// The actions that were in place before ours, restored for a fault outside a guard.
struct sigaction g_previous[kSignalCount];

struct Guard {
    sigjmp_buf jump;
    GuardedCallFault fault;
    Guard* outer = nullptr;
    const void* abortMessage = nullptr;  // glibc's abort message when the guard was entered
};

thread_local Guard* t_guard = nullptr;

int signal_index(int signal) {
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == signal) return i;
    }
    return -1;
}

// Whether the address lies in the page-sized guard area just below this thread's stack.
bool below_stack(void* address) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* base = nullptr;
    size_t size = 0;
    size_t guard = 0;
    const bool ok = pthread_attr_getstack(&attr, &base, &size) == 0;
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    if (!ok) return false;
    const auto low = reinterpret_cast<uintptr_t>(base);
    const auto at = reinterpret_cast<uintptr_t>(address);
    const uintptr_t margin = guard > 65536 ? guard : 65536;
    return at < low + 4096 && at + margin >= low;
}

// abort() on this thread: SIGABRT sent to this very thread (raise uses tgkill) by this process,
// with no fatal report of the C library's own since the guard was entered.
bool own_abort(int signal, const siginfo_t& info, const Guard& guard) {
    if (signal != SIGABRT || info.si_code != SI_TKILL || info.si_pid != getpid()) return false;
    // Without the C library's abort message no abort is caught: a fatal report could not be told.
    return has_abort_message() && abort_message() == guard.abortMessage;
}

void on_fault(int signal, siginfo_t* info, void* context) {
    Guard* guard = t_guard;
    // Raised by the kernel for an instruction of this thread (si_code > 0), or this thread's own
    // abort, inside a guard.
    if (guard != nullptr && info != nullptr &&
        ((info->si_code > 0 && signal != SIGABRT) || own_abort(signal, *info, *guard))) {
        guard->fault.signal = signal;
        guard->fault.code = info->si_code;
        guard->fault.address = info->si_addr;
        guard->fault.stackOverflow = signal == SIGSEGV && below_stack(info->si_addr);
        siglongjmp(guard->jump, 1);
    }
    // Not ours: the previous action takes over. A fault re-executes the instruction and meets
    // it. A sent signal (an abort, a failed assertion, a kill) goes straight to the previous
    // handler with its own information (who sent it and how) and the context it interrupted, so
    // that a crash report names the signal as it came and its stack begins where the signal came
    // (in the abort's raise), not in this handler. Without a previous handler it is sent again to
    // this thread, with the same information, and meets the previous action there.
    const int index = signal_index(signal);
    if (index >= 0) sigaction(signal, &g_previous[index], nullptr);
    if (info == nullptr || info->si_code <= 0) {
        struct sigaction previous {};
        if (index >= 0) previous = g_previous[index];
        const bool withInfo = (previous.sa_flags & SA_SIGINFO) != 0;
        if (info != nullptr && withInfo && previous.sa_sigaction != nullptr) {
            if (previous.sa_flags & SA_RESETHAND) ::signal(signal, SIG_DFL);
            previous.sa_sigaction(signal, info, context);
            return;
        }
        if (!withInfo && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            if (previous.sa_flags & SA_RESETHAND) ::signal(signal, SIG_DFL);
            previous.sa_handler(signal);
            return;
        }
        if (info == nullptr ||
            ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::gettid(), signal, const_cast<siginfo_t*>(info)) != 0)
            raise(signal);
    }
}

void install_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = &on_fault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
        find_abort_message();
    });
}

void keep_exception(GuardedCallFault& fault, const char* what) {
    fault = GuardedCallFault{};
    fault.exception = true;
    if (what != nullptr) std::strncpy(fault.what, what, sizeof fault.what - 1);
}

}  // namespace

bool guarded_call(void (*function)(void*), void* argument, GuardedCallFault* fault) {
    if (function == nullptr) return true;
    install_handlers();
    ensure_signal_stack();
    Guard guard;
    guard.outer = t_guard;
    // The signal mask is saved: the handler runs with the signal blocked (or not, with
    // SA_NODEFER), and the jump restores the mask of the guard either way.
    if (sigsetjmp(guard.jump, 1) != 0) {
        t_guard = guard.outer;
        if (fault != nullptr) *fault = guard.fault;
        return false;
    }
    guard.abortMessage = abort_message();
    t_guard = &guard;
    // An exception is caught here, before it could unwind through the frames of the caller with
    // this guard still installed.
    try {
        function(argument);
    } catch (const std::exception& e) {
        t_guard = guard.outer;
        if (fault != nullptr) keep_exception(*fault, e.what());
        return false;
    } catch (...) {
        t_guard = guard.outer;
        if (fault != nullptr) keep_exception(*fault, nullptr);
        return false;
    }
    t_guard = guard.outer;
    return true;
}

const char* guarded_fault_name(const GuardedCallFault& fault) {
    if (fault.exception) return "CPP_EXCEPTION";
    switch (fault.signal) {
    case SIGSEGV:
        return fault.stackOverflow ? "STACK_OVERFLOW" : "ACCESS_VIOLATION";
    case SIGBUS:
        return fault.code == BUS_ADRALN ? "DATATYPE_MISALIGNMENT" : "IN_PAGE_ERROR";
    case SIGFPE:
        switch (fault.code) {
        case FPE_INTDIV: return "INT_DIVIDE_BY_ZERO";
        case FPE_INTOVF: return "INT_OVERFLOW";
        case FPE_FLTDIV: return "FLT_DIVIDE_BY_ZERO";
        case FPE_FLTOVF: return "FLT_OVERFLOW";
        case FPE_FLTUND: return "FLT_UNDERFLOW";
        case FPE_FLTRES: return "FLT_INEXACT_RESULT";
        case FPE_FLTINV: return "FLT_INVALID_OPERATION";
        case FPE_FLTSUB: return "ARRAY_BOUNDS_EXCEEDED";
        default: return "-";
        }
    case SIGILL:
        return fault.code == ILL_PRVOPC || fault.code == ILL_PRVREG ? "PRIV_INSTRUCTION" : "ILLEGAL_INSTRUCTION";
    case SIGTRAP:
        return fault.code == TRAP_TRACE ? "SINGLE_STEP" : "BREAKPOINT";
    case SIGABRT:
        return "ABORT";
    default:
        return "-";
    }
}

std::string guarded_fault_text(const GuardedCallFault& fault) {
    std::string text = guarded_fault_name(fault);
    const size_t length = strnlen(fault.what, sizeof fault.what);
    if (fault.exception && length > 0) text += ": " + std::string(fault.what, length);
    return text;
}

void end_with_fault(const GuardedCallFault& fault) {
    const int signal = fault.signal > 0 ? fault.signal : SIGABRT;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    std::abort();
}

}  // namespace Mirn::Platform
