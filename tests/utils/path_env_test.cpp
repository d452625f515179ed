/*
 * Covers text expansion for paths and the digit strings made by the random helpers. Environment
 * placeholders are read from the process, while file name placeholders are filled from the
 * arguments and the clock. Results that depend on time or chance are matched by shape, the others
 * exactly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "utils/path.h"

namespace Mirn {
namespace {

TEST(PathEnv, ExpandsThroughTheBoundary) {
    setenv("MIRN_T_DATA", "/srv/data", 1);
    // Cleared first, since a value inherited from the environment would be expanded; an unset name
    // must stay in the text with its percent signs.
    unsetenv("MIRN_T_UNSET");
    EXPECT_EQ(expand_environment_variables("%MIRN_T_DATA%/x.conf"), "/srv/data/x.conf");
    EXPECT_EQ(expand_environment_variables("%MIRN_T_UNSET%-%MIRN_T_DATA%"), "%MIRN_T_UNSET%-/srv/data");
    EXPECT_EQ(expand_environment_variables(""), "");
    // 0xC3 opens a two-byte sequence but a space follows, so the whole result is empty, even the
    // valid placeholder.
    EXPECT_EQ(expand_environment_variables("\xC3 %MIRN_T_DATA%"), "");  // not UTF-8: nothing
    const std::string long_text(5000, 'x');
    EXPECT_EQ(expand_environment_variables(long_text + "%MIRN_T_DATA%"), long_text + "/srv/data");
    unsetenv("MIRN_T_DATA");
}

TEST(PathEnv, FileNameTemplate) {
    EXPECT_EQ(expand_filename_template("%IP%:%PORT%", "C:/proj/", "127.0.0.1", 27000), "127.0.0.1:27000");
    EXPECT_EQ(expand_filename_template("udp://%IP%:%PORT%", "", "10.0.0.1", -5), "udp://10.0.0.1:-5");
    EXPECT_EQ(expand_filename_template("plain.ts", "/p/", "a", 1), "plain.ts");
    const std::string recording = expand_filename_template("%LOCAL%rec_%DATETIME%.ts", "C:/proj/", "127.0.0.1", 27000);
    EXPECT_TRUE(std::regex_match(recording, std::regex(R"(C:/proj/rec_\d{4}-\d{2}-\d{2}_T_\d{2}_\d{2}_\d{2}\.ts)")))
        << recording;
    // Each step works on the result of the one before: a value holding a later placeholder
    // is replaced again.
    EXPECT_EQ(expand_filename_template("%LOCAL%", "%IP%/%PORT%", "host", 80), "host/80");
    // The reverse does not hold: %LOCAL% is replaced before %IP%, so one brought in by the address
    // stays as text.
    EXPECT_EQ(expand_filename_template("%IP%", "x", "%LOCAL%", 80), "%LOCAL%");
}

TEST(PathRandom, Digits) {
    struct Case {
        uint32_t value;
        unsigned width;
        const char* text;
    };
    // Short numbers are padded with zeros on the left, long ones keep their leading digits:
    // 1000000 at width 6 gives 100000, not 000000.
    for (const Case& c : std::initializer_list<Case>{{42, 6, "000042"},
                                                     {4000000000u, 6, "400000"},
                                                     {999999, 6, "999999"},
                                                     {1000000, 6, "100000"},
                                                     {0, 6, "000000"},
                                                     {7, 3, "007"},
                                                     {123456, 2, "12"},
                                                     {5, 12, "000000000005"},
                                                     {5, 0, ""}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(detail::digits_of_width(c.value, c.width), c.text);
    }
    for (int i = 0; i < 100; ++i) {
        const std::string digits = random_digits();
        ASSERT_EQ(digits.size(), 6u);
        ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
    }
    EXPECT_EQ(random_digits_of_width(9).size(), 9u);
}

}  // namespace
}  // namespace Mirn
