// The host's window events as input of a plug-in's Dear ImGui context: keys by GLFW code with
// their modifiers, pointer buttons (a press and release within one host frame still make a click,
// other buttons count as the primary one), scroll lines and text characters; events the GUI has
// no use for change nothing.

#include <gtest/gtest.h>

#include <imgui.h>

#include "plugin_sdk_gui/gui_frame.h"
#include "plugin_sdk_gui/gui_input.h"

namespace Mirn::Sdk {
namespace {

class GuiInput : public ::testing::Test {
protected:
    GuiInput() : gui_(PluginGui::New::createWithoutPainter()), scope_(gui_) {}
    // One frame with these events, as run_frame applies them before its NewFrame.
    void frame(std::vector<WindowEvent> events) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(640, 480);
        io.DeltaTime = 1.0f / 60.0f;
        if (!io.Fonts->IsBuilt()) io.Fonts->Build();
        apply_window_events(events, buttons_);
        ImGui::NewFrame();
        clicked_ = ImGui::IsMouseClicked(0);
        ImGui::Render();
    }
    PluginGui gui_;
    PluginGuiScope scope_;
    GuiPointerButtons buttons_;
    bool clicked_ = false;
};

TEST_F(GuiInput, KeysAndModifiers) {
    constexpr int kGlfwKeyA = 65, kGlfwKeyTab = 258;
    frame({WindowEvent::keyEvent(kGlfwKeyA, 38, 1, 2 /* ctrl */)});
    EXPECT_TRUE(ImGui::GetIO().KeysDown[kGlfwKeyA]);
    EXPECT_TRUE(ImGui::GetIO().KeyCtrl);
    EXPECT_FALSE(ImGui::GetIO().KeyShift);
    EXPECT_EQ(ImGui::GetKeyIndex(ImGuiKey_A), kGlfwKeyA);
    EXPECT_EQ(ImGui::GetKeyIndex(ImGuiKey_Tab), kGlfwKeyTab);
    frame({WindowEvent::keyEvent(kGlfwKeyA, 38, 0, 1 | 4 | 8)});
    EXPECT_FALSE(ImGui::GetIO().KeysDown[kGlfwKeyA]);
    EXPECT_TRUE(ImGui::GetIO().KeyShift && ImGui::GetIO().KeyAlt && ImGui::GetIO().KeySuper);
    frame({WindowEvent::keyEvent(-1, 0, 1, 0), WindowEvent::keyEvent(100000, 0, 1, 0)});  // no such keys: ignored
}

TEST_F(GuiInput, AQuickClickWithinOneFrameIsStillAClick) {
    frame({WindowEvent::mouseButtonEvent(0, 1, 0), WindowEvent::mouseButtonEvent(0, 0, 0)});
    EXPECT_TRUE(clicked_);
    EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
    frame({});
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);  // released a frame later
    // A fifth button is the primary one; the secondary stays the secondary.
    frame({WindowEvent::mouseButtonEvent(4, 1, 0), WindowEvent::mouseButtonEvent(1, 1, 0)});
    EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
    EXPECT_TRUE(ImGui::GetIO().MouseDown[1]);
    frame({WindowEvent::mouseButtonEvent(4, 0, 0), WindowEvent::mouseButtonEvent(1, 0, 0)});
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
    EXPECT_FALSE(ImGui::GetIO().MouseDown[1]);
}

TEST_F(GuiInput, ScrollAndText) {
    WindowEvent character(WindowEventKind::CharEvent);
    character.payload.character.c = 0xE9;  // é
    WindowEvent resize(WindowEventKind::WindowResizeEvent);
    resize.payload.window_size = {10, 10};
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(640, 480);
    apply_window_events(std::vector<WindowEvent>{WindowEvent::scrollEvent(1.0, -2.0), character, resize}, buttons_);
    EXPECT_EQ(io.MouseWheelH, 1.0f);
    EXPECT_EQ(io.MouseWheel, -2.0f);
    ASSERT_EQ(io.InputQueueCharacters.Size, 1);
    EXPECT_EQ(io.InputQueueCharacters[0], 0xE9);
    EXPECT_EQ(io.DisplaySize.x, 640.0f);  // a window resize is not the GUI's input
}

}  // namespace
}  // namespace Mirn::Sdk
