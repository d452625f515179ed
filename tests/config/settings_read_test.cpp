// Settings files as the reader meets them from outside: files that are not regular files (a FIFO
// would hold a plain open for as long as its writer likes), a read withdrawn half-way through a
// large file, and texts whose comments, blanks and long strings the parser is handed in pieces
// of bounded length (libconfig rescans a token at every 8 KiB it refills).

#include <fcntl.h>
#include <pthread.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "config/settings_document.h"
#include "config/settings_read_cancel.h"
#include "generated_settings/test_records.h"
#include "log_capture.h"
#include "support/test_support.h"

namespace Mirn::Config::Test {
namespace {

using TestUtil::LogCapture;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A FIFO, a device and a folder are refused at once, each with what it is; the FIFO's open never
// waits for a writer. (Should an open wait after all, the test's own writer releases it.)
TEST(SettingsRead, AFifoADeviceAndAFolderAreRefusedAtOnceWithWhatTheyAre) {
    const std::string dir = TestUtil::make_temp_dir("settings_special");
    const std::string fifo = dir + "/project.tproj";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path, reason;
    };
    for (const Case& c : {Case{fifo, "a FIFO, not a regular file"}, Case{"/dev/zero", "a character device, not a regular file"},
                          Case{dir, "a folder, not a regular file"}}) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        const auto start = Clock::now();
        std::future<bool> loaded =
            std::async(std::launch::async, [&c] { return Inner::New::load(c.path.c_str()).hasValue(); });
        const bool answered = loaded.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!answered && c.path == fifo) {
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        EXPECT_TRUE(answered) << "the read waited on " << c.path;
        EXPECT_FALSE(loaded.get());
        EXPECT_LT(seconds_since(start), 5.0);
        EXPECT_TRUE(log.has("Failed to load config file: " + c.path, "error")) << log.dump();
        EXPECT_TRUE(log.has(c.path + ":0 file I/O error (" + c.reason + ")", "error")) << log.dump();
    }
}

// A read withdrawn while a large file is parsed ends within milliseconds, whatever is left of the
// file, and says nothing; the same file read to its end is a valid record.
TEST(SettingsRead, AWithdrawnParseEndsAtOnceAndSaysNothing) {
    const std::string dir = TestUtil::make_temp_dir("settings_withdrawn");
    const std::string path = dir + "/large.conf";
    // About 48 MiB of list elements: seconds of parsing.
    std::string text = "config : {\n    elements : (\n";
    const std::string element = "        { name : \"an element of a long list\"; value : 2.5; },\n";
    while (text.size() < (size_t{48} << 20)) text += element;
    text += "        { name : \"last\"; }\n    );\n};\n";
    TestUtil::write_text(path, text);

    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    LogCapture log;
    std::thread reader([&] {
        const SettingsReadCancel withdrawn(cancelled);
        EXPECT_FALSE(AllTypes::New::load(path.c_str()).hasValue());
        done.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_FALSE(done.load()) << "the file was read before it could be withdrawn: make it larger";
    const auto withdrawnAt = Clock::now();
    cancelled.store(true);
    reader.join();
    const double stop = seconds_since(withdrawnAt);
    std::printf("withdrawn parse ended %.1f ms after the withdrawal\n", stop * 1000.0);
    // About a millisecond. The wall clock also holds the freeing of the text and of what the parse
    // had built, and the join: 278 ms beside a second clone's suite at a load of 85. The parse's
    // own stop is timed in its CPU time below (AParseWithdrawnInAnyTextStopsAtOnce); here a busy
    // machine is held to far less than the seconds the whole parse takes.
    EXPECT_LT(stop, TestUtil::machine_busy() ? 2.0 : 0.25);
    EXPECT_EQ(log.entries().size(), 0u) << log.dump();
}

// 512 MiB of text: `head`, then `unit` again and again, then `tail`.
SettingsText text_of(const std::string& head, const std::string& unit, const std::string& tail) {
    const size_t units = ((size_t{512} << 20) - head.size()) / unit.size();
    SettingsText text;
    text.path = "<memory>";
    text.size = head.size() + units * unit.size() + tail.size();
    text.bytes = std::make_unique_for_overwrite<char[]>(text.size);
    char* at = text.bytes.get();
    at = std::copy(head.begin(), head.end(), at);
    if (unit.size() == 1) {
        at = std::fill_n(at, units, unit[0]);
    } else {
        for (size_t i = 0; i < units; ++i) at = std::copy(unit.begin(), unit.end(), at);
    }
    std::copy(tail.begin(), tail.end(), at);
    return text;
}

// CPU time thread `tid` of this process has spent in user mode so far, in ms (the kernel counts
// it in clock ticks, 10 ms here).
double user_ms_of_thread(pid_t tid) {
    const std::string stat = TestUtil::read_text("/proc/self/task/" + std::to_string(tid) + "/stat");
    const size_t name = stat.rfind(')');
    if (name == std::string::npos) return -1;
    // After the name: state (field 3), then fields 4 to 13, then utime (field 14).
    const char* at = stat.c_str() + name + 1;  // the blank before field 3
    for (int field = 3; field < 14 && at != nullptr; ++field) at = std::strchr(at + 1, ' ');
    if (at == nullptr) return -1;
    return static_cast<double>(std::strtoll(at + 1, nullptr, 10)) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Attempts at withdrawing a parse before it has gone through its whole text.
constexpr int kWithdrawalAttempts = 5;

// A parse withdrawn while it goes through 512 MiB of text stops at once whatever the text is
// there: dense settings, or one block comment, one line comment, one run of blanks, one string
// left open. The stop is timed in the parsing thread's own user-mode CPU time, from just after
// the withdrawal: a loaded machine may keep the thread off the cores a while, and one short of
// memory makes its page faults wait for reclaim in the kernel (tens of ms of a dense parse's
// last 16 KiB were seen so); the wall and whole CPU times are printed beside it.
TEST(SettingsRead, AParseWithdrawnInAnyTextStopsAtOnce) {
    const std::string head = "config : { a : 1; };\n";
    struct Case {
        const char* kind;
        std::string head, unit, tail;
    };
    const Case cases[] = {
        {"dense settings", "config : {\n    elements : (\n",
         "        { name : \"an element of a long list\"; value : 2.5; },\n", "    );\n};\n"},
        {"a block comment", head + "/*", "*", " */\n"},
        {"a line comment", head + "#", "#", "\n"},
        {"a run of blanks", head, " ", "\n"},
        {"a string left open", "config : { a : 1; s : \"", "q", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const SettingsText text = text_of(c.head, c.unit, c.tail);
        // An attempt whose parse went through the whole text before the withdrawal (this thread
        // held off the cores longer than the parse took) says nothing about the stop: made again.
        bool withdrawnInTheText = false;
        for (int attempt = 1; attempt <= kWithdrawalAttempts && !withdrawnInTheText; ++attempt) {
            std::atomic<bool> cancelled{false};
            std::atomic<pid_t> parserTid{0};
            std::atomic<bool> done{false};
            std::atomic<bool> measured{false};
            std::atomic<bool> parsed{false};
            timespec endCpu{};
            double endUserMs = 0;
            LogCapture log;
            std::thread parser([&] {
                const SettingsReadCancel withdrawn(cancelled);
                parserTid.store(static_cast<pid_t>(::syscall(SYS_gettid)));
                parsed.store(SettingsDocument::parse(text).parsed());
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &endCpu);
                endUserMs = user_ms_of_thread(parserTid.load());
                done.store(true);
                // The thread, and with it the clocks read below, lasts until they have been read: a
                // parse that stops at once could otherwise end it first (seen on two loaded cores).
                while (!measured.load()) std::this_thread::yield();
            });
            clockid_t parserClock{};
            ASSERT_EQ(pthread_getcpuclockid(parser.native_handle(), &parserClock), 0);
            while (parserTid.load() == 0) std::this_thread::yield();
            // Well into the text (the fastest kind goes through 512 MiB in about 50 ms).
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const bool early = done.load();
            const auto withdrawnAt = Clock::now();
            cancelled.store(true);
            // Read after the withdrawal: never later than the parser saw it.
            timespec withdrawnCpu{};
            clock_gettime(parserClock, &withdrawnCpu);
            const double withdrawnUserMs = user_ms_of_thread(parserTid.load());
            measured.store(true);
            parser.join();
            if (early) {
                std::printf("%s: attempt %d parsed the whole text before the withdrawal\n", c.kind, attempt);
                continue;
            }
            withdrawnInTheText = true;
            const double wall = seconds_since(withdrawnAt);
            const double cpuMs = static_cast<double>(endCpu.tv_sec - withdrawnCpu.tv_sec) * 1e3 +
                                 static_cast<double>(endCpu.tv_nsec - withdrawnCpu.tv_nsec) * 1e-6;
            std::printf("%s: the withdrawn parse ended %.2f ms after the withdrawal (%.2f ms of its CPU time, %.0f ms "
                        "of it in user mode)\n",
                        c.kind, wall * 1000.0, cpuMs, endUserMs - withdrawnUserMs);
            EXPECT_FALSE(parsed.load());
            ASSERT_GE(withdrawnUserMs, 0);
            EXPECT_LT(endUserMs - withdrawnUserMs, 100.0);
            EXPECT_LT(wall, 2.0);  // a millisecond or less; a loaded machine has its say
            EXPECT_EQ(log.entries().size(), 0u) << log.dump();
        }
        EXPECT_TRUE(withdrawnInTheText) << "every attempt parsed the whole text before its withdrawal: make it larger";
    }
}

// What the parser is handed in pieces still means what the text says: long strings broken into
// tokens every few KiB (escapes never split), a string the text never closes (nothing, as
// libconfig reads it: a value left out, or a stray quote after whole settings), comments of each
// kind (their line ends kept for the error lines), runs of blanks; and what none of our files
// holds is refused with where it stands.
TEST(SettingsRead, TextHandedOnInPiecesMeansWhatItSays) {
    std::string longString;
    for (int i = 0; i < 5000; ++i) longString += i % 997 == 0 ? "\\\"\\\\\\x41\\n" : "abcdefgh";
    std::string decoded;
    for (int i = 0; i < 5000; ++i) decoded += i % 997 == 0 ? "\"\\A\n" : "abcdefgh";
    struct Case {
        std::string text;
        bool loads;
        int a;
        std::string s;
        std::string message;  // expected in the log when it does not load
    };
    const Case cases[] = {
        {"config : { a : 4; s : \"" + longString + "\"; };", true, 4, decoded, ""},
        {"config : {\n# \"a quote\" in a comment\n a : 5; // and \"another\"\n /* a\n block \" */ s : \"y\"; };\n", true, 5,
         "y", ""},
        {"config" + std::string(size_t{1} << 20, ' ') + ": { a\t\t  : 6; s : \"  two  blanks  \"; };", true, 6,
         "  two  blanks  ", ""},
        {"config : { a/*between*/: 7; s : \"/* not a comment */ # nor this\"; };", true, 7,
         "/* not a comment */ # nor this", ""},
        {"config : {\n/*\n\n\n*/ a : ; };\n", false, 0, "", "<memory>:5 syntax error"},
        {"config : { a : 4; s : \"" + std::string(5000, 'o') + "\n", false, 0, "", "<memory>:2 syntax error"},
        {"config : { a : 4; s : \"y\"; };\n\"" + std::string(5000, 'o'), true, 4, "y", ""},
        {"config : { a : 8; };\n# a comment without a line end", false, 0, "", "<memory>:2 syntax error"},
        {"config : { a : 9; };\n@include \"/etc/passwd\"\n", false, 0, "", "<memory>:2 syntax error (an @include directive)"},
        {"config : { " + std::string(70000, 'n') + " : 1; };", false, 0, "",
         "<memory>:1 syntax error (a name or number of more than 65536 characters)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        LogCapture log;
        const Option<Inner> loaded = Inner::New::loadFromMemory(c.text.c_str());
        ASSERT_EQ(loaded.hasValue(), c.loads) << log.dump();
        if (c.loads) {
            EXPECT_EQ(loaded.value.a, c.a);
            EXPECT_EQ(loaded.value.s, c.s);
        } else {
            EXPECT_TRUE(log.has(c.message, "error")) << log.dump();
        }
    }
}

// A long string costs its length, not its square: 16 MiB in one string.
TEST(SettingsRead, ALongStringCostsItsLength) {
    const std::string text = "config : { s : \"" + std::string(size_t{16} << 20, 'q') + "\"; };";
    const auto start = Clock::now();
    const Option<Inner> loaded = Inner::New::loadFromMemory(text.c_str());
    const double seconds = seconds_since(start);
    ASSERT_TRUE(loaded.hasValue());
    EXPECT_EQ(loaded.value.s.size(), size_t{16} << 20);
    std::printf("16 MiB string parsed in %.2f s\n", seconds);
    EXPECT_LT(seconds, 30.0);  // a few seconds; the square of 16 MiB in 8 KiB refills is hours
}

}  // namespace
}  // namespace Mirn::Config::Test
