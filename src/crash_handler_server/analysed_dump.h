#pragma once
// The analysed state of one minidump (stack_trace.h): the crash, the threads with the frames
// the stack walker found, the modules, the times and the machine. Owned by the dump handling
// sequence from the analysis to its end and lent to the crashing-module check
// (crashing_module.h) and the report (stack_report.h). Frames carry module and offset only: no
// symbol file is ever read.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Mirn::CrashServer {

enum class CpuKind { X86, Amd64, Ppc, Ppc64, Sparc, Arm, Arm64, Mips, Mips64, Unknown };

// The name the report gives a processor kind: "amd64", "x86", ..., "unknown".
std::string_view cpu_kind_name(CpuKind kind);

// How the walker found a frame.
enum class FrameTrust { None, Context, FramePointer, CallFrameInfo, CallFrameInfoScan, Scan, External };

// The text of the report's "Found by:" line: "given as instruction pointer in context", ...
std::string_view frame_trust_text(FrameTrust trust);

// An amd64 register set in the report's order: rax, rdx, rcx, rbx, rsi, rdi, rbp, rsp, r8 to
// r15, rip (the DWARF register numbers 0 to 16).
struct RegisterSet {
    static constexpr size_t kCount = 17;
    static constexpr size_t kRbp = 6, kRsp = 7, kRip = 16;
    CpuKind cpu = CpuKind::Amd64;
    std::array<uint64_t, kCount> values{};
    bool allValid = false;  // the innermost frame: the thread's saved context
    uint32_t validMask = 0;  // bit i: values[i] is known (when not allValid)

    bool valid(size_t i) const { return allValid || (validMask >> i & 1u) != 0; }
    void set(size_t i, uint64_t value) {
        values[i] = value;
        validMask |= 1u << i;
    }
};

// "rax", "rdx", ... "rip".
std::string_view amd64_register_name(size_t index);

struct ModuleRef {
    std::string path;
    uint64_t base = 0;
    uint64_t size = 0;
};

struct UnloadedModuleRef {
    std::string name;
    std::vector<uint64_t> offsets;  // ascending
};

struct StackFrame {
    uint64_t instruction = 0;  // callers: the return address less one, inside the call
    std::optional<ModuleRef> module;
    std::vector<UnloadedModuleRef> unloaded;  // when no loaded module holds the address
    FrameTrust trust = FrameTrust::None;
    RegisterSet registers;
};

struct ThreadStack {
    uint32_t id = 0;
    std::optional<std::string> name;
    std::vector<StackFrame> frames;  // innermost first
};

enum class AddressFinding { None, NonCanonical, NullPointer };

struct MemoryAccess {
    uint64_t address = 0;
    std::optional<uint8_t> size;
    bool guardPage = false;
};

struct BitFlip {
    uint64_t address = 0;
    std::optional<std::string> registerName;
    std::optional<double> confidence;
};

struct CrashDetails {
    std::string reason;  // "SIGSEGV /SEGV_MAPERR"
    uint64_t address = 0;
    AddressFinding finding = AddressFinding::None;
    uint64_t findingValue = 0;  // the non-canonical address, or the null pointer's offset
    std::optional<std::string> instruction;
    std::optional<std::vector<MemoryAccess>> accesses;
    std::vector<BitFlip> bitFlips;
};

enum class OsKind { WindowsNt, MacOsX, Ios, Linux, Solaris, Android, Ps3, NaCl, Unknown };

// "Windows NT", "Linux", ...; "unknown".
std::string_view os_kind_name(OsKind kind);

struct SystemDescription {
    OsKind os = OsKind::Unknown;
    std::optional<std::string> osVersion;  // Linux: the kernel's release
    std::optional<std::string> osBuild;    // Linux: the kernel's version
    CpuKind cpu = CpuKind::Unknown;
    std::optional<std::string> cpuInfo;  // "GenuineIntel family 6 model 85 stepping 7"
    uint32_t cpuCount = 0;
};

struct AnalysedDump {
    std::optional<size_t> requestingThread;  // index into threads
    std::optional<CrashDetails> crash;       // absent for a dump requested without a crash
    std::optional<std::string> assertion;
    std::vector<ThreadStack> threads;
    std::vector<ModuleRef> modules;
    std::vector<ModuleRef> unloadedModules;
    uint32_t dumpTime = 0;  // seconds since 1970
    std::optional<uint32_t> processCreateTime;
    SystemDescription system;
};

}  // namespace Mirn::CrashServer
