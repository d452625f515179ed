#include "crash_handler_server/log_tail.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "utils/str.h"

namespace Mirn::CrashServer {

namespace {

constexpr size_t kBufferSize = 8192;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    int get() const { return fd_; }

private:
    int fd_;
};

size_t count_line_feeds(const char* data, size_t size)
{
    size_t count = 0;
    const char* end = data + size;
    while ((data = static_cast<const char*>(std::memchr(data, '\n', size_t(end - data)))) != nullptr) {
        ++count;
        ++data;
    }
    return count;
}

}  // namespace

bool read_last_lines(const std::filesystem::path& path, size_t maxLines, std::string& excerpt, std::string& error)
{
    excerpt.clear();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = path.string() + ": " + Platform::system_error_message(errno);
        return false;
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) {
        error = path.string() + ": " + Platform::system_error_message(errno);
        return false;
    }
    const off_t size = st.st_size;
    if (size == 0 || maxLines == 0) return true;

    // Backwards through the file, 8192 bytes at a time, until the blocks read hold the line
    // feed in front of the oldest line wanted (or the file's beginning). The file's last line
    // feed ends the last line and starts none.
    std::vector<std::vector<char>> blocks;  // newest first
    off_t pos = size;
    size_t lineFeeds = 0;
    bool endsInLineFeed = false;
    while (pos > 0) {
        const size_t want = size_t(std::min<off_t>(pos, off_t(kBufferSize)));
        std::vector<char>& block = blocks.emplace_back(want);
        ssize_t got;
        do {
            got = ::pread(fd.get(), block.data(), want, pos - off_t(want));
        } while (got < 0 && errno == EINTR);
        if (got != ssize_t(want)) {
            error = path.string() + ": " + (got < 0 ? Platform::system_error_message(errno) : "short read");
            return false;
        }
        if (pos == size) endsInLineFeed = block[want - 1] == '\n';
        pos -= off_t(want);
        lineFeeds += count_line_feeds(block.data(), want);
        if (lineFeeds >= maxLines + (endsInLineFeed ? 1 : 0)) break;
    }
    std::string region;
    region.reserve(size_t(size - pos));
    for (size_t i = blocks.size(); i-- > 0;) region.append(blocks[i].data(), blocks[i].size());

    // Lines are what the line feeds separate in `region` up to `bodyEnd` (the last line feed
    // left out). The oldest line wanted begins after the maxLines-th line feed from the end; with
    // fewer, reading went back to the file's beginning and every line is wanted.
    const size_t bodyEnd = region.size() - (endsInLineFeed ? 1 : 0);
    size_t start = 0;
    size_t search = bodyEnd;
    for (size_t found = 0; found < maxLines && search > 0;) {
        const size_t feed = region.rfind('\n', search - 1);
        if (feed == std::string::npos) break;
        if (++found == maxLines) start = feed + 1;
        search = feed;
    }
    // Forward through those lines: each without its terminator and followed by one line feed;
    // a line that is not UTF-8 is dropped (it still counted toward maxLines).
    excerpt.reserve(bodyEnd - start + 1);
    for (size_t at = start;;) {
        size_t feed = region.find('\n', at);
        if (feed == std::string::npos || feed > bodyEnd) feed = bodyEnd;
        std::string_view line(region.data() + at, feed - at);
        // A carriage return is part of the terminator only before a line feed.
        if (feed < region.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (is_valid_utf8(line)) {
            excerpt.append(line);
            excerpt += '\n';
        }
        if (feed >= bodyEnd) break;
        at = feed + 1;
    }
    return true;
}

}  // namespace Mirn::CrashServer
