#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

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

}  // namespace
}  // namespace Mirn::Platform
