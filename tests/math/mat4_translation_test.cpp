// The translation matrix: points move, directions do not.

#include <gtest/gtest.h>

#include "math/mat4.h"

namespace Mirn {
namespace {

TEST(Mat4Translation, MovesPointsButNotDirections) {
    const Mat4 t = mat4_translation(Vec3{1, -2, 3});
    const Vec3 p = mat4_transform_point(t, Vec3{4, 5, 6});
    EXPECT_EQ(p, (Vec3{5, 3, 9}));
    const Vec3 d = mat4_transform_dir(t, Vec3{4, 5, 6});
    EXPECT_EQ(d, (Vec3{4, 5, 6}));
    EXPECT_EQ(mat4_translation(Vec3{}), mat4_identity());
    EXPECT_EQ(mat4_mul(t, mat4_translation(Vec3{-1, 2, -3})), mat4_identity());
}

}  // namespace
}  // namespace Mirn
