#pragma once
// The process-wide crash hook: fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP,
// SIGSYS) reach a callback on the failing thread, on an alternate stack, with the address of a
// static record of the crash (signal information and the thread's full context). After the
// callback the signal takes its default action, so the process ends as it would have; when the
// callback could not have the crash handled, a handler installed before the hook runs instead.
//
// Install it before the first guarded plug-in call: the guard's handlers then pass faults
// outside a guard on to this hook, and faults inside a guard stay with the guard. The program's
// threads take their alternate stacks when they name themselves (utils/thread.h).

#include <csignal>
#include <cstdint>
#include <string>

#include <ucontext.h>

namespace Mirn::CrashClient {

inline constexpr uint64_t kCrashRecordMagic = 0x48535243'4e52494dull;  // "MIRNCRSH", little-endian
inline constexpr uint32_t kCrashRecordVersion = 1;
// The code an abort reports, as the dump reader knows it (STATUS_FATAL_APP_EXIT).
inline constexpr uint32_t kAbortExceptionCode = 0x40000015;

// What the dump request's address points at, in the crashed process. Fixed layout: the
// server reads it from the process's memory.
struct CrashRecord {
    uint64_t magic;
    uint32_t version;
    uint32_t thread_id;
    siginfo_t signal_info;
    ucontext_t context;  // context.uc_mcontext.fpregs points at context.__fpregs_mem
};
static_assert(sizeof(siginfo_t) == 128);
static_assert(offsetof(CrashRecord, signal_info) == 16);
static_assert(offsetof(CrashRecord, context) == 144);

// Called on the failing thread from the signal handler: async-signal-safe work only.
// Returns whether the crash was handled (the dump taken).
using CrashCallback = bool (*)(void* user, uint64_t recordAddress, uint32_t processId, uint32_t threadId,
                               uint32_t exceptionCode);

// Once per process; a second installation fails with "failed to attach signal handler".
bool install_crash_hook(CrashCallback callback, void* user, std::string& error);
// Restores the actions that were in place before.
void remove_crash_hook();

uint32_t exception_code_for_signal(int signal);

}  // namespace Mirn::CrashClient
