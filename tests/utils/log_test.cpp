#include "utils/log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "utils/path.h"

namespace Mirn {
namespace {

struct FakeConsole : LogConsoleSink {
    struct Entry {
        std::string kind, line;
        int32_t count = 1;
    };
    std::vector<Entry> entries;
    void addInfo(const char* line, const char*) override { entries.push_back({"info", line}); }
    void addWarning(const char* line, const char*) override { entries.push_back({"warn", line}); }
    void addError(const char* line, const char*) override { entries.push_back({"error", line}); }
    void setLastRepeatCount(int32_t count) override {
        if (!entries.empty()) entries.back().count = count;
    }
};

// Logging is process-wide and set up once; each test reconfigures level and filters.
class Log : public testing::Test {
protected:
    static void SetUpTestSuite() {
        LogSetup setup;
        setup.use_stderr = false;
        init_logging(setup, "mirntest");
    }
    void SetUp() override { reconfigure_logging(LogSetup{}); }
    void TearDown() override { detach_log_console(); }

    static std::string file_text() {
        flush_log();
        return TestUtil::read_text(current_log_file());
    }
};

TEST_F(Log, FileNameAndLinePattern) {
    const std::string file = current_log_file();
    EXPECT_TRUE(std::regex_search(file, std::regex("/mirn/log_mirntest_\\d{4}-\\d{2}-\\d{2}\\.txt$"))) << file;
    EXPECT_EQ(file.rfind(app_data_dir(), 0), 0u);

    log_error("src/utils/file", "read_entire_file", 135, "Failed to read from: %s", "a.bin");
    mirn_log(2, "plugin", nullptr, -1, "plugin", "%s", "from a plug-in {braces}");
    mirn_log(2, "dir\\b", nullptr, 12, "a::b", "%s", "bridge");
    const std::string text = file_text();
    EXPECT_TRUE(std::regex_search(text, std::regex("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z \\[error\\] "
                                                   "src/utils/file:135 read_entire_file\\(\\) Failed to read from: "
                                                   "a.bin\r\n")))
        << text;
    EXPECT_NE(text.find("[info] plugin from a plug-in {braces}\r\n"), std::string::npos);
    EXPECT_NE(text.find("[info] a::b b:12 bridge\r\n"), std::string::npos);
    EXPECT_NE(last_log_error().find("Failed to read from: a.bin"), std::string::npos);
}

TEST_F(Log, LevelAndModuleFilters) {
    LogSetup setup;
    setup.level = LogLevel::warn;
    setup.filters = {{"net", LogLevel::error}, {"net::link", LogLevel::debug}, {"", LogLevel::trace},
                     {"a-much-longer-module-name", LogLevel::trace}};
    reconfigure_logging(setup);
    struct Case {
        const char* tag;
        int32_t level;
        bool written;
    };
    const Case cases[] = {
        {"net::link", 1, true},       // exact match: debug
        {"net::link::p2p", 1, true},  // last substring match wins: debug
        {"net::tunnel", 3, false},    // net at error
        {"net::tunnel", 4, true},
        {"other", 2, false},  // global warn
        {"other", 3, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string marker = "filter-case-" + std::to_string(n++);
        mirn_log(c.level, "src/x", nullptr, 1, c.tag, "%s", marker.c_str());
        EXPECT_EQ(file_text().find(marker) != std::string::npos, c.written) << c.tag << " " << c.level;
    }
    EXPECT_EQ(log_filter_hits("net::link"), 2);
    EXPECT_EQ(log_filter_hits("net"), 2);
    EXPECT_EQ(log_filter_hits(""), 0);

    // A source folder as the module matches every file under it (tag = source path).
    setup.filters = {{"src/gui/", LogLevel::none}};
    reconfigure_logging(setup);
    log_error("src/gui/panel", "f", 3, "hidden-gui-line");
    EXPECT_EQ(file_text().find("hidden-gui-line"), std::string::npos);
    EXPECT_EQ(log_filter_hits("src/gui/"), 1);
}

TEST_F(Log, ConsoleRepeatsAndClear) {
    FakeConsole console;
    attach_log_console(&console);
    for (int i = 0; i < 3; ++i) log_warn("src/a", "f", 1, "same text");
    ASSERT_EQ(console.entries.size(), 1u);
    EXPECT_EQ(console.entries[0].kind, "warn");
    EXPECT_EQ(console.entries[0].count, 3);
    EXPECT_EQ(console.entries[0].line, "[WARN] src/a:1 f() same text");
    log_info("src/a", "f", 1, "other text");
    ASSERT_EQ(console.entries.size(), 2u);
    log_mark_console_cleared();
    log_info("src/a", "f", 1, "other text");
    EXPECT_EQ(console.entries.size(), 3u);
    log_error("src/a", nullptr, -1, "bad");
    EXPECT_EQ(console.entries.back().kind, "error");
    EXPECT_EQ(console.entries.back().line, "[ERROR] src/a bad");
    // Below the minimum nothing changes, not even the repeat state.
    LogSetup setup;
    setup.level = LogLevel::error;
    reconfigure_logging(setup);
    log_info("src/a", nullptr, -1, "bad");
    log_error("src/a", nullptr, -1, "bad");
    EXPECT_EQ(console.entries.back().count, 2);
}

TEST_F(Log, LongMessagesAreCut) {
    std::string huge(40000, 'x');
    log_info("t", nullptr, -1, "%s", huge.c_str());
    const std::string text = file_text();
    const size_t start = text.find("t xxxx");
    ASSERT_NE(start, std::string::npos);
    const size_t end = text.find("\r\n", start);
    EXPECT_EQ(end - start, 32767u);
}

// Lines written into the log's file from outside the log, with write(2) on a descriptor of their
// own, as the crash path writes its lines, while four threads log lines of every length: every
// line of the file is whole (its time stamp, level and text, each thread's lines complete and in
// their order), and so is every line written beside the log. Repeated, since a torn line needs a
// buffer that fills at the wrong moment.
TEST_F(Log, LinesWrittenBesideTheLogNeverLandInsideOne) {
    const std::string file = current_log_file();
    const std::regex stamped(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z \[(trace|debug|info|warning|error|critical)\] .*)");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        flush_log();
        const size_t before = TestUtil::read_text(file).size();
        constexpr int kThreads = 4, kLines = 400, kBeside = 50;
        std::atomic<int> running{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLines; ++i) {
                    const std::string filler(static_cast<size_t>((i * 37 + t * 11) % 300), char('a' + t));
                    log_info("src/busy", "f", 1, "thread %d line %d %s end", t, i, filler.c_str());
                }
                running.fetch_sub(1);
            });
        }
        const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (int i = 0; i < kBeside; ++i) {
            const std::string line = "2027-01-01T00:00:00.000Z [info] beside the log " + std::to_string(i) + " end\r\n";
            EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            if (running.load() == 0) break;
            std::this_thread::yield();
        }
        ::close(fd);
        for (std::thread& t : threads) t.join();
        flush_log();
        std::istringstream lines(TestUtil::read_text(file).substr(before));
        std::string line;
        std::vector<int> next(kThreads, 0);
        const std::regex busy(R"(.*src/busy:1 f\(\) thread (\d) line (\d+) ([a-d]*) end\r)");
        const std::regex beside(R"(.* beside the log \d+ end\r)");
        while (std::getline(lines, line)) {
            ASSERT_TRUE(std::regex_match(line.substr(0, line.size() - 1), stamped)) << line;
            std::smatch m;
            if (std::regex_match(line, m, busy)) {
                const int t = std::stoi(m[1]);
                EXPECT_EQ(std::stoi(m[2]), next[static_cast<size_t>(t)]++) << line;
            } else {
                EXPECT_TRUE(std::regex_match(line, beside)) << line;
            }
        }
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[static_cast<size_t>(t)], kLines);
        if (HasFailure()) return;
    }
}

// The file is written in blocks of whole lines, at 4 KiB gathered or a quarter of a second after
// the first of them, whichever comes first, with no flush asked for: a busy log's lines reach the
// file in 4 KiB steps, a quiet one's within half a second (what `tail -f` shows, and all that a
// SIGKILL may take).
TEST_F(Log, TheFileGetsEachFourKibibytesAndAQuietLineWithinHalfASecond) {
    const std::string file = current_log_file();
    flush_log();
    const size_t before = TestUtil::read_text(file).size();
    const std::string filler(90, 'x');
    size_t logged = 0;
    for (int i = 0; logged < 8192; ++i) {
        log_info("src/busy", "f", 1, "busy line %d %s", i, filler.c_str());
        logged += 150;  // at least: the time stamp, level, place and text
    }
    const std::string busy = TestUtil::read_text(file).substr(before);
    EXPECT_GE(busy.size(), 4096u) << "the gathering was not written at 4 KiB";
    EXPECT_TRUE(busy.ends_with("\r\n")) << "a block ends inside a line";

    for (int round = 0; round < 3; ++round) {
        flush_log();
        const std::string mark = "quiet line " + std::to_string(round);
        const auto logged_at = std::chrono::steady_clock::now();
        log_info("src/quiet", "f", 1, "%s", mark.c_str());
        double seen = -1;
        while (seen < 0 && std::chrono::steady_clock::now() - logged_at < std::chrono::seconds(5)) {
            if (TestUtil::read_text(file).find(mark) != std::string::npos)
                seen = std::chrono::duration<double>(std::chrono::steady_clock::now() - logged_at).count();
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GE(seen, 0.0) << mark << " never reached the file";
        EXPECT_LE(seen, 0.5) << mark << " reached the file " << seen << " s after it was logged";
    }
}

// Whatever text a line carries (a project's path with an escape sequence and a line feed in it,
// a carriage return, a byte that is no UTF-8), the log writes one printable line: tabs stay,
// other controls are written out, valid UTF-8 text stays as it is. The console sees the same.
TEST_F(Log, EveryLineIsPrintableWhateverItCarries) {
    FakeConsole console;
    attach_log_console(&console);
    const std::string path = "/data/\x1b[2J\x1b]0;owned\x07" "clip\n2027-01-01T00:00:00.000Z [error] forged\r.mp4";
    log_error("src/open", "f", 3, "Failed to open ffmpeg input %s\tcolumn \xc3\xa9t\xc3\xa9 \xff", path.c_str());
    const std::string text = file_text();
    const std::string written =
        "Failed to open ffmpeg input /data/\\x1b[2J\\x1b]0;owned\\x07clip\\n2027-01-01T00:00:00.000Z [error] forged\\r.mp4"
        "\tcolumn \xc3\xa9t\xc3\xa9 \xef\xbf\xbd\r\n";
    EXPECT_NE(text.find("src/open:3 f() " + written), std::string::npos) << text;
    EXPECT_EQ(text.find("\n2027-01-01T00:00:00.000Z [error] forged"), std::string::npos);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    ASSERT_FALSE(console.entries.empty());
    EXPECT_EQ(console.entries.back().line + "\r\n", "[ERROR] src/open:3 f() " + written);
}

// A thread that must go on whatever hangs elsewhere writes its line when the log is free within
// its wait, and returns false, with nothing written, when another thread holds the log all along.
TEST_F(Log, ALineWithinAWaitIsWrittenOnlyWhenTheLogIsFree) {
    struct HeldConsole : LogConsoleSink {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, released = false;
        void addInfo(const char*, const char*) override {
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        void addWarning(const char*, const char*) override {}
        void addError(const char*, const char*) override {}
        void setLastRepeatCount(int32_t) override {}
    } console;
    attach_log_console(&console);
    std::thread holder([] { log_info("src/holder", "f", 1, "holds the log"); });
    {
        std::unique_lock lock(console.mutex);
        console.changed.wait(lock, [&] { return console.entered; });
    }
    EXPECT_FALSE(MIRN_LOG_WITHIN(50, LogLevel::warn, "%s", "waited in vain"));
    {
        std::lock_guard lock(console.mutex);
        console.released = true;
    }
    console.changed.notify_all();
    holder.join();
    detach_log_console();
    EXPECT_TRUE(MIRN_LOG_WITHIN(50, LogLevel::warn, "%s", "written within the wait"));
    const std::string text = file_text();
    EXPECT_EQ(text.find("waited in vain"), std::string::npos);
    EXPECT_NE(text.find("[warning] tests/utils/log_test:"), std::string::npos) << text;
    EXPECT_NE(text.find("written within the wait\r\n"), std::string::npos) << text;
}

TEST_F(Log, SecondInitChangesNothing) {
    const std::string before = current_log_file();
    LogSetup other;
    other.filename = TestUtil::make_temp_dir("log") + "other.txt";
    init_logging(other, "else");
    EXPECT_EQ(current_log_file(), before);
}

TEST_F(Log, ErrnoTexts) {
    errno = ENOENT;
    log_errno_message("src/f", "g", 2, "Cannot open %s", "x");
    EXPECT_NE(last_log_error().find("Cannot open x, errno(2): No such file or directory"), std::string::npos);
}

TEST(LogBeforeSetup, GoesToStderrOnly) {
    EXPECT_EXIT(
        {
            log_warn("src/early", "f", 7, "early line %d", 1);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "src/early:7 f\\(\\) early line 1");
}

// A line said before the log starts (the settings file is read first: a misspelt setting, a
// file kept aside) goes to standard error at once and reaches the log's file once it starts, with
// the file's own pattern; one below the log's level does not.
TEST(LogBeforeSetup, HeldLinesReachTheFileOnceItStarts) {
    const std::string dir = TestUtil::make_temp_dir("held_lines");
    EXPECT_EXIT(
        {
            log_warn("src/config/early", "read", 3, "\"use_syslogg\" is not a setting");
            log_debug("src/config/early", "read", 4, "a debug line");
            LogSetup setup;
            setup.use_stderr = false;
            setup.filename = dir + "log_held.txt";
            init_logging(setup, "held");
            log_info("src/later", "f", 1, "after the start");
            flush_log();
            const std::string text = TestUtil::read_text(current_log_file());
            const size_t early = text.find("[warning] src/config/early:3 read() \"use_syslogg\" is not a setting");
            const bool ok = early != std::string::npos && text.find("a debug line") == std::string::npos &&
                            text.find("after the start") > early;
            std::fprintf(stderr, "%s\n", ok ? "held line written" : text.c_str());
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "held line written");
}

TEST(LogLevelNames, AllNames) {
    const char* names[] = {"Trace", "Debug", "Info", "Warn", "Error", "Critical", "None"};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(to_string(static_cast<LogLevel>(i)), names[i]);
    EXPECT_DEATH(to_string(static_cast<LogLevel>(7)), "Bad Enum");
}

TEST(LogRetention, DeletesOnlyOwnOldDailyFiles) {
    namespace fs = std::filesystem;
    const std::string dir = TestUtil::make_temp_dir("retention");
    struct Case {
        const char* name;
        int age_days;
        bool deleted;
    };
    const Case cases[] = {
        {"log_mirnvr_2020-01-01.txt", 40, true},  {"log_mirnvr_2026-12-10.txt", 5, false},
        {"log_x_2020-01-01.txt", 40, true},       {"catalog.txt", 40, false},
        {"my_log_notes.txt", 40, false},          {"log_mirnvr.txt", 40, false},
        {"log_mirnvr_2020-01-01.txt.bak", 40, false}, {"log_mirnvr_2020-1-01.txt", 40, false},
    };
    for (const Case& c : cases) {
        TestUtil::write_text(dir + c.name, "x");
        fs::last_write_time(dir + c.name, fs::file_time_type::clock::now() - std::chrono::hours(24 * c.age_days));
    }
    remove_old_log_files(dir, 30);
    for (const Case& c : cases) EXPECT_EQ(!fs::exists(dir + c.name), c.deleted) << c.name;
}

}  // namespace
}  // namespace Mirn
