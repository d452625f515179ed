/*
 * Opens a 64x64 test context, requires GL 4.5 or later, and reads one cleared pixel back to show
 * that drawing and reading work.
 */
#include <gtest/gtest.h>

#include <glad/gl.h>

#include "support/gl_test_context.h"

namespace {

TEST(GlContext, ClearsAndReadsBack) {
    Mirn::TestUtil::GlTestContext gl(64, 64);
    ASSERT_TRUE(gl.ok()) << gl.error();
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    EXPECT_GE(major * 10 + minor, 45);
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const auto px = Mirn::TestUtil::GlTestContext::readPixels(10, 10, 1, 1);
    EXPECT_EQ(px[0], 255);
    // 0.5 * 255 is 127.5, so 127 and 128 are both accepted.
    EXPECT_NEAR(px[1], 128, 1);
    EXPECT_EQ(px[2], 0);
}

}  // namespace
