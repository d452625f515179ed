// The widget showcase drawn by the program's GUI context through the real OpenGL 3 back-end on a
// window under Xvfb, read back: the widgets put pixels where they stand, the colour edit shows
// its colour.

#include <glad/gl.h>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <memory>
#include <algorithm>
#include <map>
#include <vector>

#include "configurator/configurator_server.h"
#include "graphics/window_fixture.h"
#include "gui/gui_context.h"
#include "gui/gui_scale.h"
#include "gui/widget_services.h"
#include "gui/widget_showcase.h"
#include "support/gl_test_context.h"

namespace Mirn {
namespace {

constexpr int kWidth = 800, kHeight = 600;

class ShowcaseRender : public TestUtil::WindowTest {
protected:
    void TearDown() override {
        showcase_.reset();
        gui_.reset();
        WindowTest::TearDown();
        set_gui_scale(1.0f);
    }

    ConfiguratorServer server_ = ConfiguratorServer::New::create();
    std::unique_ptr<GuiContext> gui_;
    WidgetServices services_;
    std::unique_ptr<WidgetShowcase> showcase_;
};

// RGBA of the window pixel (x, y), y counted from the top.
std::vector<uint8_t> pixel(int x, int y) { return TestUtil::GlTestContext::readPixels(x, kHeight - 1 - y, 1, 1); }

TEST_F(ShowcaseRender, WidgetsDrawWhereTheyStand) {
    open(false, &server_);
    ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
    gui_ = GuiContext::create(window_);
    ImGui::GetIO().IniFilename = nullptr;
    set_gui_scale(1.0f);  // the layout's pixel positions below are at scale 1
    showcase_ = std::make_unique<WidgetShowcase>(services_);
    for (int i = 0; i < 3; ++i) {  // the first frames settle the layout
        gui_->newFrame({kWidth, kHeight}, {kWidth, kHeight});
        showcase_->draw();
        gui_->render();
    }
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    gui_->renderDrawData();
    glFinish();
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The colour edit's swatch shows the colour it holds.
    const float* r = showcase_->swatchRect;
    ASSERT_GT(r[2] - r[0], 4);
    const std::vector<uint8_t> swatch = pixel(static_cast<int>((r[0] + r[2]) / 2), static_cast<int>((r[1] + r[3]) / 2));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(swatch[c], WidgetShowcase::kSwatch[c] * 255, 2) << "channel " << c;
    // The window's left edge is at 0, so the value column, where the swatch starts, is at 140.
    EXPECT_EQ(r[0], 140);

    // The value column of the rows under the swatch holds frames and text: several colours, much
    // of it other than the window's background (its most common colour), and hardly a pixel of
    // the cleared background (the window covers it).
    const std::vector<uint8_t> rows =
        TestUtil::GlTestContext::readPixels(140, kHeight - 1 - static_cast<int>(r[3]) - 400, 235, 400);
    std::map<uint32_t, size_t> colours;
    size_t cleared = 0;
    for (size_t i = 0; i + 3 < rows.size(); i += 4) {
        ++colours[rows[i] | rows[i + 1] << 8 | rows[i + 2] << 16];
        if (rows[i] == 0 && rows[i + 1] == 0 && rows[i + 2] == 0) ++cleared;
    }
    const size_t pixels = rows.size() / 4;
    size_t background = 0;
    for (const auto& [colour, count] : colours) background = std::max(background, count);
    EXPECT_GT(colours.size(), 8u);
    EXPECT_GT(pixels - background, pixels / 5);
    EXPECT_LT(cleared, pixels / 100);
    // Right of the showcase window (460 wide) the clear colour stays.
    EXPECT_EQ(pixel(700, 300), (std::vector<uint8_t>{0, 0, 0, 255}));
}

}  // namespace
}  // namespace Mirn
