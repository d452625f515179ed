#include "utils/log_file_sink.h"

#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "support/test_support.h"
#include "utils/path.h"

namespace Mirn {
namespace {

namespace fs = std::filesystem;
using Clock = spdlog::log_clock;

// The local midnight after now, where the daily file changes.
Clock::time_point next_midnight() {
    const std::time_t now = std::time(nullptr);
    std::tm date{};
    localtime_r(&now, &date);
    date.tm_hour = date.tm_min = date.tm_sec = 0;
    ++date.tm_mday;
    date.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&date));
}

// The daily file of `base` for the local day of `time`.
std::string file_of(const std::string& base, Clock::time_point time) {
    const std::time_t seconds = Clock::to_time_t(time);
    std::tm date{};
    localtime_r(&seconds, &date);
    return spdlog::sinks::daily_filename_calculator::calc_filename(base, date);
}

// A sink with the log's own line form, on `base` in a fresh folder.
struct SinkOnFolder {
    std::string folder = TestUtil::make_temp_dir("log_sink");
    std::string base = folder + "/log_sinktest.txt";
    std::unique_ptr<WholeLineFileSink> sink;
    void open() {
        sink = std::make_unique<WholeLineFileSink>(base, 5);
        sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%eZ [%l] %v",
                                                                       spdlog::pattern_time_type::utc, "\r\n"));
    }
    void line(Clock::time_point time, const std::string& text) {
        sink->log(spdlog::details::log_msg(time, spdlog::source_loc{}, "", spdlog::level::info,
                                           spdlog::string_view_t(text.data(), text.size())));
    }
};

// A crash in the first moments of a day: the crash path writes the gathering to the open file,
// and that is already the new day's, so the day's lines are in the day's file.
TEST(WholeLineFileSink, AtACrashTheNewDaysLinesGoIntoTheNewDaysFile) {
    SinkOnFolder log;
    log.open();
    const Clock::time_point midnight = next_midnight();
    log.line(midnight - std::chrono::seconds(1), "the day's last line");
    const int crashFile = log.sink->fileAtCrash();
    log.line(midnight + std::chrono::milliseconds(300), "the next day's first line");
    // A line the crash path writes around the log (crash_log.h) goes the same way, through a
    // descriptor that kept its number across the change of file.
    EXPECT_EQ(log.sink->fileAtCrash(), crashFile);
    const std::string around = "a crash path's line\r\n";
    EXPECT_EQ(::write(log.sink->fileAtCrash(), around.data(), around.size()), ssize_t(around.size()));
    log.sink->writeGatheredAtCrash();
    const std::string before = TestUtil::read_text(file_of(log.base, midnight - std::chrono::seconds(1)));
    const std::string after = TestUtil::read_text(file_of(log.base, midnight + std::chrono::seconds(1)));
    EXPECT_NE(before.find("the day's last line\r\n"), std::string::npos) << before;
    EXPECT_EQ(before.find("the next day's first line"), std::string::npos) << before;
    EXPECT_EQ(before.find("a crash path's line"), std::string::npos) << before;
    EXPECT_NE(after.find("the next day's first line\r\n"), std::string::npos) << after;
    EXPECT_NE(after.find(around), std::string::npos) << after;
}

// Blocks that cannot be written (a full disk: today's file is /dev/full) are dropped, and the
// first block that is written after them (the next day's file works) begins with one line that
// says how many lines are missing, from when to when, and why.
TEST(WholeLineFileSink, AHoleIsSaidBeforeTheFirstBlockThatIsWritten) {
    SinkOnFolder log;
    const Clock::time_point now = Clock::now();
    ASSERT_EQ(::symlink("/dev/full", file_of(log.base, now).c_str()), 0);
    log.open();
    const Clock::time_point first = now, last = now + std::chrono::milliseconds(40);
    log.line(first, "lost 1");
    log.line(now + std::chrono::milliseconds(10), "lost 2");
    log.line(now + std::chrono::milliseconds(20), "lost 3");
    EXPECT_NO_THROW(log.sink->flush());
    log.line(now + std::chrono::milliseconds(30), "lost 4");
    log.line(last, "lost 5");
    EXPECT_NO_THROW(log.sink->flush());
    const Clock::time_point tomorrow = next_midnight() + std::chrono::seconds(1);
    log.line(tomorrow, "written again");
    EXPECT_NO_THROW(log.sink->flush());

    auto utc = [](Clock::time_point time) {
        const std::time_t seconds = Clock::to_time_t(time);
        std::tm date{};
        gmtime_r(&seconds, &date);
        char text[40];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &date);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
        char all[48];
        std::snprintf(all, sizeof all, "%s.%03dZ", text, int(ms));
        return std::string(all);
    };
    const std::string text = TestUtil::read_text(file_of(log.base, tomorrow));
    const std::regex expected(" \\[error\\] 5 lines from " + utc(first) + " to " + utc(last) +
                              " could not be written: Failed writing to file [^\r\n]*: " +
                              std::string(std::strerror(ENOSPC)) + "\r\n[^\r\n]* \\[info\\] written again\r\n");
    EXPECT_TRUE(std::regex_search(text, expected)) << text;
    EXPECT_EQ(text.find("lost"), std::string::npos) << text;
}

}  // namespace
}  // namespace Mirn
