/*
 * Checks the path functions through two doors: mirn_rs::path, which takes C strings, raw pointers
 * and caller-owned buffers, and mirn_rs_utils::path, which takes and returns std::string. The file
 * system tests build a small tree in a temporary directory, make one call and then look at what is
 * left on disk. Expansion of %NAME% references is tested through both doors on one set of
 * environment variables, which a fixture sets before each test and removes afterwards. Null
 * pointers are expected to end the process, while text that is not UTF-8 is expected to be refused
 * quietly.
 */
#include "mirn_rs/path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "mirn_rs_utils/path.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A drive counts only as a letter, a colon and a separator: "C:" and "C:x" lack the separator, and
// "1:/x" has a digit for the letter. A single leading backslash is not a root, though a leading
// slash is.
TEST(PathBoundary, IsAbsolute) {
    struct Case {
        const char* path;
        bool absolute;
    };
    for (const Case& c : std::initializer_list<Case>{{"C:/x", true},
                                                     {"c:\\x", true},
                                                     {"\\\\host\\share", true},
                                                     {"//host/share/x", true},
                                                     {"\\\\?\\C:\\x", true},
                                                     {"\\\\.\\COM1", true},
                                                     {"/x", true},  // this platform's root
                                                     {"x/y", false},
                                                     {"C:x", false},
                                                     {"C:", false},
                                                     {"\\x", false},
                                                     {"1:/x", false},
                                                     {"", false}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(mirn_rs::path::is_absolute(c.path), c.absolute);
    }
}

TEST(PathBoundary, RemoveDirectoryRecursively) {
    const std::string dir = Mirn::TestUtil::make_temp_dir("rmtree");
    const std::string outside = Mirn::TestUtil::make_temp_dir("rmtree_outside");
    // The name is appended with no separator, so these tests rely on make_temp_dir returning a
    // path that ends in one.
    Mirn::TestUtil::write_text(outside + "keep", "k");
    fs::create_directories(dir + "tree/a/b");
    Mirn::TestUtil::write_text(dir + "tree/a/b/f", "x");
    Mirn::TestUtil::write_text(dir + "tree/top", "x");
    // The link sits two levels down, so the removal meets it while descending and not as its own
    // argument.
    fs::create_directory_symlink(outside, dir + "tree/a/link");
    mirn_rs::path::remove_directory_recursively((dir + "tree").c_str());
    EXPECT_FALSE(fs::exists(dir + "tree"));
    EXPECT_EQ(Mirn::TestUtil::read_text(outside + "keep"), "k");  // links are removed, not followed
    mirn_rs::path::remove_directory_recursively((dir + "missing").c_str());  // ignored
    mirn_rs::path::remove_directory_recursively("");                          // refused
    // The parent directory must outlive all three calls, including those given a missing and an
    // empty path.
    EXPECT_TRUE(fs::exists(dir));
}

TEST(PathBoundary, RemoveOldLogFiles) {
    const std::string dir = Mirn::TestUtil::make_temp_dir("oldlogs");
    // One day past the limit of 30 passed below, so age does not spare any of the entries stamped
    // with it.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 31);
    // All three are equally old, so only the name can decide: the second has an ending after
    // ".txt", the third lacks the log prefix.
    for (const char* name : {"log_mirnvr_2020-01-01.txt", "log_mirnvr_2020-01-01.txt.bak", "notes.txt"}) {
        Mirn::TestUtil::write_text(dir + name, "x");
        fs::last_write_time(dir + name, old_time);
    }
    // Written just now and dated far ahead, so it is recent by its time stamp and by its name.
    Mirn::TestUtil::write_text(dir + "log_mirnvr_2099-01-01.txt", "recent");
    // An old directory whose name ends in ".txt" must stay. Its time is set after creation,
    // because creating it stamps it with the present.
    fs::create_directory(dir + "oldlogs.txt");
    fs::last_write_time(dir + "oldlogs.txt", old_time);
    mirn_rs::path::remove_old_log_files(dir.c_str(), 30);
    EXPECT_FALSE(fs::exists(dir + "log_mirnvr_2020-01-01.txt"));
    EXPECT_TRUE(fs::exists(dir + "log_mirnvr_2020-01-01.txt.bak"));
    EXPECT_TRUE(fs::exists(dir + "notes.txt"));
    EXPECT_TRUE(fs::exists(dir + "oldlogs.txt"));
    EXPECT_TRUE(fs::exists(dir + "log_mirnvr_2099-01-01.txt"));
    mirn_rs::path::remove_old_log_files((dir + "missing").c_str(), 30);  // ignored
}

TEST(PathBoundaryDeathTest, NullPathEndsTheProcess) {
    // EXPECT_DEATH matches this as a regular expression against the dying process's error output,
    // hence the escaped dot and parentheses.
    const char* expected = "assertion failed: !path\\.is_null\\(\\)";
    EXPECT_DEATH(mirn_rs::path::exists(nullptr), expected);
    EXPECT_DEATH(mirn_rs::path::is_absolute(nullptr), expected);
    EXPECT_DEATH(mirn_rs::path::create_directories(nullptr), expected);
    EXPECT_DEATH(mirn_rs::path::remove_directory_recursively(nullptr), expected);
    EXPECT_DEATH(mirn_rs::path::remove_old_log_files(nullptr, 1), "assertion failed: !folder\\.is_null\\(\\)");
}

TEST(PathBoundary, InvalidUtf8IsRefused) {
    // 0xC3 opens a two-byte UTF-8 sequence, and here the second byte is absent.
    EXPECT_FALSE(mirn_rs::path::exists("\xC3"));
    uint64_t s = 0;
    uint32_t ns = 0;
    EXPECT_FALSE(mirn_rs::path::modified_time("\xC3", &s, &ns));
}

// The variables of these tests, set for one test and removed after it.
class EnvReferences : public testing::Test {
protected:
    // The last argument of setenv replaces a value that is already there. MIRN_T_UNSET is removed
    // explicitly because the test process could have inherited it.
    void SetUp() override {
        setenv("MIRN_T_A", "C:/data", 1);
        setenv("MIRN_T_ONE", "1", 1);
        // Expanding the result again would never finish with this value.
        setenv("MIRN_T_SELF", "%MIRN_T_SELF%", 1);
        setenv("MIRN_T_INDIRECT", "%MIRN_T_ONE%", 1);
        setenv("MIRN_T_EMPTY", "", 1);
        // 0xC3 must be followed by a continuation byte, and '(' is not one.
        setenv("MIRN_T_BAD", "\xC3(", 1);
        setenv("_MIRN_T_9", "u", 1);
        unsetenv("MIRN_T_UNSET");
    }
    void TearDown() override {
        for (const char* name : {"MIRN_T_A", "MIRN_T_ONE", "MIRN_T_SELF", "MIRN_T_INDIRECT", "MIRN_T_EMPTY",
                                 "MIRN_T_BAD", "_MIRN_T_9"}) {
            unsetenv(name);
        }
    }
};

TEST_F(EnvReferences, Expansion) {
    struct Case {
        std::string in;
        std::string out;
    };
    // A percent sign that opens no valid reference is copied as it stands. In "%%MIRN_T_ONE%%" the
    // first sign is copied, the reference becomes 1 and the last sign is copied, giving "%1%". An
    // unset name keeps both of its signs, and scanning goes on to the next reference.
    for (const Case& c : std::initializer_list<Case>{
             {"%MIRN_T_A%/x.conf", "C:/data/x.conf"},
             {"no references", "no references"},
             {"", ""},
             {"%%", "%%"},
             {"50%", "50%"},
             {"%", "%"},
             {"%MIRN_T_UNSET%/x", "%MIRN_T_UNSET%/x"},
             {"%MIRN_T_UNSET%-%MIRN_T_ONE%", "%MIRN_T_UNSET%-1"},
             {"%MIRN_T_ONE%%MIRN_T_ONE%", "11"},
             {"%%MIRN_T_ONE%%", "%1%"},
             {"%1ABC%", "%1ABC%"},          // a name cannot start with a digit
             {"%MIRN T%", "%MIRN T%"},      // nor hold a space
             {"%_MIRN_T_9%", "u"},          // '_' may start it, digits may follow
             {"%MIRN_T_EMPTY%x", "x"},      // set to "" counts as set
             {"%MIRN_T_BAD%", "%MIRN_T_BAD%"},  // a value that is not UTF-8 is not inserted
             {"%MIRN_T_SELF%", "%MIRN_T_SELF%"},        // ends: values are not scanned again
             {"%MIRN_T_INDIRECT%", "%MIRN_T_ONE%"},
             {"\xC3\xA5/%MIRN_T_ONE%", "\xC3\xA5/1"}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(mirn_rs_utils::path::expand_environment_variables(c.in), c.out);
    }
}

TEST_F(EnvReferences, BoundaryCallerBuffer) {
    // Size first, then the text.
    int32_t length = 0;
    // A null buffer with a length of 0 asks for the size. The answer counts the terminating zero:
    // 9 characters and 1 make 10.
    mirn_rs::path::expand_environment_variables("%MIRN_T_A%/x", nullptr, &length);
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen("C:/data/x") + 1));
    // Exactly the size asked for, filled with '#', so a zero in the last byte can only have come
    // from the call.
    std::string buffer(static_cast<size_t>(length), '#');
    mirn_rs::path::expand_environment_variables("%MIRN_T_A%/x", buffer.data(), &length);
    EXPECT_EQ(std::string(buffer.c_str()), "C:/data/x");
    EXPECT_EQ(buffer.back(), '\0');

    // Too small: the needed length is stored and the buffer stays as it was.
    char small[4] = {'a', 'b', 'c', 'd'};
    // "C:/data" needs 7 characters and a zero, which makes 8, but only 4 bytes are offered.
    length = sizeof small;
    mirn_rs::path::expand_environment_variables("%MIRN_T_A%", small, &length);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(std::string(small, 4), "abcd");

    // Null input or length pointer, or input that is not UTF-8: no effect.
    length = 55;
    // The 55 is a marker: a call that stored a needed length would overwrite it.
    mirn_rs::path::expand_environment_variables(nullptr, small, &length);
    EXPECT_EQ(length, 55);
    mirn_rs::path::expand_environment_variables("x", small, nullptr);
    mirn_rs::path::expand_environment_variables("\xFFx", small, &length);
    EXPECT_EQ(length, 55);
    EXPECT_EQ(std::string(small, 4), "abcd");
}

}  // namespace
