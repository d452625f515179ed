#include "crash_handler_server/analysed_dump.h"

namespace Mirn::CrashServer {

std::string_view cpu_kind_name(CpuKind kind)
{
    switch (kind) {
    case CpuKind::X86: return "x86";
    case CpuKind::Amd64: return "amd64";
    case CpuKind::Ppc: return "ppc";
    case CpuKind::Ppc64: return "ppc64";
    case CpuKind::Sparc: return "sparc";
    case CpuKind::Arm: return "arm";
    case CpuKind::Arm64: return "arm64";
    case CpuKind::Mips: return "mips";
    case CpuKind::Mips64: return "mips64";
    case CpuKind::Unknown: break;
    }
    return "unknown";
}

std::string_view frame_trust_text(FrameTrust trust)
{
    switch (trust) {
    case FrameTrust::Context: return "given as instruction pointer in context";
    case FrameTrust::FramePointer: return "previous frame's frame pointer";
    case FrameTrust::CallFrameInfo: return "call frame info";
    case FrameTrust::CallFrameInfoScan: return "call frame info with scanning";
    case FrameTrust::Scan: return "stack scanning";
    case FrameTrust::External: return "recovered by external stack walker";
    case FrameTrust::None: break;
    }
    return "unknown";
}

std::string_view amd64_register_name(size_t index)
{
    static constexpr std::string_view names[RegisterSet::kCount] = {"rax", "rdx", "rcx", "rbx", "rsi", "rdi",
                                                                    "rbp", "rsp", "r8",  "r9",  "r10", "r11",
                                                                    "r12", "r13", "r14", "r15", "rip"};
    return index < RegisterSet::kCount ? names[index] : std::string_view();
}

std::string_view os_kind_name(OsKind kind)
{
    switch (kind) {
    case OsKind::WindowsNt: return "Windows NT";
    case OsKind::MacOsX: return "Mac OS X";
    case OsKind::Ios: return "iOS";
    case OsKind::Linux: return "Linux";
    case OsKind::Solaris: return "Solaris";
    case OsKind::Android: return "Android";
    case OsKind::Ps3: return "PS3";
    case OsKind::NaCl: return "NaCl";
    case OsKind::Unknown: break;
    }
    return "unknown";
}

}  // namespace Mirn::CrashServer
