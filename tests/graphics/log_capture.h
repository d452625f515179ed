#pragma once
// Captures the log lines written while it lives (through the in-program console hook), so tests
// can check which messages were logged and how often, also when worker threads log meanwhile.

#include <mutex>
#include <string>
#include <vector>

#include "utils/log.h"

namespace Mirn::TestUtil {

class CountingLogCapture : public LogConsoleSink {
public:
    CountingLogCapture() {
        static const bool initialised = [] {
            LogSetup setup;
            setup.level = LogLevel::trace;
            init_logging(setup, "mirntest");
            return true;
        }();
        (void)initialised;
        log_mark_console_cleared();
        attach_log_console(this);
    }
    ~CountingLogCapture() override { detach_log_console(); }
    CountingLogCapture(const CountingLogCapture&) = delete;
    CountingLogCapture& operator=(const CountingLogCapture&) = delete;

    // Lines (with their "[LEVEL] file:line function()" prefix) that contain `text`, repeats counted.
    int count(const std::string& text) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const Entry& e : entries_) {
            if (e.line.find(text) != std::string::npos) n += e.repeats;
        }
        return n;
    }
    int countErrors(const std::string& text) const { return countAt("[ERROR]", text); }
    int countWarnings(const std::string& text) const { return countAt("[WARN]", text); }
    std::string all() const {
        std::lock_guard lock(mutex_);
        std::string text;
        for (const Entry& e : entries_) text += e.line + "\n";
        return text;
    }

    // Called by the log (any thread, under the log's own lock).
    void addInfo(const char* line, const char*) override { add(line); }
    void addWarning(const char* line, const char*) override { add(line); }
    void addError(const char* line, const char*) override { add(line); }
    void setLastRepeatCount(int32_t count) override {
        std::lock_guard lock(mutex_);
        if (!entries_.empty()) entries_.back().repeats = count;
    }

private:
    // Lines of the level whose prefix is `level` that contain `text`, repeats counted.
    int countAt(const char* level, const std::string& text) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const Entry& e : entries_) {
            if (e.line.rfind(level, 0) == 0 && e.line.find(text) != std::string::npos) n += e.repeats;
        }
        return n;
    }
    void add(const char* line) {
        std::lock_guard lock(mutex_);
        entries_.push_back({line, 1});
    }

    struct Entry {
        std::string line;
        int repeats = 1;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace Mirn::TestUtil
