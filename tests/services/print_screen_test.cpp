// A shortcut screenshot is a PNG with the frame's top row first (GL reads the rows bottom first).

#include <glad/gl.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <string>

#include "services/print_screen.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

TEST(PrintScreen, ShortcutCaptureIsSavedTopRowFirst) {
    TestUtil::GlTestContext gl(64, 64);
    if (!gl.ok()) GTEST_SKIP() << gl.error();
    const std::string dir = TestUtil::make_temp_dir("print_screen");
    const TestUtil::ScopedEnv local({{"LOCALAPPDATA", dir.c_str()}});

    PrintScreen ps = PrintScreen::New::create();
    ps.request(PrintScreen::kToClipboard);
    ps.update(Vec2i{8, 4}, TextureFormat::RGBA);
    ASSERT_TRUE(ps.isCapturing());
    // Top half red, bottom half blue (GL's row 0 is the bottom).
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 2, 8, 2);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 0, 8, 2);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    ASSERT_TRUE(ps.finishCapture());
    ps.update(Vec2i{8, 4}, TextureFormat::RGBA);

    ASSERT_FALSE(ps.lastSavedFile().empty());
    int w = 0, h = 0, n = 0;
    stbi_uc* png = stbi_load(ps.lastSavedFile().c_str(), &w, &h, &n, 4);
    ASSERT_NE(png, nullptr);
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 4);
    EXPECT_EQ(png[0], 255);  // top-left: red
    EXPECT_EQ(png[2], 0);
    const int bottom = (3 * 8) * 4;
    EXPECT_EQ(png[bottom], 0);  // bottom-left: blue
    EXPECT_EQ(png[bottom + 2], 255);
    stbi_image_free(png);
}

}  // namespace
}  // namespace Mirn
