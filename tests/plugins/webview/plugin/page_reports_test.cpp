// What the station writes and shows of a web view's page: console lines written out (a line
// break or a forged log line stays inside the one line) within each view's allowance of 50 at
// once and 10 a second, the count of the rest said once a second; the log line and notice of a
// page whose process ended, stopped answering or came back; and the data folder each new view
// gets (the smallest suffix no live view has and no other process holds).

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

#include "plugins/webview/ipc_message/view_data_folder.h"
#include "plugins/webview/plugin/console_log.h"
#include "plugins/webview/plugin/page_notice.h"

namespace Mirn::Webview {
namespace {

using namespace std::chrono_literals;

TEST(WebviewConsoleLog, APagesTextStaysOneLineOfTheLog) {
    ConsoleLog log;
    const auto now = ConsoleLog::Clock::now();
    struct Case {
        Log message;
        Sdk::LogLevel level;
        std::string line;
    };
    for (const Case& c : std::initializer_list<Case>{
             {Log{2, "plain", "http://a/p", 3}, Sdk::LogLevel::Info, "Web view console: plain (http://a/p:3)"},
             {Log{3, "two\nlines\r\n", "http://a/p", 4}, Sdk::LogLevel::Warn,
              "Web view console: two\\nlines\\r\\n (http://a/p:4)"},
             // A record made to look like the station's own line, escape sequences and all.
             {Log{4, "x\n[2024-01-01 00:00:00.000] [error] [mirn] \x1b[31mforged", "http://a/p\nq", 0},
              Sdk::LogLevel::Error,
              "Web view console: x\\n[2024-01-01 00:00:00.000] [error] [mirn] \\x1b[31mforged (http://a/p\\nq:0)"},
             {Log{0, "debug", "", -1}, Sdk::LogLevel::Debug, "Web view console: debug (:-1)"},
         }) {
        SCOPED_TRACE(c.line);
        const std::optional<ConsoleLine> line = log.line(c.message, now);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->level, c.level);
        EXPECT_EQ(line->text, c.line);
        EXPECT_EQ(line->text.find_first_of("\n\r\x1b"), std::string::npos);
    }
}

TEST(WebviewConsoleLog, EachViewLogsFiftyAtOnceThenTenASecondAndCountsTheRest) {
    ConsoleLog flooding, quiet;
    const auto start = ConsoleLog::Clock::now();
    const Log message{2, "flood", "http://a/p", 1};
    int logged = 0;
    for (int i = 0; i < 1000; ++i) logged += flooding.line(message, start) ? 1 : 0;
    EXPECT_EQ(logged, 50);
    // The other view's lines are its own.
    EXPECT_TRUE(quiet.line(message, start));
    EXPECT_FALSE(quiet.summary(start));
    const std::optional<ConsoleLine> said = flooding.summary(start);
    ASSERT_TRUE(said);
    EXPECT_EQ(said->text, "Web view console: 950 more lines of the page were not logged (at most 10 a second)");
    EXPECT_FALSE(flooding.summary(start + 500ms)) << "nothing dropped since";
    // Half a second later five more pass; the next is counted and said a second after the last.
    logged = 0;
    for (int i = 0; i < 20; ++i) logged += flooding.line(message, start + 500ms) ? 1 : 0;
    EXPECT_EQ(logged, 5);
    EXPECT_FALSE(flooding.summary(start + 900ms));
    const std::optional<ConsoleLine> later = flooding.summary(start + 1000ms);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->text, "Web view console: 15 more lines of the page were not logged (at most 10 a second)");
}

TEST(WebviewPageNotice, EachFailureIsLoggedWithThePageAndShownUntilThePageIsBack) {
    struct Case {
        PageCondition condition;
        Sdk::LogLevel level;
        std::string line;
        std::string notice;
    };
    const std::string page = "The web view's page http://a/p\\n";
    for (const Case& c : std::initializer_list<Case>{
             {PageCrashed{}, Sdk::LogLevel::Warn, page + " stopped: its web process crashed; it is reloaded",
              "The page stopped (its web process crashed) and is reloaded."},
             {PageOverMemoryLimit{}, Sdk::LogLevel::Error,
              page + " stopped: it used more than its memory limit of 300 MiB; it is reloaded",
              "The page used more than its limit of 300 MiB and was stopped; it is reloaded."},
             {PageUnresponsive{}, Sdk::LogLevel::Warn, page + " does not answer",
              "The page does not answer; it is reloaded if it stays so."},
             {PageShown{}, Sdk::LogLevel::Info, page + " is shown again", ""},
         }) {
        SCOPED_TRACE(c.line);
        const PageReport report = page_report_of(PageState{c.condition, "http://a/p\n"}, 300);
        EXPECT_EQ(report.level, c.level);
        EXPECT_EQ(report.logLine, c.line);
        EXPECT_EQ(report.notice, c.notice);
    }
    EXPECT_EQ(child_ended_notice("killed by signal 9"), "The web view's process ended (killed by signal 9) and is started again.");
}

TEST(WebviewViewDataFolder, EachNewViewGetsASuffixNoLiveViewHasAndNoProcessHolds) {
    const std::string home = TestUtil::make_temp_dir("viewdata");
    EXPECT_EQ(free_view_suffix(home, {}), 0);
    EXPECT_EQ(free_view_suffix(home, {0, 1, 3}), 2);
    // Another process holds folder 2 (and keeps it until it ends).
    const std::string folder = view_data_folder_for(home, "2");
    std::filesystem::create_directories(folder);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = hold_view_data_folder(folder);
        const char ok = fd >= 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    EXPECT_TRUE(view_data_folder_held(folder));
    EXPECT_EQ(hold_view_data_folder(folder), -1) << "one holder at a time";
    EXPECT_EQ(free_view_suffix(home, {0, 1, 3}), 4);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    // Its end ends the hold.
    EXPECT_FALSE(view_data_folder_held(folder));
    EXPECT_EQ(free_view_suffix(home, {0, 1, 3}), 2);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(view_data_folder_for(home, "a/b"), "");
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace Mirn::Webview
