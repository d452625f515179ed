#include "crash_handler_server/log_tail.h"

#include <algorithm>
#include <cerrno>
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
    off_t pos = st.st_size;
    if (pos == 0 || maxLines == 0) return true;

    // `pending` holds the bytes of the line being assembled, reversed (so each chunk is appended).
    std::vector<std::string> lines;  // newest first
    std::vector<bool> kept;          // false: a dropped line (not UTF-8), still counted
    std::string pending;
    bool first = true;
    // Whether the line being assembled ended in a line feed: only then is a carriage return
    // before it part of its terminator.
    bool terminated = false;
    char buffer[kBufferSize];
    auto emit = [&] {
        std::string line(pending.rbegin(), pending.rend());
        pending.clear();
        if (terminated && !line.empty() && line.back() == '\r') line.pop_back();
        terminated = true;
        bool ok = is_valid_utf8(line);
        lines.push_back(ok ? std::move(line) : std::string{});
        kept.push_back(ok);
    };
    while (pos > 0 && lines.size() < maxLines) {
        size_t want = size_t(std::min<off_t>(pos, off_t(kBufferSize)));
        off_t at = pos - off_t(want);
        ssize_t got;
        do {
            got = ::pread(fd.get(), buffer, want, at);
        } while (got < 0 && errno == EINTR);
        if (got != ssize_t(want)) {
            error = path.string() + ": " + (got < 0 ? Platform::system_error_message(errno) : "short read");
            return false;
        }
        pos = at;
        size_t i = want;
        if (first) {
            first = false;
            terminated = buffer[want - 1] == '\n';
            if (terminated) --i;  // the last line's terminator ends no empty line
        }
        while (i > 0 && lines.size() < maxLines) {
            char c = buffer[--i];
            if (c == '\n') emit();
            else pending.push_back(c);
        }
    }
    if (pos == 0 && lines.size() < maxLines) emit();  // the first line of the file

    size_t total = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (kept[i]) total += lines[i].size() + 1;
    excerpt.reserve(total);
    for (size_t i = lines.size(); i-- > 0;) {
        if (!kept[i]) continue;
        excerpt += lines[i];
        excerpt += '\n';
    }
    return true;
}

}  // namespace Mirn::CrashServer
