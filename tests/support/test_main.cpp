// Test main: every test process gets folders of its own in a temp dir, removed at the end unless
// MIRN_KEEP_TEST_FILES is set: HOME, the XDG folders, LOCALAPPDATA, ProgramData and the temporary
// folder (TestUtil::private_user_folders). They are set before the first test, and before any
// thread starts, so every program a test starts inherits them: nothing reads or writes the real
// user's folders, and no test sees what another left there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_support.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Death tests fork; "threadsafe" re-executes the binary so threads in the parent are no issue.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string root = Mirn::TestUtil::test_root();
    Mirn::TestUtil::set_env(Mirn::TestUtil::private_user_folders(root));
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
    if (!std::getenv("MIRN_KEEP_TEST_FILES")) {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    return rc;
}
