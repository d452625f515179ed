#pragma once
// The process-wide crash hook: fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP,
// SIGSYS) reach a callback on the failing thread, on an alternate stack, with the address of a
// static record of the crash (platform/crash_record.h: the signal information and the thread's
// full context, which the dump writer reads). After the callback the signal takes its default
// action, so the process ends as it would have; when the callback could not have the crash
// handled, a handler installed before the hook runs instead.
//
// Install it before the first guarded plug-in call: the guard's handlers then pass faults
// outside a guard on to this hook, and faults inside a guard stay with the guard. The program's
// threads take their alternate stacks when they name themselves (utils/thread.h).

#include <csignal>
#include <cstdint>
#include <string>

#include <ucontext.h>

#include "platform/crash_record.h"

namespace Mirn::CrashClient {

using Platform::CrashRecord;
using Platform::kCrashRecordMagic;
using Platform::kCrashRecordVersion;
// The code an abort reports, as the dump reader knows it (STATUS_FATAL_APP_EXIT).
inline constexpr uint32_t kAbortExceptionCode = 0x40000015;

// Called on the failing thread from the signal handler: async-signal-safe work only.
// Returns whether the crash was handled (the dump taken).
using CrashCallback = bool (*)(void* user, uint64_t recordAddress, uint32_t processId, uint32_t threadId,
                               uint32_t exceptionCode);

// Once per process; a second installation fails with "failed to attach signal handler".
bool install_crash_hook(CrashCallback callback, void* user, std::string& error);
// Restores the actions that were in place before.
void remove_crash_hook();

uint32_t exception_code_for_signal(int signal);

// The fault signal the hook took first; 0 while none came. Async-signal-safe.
int crash_signal();

}  // namespace Mirn::CrashClient
