/*
 * Checks that create() without d3d11.dll yields an invalid context with a null device and one info
 * line, and that requesting a shared resource from it then fails with one logged error, not a
 * crash.
 */
#include "graphics/d3d/d3d11_context.h"

#include <gtest/gtest.h>

#include "graphics/gl/fbo.h"
#include "log_capture.h"

namespace Mirn {
namespace {

TEST(D3d11Context, UnavailableHereSoCallersTakeTheOpenGlPath) {
    TestUtil::CountingLogCapture log;
    D3d11Context context = D3d11Context::create();
    EXPECT_FALSE(context.valid());
    EXPECT_EQ(context.device(), nullptr);
    EXPECT_EQ(log.count("[INFO]"), 1);
    EXPECT_EQ(log.count("Failed to load d3d11.dll"), 1);
    EXPECT_FALSE(context.createSharedOpenglResource({64, 64}));
    EXPECT_EQ(log.countErrors("Error creating texture for shared DirectX-OpenGL resource"), 1);
}

}  // namespace
}  // namespace Mirn
