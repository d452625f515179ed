// Test main: every test process gets its own per-user data folder (LOCALAPPDATA) in a temp dir,
// removed at the end unless MIRN_KEEP_TEST_FILES is set.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_support.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Death tests fork; "threadsafe" re-executes the binary so threads in the parent are no issue.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string root = Mirn::TestUtil::test_root();
    const std::string local = root + "localappdata";
    std::filesystem::create_directories(local);
    setenv("LOCALAPPDATA", local.c_str(), 1);
    int rc = RUN_ALL_TESTS();
    if (!std::getenv("MIRN_KEEP_TEST_FILES")) {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    return rc;
}
