/*
 * Lays out a process snapshot as a minidump in one growing buffer. Space for the header and the
 * stream directory comes first, then the data of varying length (strings, contexts, build-ids,
 * maps text), then room for the lists, and last the stack windows that still fit the limit. Only
 * then are the lists filled in, because they hold the offsets of what was placed before. Each
 * finished stream is noted in `streams`, and the directory and header are written from that at the
 * end.
 */
#include "crash_handler_server/minidump_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crash_handler_server/minidump_format.h"
#include "utils/str.h"

namespace Mirn::CrashServer {
namespace {

namespace md = Minidump;
using Platform::ProcessSnapshot;
using Platform::SnapshotThread;
using Platform::ThreadRegisters;

// The file as it grows: every record starts on a 4-byte boundary.
class Builder {
public:
    // Returns an offset, not a pointer, because later growth may move the buffer. The new bytes
    // are zero, so whatever is never filled in reads as zero.
    uint32_t reserve(size_t size) {
        align();
        const uint32_t rva = uint32_t(bytes_.size());
        bytes_.resize(bytes_.size() + size);
        return rva;
    }
    // An empty block still gets a valid offset; the copy is skipped because `data` may then be
    // null.
    uint32_t place(const void* data, size_t size) {
        const uint32_t rva = reserve(size);
        if (size != 0) std::memcpy(bytes_.data() + rva, data, size);
        return rva;
    }
    // Overwrites bytes already in the buffer and never grows it, so `rva` must come from a reserve
    // with room for the record.
    template <typename T>
    void put(uint32_t rva, const T& record) {
        std::memcpy(bytes_.data() + rva, &record, sizeof record);
    }
    // A String: its byte length, UTF-16LE, a 16-bit zero.
    uint32_t place_string(const std::string& text) {
        const std::u16string units = utf8_to_utf16(text);
        const uint32_t length = uint32_t(units.size() * 2);
        // The length counts neither itself nor the terminator, which is left as the zeros reserve
        // put there. "ab" has length 4 and takes 10 bytes.
        const uint32_t rva = reserve(4 + length + 2);
        std::memcpy(bytes_.data() + rva, &length, 4);
        for (size_t i = 0; i < units.size(); ++i) {
            bytes_[rva + 4 + 2 * i] = uint8_t(units[i]);
            bytes_[rva + 5 + 2 * i] = uint8_t(units[i] >> 8);
        }
        return rva;
    }
    size_t size() const { return bytes_.size(); }
    // Leaves the builder without its bytes, so this must be the last call.
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    // Rounds up to a multiple of 4: 33 becomes 36, and 36 stays.
    void align() { bytes_.resize((bytes_.size() + 3) & ~size_t(3)); }
    std::vector<uint8_t> bytes_;
};

// contextFlags tells a reader which register groups to believe. The floating-point bit is set only
// with an FXSAVE image; fields with no source stay zero.
md::ContextAmd64 context_of(const ThreadRegisters& r) {
    md::ContextAmd64 c{};
    c.contextFlags = md::kContextAmd64 | md::kContextControl | md::kContextInteger | md::kContextSegments |
                     (r.hasFxsave ? md::kContextFloatingPoint : 0);
    c.segCs = r.cs;
    c.segDs = r.ds;
    c.segEs = r.es;
    c.segFs = r.fs;
    c.segGs = r.gs;
    c.segSs = r.ss;
    c.eFlags = uint32_t(r.eflags);
    c.rax = r.rax;
    c.rcx = r.rcx;
    c.rdx = r.rdx;
    c.rbx = r.rbx;
    c.rsp = r.rsp;
    c.rbp = r.rbp;
    c.rsi = r.rsi;
    c.rdi = r.rdi;
    c.r8 = r.r8;
    c.r9 = r.r9;
    c.r10 = r.r10;
    c.r11 = r.r11;
    c.r12 = r.r12;
    c.r13 = r.r13;
    c.r14 = r.r14;
    c.r15 = r.r15;
    c.rip = r.rip;
    if (r.hasFxsave) {
        std::memcpy(c.fltSave, r.fxsave.data(), sizeof c.fltSave);
        // MXCSR sits at byte 24 of the FXSAVE area; the context holds it a second time in a field
        // of its own.
        std::memcpy(&c.mxCsr, r.fxsave.data() + 24, 4);
    }
    return c;
}

// "6.1.0-18-amd64": 6, 1, 0.
void kernel_numbers(const std::string& release, md::SystemInfo& info) {
    const char* at = release.c_str();
    uint32_t* fields[] = {&info.majorVersion, &info.minorVersion, &info.buildNumber};
    for (uint32_t* field : fields) {
        char* end = nullptr;
        *field = uint32_t(std::strtoul(at, &end, 10));
        // Stops at the first number not followed by a dot, leaving the later fields at zero:
        // "5.10-rc1" gives 5, 10, 0. The test of `end` also covers text without digits.
        if (end == at || *end != '.') break;
        at = end + 1;
    }
}

// Splits the CPUID signature into family, model and stepping. The extended family is added only to
// base family 0xf, the extended model only for families 6 and 0xf. For 0x906ea the family is 6,
// the model 0xe + 0x90 = 0x9e and the stepping 0xa, so the level is 6 and the revision 0x9e0a.
md::SystemInfo system_info(const Platform::SnapshotSystem& s) {
    md::SystemInfo info{};
    info.processorArchitecture = md::kProcessorAmd64;
    const uint32_t baseFamily = (s.cpuSignature >> 8) & 0xf;
    uint32_t family = baseFamily, model = (s.cpuSignature >> 4) & 0xf;
    if (baseFamily == 0xf) family += (s.cpuSignature >> 20) & 0xff;
    if (baseFamily == 0x6 || baseFamily == 0xf) model += ((s.cpuSignature >> 16) & 0xf) << 4;
    info.processorLevel = uint16_t(family);
    info.processorRevision = uint16_t(model << 8 | (s.cpuSignature & 0xf));
    // The field is one byte: without the cap, 256 processors would be stored as 0.
    info.numberOfProcessors = uint8_t(std::min<uint32_t>(s.processors, 255));
    info.platformId = md::kPlatformLinux;
    kernel_numbers(s.release, info);
    // Copies 12 bytes, so cpuVendor must hold at least that many.
    std::memcpy(info.vendorId, s.cpuVendor.data(), sizeof info.vendorId);
    info.versionInformation = s.cpuSignature;
    info.featureInformation = s.cpuFeatures;
    info.amdExtendedCpuFeatures = s.cpuExtendedFeatures;
    return info;
}

}  // namespace

// `maxBytes` decides only which stack windows go in; the other records are written whatever their
// size.
std::vector<uint8_t> minidump_bytes(const ProcessSnapshot& snapshot, size_t maxBytes) {
    Builder b;
    std::vector<md::Directory> streams;
    const bool crash = snapshot.crash.has_value();
    // Must match the add_stream calls below: eight unconditional ones and the exception. The
    // directory is reserved from this number, so a stream added without raising it would overwrite
    // the data that follows.
    const size_t streamCount = 8 + (crash ? 1 : 0);
    const uint32_t headerRva = b.reserve(sizeof(md::Header));
    const uint32_t directoryRva = b.reserve(streamCount * sizeof(md::Directory));
    auto add_stream = [&](md::StreamType type, uint32_t rva, size_t size) {
        streams.push_back({uint32_t(type), {uint32_t(size), rva}});
    };

    // Everything but the stack windows first; the windows get what is left of the limit, the
    // requesting thread's first.
    md::SystemInfo system = system_info(snapshot.system);
    system.csdVersionRva = b.place_string(snapshot.system.release + " " + snapshot.system.version);
    add_stream(md::StreamType::SystemInfo, b.place(&system, sizeof system), sizeof system);

    // Indexed like snapshot.threads, as are nameRvas and stacks. The exception stream points to
    // the same context as its thread instead of storing a second copy.
    std::vector<uint32_t> contexts;
    for (const SnapshotThread& t : snapshot.threads) {
        const md::ContextAmd64 context = context_of(t.registers);
        contexts.push_back(b.place(&context, sizeof context));
    }
    std::vector<uint32_t> nameRvas;
    for (const SnapshotThread& t : snapshot.threads) nameRvas.push_back(b.place_string(t.name));

    struct ModulePlace {
        uint32_t name, cv, cvSize;
    };
    std::vector<ModulePlace> modulePlaces;
    for (const Platform::SnapshotModule& m : snapshot.modules) {
        // A module without a build-id keeps size 0 and offset 0 for its CodeView record, which
        // means it has none.
        ModulePlace p{b.place_string(m.path), 0, 0};
        if (!m.buildId.empty()) {
            std::vector<uint8_t> cv(4 + m.buildId.size());
            std::memcpy(cv.data(), &md::kCvSignatureElfBuildId, 4);
            std::memcpy(cv.data() + 4, m.buildId.data(), m.buildId.size());
            p.cv = b.place(cv.data(), cv.size());
            p.cvSize = uint32_t(cv.size());
        }
        modulePlaces.push_back(p);
    }
    const uint32_t mapsRva = b.place(snapshot.mapsText.data(), snapshot.mapsText.size());
    add_stream(md::StreamType::LinuxMaps, mapsRva, snapshot.mapsText.size());

    const size_t threadCount = snapshot.threads.size();
    // All remaining records are reserved before the stacks are placed, so that b.size() already
    // counts them when the windows are measured against the limit.
    const uint32_t threadListRva = b.reserve(4 + threadCount * sizeof(md::Thread));
    const uint32_t namesRva = b.reserve(4 + threadCount * sizeof(md::ThreadName));
    const uint32_t moduleListRva = b.reserve(4 + snapshot.modules.size() * sizeof(md::Module));
    // Room for one window per thread, the most there can be; how many fit is not known yet.
    const uint32_t memoryListRva = b.reserve(4 + threadCount * sizeof(md::MemoryDescriptor));
    const uint32_t exceptionRva = crash ? b.reserve(sizeof(md::ExceptionStream)) : 0;
    const uint32_t miscRva = b.reserve(sizeof(md::MiscInfo));
    const uint32_t requestingRva = b.reserve(sizeof(md::RequestingThreadInfo));

    // Stack windows within the limit.
    std::vector<size_t> order(threadCount);
    for (size_t i = 0; i < threadCount; ++i) order[i] = i;
    // Moves the requesting thread to the front, so its stack is the first to get space; the others
    // keep their order.
    std::stable_partition(order.begin(), order.end(),
                          [&](size_t i) { return snapshot.threads[i].id == snapshot.requestingThread; });
    std::vector<md::MemoryDescriptor> stacks(threadCount, md::MemoryDescriptor{0, {0, 0}});
    std::vector<md::MemoryDescriptor> memory;
    for (size_t i : order) {
        const SnapshotThread& t = snapshot.threads[i];
        // The extra 4 covers the alignment padding, at most 3 bytes. A window that does not fit is
        // left out whole, and smaller ones after it still get their chance: with 1000 bytes left,
        // windows of 900, 300 and 50 bytes end with the first and third stored.
        if (t.stack.empty() || b.size() + t.stack.size() + 4 > maxBytes) continue;
        stacks[i] = {t.stackStart, {uint32_t(t.stack.size()), b.place(t.stack.data(), t.stack.size())}};
    }
    // Goes by thread index again, so the memory list follows the thread list and not the order in
    // which space was given out.
    for (size_t i = 0; i < threadCount; ++i)
        if (stacks[i].memory.dataSize != 0) memory.push_back(stacks[i]);

    uint32_t count = uint32_t(threadCount);
    b.put(threadListRva, count);
    b.put(namesRva, count);
    for (size_t i = 0; i < threadCount; ++i) {
        const SnapshotThread& t = snapshot.threads[i];
        md::Thread thread{};
        thread.threadId = uint32_t(t.id);
        thread.teb = t.registers.fsBase;
        // All zeros for a thread whose window was left out, which the reader takes as no stack.
        thread.stack = stacks[i];
        thread.threadContext = {uint32_t(sizeof(md::ContextAmd64)), contexts[i]};
        b.put(threadListRva + 4 + uint32_t(i * sizeof(md::Thread)), thread);
        const md::ThreadName name{uint32_t(t.id), nameRvas[i]};
        b.put(namesRva + 4 + uint32_t(i * sizeof(md::ThreadName)), name);
    }
    add_stream(md::StreamType::ThreadList, threadListRva, 4 + threadCount * sizeof(md::Thread));
    add_stream(md::StreamType::ThreadNames, namesRva, 4 + threadCount * sizeof(md::ThreadName));

    count = uint32_t(snapshot.modules.size());
    b.put(moduleListRva, count);
    for (size_t i = 0; i < snapshot.modules.size(); ++i) {
        const Platform::SnapshotModule& m = snapshot.modules[i];
        md::Module module{};
        module.baseOfImage = m.base;
        // The field has 32 bits; a larger module is capped instead of losing its high bits.
        module.sizeOfImage = uint32_t(std::min<uint64_t>(m.size, UINT32_MAX));
        module.moduleNameRva = modulePlaces[i].name;
        module.cvRecord = {modulePlaces[i].cvSize, modulePlaces[i].cv};
        b.put(moduleListRva + 4 + uint32_t(i * sizeof(md::Module)), module);
    }
    add_stream(md::StreamType::ModuleList, moduleListRva, 4 + snapshot.modules.size() * sizeof(md::Module));

    count = uint32_t(memory.size());
    b.put(memoryListRva, count);
    for (size_t i = 0; i < memory.size(); ++i)
        b.put(memoryListRva + 4 + uint32_t(i * sizeof(md::MemoryDescriptor)), memory[i]);
    // The size covers only the entries written. Reserved room beyond them stays zero and lies
    // outside the stream.
    add_stream(md::StreamType::MemoryList, memoryListRva, 4 + memory.size() * sizeof(md::MemoryDescriptor));

    if (crash) {
        md::ExceptionStream exception{};
        exception.threadId = uint32_t(snapshot.requestingThread);
        exception.exceptionRecord.exceptionCode = uint32_t(snapshot.crash->signal);
        exception.exceptionRecord.exceptionFlags = uint32_t(snapshot.crash->code);
        exception.exceptionRecord.exceptionAddress = snapshot.crash->address;
        // If no thread has the requesting id, the context location stays zero and the exception is
        // written without registers.
        for (size_t i = 0; i < threadCount; ++i)
            if (snapshot.threads[i].id == snapshot.requestingThread)
                exception.threadContext = {uint32_t(sizeof(md::ContextAmd64)), contexts[i]};
        b.put(exceptionRva, exception);
        add_stream(md::StreamType::Exception, exceptionRva, sizeof exception);
    }

    md::MiscInfo misc{};
    misc.sizeOfInfo = sizeof misc;
    misc.flags1 = md::kMiscProcessId;
    misc.processId = uint32_t(snapshot.process);
    // The flag for the times is set only along with them, so a reader can tell an unknown start
    // time from a zero one.
    if (snapshot.startTime) {
        misc.flags1 |= md::kMiscProcessTimes;
        misc.processCreateTime = uint32_t(*snapshot.startTime);
        misc.processUserTime = snapshot.userSeconds;
        misc.processKernelTime = snapshot.kernelSeconds;
    }
    b.put(miscRva, misc);
    add_stream(md::StreamType::MiscInfo, miscRva, sizeof misc);

    // Only the requesting thread is marked valid; the 0 for the dumping thread is a filler that
    // readers must ignore.
    const md::RequestingThreadInfo requesting{md::kRequestingThreadValid, 0, uint32_t(snapshot.requestingThread)};
    b.put(requestingRva, requesting);
    add_stream(md::StreamType::RequestingThread, requestingRva, sizeof requesting);

    md::Header header{};
    header.signature = md::kSignature;
    header.version = md::kVersion;
    // Taken from the streams really added, which is why header and directory are written last,
    // into the space reserved at the start.
    header.numberOfStreams = uint32_t(streams.size());
    header.streamDirectoryRva = directoryRva;
    header.timeDateStamp = uint32_t(snapshot.time);
    b.put(headerRva, header);
    for (size_t i = 0; i < streams.size(); ++i) b.put(directoryRva + uint32_t(i * sizeof(md::Directory)), streams[i]);
    return b.take();
}

}  // namespace Mirn::CrashServer
