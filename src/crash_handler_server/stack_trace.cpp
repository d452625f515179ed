/*
 * Turns a minidump into an AnalysedDump. stack_trace starts a worker thread, which maps the file
 * and passes its bytes to analyse_minidump; that parses them, describes the crash and the system,
 * and walks the stack of each thread that has a context. Failures come back as an empty result
 * with the reason in the error string. The small lookup functions translate raw numbers of the
 * dump into names and kinds, and yield null or Unknown for what they do not know.
 */
#include "crash_handler_server/stack_trace.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "crash_handler_server/minidump_reader.h"
#include "crash_handler_server/stack_walker.h"
#include "platform/platform.h"

namespace Mirn::CrashServer {
namespace {

namespace md = Minidump;

std::string hex32(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

const char* signal_name(uint32_t signal)
{
    // The index is the Linux signal number, so the order is fixed: SIGSEGV stands at 11 and SIGSYS
    // at 31. Number 0 and those above 31, which include the real-time signals, give null.
    static const char* const names[] = {nullptr,   "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",   "SIGTRAP", "SIGABRT",
                                        "SIGBUS",  "SIGFPE",  "SIGKILL",   "SIGUSR1", "SIGSEGV",  "SIGUSR2", "SIGPIPE",
                                        "SIGALRM", "SIGTERM", "SIGSTKFLT", "SIGCHLD", "SIGCONT",  "SIGSTOP", "SIGTSTP",
                                        "SIGTTIN", "SIGTTOU", "SIGURG",    "SIGXCPU", "SIGXFSZ",  "SIGVTALRM", "SIGPROF",
                                        "SIGWINCH", "SIGIO",  "SIGPWR",    "SIGSYS"};
    return signal < sizeof names / sizeof names[0] ? names[signal] : nullptr;
}

// The names of si_code: the kernel's own codes of each fault signal, and the codes of a sender.
const char* signal_code_name(uint32_t signal, int32_t code)
{
    // These codes mean the same for every signal, so they are matched before the tables of single
    // signals. They cannot hide a table entry: SI_USER is 0, SI_KERNEL is 0x80 and the others are
    // negative, while the tables start at 1 and hold at most nine names.
    switch (code) {
    case SI_USER: return "SI_USER";
    case SI_KERNEL: return "SI_KERNEL";
    case SI_QUEUE: return "SI_QUEUE";
    case SI_TIMER: return "SI_TIMER";
    case SI_MESGQ: return "SI_MESGQ";
    case SI_ASYNCIO: return "SI_ASYNCIO";
    case SI_SIGIO: return "SI_SIGIO";
    case SI_TKILL: return "SI_TKILL";
    default: break;
    }
    static const char* const segv[] = {"SEGV_MAPERR", "SEGV_ACCERR",  "SEGV_BNDERR",  "SEGV_PKUERR", "SEGV_ACCADI",
                                       "SEGV_ADIDERR", "SEGV_ADIPERR", "SEGV_MTEAERR", "SEGV_MTESERR"};
    static const char* const bus[] = {"BUS_ADRALN", "BUS_ADRERR", "BUS_OBJERR", "BUS_MCEERR_AR", "BUS_MCEERR_AO"};
    static const char* const ill[] = {"ILL_ILLOPC", "ILL_ILLOPN", "ILL_ILLADR", "ILL_ILLTRP",
                                      "ILL_PRVOPC", "ILL_PRVREG", "ILL_COPROC", "ILL_BADSTK"};
    static const char* const fpe[] = {"FPE_INTDIV", "FPE_INTOVF", "FPE_FLTDIV", "FPE_FLTOVF",
                                      "FPE_FLTUND", "FPE_FLTRES", "FPE_FLTINV", "FPE_FLTSUB"};
    static const char* const trap[] = {"TRAP_BRKPT", "TRAP_TRACE", "TRAP_BRANCH", "TRAP_HWBKPT"};
    auto pick = [code](const char* const* table, size_t size) -> const char* {
        // Codes count from 1 and the tables from 0: SIGSEGV with code 2 reads segv[1],
        // "SEGV_ACCERR". The test for code >= 1 has to come first, because a negative code cast to
        // size_t would become a huge number.
        return code >= 1 && size_t(code) <= size ? table[code - 1] : nullptr;
    };
    switch (signal) {
    case SIGSEGV: return pick(segv, std::size(segv));
    case SIGBUS: return pick(bus, std::size(bus));
    case SIGILL: return pick(ill, std::size(ill));
    case SIGFPE: return pick(fpe, std::size(fpe));
    case SIGTRAP: return pick(trap, std::size(trap));
    case SIGSYS: return code == 1 ? "SYS_SECCOMP" : nullptr;
    default: return nullptr;
    }
}

CpuKind cpu_kind(uint16_t architecture)
{
    switch (architecture) {
    case md::kProcessorX86: return CpuKind::X86;
    case md::kProcessorAmd64: return CpuKind::Amd64;
    case md::kProcessorPpc: return CpuKind::Ppc;
    case md::kProcessorPpc64: return CpuKind::Ppc64;
    case md::kProcessorSparc: return CpuKind::Sparc;
    case md::kProcessorArm: return CpuKind::Arm;
    case md::kProcessorArm64: return CpuKind::Arm64;
    case md::kProcessorMips: return CpuKind::Mips;
    case md::kProcessorMips64: return CpuKind::Mips64;
    default: return CpuKind::Unknown;
    }
}

// The result also decides how describe_system reads the version text, which has its own layout on
// Linux.
OsKind os_kind(uint32_t platform)
{
    switch (platform) {
    case md::kPlatformWindowsNt: return OsKind::WindowsNt;
    case md::kPlatformMacOsX: return OsKind::MacOsX;
    case md::kPlatformIos: return OsKind::Ios;
    case md::kPlatformLinux: return OsKind::Linux;
    case md::kPlatformSolaris: return OsKind::Solaris;
    case md::kPlatformAndroid: return OsKind::Android;
    case md::kPlatformPs3: return OsKind::Ps3;
    case md::kPlatformNaCl: return OsKind::NaCl;
    default: return OsKind::Unknown;
    }
}

SystemDescription describe_system(const ParsedMinidump& dump)
{
    SystemDescription out;
    // Without a system record the description keeps its default values.
    if (!dump.system) return out;
    const md::SystemInfo& s = *dump.system;
    out.os = os_kind(s.platformId);
    out.cpu = cpu_kind(s.processorArchitecture);
    out.cpuCount = s.numberOfProcessors;
    if (dump.csdVersion && !dump.csdVersion->empty()) {
        if (out.os == OsKind::Linux) {
            // The kernel's release, a blank, its version.
            const size_t blank = dump.csdVersion->find(' ');
            // "6.1.0-18-amd64 #1 SMP" gives the version "6.1.0-18-amd64" and the build "#1 SMP".
            // Without a blank, find returns npos, substr takes the whole text and the build stays
            // unset, as it does when nothing follows the blank.
            out.osVersion = dump.csdVersion->substr(0, blank);
            if (blank != std::string::npos && blank + 1 < dump.csdVersion->size()) out.osBuild = dump.csdVersion->substr(blank + 1);
        } else {
            out.osVersion = std::to_string(s.majorVersion) + "." + std::to_string(s.minorVersion) + "." +
                            std::to_string(s.buildNumber);
            out.osBuild = *dump.csdVersion;
        }
    }
    if ((out.cpu == CpuKind::X86 || out.cpu == CpuKind::Amd64) && s.vendorId[0] != 0) {
        // A vendor text such as "GenuineIntel" fills all 12 bytes without a closing zero; the 13th
        // byte supplies it for "%s".
        char vendor[13] = {};
        std::memcpy(vendor, s.vendorId, 12);
        // Bytes outside printable ASCII become '?', so the vendor cannot make the report invalid
        // UTF-8, which crash_message_text would refuse as a whole. Where char is signed, bytes
        // from 0x80 up are negative and are caught by the first comparison.
        for (char& c : vendor)
            if (c != 0 && (c < 0x20 || c > 0x7e)) c = '?';
        char text[96];
        // The revision holds the model in its high byte and the stepping in its low byte: 0x9e0a
        // is model 158, stepping 10.
        std::snprintf(text, sizeof text, "%s family %u model %u stepping %u", vendor, unsigned(s.processorLevel),
                      unsigned(s.processorRevision >> 8), unsigned(s.processorRevision & 0xff));
        out.cpuInfo = text;
    }
    return out;
}

std::optional<CrashDetails> describe_crash(const ParsedMinidump& dump)
{
    if (!dump.exception) return std::nullopt;
    const DumpException& e = *dump.exception;
    const uint32_t platform = dump.system ? dump.system->platformId : 0;
    CrashDetails crash;
    crash.reason = crash_reason_text(platform, e.code, e.flags);
    crash.address = e.address;
    const int32_t code = int32_t(e.flags);
    // Only codes between 0 and SI_KERNEL, both excluded, come from a fault for which the kernel
    // reports an address. A signal sent by a process has code 0 or below, and SI_KERNEL can come
    // with address 0, which would otherwise pass for a null pointer.
    const bool memoryFault = platform == md::kPlatformLinux && (e.code == SIGSEGV || e.code == SIGBUS) && code > 0 &&
                             code < SI_KERNEL;
    // An address in the first page is taken as a null pointer plus an offset: a fault at 0x18
    // gives the finding value 0x18, as when a member 24 bytes into an object is read through null.
    if (memoryFault && e.address < 4096) {
        crash.finding = AddressFinding::NullPointer;
        crash.findingValue = e.address;
    } else if (e.address >= 0x0000800000000000ull && e.address < 0xffff800000000000ull) {
        crash.finding = AddressFinding::NonCanonical;
        crash.findingValue = e.address;
    }
    return crash;
}

// The mapped file, unmapped when released.
class MappedFile {
public:
    ~MappedFile()
    {
        if (data_ != nullptr) ::munmap(data_, size_);
    }
    bool open(const std::string& path, std::string& error)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = path + ": " + Platform::system_error_message(errno);
            return false;
        }
        struct stat st{};
        bool ok = ::fstat(fd, &st) == 0;
        if (!ok) error = path + ": " + Platform::system_error_message(errno);
        // mmap refuses a length of 0 with a general "invalid argument"; testing first gives a
        // reason that names the cause.
        if (ok && st.st_size == 0) {
            error = path + ": the file is empty";
            ok = false;
        }
        if (ok) {
            void* data = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            // mmap reports failure with MAP_FAILED, which is not null. The members are set only on
            // success, so the destructor never passes that value to munmap.
            if (data == MAP_FAILED) {
                error = path + ": " + Platform::system_error_message(errno);
                ok = false;
            } else {
                data_ = data;
                size_ = size_t(st.st_size);
            }
        }
        ::close(fd);
        return ok;
    }
    std::span<const uint8_t> bytes() const { return {static_cast<const uint8_t*>(data_), size_}; }

private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace

std::string crash_reason_text(uint32_t platformId, uint32_t code, uint32_t flags)
{
    if (platformId == md::kPlatformLinux || platformId == md::kPlatformAndroid) {
        const char* name = signal_name(code);
        if (name == nullptr) return hex32(code);
        const char* codeName = signal_code_name(code, int32_t(flags));
        // A known signal with an unknown code keeps its name: signal 11 with flags 42 gives
        // "SIGSEGV /0x0000002a". An unknown signal, such as 40, gives only "0x00000028" and drops
        // the code.
        return std::string(name) + " /" + (codeName ? std::string(codeName) : hex32(flags));
    }
    return hex32(code);
}

std::optional<AnalysedDump> analyse_minidump(std::span<const uint8_t> bytes, std::string& error,
                                             const AnalysisLimits& limits)
{
    // Taken before parsing, so the time spent there shortens what is left for the walks. All
    // threads share this one deadline; it does not start again for each stack.
    const auto deadline = std::chrono::steady_clock::now() + limits.timeout;
    ParsedMinidump dump;
    if (!parse_minidump(bytes, dump, error)) return std::nullopt;
    // A dump without a system record passes this test and is walked as amd64.
    if (dump.system && dump.system->processorArchitecture != md::kProcessorAmd64) {
        error = "a dump of another processor than amd64";
        return std::nullopt;
    }
    AnalysedDump out;
    out.crash = describe_crash(dump);
    out.system = describe_system(dump);
    out.dumpTime = dump.timeDateStamp;
    // The creation time counts only if the flag marks the process times as present; otherwise it
    // stays unset and the report says that the uptime is not available.
    if (dump.misc && (dump.misc->flags1 & md::kMiscProcessTimes)) out.processCreateTime = dump.misc->processCreateTime;
    for (const DumpModule& m : dump.modules) out.modules.push_back({m.name, m.base, m.size});
    for (const DumpModule& m : dump.unloadedModules) out.unloadedModules.push_back({m.name, m.base, m.size});

    // The thread of the exception takes precedence over the one that asked for the dump. If
    // neither is recorded, no thread is marked as requesting.
    std::optional<uint32_t> requesting = dump.exception ? std::optional<uint32_t>(dump.exception->threadId)
                                                        : dump.requestingThreadId;
    // One object serves the walks of all threads.
    ModuleFiles files(dump);
    WalkLimits walk;
    walk.maxFrames = limits.maxFrames;
    walk.deadline = deadline;
    for (const DumpThread& t : dump.threads) {
        ThreadStack thread;
        thread.id = t.id;
        if (const auto name = dump.threadNames.find(t.id); name != dump.threadNames.end()) thread.name = name->second;
        const bool isRequesting = requesting && *requesting == t.id;
        // The crashed thread's own state is the exception's context, not the handler it ran.
        std::optional<md::ContextAmd64> context = t.context;
        if (isRequesting && dump.exception && dump.exception->context) context = dump.exception->context;
        // The thread is appended below, so the current size is the index it will get. Should an id
        // occur twice, the first thread keeps the mark.
        if (isRequesting && !out.requestingThread) out.requestingThread = out.threads.size();
        // A thread without a context is still listed, with no frames, so that the indices match
        // the dump's thread list.
        if (context) thread.frames = walk_stack(dump, *context, files, walk);
        out.threads.push_back(std::move(thread));
    }
    return out;
}

std::optional<AnalysedDump> stack_trace(const std::string& path, std::string& error, const AnalysisLimits& limits)
{
    // The worker writes both variables by reference, and they are read only after join, so no lock
    // is needed. Success leaves the caller's error untouched.
    std::optional<AnalysedDump> result;
    std::string threadError;
    try {
        std::thread worker([&] {
            Platform::set_os_thread_name("Get stack trace");
            // The mapping ends with the worker's function, before join returns, so the analysed
            // dump must not keep pointers into the file's bytes.
            MappedFile file;
            if (!file.open(path, threadError)) return;
            result = analyse_minidump(file.bytes(), threadError, limits);
        });
        worker.join();
    } catch (const std::system_error& e) {
        error = std::string("cannot start the analysis: ") + e.what();
        return std::nullopt;
    }
    if (!result) error = threadError;
    return result;
}

}  // namespace Mirn::CrashServer
