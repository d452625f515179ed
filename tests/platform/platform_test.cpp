#include "platform/platform.h"
#include "platform/child_reaper.h"
#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "support/process_descriptors.h"
#include "support/test_support.h"

namespace Mirn::Platform {
namespace {

// Runs `f` with the given environment variables set (nullptr: unset), then restores them.
template <typename F>
void with_env(std::initializer_list<std::pair<const char*, const char*>> vars, F f) {
    const TestUtil::ScopedEnv env(vars);
    f();
}

TEST(PlatformFolders, DataFolderFallbacks) {
    struct Case {
        const char* local;
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/tmp/la", "/x", "/h", "/tmp/la/"},
        {"/tmp/la/", nullptr, "/h", "/tmp/la/"},
        {nullptr, "/x/data", "/h", "/x/data/"},
        {"", "/x/data", "/h", "/x/data/"},           // empty: as unset
        {"relative", nullptr, "/h", "/h/.local/share/"},  // relative: ignored
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/"},
    };
    for (const Case& c : cases) {
        with_env({{"LOCALAPPDATA", c.local}, {"XDG_DATA_HOME", c.xdg}, {"HOME", c.home}},
                 [&] { EXPECT_EQ(local_app_data_dir(), c.expected); });
    }
    // Without HOME the password database gives the home folder; never "/" + "mirn/".
    with_env({{"LOCALAPPDATA", nullptr}, {"XDG_DATA_HOME", nullptr}, {"HOME", nullptr}}, [] {
        const std::string dir = local_app_data_dir();
        EXPECT_NE(dir, "/");
        EXPECT_EQ(dir.back(), '/');
    });
}

TEST(PlatformFolders, TempAndProgramFolders) {
    with_env({{"TEMP", nullptr}, {"TMPDIR", "/var/tmp"}}, [] { EXPECT_EQ(temp_dir(), "/var/tmp/"); });
    with_env({{"TEMP", nullptr}, {"TMPDIR", nullptr}}, [] { EXPECT_EQ(temp_dir(), "/tmp/"); });
    EXPECT_EQ(current_directory().back(), '/');
    EXPECT_NE(executable_path().find("mirn_platform_tests"), std::string::npos);
}

TEST(PlatformErrors, SystemErrorText) {
    EXPECT_EQ(system_error_message(ENOENT), "No such file or directory");
}

TEST(PlatformDesktop, OnlyUrlsAndFoldersOpen) {
    const std::string file = TestUtil::make_temp_dir("desk") + "script.sh";
    TestUtil::write_text(file, "#!/bin/sh\n");
    for (const std::string& target : {file, std::string("file:///etc/passwd"), std::string("relative/dir"),
                                      std::string("javascript:alert(1)"), std::string("")}) {
        std::string error;
        EXPECT_FALSE(open_with_desktop(target, &error)) << target;
        EXPECT_FALSE(error.empty());
    }
}

// The desktop's opener (a stub first on the PATH that lists its descriptors) gets the standard
// streams only: not a descriptor of this process that is not close-on-exec, nor the sockets
// opened close-on-exec from the start.
TEST(PlatformDesktop, TheOpenerGetsTheStandardStreamsOnly) {
    const std::string folder = TestUtil::make_temp_dir("opener");
    const std::string listed = folder + "fds.txt";
    TestUtil::write_text(folder + "xdg-open", "#!/bin/sh\nls -l /proc/self/fd > '" + listed + ".part'\nmv '" + listed +
                                                  ".part' '" + listed + "'\n");
    ASSERT_EQ(chmod((folder + "xdg-open").c_str(), 0700), 0);
    int inherited[2];
    ASSERT_EQ(pipe(inherited), 0);  // no close-on-exec, as a library may leave a descriptor
    const int socket = open_socket_close_on_exec(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    const std::string path = folder.substr(0, folder.size() - 1) + ":" + env_var("PATH").value_or("/usr/bin:/bin");
    with_env({{"PATH", path.c_str()}}, [&] {
        std::string error;
        EXPECT_TRUE(open_with_desktop("https://example.invalid/page", &error)) << error;
    });
    ASSERT_TRUE(TestUtil::wait_for([&] { return std::filesystem::exists(listed); }, 20));
    EXPECT_EQ(TestUtil::extra_descriptors_listed(listed), std::vector<std::string>{});
    close(inherited[0]);
    close(inherited[1]);
    close_socket(socket);
}

// A burst of openers (a stub that stays a second, as a real opener may) costs the process one
// reaper thread, not a thread each, and each is collected when it ends: no zombie stays.
TEST(PlatformDesktop, OpenersAreCollectedByOneThreadOfTheProcess) {
    const std::string folder = TestUtil::make_temp_dir("openers");
    const std::string started = folder + "started.txt";
    TestUtil::write_text(folder + "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + started + "'\nsleep 1\n");
    ASSERT_EQ(chmod((folder + "xdg-open").c_str(), 0700), 0);
    const std::string path = folder.substr(0, folder.size() - 1) + ":" + env_var("PATH").value_or("/usr/bin:/bin");
    constexpr int kOpeners = 40;
    const int threadsBefore = TestUtil::thread_count(getpid());
    with_env({{"PATH", path.c_str()}}, [&] {
        for (int i = 0; i < kOpeners; ++i) {
            std::string error;
            EXPECT_TRUE(open_with_desktop("https://example.invalid/" + std::to_string(i), &error)) << error;
        }
    });
    // All of them started, and still running (each sleeps a second).
    const auto lines = [&] {
        std::ifstream in(started);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    };
    ASSERT_TRUE(TestUtil::wait_for([&] { return lines() == kOpeners; }, 30)) << lines();
    EXPECT_LE(TestUtil::thread_count(getpid()), threadsBefore + 1) << "one reaper for the process";
    EXPECT_TRUE(TestUtil::wait_for([] { return children_left_to_reap() == 0; }, 30)) << children_left_to_reap();
    EXPECT_EQ(TestUtil::zombie_children_of(getpid()), std::set<pid_t>{});
    EXPECT_LE(TestUtil::thread_count(getpid()), threadsBefore + 1);
}

// The opener's end reaches whoever asked, with its status: an opener that finds no way to open
// (xdg-open's exit code 3 without a desktop) is not taken for one that opened.
TEST(PlatformDesktop, TheOpenersStatusIsHandedOnWhenItEnds) {
    struct Case {
        const char* script;
        bool exited;
        int code;  // exit code, or signal
    };
    for (const Case& c : {Case{"exit 0", true, 0}, Case{"exit 3", true, 3}, Case{"kill -KILL $$", false, SIGKILL}}) {
        SCOPED_TRACE(c.script);
        const std::string folder = TestUtil::make_temp_dir("opener_status");
        TestUtil::write_text(folder + "xdg-open", std::string("#!/bin/sh\n") + c.script + "\n");
        ASSERT_EQ(chmod((folder + "xdg-open").c_str(), 0700), 0);
        const std::string path = folder.substr(0, folder.size() - 1) + ":" + env_var("PATH").value_or("/usr/bin:/bin");
        std::atomic<int> status{-1};
        with_env({{"PATH", path.c_str()}}, [&] {
            std::string error;
            EXPECT_TRUE(open_with_desktop("https://example.invalid/", &error, [&](int s) { status = s; })) << error;
        });
        ASSERT_TRUE(TestUtil::wait_for([&] { return status.load() != -1; }, 30)) << "no end handed on";
        const int s = status.load();
        EXPECT_EQ(WIFEXITED(s), c.exited) << s;
        EXPECT_EQ(c.exited ? WEXITSTATUS(s) : WTERMSIG(s), c.code) << s;
    }
}

}  // namespace
}  // namespace Mirn::Platform
