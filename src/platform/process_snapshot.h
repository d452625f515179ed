#pragma once
// What a crash dump is made of, read from another process of this user while its threads stand
// still: each thread is stopped with ptrace (PTRACE_SEIZE, PTRACE_INTERRUPT) for the time it
// takes to read its registers and the top of its stack, then let go; the process is never
// changed. The snapshot holds the threads (registers, names, a window of each stack), the loaded
// ELF modules with their build-ids, the text of the process's maps, its start and CPU times, the
// machine's description and, for a crash, the signal with the failing thread's context taken from
// the crash record (crash_record.h) instead of the handler that thread now runs in. The crash
// server turns it into a minidump file.
//
// What a snapshot never holds: the environment, the command line, the heap, and any mapping the
// process marked with MADV_DONTDUMP (VmFlags "dd", secret_buffer.h). A stack window is SP - 128
// bytes to SP + 64 KiB, cut to the readable mapping that holds it (or, when SP has run below its
// stack, the mapping just above) and, on the main thread, to below the argument and environment
// strings at the top of its stack.
//
// Bounded: at most `maxThreads` threads (the requesting one always among them), `maxStackBytes`
// of stack memory (the requesting thread's window first) and `timeout` from the start; a thread
// that does not stop in time is left out. The calling thread is the tracer: it attaches, waits
// and detaches, and every thread is let go on every path. Tracing needs the right to: root, or
// the same user where Yama allows it (the crash client names its server with PR_SET_PTRACER).
// Blocks the caller; any thread, one snapshot at a time per thread. This layer does not log.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Mirn::Platform {

struct SnapshotRequest {
    pid_t process = 0;
    pid_t thread = 0;                 // the crashed thread, or the one that asked for the dump
    uint64_t crashRecordAddress = 0;  // a CrashRecord in the process; 0 for a dump without a crash
};

struct SnapshotLimits {
    size_t maxThreads = 256;
    size_t maxStackBytes = size_t(28) << 20;
    std::chrono::milliseconds timeout{10'000};
    uint64_t stackBelowSp = 128;       // the red zone below the stack pointer
    uint64_t stackAboveSp = 64 << 10;  // toward the stack's start (higher addresses)
    size_t maxMapsTextBytes = size_t(1) << 20;
};

// The amd64 user registers of a thread.
struct ThreadRegisters {
    uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rbp = 0, rsp = 0;
    uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
    uint64_t rip = 0, eflags = 0, fsBase = 0;
    uint16_t cs = 0, ds = 0, es = 0, fs = 0, gs = 0, ss = 0;
    bool hasFxsave = false;
    std::array<uint8_t, 512> fxsave{};  // the FXSAVE area: x87, MXCSR (bytes 24..27), XMM0-15
};

struct SnapshotThread {
    pid_t id = 0;
    std::string name;  // as /proc shows it (15 bytes at most); empty when unreadable
    ThreadRegisters registers;
    uint64_t stackStart = 0;     // address of stack[0]
    std::vector<uint8_t> stack;  // empty when no window could be read
};

struct SnapshotModule {
    uint64_t base = 0;  // where the file's first byte is mapped
    uint64_t size = 0;  // up to the end of the file's last mapping
    std::string path;   // as the maps show it
    std::vector<uint8_t> buildId;  // empty when the file has none
};

struct SnapshotCrash {
    int signal = 0;
    int code = 0;          // si_code
    uint64_t address = 0;  // the faulting address; the instruction pointer for a sent signal
};

struct SnapshotSystem {
    std::string release;  // uname: "6.1.0-18-amd64"
    std::string version;  // uname: "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)"
    uint32_t processors = 0;
    std::array<uint32_t, 3> cpuVendor{};  // CPUID leaf 0: ebx, edx, ecx
    uint32_t cpuSignature = 0;            // CPUID leaf 1: eax
    uint32_t cpuFeatures = 0;             // CPUID leaf 1: edx
    uint32_t cpuExtendedFeatures = 0;     // CPUID leaf 0x80000001: edx
};

struct ProcessSnapshot {
    pid_t process = 0;
    pid_t requestingThread = 0;
    std::optional<SnapshotCrash> crash;  // with a crash record
    std::vector<SnapshotThread> threads;  // in the order /proc lists them (the main thread first)
    std::vector<SnapshotModule> modules;  // by address
    std::string mapsText;                 // /proc/<pid>/maps, cut at a line end to maxMapsTextBytes
    int64_t time = 0;                     // seconds since 1970 when taken
    std::optional<int64_t> startTime;     // the process's start, seconds since 1970
    uint32_t userSeconds = 0, kernelSeconds = 0;
    SnapshotSystem system;
};

// False with the reason: the request names this process or none, the process cannot be read or
// traced, the crash record cannot be read or is not one of this thread, or no thread stopped.
bool capture_process_snapshot(const SnapshotRequest& request, const SnapshotLimits& limits, ProcessSnapshot& snapshot,
                              std::string& error);

}  // namespace Mirn::Platform
