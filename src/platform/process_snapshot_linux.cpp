#include "platform/process_snapshot.h"

#include <cpuid.h>
#include <dirent.h>
#include <elf.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/crash_record.h"
#include "platform/detail/proc_files.h"
#include "platform/platform.h"

namespace Mirn::Platform {
namespace {

using Clock = std::chrono::steady_clock;
using detail::Mapping;
using detail::ProcessMaps;

std::string hex_address(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
    return text;
}

std::vector<pid_t> list_threads(pid_t pid) {
    std::vector<pid_t> tids;
    DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (dir == nullptr) return tids;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == 0 && tid > 0) tids.push_back(pid_t(tid));
    }
    ::closedir(dir);
    // The kernel lists a process's threads in the order they were made: the main thread first.
    std::sort(tids.begin(), tids.end(), [pid](pid_t a, pid_t b) { return (a == pid) != (b == pid) ? a == pid : a < b; });
    return tids;
}

// The threads this snapshot traces. Released, it lets every one go: a thread that stopped is
// detached (with the signal it was about to take, so nothing is lost); one that never stopped
// stays attached until this process ends, when the kernel lets it go.
class TracedThreads {
public:
    struct Thread {
        pid_t id;
        bool stopped = false;
        int pendingSignal = 0;
    };

    ~TracedThreads() { release(); }

    // Attaches to the requested thread first, then to the others as /proc lists them, until
    // `max` or no new thread shows up; then waits for each to stop until the deadline.
    void stop(pid_t pid, pid_t first, size_t max, Clock::time_point deadline) {
        std::vector<pid_t> seen;
        auto attach = [&](pid_t tid) {
            seen.push_back(tid);
            if (threads_.size() >= max) return;
            if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) {
                seizeError_ = errno;
                return;
            }
            threads_.push_back({tid});
            ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
        };
        const std::vector<pid_t> listed = list_threads(pid);
        if (std::find(listed.begin(), listed.end(), first) != listed.end()) attach(first);
        // Threads made while the others are being stopped show up in the next listing.
        for (int round = 0; round < 16 && Clock::now() < deadline; ++round) {
            bool any = false;
            for (pid_t tid : list_threads(pid)) {
                if (std::find(seen.begin(), seen.end(), tid) != seen.end()) continue;
                attach(tid);
                any = true;
            }
            if (!any) break;
        }
        for (Thread& t : threads_) {
            while (!t.stopped) {
                int status = 0;
                const pid_t got = ::waitpid(t.id, &status, __WALL | WNOHANG);
                if (got == t.id) {
                    if (WIFSTOPPED(status)) {
                        t.stopped = true;
                        // Not the interrupt's stop: a signal arrived first. It is handed back on
                        // detaching.
                        if ((status >> 16) != PTRACE_EVENT_STOP) t.pendingSignal = WSTOPSIG(status);
                    } else {
                        t.id = 0;  // ended meanwhile
                        break;
                    }
                } else if (got < 0 && errno != EINTR) {
                    t.id = 0;
                    break;
                } else if (Clock::now() >= deadline) {
                    break;
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
        }
    }

    const std::vector<Thread>& threads() const { return threads_; }
    int seizeError() const { return seizeError_; }

    void release() {
        for (Thread& t : threads_) {
            if (t.id != 0 && t.stopped) ::ptrace(PTRACE_DETACH, t.id, nullptr, reinterpret_cast<void*>(intptr_t(t.pendingSignal)));
        }
        threads_.clear();
    }

private:
    std::vector<Thread> threads_;
    int seizeError_ = 0;
};

bool read_registers(pid_t tid, ThreadRegisters& out) {
    user_regs_struct regs{};
    iovec gp{&regs, sizeof regs};
    if (::ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(NT_PRSTATUS), &gp) != 0) return false;
    out.rax = regs.rax;
    out.rbx = regs.rbx;
    out.rcx = regs.rcx;
    out.rdx = regs.rdx;
    out.rsi = regs.rsi;
    out.rdi = regs.rdi;
    out.rbp = regs.rbp;
    out.rsp = regs.rsp;
    out.r8 = regs.r8;
    out.r9 = regs.r9;
    out.r10 = regs.r10;
    out.r11 = regs.r11;
    out.r12 = regs.r12;
    out.r13 = regs.r13;
    out.r14 = regs.r14;
    out.r15 = regs.r15;
    out.rip = regs.rip;
    out.eflags = regs.eflags;
    out.fsBase = regs.fs_base;
    out.cs = uint16_t(regs.cs);
    out.ds = uint16_t(regs.ds);
    out.es = uint16_t(regs.es);
    out.fs = uint16_t(regs.fs);
    out.gs = uint16_t(regs.gs);
    out.ss = uint16_t(regs.ss);
    user_fpregs_struct fp{};
    static_assert(sizeof fp == 512);
    iovec fpv{&fp, sizeof fp};
    out.hasFxsave = ::ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(NT_PRFPREG), &fpv) == 0;
    if (out.hasFxsave) std::memcpy(out.fxsave.data(), &fp, sizeof fp);
    return true;
}

// The failing thread's state when the signal came, as the crash hook saved it.
void registers_from_record(const CrashRecord& record, ThreadRegisters& out) {
    const greg_t* g = record.context.uc_mcontext.gregs;
    out.r8 = uint64_t(g[REG_R8]);
    out.r9 = uint64_t(g[REG_R9]);
    out.r10 = uint64_t(g[REG_R10]);
    out.r11 = uint64_t(g[REG_R11]);
    out.r12 = uint64_t(g[REG_R12]);
    out.r13 = uint64_t(g[REG_R13]);
    out.r14 = uint64_t(g[REG_R14]);
    out.r15 = uint64_t(g[REG_R15]);
    out.rdi = uint64_t(g[REG_RDI]);
    out.rsi = uint64_t(g[REG_RSI]);
    out.rbp = uint64_t(g[REG_RBP]);
    out.rbx = uint64_t(g[REG_RBX]);
    out.rdx = uint64_t(g[REG_RDX]);
    out.rax = uint64_t(g[REG_RAX]);
    out.rcx = uint64_t(g[REG_RCX]);
    out.rsp = uint64_t(g[REG_RSP]);
    out.rip = uint64_t(g[REG_RIP]);
    out.eflags = uint64_t(g[REG_EFL]);
    // cs, gs, fs and (where the kernel saved it) ss, 16 bits each.
    const uint64_t segments = uint64_t(g[REG_CSGSFS]);
    out.cs = uint16_t(segments);
    out.gs = uint16_t(segments >> 16);
    out.fs = uint16_t(segments >> 32);
    constexpr unsigned long kSigcontextSs = 0x2;  // UC_SIGCONTEXT_SS
    if (record.context.uc_flags & kSigcontextSs) out.ss = uint16_t(segments >> 48);
    static_assert(sizeof(record.context.__fpregs_mem) == 512);
    std::memcpy(out.fxsave.data(), &record.context.__fpregs_mem, 512);
    out.hasFxsave = true;
}

// Where a thread's stack window lies: [SP - below, SP + above) within the readable private
// mapping that holds SP, or (SP run below its stack, as in an overflow) the anonymous writable one
// just above it; never in the heap or a mapping marked not to be dumped, and on the main thread
// below the argument and environment strings. Empty when nothing fits.
std::pair<uint64_t, uint64_t> stack_window(const ProcessMaps& maps, uint64_t sp, uint64_t below, uint64_t above,
                                           uint64_t stringsStart) {
    const uint64_t from = sp > below ? sp - below : 0;
    const uint64_t to = sp + above < sp ? UINT64_MAX : sp + above;
    const Mapping* holder = nullptr;
    for (const Mapping& m : maps.mappings) {
        // A stack is private memory that may be read; the heap never is one.
        if (!m.read || m.dontDump || m.shared || m.path == "[heap]") continue;
        if (sp >= m.start && sp < m.end) {
            holder = &m;
            break;
        }
        // SP run off its stack: only the stack just above it, never a file's pages.
        const bool stackLike = m.write && (m.path.empty() || m.path.starts_with("[stack"));
        if (stackLike && m.start > sp && m.start < to && (holder == nullptr || m.start < holder->start)) holder = &m;
    }
    if (holder == nullptr) return {0, 0};
    uint64_t start = std::max(from, holder->start);
    uint64_t end = std::min(to, holder->end);
    if (stringsStart != 0 && stringsStart > start && stringsStart < end) end = stringsStart;
    if (stringsStart != 0 && stringsStart <= start && stringsStart >= holder->start) return {0, 0};
    return end > start ? std::make_pair(start, end) : std::make_pair(uint64_t(0), uint64_t(0));
}

// The GNU build-id of the ELF image mapped at `base`, read from its notes in memory.
std::vector<uint8_t> build_id_at(pid_t pid, uint64_t base) {
    Elf64_Ehdr header{};
    if (detail::read_process_memory(pid, base, &header, sizeof header) != sizeof header) return {};
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum > 128) {
        return {};
    }
    std::vector<Elf64_Phdr> phdrs(header.e_phnum);
    const size_t phdrBytes = phdrs.size() * sizeof(Elf64_Phdr);
    if (detail::read_process_memory(pid, base + header.e_phoff, phdrs.data(), phdrBytes) != phdrBytes) return {};
    // The load bias: the first loaded segment starts at file offset 0, mapped at `base`.
    uint64_t bias = base;
    for (const Elf64_Phdr& p : phdrs) {
        if (p.p_type == PT_LOAD) {
            bias = base - (p.p_vaddr - p.p_offset);
            break;
        }
    }
    for (const Elf64_Phdr& p : phdrs) {
        if (p.p_type != PT_NOTE || p.p_memsz == 0 || p.p_memsz > 4096) continue;
        std::vector<uint8_t> notes(p.p_memsz);
        if (detail::read_process_memory(pid, bias + p.p_vaddr, notes.data(), notes.size()) != notes.size()) continue;
        for (size_t at = 0; at + sizeof(Elf64_Nhdr) <= notes.size();) {
            Elf64_Nhdr note{};
            std::memcpy(&note, notes.data() + at, sizeof note);
            const size_t name = at + sizeof note;
            const size_t desc = name + ((note.n_namesz + 3) & ~3u);
            const size_t next = desc + ((note.n_descsz + 3) & ~3u);
            if (next > notes.size() || desc > notes.size() || note.n_descsz > notes.size()) break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(notes.data() + name, "GNU", 4) == 0 &&
                note.n_descsz > 0 && note.n_descsz <= 64) {
                return std::vector<uint8_t>(notes.begin() + ptrdiff_t(desc), notes.begin() + ptrdiff_t(desc + note.n_descsz));
            }
            at = next;
        }
    }
    return {};
}

// Every file mapped from its start with an ELF header there: the file's mappings from that
// one on make the module.
std::vector<SnapshotModule> modules_of(pid_t pid, const ProcessMaps& maps) {
    std::vector<SnapshotModule> modules;
    const std::vector<Mapping>& all = maps.mappings;
    for (size_t i = 0; i < all.size(); ++i) {
        const Mapping& m = all[i];
        if (m.offset != 0 || m.inode == 0 || m.path.empty() || m.path[0] != '/' || !m.read || m.dontDump) continue;
        char magic[SELFMAG];
        if (detail::read_process_memory(pid, m.start, magic, sizeof magic) != sizeof magic ||
            std::memcmp(magic, ELFMAG, SELFMAG) != 0) {
            continue;
        }
        SnapshotModule module;
        module.base = m.start;
        uint64_t end = m.end;
        // The image's other segments follow; several may map the file's first page (a linker
        // that packs segments into it), and its anonymous pages (.bss) may lie between them.
        size_t last = i;
        for (size_t j = i + 1; j < all.size(); ++j) {
            if (all[j].inode != m.inode || all[j].device != m.device || all[j].path != m.path) {
                if (all[j].inode == 0 && all[j].path.empty()) continue;
                break;
            }
            end = all[j].end;
            last = j;
        }
        module.size = end - m.start;
        module.path = m.path;
        module.buildId = build_id_at(pid, m.start);
        modules.push_back(std::move(module));
        i = last;
    }
    return modules;
}

SnapshotSystem describe_system() {
    SnapshotSystem system;
    utsname names{};
    if (::uname(&names) == 0) {
        system.release = names.release;
        system.version = names.version;
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    system.processors = online > 0 ? uint32_t(online) : 1;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) system.cpuVendor = {b, d, c};
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        system.cpuSignature = a;
        system.cpuFeatures = d;
    }
    if (__get_cpuid(0x80000001, &a, &b, &c, &d)) system.cpuExtendedFeatures = d;
    return system;
}

std::optional<int64_t> boot_time() {
    std::string text;
    if (!detail::read_proc_file("/proc/stat", text)) return std::nullopt;
    const size_t at = text.find("\nbtime ");
    if (at == std::string::npos) return std::nullopt;
    return int64_t(std::strtoll(text.c_str() + at + 7, nullptr, 10));
}

std::string thread_name(pid_t pid, pid_t tid) {
    std::string name;
    detail::read_proc_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/comm", name, 256);
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

}  // namespace

bool capture_process_snapshot(const SnapshotRequest& request, const SnapshotLimits& limits, ProcessSnapshot& snapshot,
                              std::string& error) {
    const Clock::time_point deadline = Clock::now() + limits.timeout;
    const pid_t pid = request.process;
    snapshot = ProcessSnapshot{};
    if (pid <= 0 || pid == ::getpid()) {
        error = "cannot dump process " + std::to_string(pid) + ": not another process";
        return false;
    }
    snapshot.process = pid;
    snapshot.requestingThread = request.thread;

    CrashRecord record{};
    if (request.crashRecordAddress != 0) {
        const size_t got = detail::read_process_memory(pid, request.crashRecordAddress, &record, sizeof record);
        if (got != sizeof record) {
            error = "cannot read the crash record at " + hex_address(request.crashRecordAddress) + " of process " +
                    std::to_string(pid) + ": " + system_error_message(errno);
            return false;
        }
        if (record.magic != kCrashRecordMagic || record.version != kCrashRecordVersion ||
            record.thread_id != uint32_t(request.thread)) {
            error = "no crash record of thread " + std::to_string(request.thread) + " at " +
                    hex_address(request.crashRecordAddress);
            return false;
        }
        SnapshotCrash crash;
        crash.signal = record.signal_info.si_signo;
        crash.code = record.signal_info.si_code;
        // The kernel's own fault codes carry the faulting address; a sent signal (kill, raise,
        // abort) carries the sender instead, so the instruction stands for its place.
        const bool fault = crash.code > 0 && crash.code < SI_KERNEL &&
                           (crash.signal == SIGSEGV || crash.signal == SIGBUS || crash.signal == SIGILL ||
                            crash.signal == SIGFPE || crash.signal == SIGTRAP);
        crash.address = fault ? uint64_t(uintptr_t(record.signal_info.si_addr))
                              : uint64_t(record.context.uc_mcontext.gregs[REG_RIP]);
        snapshot.crash = crash;
    }

    const std::string proc = "/proc/" + std::to_string(pid);
    std::string smaps;
    if (!detail::read_proc_file(proc + "/smaps", smaps, size_t(256) << 20)) {
        error = "cannot read " + proc + "/smaps: " + system_error_message(errno);
        return false;
    }
    const ProcessMaps maps = detail::parse_smaps(smaps);
    smaps.clear();
    snapshot.mapsText = maps.text;
    if (snapshot.mapsText.size() > limits.maxMapsTextBytes) {
        const size_t cut = snapshot.mapsText.rfind('\n', limits.maxMapsTextBytes);
        snapshot.mapsText.resize(cut == std::string::npos ? 0 : cut + 1);
    }

    std::string statText;
    std::optional<detail::ProcessStat> stat;
    if (detail::read_proc_file(proc + "/stat", statText)) stat = detail::parse_process_stat(statText);
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (stat && ticks > 0) {
        snapshot.userSeconds = uint32_t(stat->userTicks / uint64_t(ticks));
        snapshot.kernelSeconds = uint32_t(stat->systemTicks / uint64_t(ticks));
        if (const std::optional<int64_t> boot = boot_time()) snapshot.startTime = *boot + int64_t(stat->startTicks / uint64_t(ticks));
    }
    // The argument strings come first of the strings at the top of the main thread's stack.
    uint64_t stringsStart = 0;
    if (stat) {
        stringsStart = stat->argStart;
        if (stat->envStart != 0 && (stringsStart == 0 || stat->envStart < stringsStart)) stringsStart = stat->envStart;
    }

    {
        TracedThreads traced;
        traced.stop(pid, request.thread, std::max<size_t>(limits.maxThreads, 1), deadline);
        size_t stackBytes = 0;
        // The requesting thread's stack is read first: it matters most when the budget runs out.
        std::vector<const TracedThreads::Thread*> order;
        for (const TracedThreads::Thread& t : traced.threads())
            if (t.id != 0 && t.stopped) order.push_back(&t);
        if (order.empty() && !snapshot.crash) {
            error = "no thread of process " + std::to_string(pid) + " could be stopped: " +
                    system_error_message(traced.seizeError() != 0 ? traced.seizeError() : ESRCH);
            return false;
        }
        std::vector<SnapshotThread> read;
        auto take = [&](pid_t tid, bool stopped) {
            SnapshotThread thread;
            thread.id = tid;
            const bool crashed = snapshot.crash && tid == request.thread;
            if (!(stopped && read_registers(tid, thread.registers)) && !crashed) return;
            if (crashed) registers_from_record(record, thread.registers);
            thread.name = thread_name(pid, tid);
            const auto [start, end] = stack_window(maps, thread.registers.rsp, limits.stackBelowSp,
                                                   limits.stackAboveSp, tid == pid ? stringsStart : 0);
            const size_t want = size_t(std::min<uint64_t>(end - start, limits.maxStackBytes - stackBytes));
            if (want > 0) {
                thread.stack.resize(want);
                thread.stack.resize(detail::read_process_memory(pid, start, thread.stack.data(), want));
                thread.stackStart = start;
                stackBytes += thread.stack.size();
            }
            read.push_back(std::move(thread));
        };
        // The crashed thread waits in the crash hook: its state is in the record even when it
        // could not be stopped.
        if (snapshot.crash && (order.empty() || order.front()->id != request.thread)) take(request.thread, false);
        for (const TracedThreads::Thread* t : order) take(t->id, true);
        traced.release();
        if (read.empty()) {
            error = "the registers of process " + std::to_string(pid) + " could not be read";
            return false;
        }
        // In the order /proc lists the threads.
        const std::vector<pid_t> listed = list_threads(pid);
        auto rank = [&](pid_t tid) {
            const auto at = std::find(listed.begin(), listed.end(), tid);
            return at == listed.end() ? listed.size() + size_t(tid) : size_t(at - listed.begin());
        };
        std::stable_sort(read.begin(), read.end(),
                         [&](const SnapshotThread& a, const SnapshotThread& b) { return rank(a.id) < rank(b.id); });
        snapshot.threads = std::move(read);
    }

    snapshot.modules = modules_of(pid, maps);
    snapshot.system = describe_system();
    snapshot.time = int64_t(::time(nullptr));
    return true;
}

}  // namespace Mirn::Platform
