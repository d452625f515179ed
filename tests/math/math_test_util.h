/*
 * Compares vectors and matrices element by element within an absolute tolerance, going on after a
 * mismatch so that one run reports every differing element.
 */
#pragma once
// Comparisons of math values for the math tests.

#include <gtest/gtest.h>

#include "math/vec.h"

namespace Mirn::TestUtil {

// A NaN component fails too, as its difference is never within the tolerance.
inline void expect_vec_near(Vec3 got, Vec3 want, float tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

inline void expect_vec_near(Vec4 got, Vec4 want, float tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
    EXPECT_NEAR(got.w, want.w, tol);
}

inline void expect_mat_near(const Mat4& got, const Mat4& want, float tol = 1e-5f) {
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(testing::Message() << "element " << i);
        EXPECT_NEAR(got[i], want[i], tol);
    }
}

}  // namespace Mirn::TestUtil
