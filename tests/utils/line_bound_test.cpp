// The bound on lines that a fault repeats: per key, the first lines of a run, then the rest
// counted and said at most once a minute (with the next line of any key, or at the key's end);
// a key quiet for a minute starts a new run.

#include "utils/line_bound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Mirn {
namespace {

constexpr LineBound::Config kConfig{8, 10, 60.0};

struct Said {
    int logged = 0;
    std::vector<LineBound::Count> counts;
};

// `lines` lines of `key`, `step` seconds apart from `start`, each named "<name> <i>".
void lines_of(LineBound& bound, const void* key, int lines, double start, double step, Said& said,
              const char* name = "line") {
    for (int i = 0; i < lines; ++i) {
        said.logged += bound.admit(key, start + i * step, std::string(name) + " " + std::to_string(i), said.counts) ? 1 : 0;
    }
}

TEST(LineBound, ARunShowsItsFirstLinesThenOneCountAMinute) {
    LineBound bound(kConfig);
    const int damaged = 0, quiet = 0;
    Said a, b;
    // A damaged stream: 8 lines a second for 125 s, then another source's 5 lines.
    lines_of(bound, &damaged, 1000, 100.0, 0.125, a);
    lines_of(bound, &quiet, 5, 230.0, 1.0, b);
    EXPECT_EQ(a.logged, 10);
    EXPECT_EQ(b.logged, 5);
    EXPECT_TRUE(b.counts.empty());
    // The first line left out came at 101.25 s and its count a minute later, with line 490; the
    // next count a minute after the line left out after that (491, at 161.375 s): 491 to 971.
    ASSERT_EQ(a.counts.size(), 2u);
    EXPECT_EQ(a.counts[0].key, &damaged);
    EXPECT_EQ(a.counts[0].lines, 481);
    EXPECT_DOUBLE_EQ(a.counts[0].seconds, 60.0);
    EXPECT_EQ(a.counts[0].last, "line 490");
    EXPECT_EQ(a.counts[1].lines, 481);
    EXPECT_EQ(a.counts[1].last, "line 971");
    // The rest is said when the source ends, and only then.
    const std::optional<LineBound::Count> rest = bound.end(&damaged, 235.0);
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(rest->lines, 28);
    EXPECT_DOUBLE_EQ(rest->seconds, 235.0 - 221.5);
    EXPECT_EQ(rest->last, "line 999");
    EXPECT_FALSE(bound.end(&damaged, 236.0).has_value());
}

TEST(LineBound, ACountIsSaidWithTheNextLineOfAnyKeyAndAQuietKeyStartsANewRun) {
    struct Case {
        const char* what;
        double next;    // when the next line comes
        bool sameKey;   // of the damaged key, else of another
        size_t counts;  // counts said with it
        bool nextLogged;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"the same key within the minute", 130.0, true, 0, false},
             {"another key within the minute", 130.0, false, 0, true},
             {"another key after the minute", 175.0, false, 1, true},
             {"the same key after the minute, still in its run", 175.0, true, 1, false},
             {"the same key after a quiet minute: a new run", 200.0, true, 1, true}}) {
        SCOPED_TRACE(c.what);
        LineBound bound(kConfig);
        const int damaged = 0, other = 0;
        Said a;
        lines_of(bound, &damaged, 30, 100.0, 1.0, a);  // lines left out from 110 s to 129 s
        ASSERT_EQ(a.logged, 10);
        ASSERT_TRUE(a.counts.empty());
        std::vector<LineBound::Count> due;
        EXPECT_EQ(bound.admit(c.sameKey ? &damaged : &other, c.next, "next", due), c.nextLogged);
        ASSERT_EQ(due.size(), c.counts);
        if (!due.empty()) {
            EXPECT_EQ(due[0].key, &damaged);
            EXPECT_EQ(due[0].lines, 20 + (c.sameKey && !c.nextLogged ? 1 : 0));
            EXPECT_NEAR(due[0].seconds, c.next - 110.0, 1e-6);
        }
    }
}

TEST(LineBound, ANewKeyInAFullTableTakesTheOldestKeysPlaceAndSaysItsCount) {
    LineBound bound(kConfig);
    int keys[9] = {};
    Said said;
    lines_of(bound, &keys[0], 15, 100.0, 0.01, said);  // 5 left out
    for (int k = 1; k < 8; ++k) lines_of(bound, &keys[k], 1, 101.0 + k, 0.0, said);
    EXPECT_TRUE(said.counts.empty());
    std::vector<LineBound::Count> due;
    EXPECT_TRUE(bound.admit(&keys[8], 110.0, "new", due));
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].key, &keys[0]);
    EXPECT_EQ(due[0].lines, 5);
    // The first key came back: a new run, its first lines again.
    due.clear();
    EXPECT_TRUE(bound.admit(&keys[0], 111.0, "back", due));
    EXPECT_TRUE(due.empty());
}

}  // namespace
}  // namespace Mirn
