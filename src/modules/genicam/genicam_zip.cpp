/*
 * Hands minizip a set of callbacks that treat the caller's buffer as an open file, and extracts
 * the single entry of the archive into a string. The callbacks share one cursor, which lives on
 * the stack of unzip_single_file, so two calls share no state. The checks run in a fixed order:
 * open, entry count, entry header, stated size, data; the first that fails picks the result and
 * its log message. The output string is assigned after the last check, so a failed call leaves it
 * as it was.
 */
#include "modules/genicam/genicam_zip.h"

#include <cstring>

#include <minizip/unzip.h>

#include "modules/genicam/genicam_limits.h"
#include "utils/log.h"

namespace Mirn::genicam {

namespace {

// The archive bytes as minizip's "file": a read cursor over the caller's buffer.
struct MemoryFile {
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
};

// The path is ignored: the stream handed back is the MemoryFile that came in as opaque, which the
// other callbacks cast back.
voidpf ZCALLBACK memory_open(voidpf opaque, const void*, int mode) {
    // Reading only: minizip asks to write when a caller opens for writing, which nobody does here.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    return opaque;
}

uLong ZCALLBACK memory_read(voidpf, voidpf stream, void* buf, uLong size) {
    MemoryFile* f = static_cast<MemoryFile*>(stream);
    // Cannot wrap below 0, because memory_seek keeps position at or below size. With size 100 and
    // position 90, a request for 20 bytes copies 10 and returns 10; the short count tells minizip
    // that the data ended.
    const uint64_t left = f->size - f->position;
    const uint64_t n = size < left ? size : left;
    std::memcpy(buf, f->bytes + f->position, n);
    f->position += n;
    return static_cast<uLong>(n);
}

uLong ZCALLBACK memory_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK memory_tell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->position; }

// Returns 0 with the cursor moved, or -1 with the cursor where it was. The offset is unsigned, so
// a seek goes forward from its base, and from the end only offset 0 is accepted.
long ZCALLBACK memory_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    MemoryFile* f = static_cast<MemoryFile*>(stream);
    uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = f->position; break;
        case ZLIB_FILEFUNC_SEEK_END: base = f->size; break;
        default: return -1;
    }
    // Testing offset by itself first keeps the sum from wrapping round for a huge offset.
    if (offset > f->size || base + offset > f->size) return -1;
    f->position = base + offset;
    return 0;
}

int ZCALLBACK memory_close(voidpf, voidpf) { return 0; }

// minizip refuses to open an archive without entries; such an archive is only its end record
// (with an optional comment), whose entry count is 0.
bool is_empty_archive(const uint8_t* bytes, uint64_t size) {
    // Size of a zip end record without its comment.
    constexpr uint64_t kEndRecord = 22;
    if (!bytes || size < kEndRecord) return false;
    // The comment length is a 16-bit field, so the record starts at most 0xFFFF bytes before the
    // last place where it fits.
    const uint64_t lowest = size - kEndRecord > 0xFFFF ? size - kEndRecord - 0xFFFF : 0;
    // Walks backwards with lowest included. For size 22 the loop starts at 1, steps to 0, tests
    // that place and stops.
    for (uint64_t at = size - kEndRecord + 1; at-- > lowest;) {
        // Bytes 10 and 11 of the record hold the total entry count; the record nearest the end
        // decides.
        if (std::memcmp(bytes + at, "PK\x05\x06", 4) == 0) return bytes[at + 10] == 0 && bytes[at + 11] == 0;
    }
    return false;
}
int ZCALLBACK memory_error(voidpf, voidpf) { return 0; }

}  // namespace

UnzipResult unzip_single_file(const uint8_t* bytes, int32_t length, std::string* out) {
    // A negative length counts as an empty buffer.
    MemoryFile file{bytes, length > 0 ? static_cast<uint64_t>(length) : 0, 0};
    zlib_filefunc64_def functions{};
    functions.zopen64_file = memory_open;
    functions.zread_file = memory_read;
    functions.zwrite_file = memory_write;
    functions.ztell64_file = memory_tell;
    functions.zseek64_file = memory_seek;
    functions.zclose_file = memory_close;
    functions.zerror_file = memory_error;
    functions.opaque = &file;
    unzFile zip = bytes ? unzOpen2_64("memory", &functions) : nullptr;
    if (!zip && is_empty_archive(bytes, file.size)) {
        MIRN_LOG_ERROR("Unexpected number of files in xml zip (%u != 1)", 0u);
        return UnzipResult::NotOneFile;
    }
    if (!zip) {
        MIRN_LOG_ERROR("Failed init xml zip from memory");
        return UnzipResult::CannotOpen;
    }
    UnzipResult result = UnzipResult::Ok;
    unz_global_info64 global{};
    unz_file_info64 info{};
    // One byte less than the array is offered below, so the name stays terminated even when the
    // entry's own is longer.
    char name[1024] = {};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
        MIRN_LOG_ERROR("Failed init xml zip from memory");
        result = UnzipResult::CannotOpen;
    } else if (global.number_entry != 1) {
        MIRN_LOG_ERROR("Unexpected number of files in xml zip (%u != 1)", static_cast<unsigned>(global.number_entry));
        result = UnzipResult::NotOneFile;
    } else if (unzGoToFirstFile(zip) != UNZ_OK ||
               unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
        MIRN_LOG_ERROR("Failed to stat file in xml zip");
        result = UnzipResult::CannotStat;
    } else if (info.uncompressed_size > kMaxCameraFileBytes) {
        MIRN_LOG_ERROR("Failed to stat file in xml zip (%llu bytes, more than the %llu allowed)",
                       static_cast<unsigned long long>(info.uncompressed_size),
                       static_cast<unsigned long long>(kMaxCameraFileBytes));
        result = UnzipResult::CannotStat;
    } else {
        std::string text(static_cast<size_t>(info.uncompressed_size), '\0');
        bool ok = unzLocateFile(zip, name, 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK;
        if (ok) {
            // One byte more than stated: an entry whose data runs longer than its header says is
            // refused instead of cut short.
            uint64_t got = 0;
            char extra = 0;
            while (ok && got < text.size()) {
                // Asks for at most 2^30 bytes at a time, since the count read comes back as an
                // int.
                const uint64_t want = text.size() - got < (1u << 30) ? text.size() - got : (1u << 30);
                const int n = unzReadCurrentFile(zip, text.data() + got, static_cast<unsigned>(want));
                // 0 here means that the data ended before the stated size, a negative value that
                // reading failed.
                if (n <= 0) ok = false;
                else got += static_cast<uint64_t>(n);
            }
            if (ok && unzReadCurrentFile(zip, &extra, 1) != 0) ok = false;
            if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;  // also the CRC check
        }
        if (!ok) {
            MIRN_LOG_ERROR("Failed to extract file in xml zip");
            result = UnzipResult::CannotExtract;
        } else {
            *out = std::move(text);
        }
    }
    // Reached by every path once the archive is open; it still reads through `file`, which must
    // therefore outlive it.
    unzClose(zip);
    return result;
}

}  // namespace Mirn::genicam
