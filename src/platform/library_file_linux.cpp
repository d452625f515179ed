// Shared-library files on Linux: the ELF header, program headers and section headers read with
// pread and checked against the file's size, in the word size of this build (ElfW).

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/library_file.h"

namespace Mirn::Platform {

namespace {

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#elif defined(__arm__)
constexpr uint16_t kMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t kMachine = EM_RISCV;
#else
#error "the ELF machine of this build is not known"
#endif

// Both constants are compared with the identification bytes before anything else of the header is
// used, because the ElfW structures below only fit a file of this word size and byte order.
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kByteOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
// A dynamic symbol table larger than this is not one a plug-in would have; reading stops there.
constexpr uint64_t kMaxSymbols = 1u << 20;

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);
using Sym = ElfW(Sym);

// The open file and its size; closed with the reader.
struct Reader {
    int fd = -1;
    // Taken once when the file is opened; every bounds check is made against this value, even if
    // the file changes length later.
    uint64_t size = 0;

    // Leaves fd at -1 when the file cannot be used, with errno telling why, so a caller that
    // reports the reason must read errno before making another call.
    explicit Reader(const std::string& path) {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            size = static_cast<uint64_t>(info.st_size);
        } else if (fd >= 0) {
            close(fd);
            fd = -1;
            // Set after close(), which may change errno itself. Whatever opens but is not a
            // regular file gets this reason, not only a directory.
            errno = EISDIR;
        }
    }
    ~Reader() {
        if (fd >= 0) close(fd);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Whether [offset, offset + length) lies inside the file (no overflow).
    bool inside(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }

    // All or nothing for the caller: true means length bytes were copied, while after false the
    // buffer may be partly filled. pread takes its own offset and moves no file position, so reads
    // can come in any order.
    bool read(uint64_t offset, void* out, size_t length) const {
        if (!inside(offset, length)) return false;
        auto* bytes = static_cast<unsigned char*>(out);
        size_t done = 0;
        while (done < length) {
            const ssize_t got = pread(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            // Zero is the end of the file: it became shorter after its size was taken, and going
            // on would loop forever.
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }
};

// Declared apart from the definition to carry the attribute, which has the compiler check the
// arguments against the format.
std::string text_of(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string text_of(const char* format, ...) {
    // A longer message is cut to 255 characters; vsnprintf still ends it with a null.
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string segment_name(uint32_t type) {
    switch (type) {
    case PT_LOAD: return "LOAD";
    case PT_DYNAMIC: return "DYNAMIC";
    case PT_INTERP: return "INTERP";
    case PT_NOTE: return "NOTE";
    case PT_PHDR: return "PHDR";
    case PT_TLS: return "TLS";
    case PT_GNU_EH_FRAME: return "GNU_EH_FRAME";
    case PT_GNU_RELRO: return "GNU_RELRO";
    // A type without a name here is shown in hexadecimal: PT_GNU_STACK comes out as 0x6474e551.
    default: return text_of("0x%" PRIx32, type);
    }
}

// The header, checked to describe a shared library of this process's kind; false with the reason.
bool read_header(const Reader& file, Ehdr& header, std::string& reason) {
    // The identification bytes come first because their layout is the same for 32-bit and 64-bit
    // files; the rest can be read as an Ehdr only once class and byte order match.
    if (file.size < EI_NIDENT || !file.read(0, header.e_ident, EI_NIDENT) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        reason = "not an ELF file";
        return false;
    }
    if (header.e_ident[EI_CLASS] != kClass) {
        reason = text_of("ELF class %d, this program loads only %d-bit libraries", header.e_ident[EI_CLASS],
                         kClass == ELFCLASS64 ? 64 : 32);
        return false;
    }
    if (header.e_ident[EI_DATA] != kByteOrder) {
        reason = "byte order of another machine";
        return false;
    }
    // Reads the whole header, identification included. A 64-bit header takes 64 bytes, so a file
    // cut at 40 passes the checks above and is refused here.
    if (!file.read(0, &header, sizeof header)) {
        reason = text_of("the file (%" PRIu64 " bytes) ends inside the ELF header", file.size);
        return false;
    }
    if (header.e_type != ET_DYN) {
        reason = text_of("ELF type %u is not a shared library", static_cast<unsigned>(header.e_type));
        return false;
    }
    if (header.e_machine != kMachine) {
        reason = text_of("built for ELF machine %u, this program runs on machine %u",
                         static_cast<unsigned>(header.e_machine), static_cast<unsigned>(kMachine));
        return false;
    }
    return true;
}

}  // namespace

bool library_file_loadable(const std::string& path, std::string* reason) {
    std::string why;
    // Run at once as a lambda so that each refusal can set why and return, with the Reader closing
    // the file on every path.
    const bool ok = [&] {
        const Reader file(path);
        if (file.fd < 0) {
            why = text_of("cannot be read: %s", std::strerror(errno));
            return false;
        }
        Ehdr header{};
        if (!read_header(file, header, why)) return false;
        // PN_XNUM marks a count too large for this field, kept elsewhere in the file; it is
        // refused. The entry size must match because the loop below steps by sizeof(Phdr).
        if (header.e_phnum == 0 || header.e_phnum == PN_XNUM || header.e_phentsize != sizeof(Phdr)) {
            why = text_of("%u program headers of %u bytes", static_cast<unsigned>(header.e_phnum),
                          static_cast<unsigned>(header.e_phentsize));
            return false;
        }
        const uint64_t tableBytes = uint64_t{header.e_phnum} * sizeof(Phdr);
        if (!file.inside(header.e_phoff, tableBytes)) {
            why = text_of("the program headers end at byte %" PRIu64 ", past the end of the file (%" PRIu64
                          " bytes)",
                          static_cast<uint64_t>(header.e_phoff) + tableBytes, file.size);
            return false;
        }
        bool loads = false;
        for (unsigned i = 0; i < header.e_phnum; ++i) {
            Phdr segment{};
            if (!file.read(header.e_phoff + uint64_t{i} * sizeof(Phdr), &segment, sizeof segment)) {
                why = "the program headers cannot be read";
                return false;
            }
            // Noted before empty segments are skipped, so a LOAD segment that only reserves zeroed
            // memory counts too.
            loads = loads || segment.p_type == PT_LOAD;
            // Without bytes in the file there is nothing to map from it, so the offset is not held
            // against the file's size.
            if (segment.p_filesz == 0) continue;
            // With offset 8192 and 12288 bytes in a file of 12000, the offset fits but only 3808
            // bytes follow it, so the segment is refused as ending at 20480.
            if (!file.inside(segment.p_offset, segment.p_filesz)) {
                why = text_of("segment %u (%s) ends at byte %" PRIu64 ", past the end of the file (%" PRIu64
                              " bytes)",
                              i, segment_name(segment.p_type).c_str(),
                              static_cast<uint64_t>(segment.p_offset) + static_cast<uint64_t>(segment.p_filesz),
                              file.size);
                return false;
            }
            // Memory may exceed the file's bytes, the rest being zero-filled as for .bss, but not
            // the other way round.
            if (segment.p_type == PT_LOAD && segment.p_filesz > segment.p_memsz) {
                why = text_of("segment %u (LOAD) holds more bytes in the file than in memory", i);
                return false;
            }
        }
        if (!loads) {
            why = "no loadable segment";
            return false;
        }
        // Not read by the loader, but the last part of the file to be written: a copy that ends
        // before it was cut short.
        if (header.e_shoff != 0 && header.e_shnum != 0) {
            // Both factors are 16-bit fields, so the 64-bit product cannot overflow.
            const uint64_t sectionBytes = uint64_t{header.e_shnum} * header.e_shentsize;
            if (header.e_shentsize != sizeof(Shdr) || !file.inside(header.e_shoff, sectionBytes)) {
                why = text_of("the section headers end at byte %" PRIu64 ", past the end of the file (%" PRIu64
                              " bytes)",
                              static_cast<uint64_t>(header.e_shoff) + sectionBytes, file.size);
                return false;
            }
        }
        return true;
    }();
    if (!ok && reason != nullptr) *reason = why;
    return ok;
}

std::vector<std::string> library_exported_names(const std::string& path) {
    std::vector<std::string> names;
    // This check also establishes that section headers, where present, have the size of Shdr,
    // which the stepping below relies on. It keeps nothing open, so the file is opened and its
    // header read again.
    if (!library_file_loadable(path, nullptr)) return names;
    const Reader file(path);
    Ehdr header{};
    std::string ignored;
    if (file.fd < 0 || !read_header(file, header, ignored) || header.e_shoff == 0) return names;
    Shdr symbols{};
    bool found = false;
    // Stops at the first match so that symbols still holds that section's header after the loop.
    for (unsigned i = 0; i < header.e_shnum && !found; ++i) {
        if (!file.read(header.e_shoff + uint64_t{i} * sizeof(Shdr), &symbols, sizeof symbols)) return names;
        found = symbols.sh_type == SHT_DYNSYM;
    }
    Shdr strings{};
    // sh_link is the index of the string table that holds the symbols' names. The order matters:
    // the index is checked before its header is read, and that header is read before its range is
    // tested.
    if (!found || symbols.sh_entsize != sizeof(Sym) || symbols.sh_link >= header.e_shnum ||
        !file.read(header.e_shoff + uint64_t{symbols.sh_link} * sizeof(Shdr), &strings, sizeof strings) ||
        !file.inside(symbols.sh_offset, symbols.sh_size) || !file.inside(strings.sh_offset, strings.sh_size)) {
        return names;
    }
    const uint64_t count = symbols.sh_size / sizeof(Sym);
    // Over the limit the result is empty, not a shortened list.
    if (count > kMaxSymbols) return names;
    std::string table(strings.sh_size, '\0');
    if (!file.read(strings.sh_offset, table.data(), table.size())) return names;
    // Entry 0 of an ELF symbol table is reserved and names nothing. If a later entry cannot be
    // read, the names gathered so far are returned.
    for (uint64_t i = 1; i < count; ++i) {
        Sym symbol{};
        if (!file.read(symbols.sh_offset + i * sizeof(Sym), &symbol, sizeof symbol)) break;
        // Skips symbols the library only imports, those without a name, and offsets outside the
        // string table: in a table of 100 bytes, 99 is the last accepted.
        if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0 || symbol.st_name >= table.size()) continue;
        // The copy runs to the next null. The std::string keeps one after its last byte, so a name
        // ends there even when the table itself lacks the final null.
        names.emplace_back(table.c_str() + symbol.st_name);
    }
    return names;
}

}  // namespace Mirn::Platform
