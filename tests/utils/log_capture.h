#pragma once
// Collects the lines that reach the in-program log console while it is alive, so tests can
// check what a function logged (and that it logged nothing).

#include <string>
#include <vector>

#include "utils/log.h"

namespace Mirn::TestUtil {

class LogCapture : public LogConsoleSink {
public:
    LogCapture() {
        LogSetup setup;
        setup.use_stderr = false;
        init_logging(setup, "mirntest");  // once per process; later calls do nothing
        reconfigure_logging(setup);       // info level, no module filters
        log_mark_console_cleared();       // so a line equal to an earlier one is not folded into it
        attach_log_console(this);
    }
    ~LogCapture() override { detach_log_console(); }

    std::vector<std::string> lines;

    bool contains(const std::string& text) const {
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::string all() const {
        std::string out;
        for (const std::string& line : lines) out += line + "\n";
        return out;
    }

    void addInfo(const char* line, const char*) override { lines.emplace_back(line); }
    void addWarning(const char* line, const char*) override { lines.emplace_back(line); }
    void addError(const char* line, const char*) override { lines.emplace_back(line); }
    void setLastRepeatCount(int32_t) override {}
};

}  // namespace Mirn::TestUtil
