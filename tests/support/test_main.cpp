// Test main: every test process gets folders of its own in a temp dir, removed at the end unless
// MIRN_KEEP_TEST_FILES is set: HOME, the XDG folders, LOCALAPPDATA, ProgramData and the temporary
// folder (TestUtil::private_user_folders). They are set before the first test, and before any
// thread starts, so every program a test starts inherits them: nothing reads or writes the real
// user's folders, and no test sees what another left there. A process whose tests failed keeps
// its folder when MIRN_KEEP_FAILED_TEST_FILES is set (scripts/ctest_isolated.sh then keeps a copy
// in the build folder), with its command line and the failed cases written into it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/real_home_guard.h"
#include "support/test_support.h"

namespace {

// The failed cases of the run, a line each.
std::string failed_cases() {
    std::string text;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& info = *suite.GetTestInfo(t);
            if (info.result()->Failed()) text += std::string(suite.name()) + "." + info.name() + "\n";
        }
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command;
    for (int i = 0; i < argc; ++i) command += std::string(i ? " " : "") + argv[i];
    testing::InitGoogleTest(&argc, argv);
    // Death tests fork; "threadsafe" re-executes the binary so threads in the parent are no issue.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string root = Mirn::TestUtil::test_root();
    Mirn::TestUtil::set_env(Mirn::TestUtil::private_user_folders(root));
    // Before any thread: a mount namespace is taken by a process that runs one thread.
    Mirn::TestUtil::install_real_home_guard(root);
    const bool keepFailed = std::getenv("MIRN_KEEP_FAILED_TEST_FILES") != nullptr;
    // Written first, so that a process killed at its time-out still says what it was.
    if (keepFailed) Mirn::TestUtil::write_text(root + "test_command.txt", command + "\n");
    // Caches that only cost time to rebuild and never change what a test sees are kept in the
    // build tree, shared by the test processes of one build, unless the caller chose a place:
    // GStreamer's plug-in registry (1 to 3 s of scanning in each process that starts a pipeline)
    // and Mesa's compiled shaders (llvmpipe compiles each of the station's shaders with LLVM).
#ifdef MIRN_TEST_CACHE_DIR
    std::filesystem::create_directories(MIRN_TEST_CACHE_DIR);
    setenv("GST_REGISTRY", MIRN_TEST_CACHE_DIR "/gstreamer-registry.bin", 0);
    setenv("MESA_SHADER_CACHE_DIR", MIRN_TEST_CACHE_DIR "/mesa-shaders", 0);
#endif
    int rc = RUN_ALL_TESTS();
    const std::vector<std::string> late = Mirn::TestUtil::finish_real_home_guard();
    if (!late.empty()) {
        std::fprintf(stderr, "the real home was written after the last test (by a program a test left running):\n");
        for (const std::string& path : late) std::fprintf(stderr, "  %s\n", path.c_str());
        rc = 1;
    }
    if (rc != 0 && keepFailed) {
        Mirn::TestUtil::write_text(root + "failed_cases.txt", failed_cases());
    } else if (!std::getenv("MIRN_KEEP_TEST_FILES")) {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    return rc;
}
