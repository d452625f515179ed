/*
 * Collects messages from the log console so a test can search, count or print them. The
 * constructor attaches the object and the destructor detaches it. In between, logging threads
 * append entries while the test reads copies or totals, under one mutex.
 */
#include "log_capture.h"

namespace Mirn::TestUtil {

LogCapture::LogCapture() {
    // The static initializer runs once per process, so later captures only attach.
    static const bool started = [] {
        LogSetup setup;
        setup.use_stderr = false;
        setup.level = LogLevel::debug;
        init_logging(setup, "mirnconfigtest");
        return true;
    }();
    (void)started;
    log_mark_console_cleared();  // a repeat of the previous test's last line still makes an entry
    attach_log_console(this);
}

LogCapture::~LogCapture() { detach_log_console(); }

void LogCapture::add(const char* kind, const char* line) {
    std::lock_guard lock(mutex_);
    entries_.push_back({kind, line, 1});
}

void LogCapture::setLastRepeatCount(int32_t count) {
    std::lock_guard lock(mutex_);
    // Replaces the newest entry's count; dropped when nothing is captured.
    if (!entries_.empty()) entries_.back().count = count;
}

std::vector<LogCapture::Entry> LogCapture::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

int32_t LogCapture::count(const std::string& text, const std::string& kind) const {
    std::lock_guard lock(mutex_);
    int32_t n = 0;
    for (const Entry& e : entries_) {
        // An entry with count 3 adds 3, and an empty text matches every line.
        if ((kind.empty() || e.kind == kind) && e.line.find(text) != std::string::npos) n += e.count;
    }
    return n;
}

std::string LogCapture::dump() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const Entry& e : entries_) out += e.kind + " x" + std::to_string(e.count) + ": " + e.line + "\n";
    return out;
}

}  // namespace Mirn::TestUtil
