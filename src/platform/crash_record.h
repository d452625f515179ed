#pragma once
// The record of one crash as the crash hook keeps it in the crashed process: the signal
// information and the failing thread's full context, in a fixed layout that the dump writer
// reads from outside through the process's memory (minidump_writer.h). The hook fills it on the
// failing thread; the writer reads it while that thread waits for the dump.

#include <csignal>
#include <cstddef>
#include <cstdint>

#include <ucontext.h>

namespace Mirn::Platform {

inline constexpr uint64_t kCrashRecordMagic = 0x48535243'4e52494dull;  // "MIRNCRSH", little-endian
inline constexpr uint32_t kCrashRecordVersion = 1;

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
static_assert(sizeof(CrashRecord) == 144 + sizeof(ucontext_t));

}  // namespace Mirn::Platform
