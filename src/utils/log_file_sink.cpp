#include "utils/log_file_sink.h"

#include <spdlog/pattern_formatter.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace Mirn {
namespace {

spdlog::file_event_handlers unbuffered(std::atomic<int>& fd) {
    spdlog::file_event_handlers handlers;
    // Unbuffered, a stream hands each fwrite to one write(2) whole, and a write of its
    // descriptor lands in order with them.
    handlers.after_open = [&fd](const spdlog::filename_t&, std::FILE* file) {
        std::setvbuf(file, nullptr, _IONBF, 0);
        // The log is this user's alone: made under umask 0000 it was 0666, and anyone could
        // write lines into it that read as the station's. Another user's file is left as it is.
        struct stat st {};
        if (::fstat(fileno(file), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
            ::fchmod(fileno(file), st.st_mode & 0600);
        }
        // The crash path's descriptor is one number for the sink's life, moved onto each file as
        // it opens (dup3 replaces it in one step): a crash line never meets a closed or reused
        // number, and from a day's first line on it lands in that day's file. Until the next
        // file opens it stays on the one that closed.
        const int held = fd.load();
        if (held < 0) {
            fd.store(::fcntl(fileno(file), F_DUPFD_CLOEXEC, 0));
        } else {
            ::dup3(fileno(file), held, O_CLOEXEC);
        }
    };
    return handlers;
}

// The local midnight after `time`, where the daily file changes.
spdlog::log_clock::time_point midnight_after(spdlog::log_clock::time_point time) {
    const std::time_t seconds = spdlog::log_clock::to_time_t(time);
    std::tm date{};
    localtime_r(&seconds, &date);
    date.tm_hour = date.tm_min = date.tm_sec = 0;
    ++date.tm_mday;
    date.tm_isdst = -1;
    return spdlog::log_clock::from_time_t(std::mktime(&date));
}

}  // namespace

WholeLineFileSink::WholeLineFileSink(const std::string& file, uint16_t maxFiles)
    : file_(std::make_unique<spdlog::sinks::daily_file_sink_st>(file, 0, 0, false, maxFiles, unbuffered(fd_))) {
    // The gathered lines go to the file as they stand.
    file_->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, ""));
    gathered_.reserve(kLogFileBlock);
    fileMidnight_ = midnight_after(spdlog::log_clock::now());
}

WholeLineFileSink::~WholeLineFileSink() {
    const int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
}

void WholeLineFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    if (!gathered_.empty() && msg.time >= nextMidnight_) writeGathered();
    if (gathered_.empty()) {
        gatheredFrom_ = msg.time;
        nextMidnight_ = midnight_after(msg.time);
        // The first line of a new day opens that day's file now, not with its gathering's write:
        // the crash path writes to the open file, and a crash in the first moments of a day
        // would put that day's lines into the day before's.
        if (msg.time >= fileMidnight_) openFileOf(msg.time);
    }
    formatted_.clear();
    formatter_->format(msg, formatted_);
    lastLineTime_ = msg.time;
    gathered_.append(formatted_.data(), formatted_.size());
    if (gathered_.size() >= kLogFileBlock || msg.time - gatheredFrom_ >= kLogFileLatency ||
        writeThrough_.load(std::memory_order_relaxed)) {
        writeGathered();
    }
}

void WholeLineFileSink::flush_() {
    writeGathered();
    file_->flush();
}

void WholeLineFileSink::writeGatheredAtCrash() {
    bool locked = mutex_.try_lock();
    for (int wait = 0; !locked && wait < 100; ++wait) {
        timespec millisecond{0, 1'000'000};
        nanosleep(&millisecond, nullptr);
        locked = mutex_.try_lock();
    }
    if (!locked) return;
    writeThrough_.store(true);
    const int fd = fd_.load();
    const char* data = gathered_.data();
    size_t left = fd >= 0 ? gathered_.size() : 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += n;
        left -= size_t(n);
    }
    gathered_.clear();  // keeps its memory: nothing is freed in a signal handler
    mutex_.unlock();
}

void WholeLineFileSink::openFileOf(spdlog::log_clock::time_point time) {
    // An empty block dated `time`: the daily sink opens that day's file and writes nothing.
    const spdlog::details::log_msg nothing(time, spdlog::source_loc{}, "", spdlog::level::info, spdlog::string_view_t());
    try {
        file_->log(nothing);
    } catch (const spdlog::spdlog_ex&) {
        // The file that cannot be opened is said with the next block that cannot be written.
    }
    fileMidnight_ = midnight_after(time);
}

void WholeLineFileSink::writeGathered() {
    if (gathered_.empty()) return;
    struct Emptied {
        std::string& text;
        ~Emptied() { text.clear(); }  // also when the write throws: a failed block is not tried again
    } emptied{gathered_};
    // Dated by its first line: the daily sink picks that day's file.
    if (gatheredFrom_ >= fileMidnight_) fileMidnight_ = midnight_after(gatheredFrom_);
    if (hole_.lines > 0) {
        // The lines that failed to go out are said before the first block that does.
        std::string said = holeLine();
        said += gathered_;
        if (writeBlock(said)) hole_ = Hole{};
        return;
    }
    writeBlock(gathered_);
}

bool WholeLineFileSink::writeBlock(const std::string& text) {
    const spdlog::details::log_msg block(gatheredFrom_, spdlog::source_loc{}, "", spdlog::level::info,
                                         spdlog::string_view_t(text.data(), text.size()));
    try {
        file_->log(block);
        return true;
    } catch (const spdlog::spdlog_ex& failure) {
        // Not thrown on: the log would print its own error line and drop it with the block.
        size_t lines = 0;
        for (char c : gathered_) lines += c == '\n' ? 1 : 0;
        if (hole_.lines == 0) hole_.from = gatheredFrom_;
        hole_.lines += lines;
        hole_.to = lastLineTime_;
        hole_.reason = failure.what();
        return false;
    }
}

std::string WholeLineFileSink::holeLine() const {
    auto utc = [](spdlog::log_clock::time_point time) {
        const std::time_t seconds = spdlog::log_clock::to_time_t(time);
        std::tm date{};
        gmtime_r(&seconds, &date);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", date.tm_year + 1900, date.tm_mon + 1,
                      date.tm_mday, date.tm_hour, date.tm_min, date.tm_sec, int(ms));
        return std::string(text);
    };
    std::string text = std::to_string(hole_.lines) + " lines from " + utc(hole_.from) + " to " + utc(hole_.to) +
                       " could not be written: " + hole_.reason;
    spdlog::memory_buf_t formatted;
    const spdlog::details::log_msg line(gatheredFrom_, spdlog::source_loc{}, "", spdlog::level::err,
                                        spdlog::string_view_t(text.data(), text.size()));
    formatter_->format(line, formatted);
    return std::string(formatted.data(), formatted.size());
}

}  // namespace Mirn
