#include "utils/log_file_sink.h"

#include <spdlog/pattern_formatter.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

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
        fd.store(fileno(file));
    };
    handlers.before_close = [&fd](const spdlog::filename_t&, std::FILE*) { fd.store(-1); };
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
}

void WholeLineFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    if (!gathered_.empty() && msg.time >= nextMidnight_) writeGathered();
    if (gathered_.empty()) {
        gatheredFrom_ = msg.time;
        nextMidnight_ = midnight_after(msg.time);
    }
    formatted_.clear();
    formatter_->format(msg, formatted_);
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

void WholeLineFileSink::writeGathered() {
    if (gathered_.empty()) return;
    // Dated by its first line: the daily sink picks that day's file.
    const spdlog::details::log_msg block(gatheredFrom_, spdlog::source_loc{}, "", spdlog::level::info,
                                         spdlog::string_view_t(gathered_.data(), gathered_.size()));
    struct Emptied {
        std::string& text;
        ~Emptied() { text.clear(); }  // also when the write throws: a failed block is not tried again
    } emptied{gathered_};
    file_->log(block);
}

}  // namespace Mirn
