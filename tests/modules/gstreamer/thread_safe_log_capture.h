#pragma once
// The log console lines of a test, readable while pipeline threads still log (the bus and
// streaming threads of a running pipeline): every access takes the capture's own lock.

#include <mutex>
#include <string>
#include <vector>

#include "utils/log.h"

namespace Mirn::TestUtil {

class ThreadSafeLogCapture : public LogConsoleSink {
public:
    ThreadSafeLogCapture() {
        LogSetup setup;
        setup.use_stderr = false;
        init_logging(setup, "mirntest");  // once per process
        reconfigure_logging(setup);
        log_mark_console_cleared();
        attach_log_console(this);
    }
    ~ThreadSafeLogCapture() override { detach_log_console(); }

    bool contains(const std::string& text) const {
        std::lock_guard lock(mutex_);
        for (const std::string& line : lines_) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    // Lines that contain `text`, repeats counted (the log folds a line said again at once into
    // a repeat count); at warning level only with `warnings` (their "[WARN]" prefix).
    int count(const std::string& text, bool warnings = false) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (size_t i = 0; i < lines_.size(); ++i) {
            if (lines_[i].find(text) == std::string::npos) continue;
            if (warnings && lines_[i].rfind("[WARN]", 0) != 0) continue;
            n += repeats_[i];
        }
        return n;
    }
    std::string all() const {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const std::string& line : lines_) out += line + "\n";
        return out;
    }

    void addInfo(const char* line, const char*) override { add(line); }
    void addWarning(const char* line, const char*) override { add(line); }
    void addError(const char* line, const char*) override { add(line); }
    void setLastRepeatCount(int32_t count) override {
        std::lock_guard lock(mutex_);
        if (!repeats_.empty()) repeats_.back() = count;
    }

private:
    void add(const char* line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
        repeats_.push_back(1);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<int> repeats_;
};

}  // namespace Mirn::TestUtil
