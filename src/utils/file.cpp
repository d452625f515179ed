#include "utils/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/platform.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/murmur_hash.h"
#include "utils/path.h"
#include "utils/str.h"

namespace Mirn {
namespace {

// The stream's size for a whole-file read, positioned back at the start; -1 (logged) when the
// size cannot be taken or does not fit the 32-bit containers.
int64_t whole_stream_size(std::FILE* stream, const char* function) {
    if (std::fseek(stream, 0, SEEK_END) != 0) {
        log_errno(MIRN_SOURCE, function, __LINE__);
        return -1;
    }
    const long size = std::ftell(stream);
    if (size < 0 || size > INT32_MAX) {
        if (size > INT32_MAX) errno = EFBIG;
        log_errno(MIRN_SOURCE, function, __LINE__);
        return -1;
    }
    if (std::fseek(stream, 0, SEEK_SET) != 0) {
        log_errno(MIRN_SOURCE, function, __LINE__);
        return -1;
    }
    return size;
}

// Text mode of this program: CR LF becomes LF, as files written on Windows are read there.
void append_text(std::string& out, const char* data, size_t size) {
    out.reserve(out.size() + size);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') continue;
        out.push_back(data[i]);
    }
}

// 0 or the errno value of the step that failed; the previous file survives any failure.
int write_replacing(const std::string& path, const void* data, size_t size, bool* opened = nullptr) {
    Platform::ReplacingFile file;
    int error = file.open(path);
    if (opened) *opened = error == 0;
    if (error == 0) error = file.write(data, size);
    if (error == 0) error = file.commit();
    return error;
}

bool write_logged(const std::string& path, const void* data, size_t size) {
    const int error = write_replacing(path, data, size);
    if (error != 0) {
        MIRN_LOG_ERROR("Failed to write %s: %s", path.c_str(), Platform::system_error_message(error).c_str());
    }
    return error == 0;
}

// What a file that is not a regular one is, for the reason a read is refused.
const char* file_kind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

}  // namespace

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

FileContent content_of(const void* bytes, size_t size) {
    FileContent content;
    content.size = MIRN_CAST(int64_t, size);
    // Files are read whole only below 2 GiB, within the hash's 32-bit length.
    content.hash = murmur_hash64a(bytes, MIRN_CAST(uint32_t, size), 0);
    return content;
}

FileContent file_content(const std::string& path) {
    std::string why;
    const int fd = open_regular_file(path, &why);
    if (fd < 0) return {};
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        ::close(fd);
        return {};
    }
    FileHandle handle(stream);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 0 || info.st_size >= (int64_t{1} << 31)) return {};
    std::vector<unsigned char> bytes(static_cast<size_t>(info.st_size) + 1);
    // One byte past the size: a file that grew while it was read is read as it is now.
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), stream);
    if (std::ferror(stream)) return {};
    return content_of(bytes.data(), got);
}

int open_regular_file(const std::string& path, std::string* why) {
    // Looked at before it is opened (opening a FIFO would release a writer waiting in its own
    // open), and again through the descriptor: the path may name another file by then.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        *why = Platform::system_error_message(errno);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        *why = std::string(file_kind(info.st_mode)) + ", not a regular file";
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = Platform::system_error_message(errno);
        return -1;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = S_ISREG(info.st_mode) ? Platform::system_error_message(errno)
                                     : std::string(file_kind(info.st_mode)) + ", not a regular file";
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

FileHandle::FileHandle(FileHandle&& other) noexcept : file(std::exchange(other.file, nullptr)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        close();
        file = std::exchange(other.file, nullptr);
    }
    return *this;
}

FileHandle::~FileHandle() { close(); }

int FileHandle::close() {
    if (!file) return 0;
    const int result = std::fclose(file);
    file = nullptr;
    return result;
}

bool FileHandle::read(PodVec<unsigned char>& bytes) {
    if (!file || bytes.len == 0) return false;
    const size_t size = MIRN_CAST(size_t, bytes.len);
    return std::fread(bytes.data, 1, size, file) == size;
}

int FileHandle::seek(int64_t offset, int origin) {
    if (!file) return -1;
    return fseeko(file, static_cast<off_t>(offset), origin);
}

std::vector<unsigned char> read_entire_file(const std::string& path) {
    FileHandle handle(open_file(path, "rb"));
    if (!handle.file) return {};
    const int64_t size = whole_stream_size(handle.file, __func__);
    if (size < 0) return {};
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    if (std::fread(bytes.data(), 1, bytes.size(), handle.file) != bytes.size()) {
        MIRN_LOG_ERROR("Failed to read from: %s", path.c_str());
        return {};
    }
    return bytes;
}

PodVec<unsigned char> read_entire_file_pod(const std::string& path) {
    PodVec<unsigned char> bytes;
    FileHandle handle(open_file(path, "rb"));
    if (!handle.file) return bytes;
    const int64_t size = whole_stream_size(handle.file, __func__);
    if (size <= 0) return bytes;
    bytes.ensure_capacity(static_cast<int32_t>(size));  // zero-filled
    bytes.len = static_cast<int32_t>(size);
    if (!handle.read(bytes)) {
        MIRN_LOG_ERROR("Failed to read from: %s", path.c_str());
        bytes.len = 0;
    }
    return bytes;
}

std::string read_entire_text_file(const std::string& path) {
    FileHandle handle(open_file(path, "rb"));
    if (!handle.file) return {};
    const int64_t size = whole_stream_size(handle.file, __func__);
    if (size < 0) return {};
    std::string raw(static_cast<size_t>(size), '\0');
    const size_t n = std::fread(raw.data(), 1, raw.size(), handle.file);
    if (n == 0) {
        MIRN_LOG_ERROR("Failed to read form: %s", path.c_str());
        return {};
    }
    std::string text;
    append_text(text, raw.data(), n);
    return text;
}

std::vector<unsigned char> read_entire_file_from_file_handle(std::FILE* stream) {
    if (!stream) return {};
    const int64_t size = whole_stream_size(stream, __func__);
    if (size < 0) return {};
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    if (std::fread(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
        MIRN_LOG_ERROR("Failed to read file");
    }
    std::fseek(stream, 0, SEEK_END);
    return bytes;
}

bool write_entire_file(const std::string& path, const std::vector<unsigned char>& bytes) {
    return write_logged(path, bytes.data(), bytes.size());
}

bool write_entire_file(const std::string& path, Slice<unsigned char> bytes) {
    return write_logged(path, bytes.data, bytes.byteSize());
}

bool write_entire_file(const char* path, const std::string& text) {
    return write_logged(path ? path : "", text.data(), text.size());
}

bool write_text_file(const char* path, const std::string& text) {
    bool opened = false;
    const int error = path ? write_replacing(path, text.data(), text.size(), &opened) : ENOENT;
    if (error == 0) return true;
    if (!opened) {
        MIRN_LOG_ERROR("Failed to open file for writing at %s. Check write permissions and path.",
                       path ? path : "(null)");
    } else {
        MIRN_LOG_ERROR("Failed to write %s: %s", path, Platform::system_error_message(error).c_str());
    }
    return false;
}

bool read_file_to_string(const char* path, std::string& out) {
    if (!path) return false;
    FileHandle handle(open_file(path, "rb"));
    if (!handle.file) return false;
    std::string text;
    char buffer[1 << 16];
    size_t n = 0;
    bool pending_cr = false;  // a CR at the end of one block may pair with an LF in the next
    while ((n = std::fread(buffer, 1, sizeof buffer, handle.file)) > 0) {
        std::string_view block(buffer, n);
        if (pending_cr && block.front() != '\n') text.push_back('\r');
        pending_cr = block.back() == '\r';
        if (pending_cr) block.remove_suffix(1);
        append_text(text, block.data(), block.size());
    }
    if (pending_cr) text.push_back('\r');
    if (std::ferror(handle.file)) return false;
    out += text;
    return true;
}

bool copy_file_long_path(const std::string& source, const std::string& destination) {
    auto without_prefix = [](const std::string& path) {
        if (path.starts_with("//?/") || path.starts_with("\\\\?\\")) return path.substr(4);
        return path;
    };
    return copy_file(without_prefix(source), without_prefix(destination));
}

void delete_file(const std::string& path) { Platform::remove_file(replace_all(path, "//", "/")); }

void open_in_file_browser(const std::string& folder) {
    const std::string absolute = folder.starts_with('/') ? folder : current_directory() + folder;
    std::string error;
    if (!Platform::open_with_desktop(absolute, &error)) {
        MIRN_LOG_WARN("Could not open %s in the file browser: %s", absolute.c_str(), error.c_str());
    }
}

}  // namespace Mirn
