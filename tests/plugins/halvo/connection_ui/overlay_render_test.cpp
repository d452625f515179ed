// The operator overlay painted by its own painter on a real OpenGL context (llvmpipe under Xvfb)
// and read back: the 40-high top bar in the panel fill over the full width, the orange of its
// menu icon, the scene left untouched below it, and the painter leaving the GL state it found.

#include <gtest/gtest.h>

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <cstdlib>

#include "overlay_host.h"
#include "plugin_sdk/support/fake_host.h"
#include "plugins/halvo/halvo_plugin/player/connection_ui/operator_overlay.h"
#include "plugins/halvo/support/client_harness.h"
#include "support/gl_test_context.h"

namespace Mirn::halvo_plugin {
namespace {

constexpr int kWidth = 800, kHeight = 600;

struct Rgb8 {
    int r, g, b;
};
// Pixel (x, y) from the top-left of a bottom-up RGBA read-back.
Rgb8 at(const std::vector<uint8_t>& rgba, int x, int y) {
    const uint8_t* p = &rgba[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4];
    return {p[0], p[1], p[2]};
}
bool near(Rgb8 a, Rgb8 b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

TEST(HalvoOverlayRender, TopBarFillAndOrangeTextReadBack) {
    TestUtil::GlTestContext gl(kWidth, kHeight);
    if (!gl.ok()) GTEST_SKIP() << "no OpenGL: " << gl.error();
    halvo_test::overlay_input() = {};
    halvo_test::test_host().viewport = {kWidth, kHeight};
    OperatorOverlayHandle overlay;
    halvo_test::with_overlay_init([&](const Sdk::InitParams& init) { overlay = create_operator_overlay(init); },
                                  reinterpret_cast<const void*>(&glfwGetProcAddress));
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(overlay->gui.hasPainter());

    halvo_test::OperatorState state;
    halvo_test::with_overlay_update([&](const Sdk::UpdateParams& update) {
        OperatorView view = state.view();
        run_operator_overlay(*overlay, update, view);
    });
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    GLint programBefore = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &programBefore);
    MirnPluginDrawParams record{};
    record.viewport_width = kWidth;
    record.viewport_height = kHeight;
    record.window_width = kWidth;
    record.window_height = kHeight;
    paint_operator_overlay(*overlay, Sdk::DrawParams(&record));
    glFinish();
    const std::vector<uint8_t> rgba = TestUtil::GlTestContext::readPixels(0, 0, kWidth, kHeight);
    GLint programAfter = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &programAfter);
    EXPECT_EQ(programAfter, programBefore);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const Rgb8 fill{51, 51, 51}, blue{0, 0, 255}, orange{250, 169, 77};
    for (int x : {100, kWidth / 2, kWidth - 10}) {
        for (int y = 2; y <= 37; ++y) EXPECT_TRUE(near(at(rgba, x, y), fill, 1)) << x << "," << y;
        for (int y = 41; y <= 60; ++y) EXPECT_TRUE(near(at(rgba, x, y), blue, 0)) << x << "," << y;
    }
    int orangePixels = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) orangePixels += near(at(rgba, x, y), orange, 3);
    }
    EXPECT_GT(orangePixels, 10);

    // Painted once: a second draw without a new frame paints nothing.
    glClear(GL_COLOR_BUFFER_BIT);
    paint_operator_overlay(*overlay, Sdk::DrawParams(&record));
    glFinish();
    EXPECT_TRUE(near(at(TestUtil::GlTestContext::readPixels(0, 0, kWidth, kHeight), kWidth / 2, 20), blue, 0));
    overlay.reset();  // with the context current
    halvo_test::test_host().viewport = {1920, 1080};
}

// Without a graphics context there is no overlay, and the reason is logged; the callback goes on.
TEST(HalvoOverlayRender, NoGraphicsContextNoOverlay) {
    for (const bool slot : {false, true}) {
        SCOPED_TRACE(slot);
        OperatorOverlayHandle overlay;
        halvo_test::test_host().clearLogs();
        if (slot) {
            halvo_test::with_overlay_init([&](const Sdk::InitParams& init) { overlay = create_operator_overlay(init); }, nullptr);
        } else {
            halvo_test::test_host().withInit([&](MirnPluginInitParams* r) { overlay = create_operator_overlay(Sdk::InitParams(r)); });
        }
        EXPECT_FALSE(overlay);
        EXPECT_NE(halvo_test::test_host().logText().find("the host has no graphics context"), std::string::npos)
            << halvo_test::test_host().logText();
        EXPECT_EQ(halvo_test::test_host().crashes(), 0);
    }
}

}  // namespace
}  // namespace Mirn::halvo_plugin
