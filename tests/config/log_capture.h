#pragma once
// Collects the messages that the settings code logs while a test runs (through the log
// console, so the program's own logging path is exercised). One capture at a time. Threads of
// the code under test may log while the test reads: every access takes the capture's lock.

#include <mutex>
#include <string>
#include <vector>

#include "utils/log.h"

namespace Mirn::TestUtil {

class LogCapture : public LogConsoleSink {
public:
    struct Entry {
        std::string kind;  // "info", "warn", "error"
        std::string line;
        int32_t count = 1;
    };

    LogCapture();   // starts logging once per process and attaches
    ~LogCapture() override;

    // Entries whose line contains `text`, counting repeats; kind empty for any.
    int32_t count(const std::string& text, const std::string& kind = "") const;
    bool has(const std::string& text, const std::string& kind = "") const { return count(text, kind) > 0; }
    std::vector<Entry> entries() const;
    void clear();
    std::string dump() const;

    void addInfo(const char* line, const char*) override { add("info", line); }
    void addWarning(const char* line, const char*) override { add("warn", line); }
    void addError(const char* line, const char*) override { add("error", line); }
    void setLastRepeatCount(int32_t count) override;

private:
    void add(const char* kind, const char* line);
    mutable std::mutex mutex_;  // LogCapture::mutex_ guards entries_
    std::vector<Entry> entries_;
};

}  // namespace Mirn::TestUtil
