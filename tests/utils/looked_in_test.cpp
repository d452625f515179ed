// The words that name where a project's file was looked for.

#include "utils/looked_in.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace Mirn {
namespace {

TEST(LookedIn, NamesTheNormalisedFolderOfAPathThatResolvedElsewhere) {
    struct Case {
        std::string given, resolved, text;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"pics/red.png", "/data/proj/pics/red.png", " (looked in /data/proj/pics/)"},
             {"../pics/red.png", "/data/run/../pics/red.png", " (looked in /data/pics/)"},
             {"red.png", "/data/proj/./red.png", " (looked in /data/proj/)"},
             {"/abs/red.png", "/abs/red.png", ""},                 // an absolute path names itself
             {"tcp://127.0.0.1:5000", "tcp://127.0.0.1:5000", ""},  // a URL too
             {"x.png", "", ""}}) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(looked_in_text(c.given, c.resolved), c.text);
    }
    EXPECT_EQ(missing_file_text("../pics/red.png", "/data/run/../pics/red.png"),
              "Cannot open ../pics/red.png: no such file (looked in /data/pics/)");
}

}  // namespace
}  // namespace Mirn
