/*
 * Feeds valid, cut and malformed byte sequences to utf8_lossy and compares the result with the
 * text in which U+FFFD stands for the invalid parts.
 */
#include "mirn_rs_utils/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Lossy, ReplacesEachInvalidPartOnce) {
    struct Case { std::string_view in; std::string_view out; };
    // A cut but so far valid start such as E2 82 gets one mark; C0 can start nothing, so C0 AF
    // gets two. Some literals are split because a following b or A would extend the hex escape.
    for (const Case& c : std::initializer_list<Case>{
             {"plain", "plain"},
             {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},  // é € 😀
             {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
             {"\xC3", "\xEF\xBF\xBD"},                             // cut sequence
             {"\xE2\x82", "\xEF\xBF\xBD"},                         // cut after two bytes: one mark
             {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},
             {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},             // overlong: two marks
             {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
             {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
             {"\x80", "\xEF\xBF\xBD"},
         }) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
        EXPECT_EQ(mirn_rs_utils::utf8_lossy(c.in), c.out);
    }
}

}  // namespace
