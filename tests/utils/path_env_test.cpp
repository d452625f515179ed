#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "utils/mirn_rs_path.h"
#include "utils/path.h"

namespace Mirn {
namespace {

// The variables of these tests, set for one test and removed after it.
class EnvReferences : public testing::Test {
protected:
    void SetUp() override {
        setenv("MIRN_T_A", "C:/data", 1);
        setenv("MIRN_T_ONE", "1", 1);
        setenv("MIRN_T_SELF", "%MIRN_T_SELF%", 1);
        setenv("MIRN_T_INDIRECT", "%MIRN_T_ONE%", 1);
        setenv("MIRN_T_EMPTY", "", 1);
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
        EXPECT_EQ(expand_environment_variables(c.in), c.out);
        EXPECT_EQ(mirn_rs_utils::path::expand_environment_variables(c.in), c.out);
    }
    EXPECT_EQ(expand_environment_variables("\xC3 %MIRN_T_ONE%"), "");  // not UTF-8: nothing
}

TEST_F(EnvReferences, BoundaryCallerBuffer) {
    // Size first, then the text.
    int32_t length = 0;
    mirn_rs::path::expand_environment_variables("%MIRN_T_A%/x", nullptr, &length);
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen("C:/data/x") + 1));
    std::string buffer(static_cast<size_t>(length), '#');
    mirn_rs::path::expand_environment_variables("%MIRN_T_A%/x", buffer.data(), &length);
    EXPECT_EQ(std::string(buffer.c_str()), "C:/data/x");
    EXPECT_EQ(buffer.back(), '\0');

    // Too small: the needed length is stored and the buffer stays as it was.
    char small[4] = {'a', 'b', 'c', 'd'};
    length = sizeof small;
    mirn_rs::path::expand_environment_variables("%MIRN_T_A%", small, &length);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(std::string(small, 4), "abcd");

    // Null input or length pointer, or input that is not UTF-8: no effect.
    length = 55;
    mirn_rs::path::expand_environment_variables(nullptr, small, &length);
    EXPECT_EQ(length, 55);
    mirn_rs::path::expand_environment_variables("x", small, nullptr);
    mirn_rs::path::expand_environment_variables("\xFFx", small, &length);
    EXPECT_EQ(length, 55);
    EXPECT_EQ(std::string(small, 4), "abcd");
}

}  // namespace
}  // namespace Mirn
