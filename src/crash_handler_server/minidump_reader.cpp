/*
 * Turns the bytes of a minidump into a ParsedMinidump. parse_minidump checks the header and the
 * stream directory, then looks up each stream by type and hands the list streams to a read_
 * function of their own. Reads go through Bytes, which checks a range before it touches it.
 * Threads, modules and memory can fail the whole parse; the other streams just leave their fields
 * empty. memory_at later searches the regions that read_memory has sorted by address.
 */
#include "crash_handler_server/minidump_reader.h"

#include <algorithm>
#include <cstring>

#include "utils/str.h"

namespace Mirn::CrashServer {
namespace {

namespace md = Minidump;

// A String longer than this is taken as damage: paths and thread names are far shorter.
constexpr uint32_t kMaxStringBytes = 64 * 1024;

// A bounds-checked view of the file. It owns nothing: the spans it hands out point into the
// caller's bytes.
class Bytes {
public:
    explicit Bytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // The order of the two tests matters: the subtraction cannot wrap once rva is known to be
    // within the file, whereas rva + size could. In a 100-byte file, rva 96 with size 8 fails
    // because 8 > 4.
    bool holds(uint64_t rva, uint64_t size) const { return rva <= bytes_.size() && size <= bytes_.size() - rva; }

    // Copies the record out, since its place in the file need not suit T's alignment. On failure
    // `out` keeps its old value, so callers zero it first.
    template <typename T>
    bool read(uint64_t rva, T& out) const {
        if (!holds(rva, sizeof(T))) return false;
        std::memcpy(&out, bytes_.data() + rva, sizeof(T));
        return true;
    }

    // An empty span means either a range outside the file or a size of 0; callers that care must
    // tell them apart themselves.
    std::span<const uint8_t> span(uint64_t rva, uint64_t size) const {
        if (!holds(rva, size)) return {};
        return bytes_.subspan(size_t(rva), size_t(size));
    }

    // On failure `out` is left as it was, so a module whose name cannot be read simply keeps an
    // empty one.
    bool string(uint64_t rva, std::string& out) const {
        uint32_t length = 0;
        // The first read proves that rva + 4 lies within the file, so the sum in the last test
        // cannot wrap even for the 64-bit offsets of thread names. An odd length cannot be whole
        // UTF-16 units.
        if (!read(rva, length) || length % 2 != 0 || length > kMaxStringBytes || !holds(rva + 4, length)) return false;
        std::u16string units(length / 2, u'\0');
        for (size_t i = 0; i < units.size(); ++i) {
            const uint8_t* p = bytes_.data() + rva + 4 + 2 * i;
            units[i] = char16_t(p[0] | p[1] << 8);
        }
        out = utf16_to_utf8(units);
        return true;
    }

    // An amd64 context at `location`; nothing when it is too short or of another processor.
    std::optional<md::ContextAmd64> context(const md::LocationDescriptor& location) const {
        md::ContextAmd64 c{};
        // A longer context is accepted and only its first sizeof c bytes are used.
        if (location.dataSize < sizeof c || !read(location.rva, c)) return std::nullopt;
        if ((c.contextFlags & md::kContextAmd64) != md::kContextAmd64) return std::nullopt;
        return c;
    }

    // A list stream: a 32-bit count and `count` entries of `entrySize`, all inside the stream.
    bool list(const md::LocationDescriptor& location, size_t entrySize, uint32_t& count) const {
        if (location.dataSize < 4 || !holds(location.rva, location.dataSize) || !read(location.rva, count)) return false;
        // Multiplied in 64 bits so that a huge count cannot wrap. Three threads of 48 bytes need
        // 144, so the stream must have at least 148 bytes with its count; bytes after the last
        // entry are ignored.
        return uint64_t(count) * entrySize <= uint64_t(location.dataSize) - 4;
    }

private:
    std::span<const uint8_t> bytes_;
};

// Gives an empty region when the data lies outside the file or the address range wraps past the
// top of the address space, so later address arithmetic on a region's end cannot overflow.
DumpMemory memory_of(const Bytes& bytes, const md::MemoryDescriptor& d) {
    DumpMemory m;
    if (d.memory.dataSize == 0) return m;
    const std::span<const uint8_t> data = bytes.span(d.memory.rva, d.memory.dataSize);
    if (data.empty() || d.startOfMemoryRange + d.memory.dataSize < d.startOfMemoryRange) return m;
    m.start = d.startOfMemoryRange;
    m.bytes = data;
    return m;
}

// A thread whose context or stack cannot be read is still listed, without that part; only a list
// that does not fit is an error.
bool read_threads(const Bytes& bytes, const md::LocationDescriptor& at, ParsedMinidump& dump, std::string& error) {
    uint32_t count = 0;
    if (!bytes.list(at, sizeof(md::Thread), count)) {
        error = "the thread list does not fit the file";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        md::Thread t{};
        // The result needs no check: list() has already proved that all `count` entries lie inside
        // the file.
        bytes.read(at.rva + 4 + uint64_t(i) * sizeof t, t);
        DumpThread thread;
        thread.id = t.threadId;
        thread.context = bytes.context(t.threadContext);
        thread.stack = memory_of(bytes, t.stack);
        dump.threads.push_back(thread);
    }
    return true;
}

bool read_modules(const Bytes& bytes, const md::LocationDescriptor& at, ParsedMinidump& dump, std::string& error) {
    uint32_t count = 0;
    if (!bytes.list(at, sizeof(md::Module), count)) {
        error = "the module list does not fit the file";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        md::Module m{};
        bytes.read(at.rva + 4 + uint64_t(i) * sizeof m, m);
        DumpModule module;
        module.base = m.baseOfImage;
        module.size = m.sizeOfImage;
        bytes.string(m.moduleNameRva, module.name);
        uint32_t signature = 0;
        // Accepts the 4-byte signature followed by 1 to 64 bytes of build-id. Any other record
        // leaves buildId empty and the module is kept.
        if (m.cvRecord.dataSize > 4 && m.cvRecord.dataSize <= 4 + 64 && bytes.read(m.cvRecord.rva, signature) &&
            signature == md::kCvSignatureElfBuildId) {
            const std::span<const uint8_t> id = bytes.span(uint64_t(m.cvRecord.rva) + 4, m.cvRecord.dataSize - 4);
            module.buildId.assign(id.begin(), id.end());
        }
        dump.modules.push_back(std::move(module));
    }
    return true;
}

void read_unloaded_modules(const Bytes& bytes, const md::LocationDescriptor& at, ParsedMinidump& dump) {
    md::UnloadedModuleListHeader header{};
    if (!bytes.holds(at.rva, at.dataSize) || at.dataSize < sizeof header || !bytes.read(at.rva, header)) return;
    // Both sizes come from the file and serve as start and stride below. Larger ones are fine, as
    // the extra bytes are stepped over; smaller ones would make the records overlap.
    if (header.sizeOfHeader < sizeof header || header.sizeOfEntry < sizeof(md::UnloadedModule)) return;
    // Cannot overflow: the product of two 32-bit values plus a third still fits in 64 bits.
    const uint64_t need = uint64_t(header.sizeOfHeader) + uint64_t(header.numberOfEntries) * header.sizeOfEntry;
    if (need > at.dataSize) return;
    for (uint32_t i = 0; i < header.numberOfEntries; ++i) {
        md::UnloadedModule m{};
        bytes.read(at.rva + header.sizeOfHeader + uint64_t(i) * header.sizeOfEntry, m);
        DumpModule module;
        module.base = m.baseOfImage;
        module.size = m.sizeOfImage;
        bytes.string(m.moduleNameRva, module.name);
        dump.unloadedModules.push_back(std::move(module));
    }
}

bool read_memory(const Bytes& bytes, const md::LocationDescriptor& at, ParsedMinidump& dump, std::string& error) {
    uint32_t count = 0;
    if (!bytes.list(at, sizeof(md::MemoryDescriptor), count)) {
        error = "the memory list does not fit the file";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        md::MemoryDescriptor d{};
        bytes.read(at.rva + 4 + uint64_t(i) * sizeof d, d);
        const DumpMemory m = memory_of(bytes, d);
        if (!m.bytes.empty()) dump.memory.push_back(m);
    }
    // memory_at searches by binary search and relies on this order. Regions with the same start
    // stay in file order.
    std::stable_sort(dump.memory.begin(), dump.memory.end(),
                     [](const DumpMemory& a, const DumpMemory& b) { return a.start < b.start; });
    return true;
}

void read_thread_names(const Bytes& bytes, const md::LocationDescriptor& at, ParsedMinidump& dump) {
    uint32_t count = 0;
    if (!bytes.list(at, sizeof(md::ThreadName), count)) return;
    for (uint32_t i = 0; i < count; ++i) {
        md::ThreadName n{};
        bytes.read(at.rva + 4 + uint64_t(i) * sizeof n, n);
        std::string name;
        // emplace keeps the first name when a thread id appears twice.
        if (bytes.string(n.rvaOfThreadName, name)) dump.threadNames.emplace(n.threadId, std::move(name));
    }
}

}  // namespace

// The whole range must lie in one region. With a region of 0x100 bytes at 0x1000, address 0x10f0
// gives offset 0xf0, leaving 0x10 bytes: a size of 0x10 is found, 0x11 is not.
std::span<const uint8_t> ParsedMinidump::memory_at(uint64_t address, size_t size) const {
    if (size == 0 || address + size < address) return {};
    // The last region starting at or below the address, and (regions may overlap) a few before it.
    auto it = std::upper_bound(memory.begin(), memory.end(), address,
                               [](uint64_t a, const DumpMemory& m) { return a < m.start; });
    for (int tries = 0; tries < 4 && it != memory.begin(); ++tries) {
        --it;
        const uint64_t offset = address - it->start;
        if (offset <= it->bytes.size() && size <= it->bytes.size() - offset) return it->bytes.subspan(size_t(offset), size);
    }
    return {};
}

bool parse_minidump(std::span<const uint8_t> data, ParsedMinidump& dump, std::string& error) {
    // Clears what an earlier parse left. After a failure further down, `dump` may be partly
    // filled.
    dump = ParsedMinidump{};
    const Bytes bytes(data);
    md::Header header{};
    if (!bytes.read(0, header)) {
        error = "too short for a minidump (" + std::to_string(data.size()) + " bytes)";
        return false;
    }
    if (header.signature != md::kSignature || (header.version & 0xffff) != md::kVersion) {
        error = "not a minidump";
        return false;
    }
    // Checked before the directory is allocated, so the number of streams is bounded by the file's
    // size and a damaged count cannot ask for gigabytes.
    if (!bytes.holds(header.streamDirectoryRva, uint64_t(header.numberOfStreams) * sizeof(md::Directory))) {
        error = "the stream directory does not fit the file";
        return false;
    }
    dump.timeDateStamp = header.timeDateStamp;
    std::vector<md::Directory> directory(header.numberOfStreams);
    for (uint32_t i = 0; i < header.numberOfStreams; ++i)
        bytes.read(header.streamDirectoryRva + uint64_t(i) * sizeof(md::Directory), directory[i]);
    // The first entry of a type wins; later duplicates are ignored, as are types nobody asks for.
    auto stream = [&](md::StreamType type) -> const md::LocationDescriptor* {
        for (const md::Directory& d : directory)
            if (d.streamType == uint32_t(type)) return &d.location;
        return nullptr;
    };

    if (const md::LocationDescriptor* at = stream(md::StreamType::SystemInfo)) {
        md::SystemInfo system{};
        if (at->dataSize >= sizeof system && bytes.read(at->rva, system)) {
            dump.system = system;
            std::string csd;
            // Offset 0 stands for no string; without this test the file's own header would be read
            // as one.
            if (system.csdVersionRva != 0 && bytes.string(system.csdVersionRva, csd)) dump.csdVersion = csd;
        }
    }
    if (const md::LocationDescriptor* at = stream(md::StreamType::ThreadList))
        if (!read_threads(bytes, *at, dump, error)) return false;
    if (const md::LocationDescriptor* at = stream(md::StreamType::ModuleList))
        if (!read_modules(bytes, *at, dump, error)) return false;
    if (const md::LocationDescriptor* at = stream(md::StreamType::MemoryList))
        if (!read_memory(bytes, *at, dump, error)) return false;
    if (const md::LocationDescriptor* at = stream(md::StreamType::UnloadedModuleList))
        read_unloaded_modules(bytes, *at, dump);
    if (const md::LocationDescriptor* at = stream(md::StreamType::ThreadNames)) read_thread_names(bytes, *at, dump);
    if (const md::LocationDescriptor* at = stream(md::StreamType::Exception)) {
        md::ExceptionStream e{};
        // As with the other single-record streams, a longer one is accepted and its tail ignored,
        // while a shorter one leaves the field unset.
        if (at->dataSize >= sizeof e && bytes.read(at->rva, e)) {
            DumpException exception;
            exception.threadId = e.threadId;
            exception.code = e.exceptionRecord.exceptionCode;
            exception.flags = e.exceptionRecord.exceptionFlags;
            exception.address = e.exceptionRecord.exceptionAddress;
            exception.context = bytes.context(e.threadContext);
            dump.exception = exception;
        }
    }
    if (const md::LocationDescriptor* at = stream(md::StreamType::MiscInfo)) {
        md::MiscInfo misc{};
        if (at->dataSize >= sizeof misc && bytes.read(at->rva, misc)) dump.misc = misc;
    }
    if (const md::LocationDescriptor* at = stream(md::StreamType::RequestingThread)) {
        md::RequestingThreadInfo info{};
        // The id counts only when its validity bit is set; otherwise the field stays unset rather
        // than holding a meaningless number.
        if (at->dataSize >= sizeof info && bytes.read(at->rva, info) && (info.validity & md::kRequestingThreadValid))
            dump.requestingThreadId = info.requestingThreadId;
    }
    if (const md::LocationDescriptor* at = stream(md::StreamType::LinuxMaps)) {
        const std::span<const uint8_t> text = bytes.span(at->rva, at->dataSize);
        // A view into `data`, not a copy; it is empty when the stream lies outside the file.
        dump.mapsText = std::string_view(reinterpret_cast<const char*>(text.data()), text.size());
    }
    return true;
}

}  // namespace Mirn::CrashServer
