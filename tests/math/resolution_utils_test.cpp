/*
 * Checks that a resolution reduces to its aspect ratio through the greatest common divisor, and
 * that fit_aspect_ratio overwrites the limit passed to it with the largest whole multiple of that
 * ratio that fits.
 */
#include "math/resolution_utils.h"

#include <gtest/gtest.h>

namespace {

using Mirn::Vec2i;

TEST(ResolutionUtils, Gcd) {
    EXPECT_EQ(Mirn::gcd(0, 7), 7);
    EXPECT_EQ(Mirn::gcd(7, 0), 7);
    EXPECT_EQ(Mirn::gcd(1920, 1080), 120);
    EXPECT_EQ(Mirn::gcd(3456, 789), 3);
    EXPECT_EQ(Mirn::gcd(17, 5), 1);
}

TEST(ResolutionUtils, ReducesToAspectRatio) {
    struct Case {
        Vec2i resolution, ratio;
    };
    // 3456x789 shares only the factor 3, giving 1152x263; 1234x567 shares none and is already its
    // own ratio.
    for (const Case& c : {Case{{640, 480}, {4, 3}}, Case{{720, 480}, {3, 2}}, Case{{1920, 1080}, {16, 9}},
                          Case{{3840, 2160}, {16, 9}}, Case{{3840, 1080}, {32, 9}}, Case{{1920, 960}, {2, 1}},
                          Case{{2880, 2880}, {1, 1}}, Case{{5760, 4608}, {5, 4}}, Case{{3456, 789}, {1152, 263}},
                          Case{{1234, 567}, {1234, 567}}}) {
        SCOPED_TRACE(testing::Message() << c.resolution.x << "x" << c.resolution.y);
        // A limit too small for any multiple yields the reduced ratio itself.
        Vec2i limit{1, 1};
        Mirn::fit_aspect_ratio(c.resolution, limit);
        EXPECT_EQ(limit, c.ratio);
        // The resolution itself is the largest multiple that fits itself.
        limit = c.resolution;
        Mirn::fit_aspect_ratio(c.resolution, limit);
        EXPECT_EQ(limit, c.resolution);
    }
}

TEST(ResolutionUtils, FitsIntoLimit) {
    struct Case {
        Vec2i ratio, limit, want;
    };
    // The multiplier is the smaller of the two whole quotients: 16:9 in 1000x1000 gives min(62,
    // 111) = 62, hence 992x558. For 1234x567 in 123x56 it would be 0, so the ratio itself comes
    // back although it exceeds the limit.
    for (const Case& c : {Case{{1920, 1080}, {960, 540}, {960, 540}}, Case{{1234, 567}, {123, 56}, {1234, 567}},
                          Case{{16, 9}, {1000, 1000}, {992, 558}}, Case{{4, 3}, {400, 100}, {132, 99}},
                          Case{{1, 1}, {5, 9}, {5, 5}}}) {
        SCOPED_TRACE(testing::Message() << c.limit.x << "x" << c.limit.y);
        Vec2i limit = c.limit;
        Mirn::fit_aspect_ratio(c.ratio, limit);
        EXPECT_EQ(limit, c.want);
    }
}

}  // namespace
