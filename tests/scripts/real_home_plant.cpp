// The faulty test that the test command's own test (ctest_isolated_test.py) runs: one case writes
// into the real home's configuration folder, as a test that found the real home through the
// password database would (MIRN_PLANT_HOME names that home, so that the test that runs it stays
// hermetic; without it the password database's own is taken), and one writes only into the
// folders the test main gave it.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace Mirn {
namespace {

TEST(RealHomePlant, WritesIntoTheRealConfigFolder) {
    const char* planted = std::getenv("MIRN_PLANT_HOME");
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_TRUE(planted != nullptr || user != nullptr);
    const std::string home = planted != nullptr ? planted : user->pw_dir;
    std::filesystem::create_directories(home + "/.config/mirn-plant");
    TestUtil::write_text(home + "/.config/mirn-plant/planted.txt", "written by a test\n");
    EXPECT_EQ(TestUtil::read_text(home + "/.config/mirn-plant/planted.txt"), "written by a test\n");
}

TEST(RealHomePlant, WritesOnlyItsOwnFolders) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    std::filesystem::create_directories(std::string(config) + "/mirn-plant");
    TestUtil::write_text(std::string(config) + "/mirn-plant/own.txt", "the test's own\n");
}

}  // namespace
}  // namespace Mirn
