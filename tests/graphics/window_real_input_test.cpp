// Real X input (xdotool's XTEST events under Xvfb) through GLFW's callbacks into the window.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "window_fixture.h"

namespace Mirn {
namespace {

using TestUtil::WindowTest;

class WindowRealInput : public WindowTest {
protected:
    void SetUp() override {
        privateDisplay_ = true;
        WindowTest::SetUp();
        open(true);
        settle();
        glfwGetWindowPos(window_.glfwWindow(), &x0_, &y0_);
    }
    void settle() {
        for (int i = 0; i < 4; ++i) window_.pumpEvents();
        window_.update();
    }
    // Moves the pointer to window coordinates (x, y) and lets the events arrive.
    void moveTo(int x, int y) {
        ASSERT_TRUE(xdotool("mousemove " + std::to_string(x0_ + x) + " " + std::to_string(y0_ + y)));
        settle();
    }
    bool hasKeyEvent(int32_t key, int32_t action) const {
        const auto events = window_.lastEvents();
        return std::any_of(events.begin(), events.end(), [&](const WindowEvent& e) {
            return e.kind == WindowEventKind::KeyEvent && e.payload.key.key == key && e.payload.key.actions == action;
        });
    }
    int x0_ = 0, y0_ = 0;
};

TEST_F(WindowRealInput, KeysArriveAsEventsUntilTheCallbacksStop) {
    moveTo(400, 300);  // keyboard focus follows the pointer without a window manager
    ASSERT_TRUE(xdotool("keydown a"));
    for (int i = 0; i < 4; ++i) window_.pumpEvents();
    window_.update();
    EXPECT_TRUE(hasKeyEvent(GLFW_KEY_A, GLFW_PRESS));
    EXPECT_TRUE(window_.isKeyPressed(GLFW_KEY_A, 1, 1, 1, 1));
    ASSERT_TRUE(xdotool("keyup a"));
    settle();
    EXPECT_TRUE(hasKeyEvent(GLFW_KEY_A, GLFW_RELEASE));
    EXPECT_TRUE(window_.keyState(GLFW_KEY_A) == KeyState{});

    stopCallbacksFromHere();
    ASSERT_TRUE(xdotool("key a"));
    settle();
    EXPECT_TRUE(window_.lastEvents().empty());
}

TEST_F(WindowRealInput, DraggingWrapsAtTheEdgeAndKeepsThePositionMoving) {
    moveTo(400, 300);
    EXPECT_EQ(window_.cursorPosition(), (Vec2i{400, 300}));
    ASSERT_TRUE(xdotool("mousedown 1"));
    settle();
    moveTo(1, 300);  // the cursor jumps to 798; the offset -797 keeps the position at 1
    EXPECT_EQ(window_.cursorPositionF().x, 798.0f);
    EXPECT_EQ(window_.cursorPosition(), (Vec2i{1, 300}));

    ASSERT_TRUE(xdotool("mousemove_relative -- -10 0"));
    settle();
    EXPECT_EQ(window_.cursorPosition(), (Vec2i{-9, 300}));

    ASSERT_TRUE(xdotool("mouseup 1"));
    settle();
    moveTo(500, 200);
    EXPECT_EQ(window_.cursorPosition(), (Vec2i{500, 200}));  // offset gone with the buttons
}

TEST_F(WindowRealInput, AnEventFromBeforeTheWrapIsDropped) {
    moveTo(400, 300);
    ASSERT_TRUE(xdotool("mousedown 1"));
    settle();
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(x0_ + 1) + " " + std::to_string(y0_ + 300)));
    for (int i = 0; i < 4; ++i) window_.pumpEvents();  // wrapped to 798, no frame yet
    // A late event near the old edge: more than half the window away from the wrap target.
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(x0_) + " " + std::to_string(y0_ + 300)));
    for (int i = 0; i < 4; ++i) window_.pumpEvents();
    window_.update();
    EXPECT_EQ(window_.cursorPositionF().x, 798.0f);
    EXPECT_EQ(window_.cursorPosition().x, 1);
    ASSERT_TRUE(xdotool("mouseup 1"));
    settle();
}

// The X server reports no motion for some moves of the pointer: GLFW drops the one of its own
// warp, and a warp by another client (xdotool, a remote desktop) can come without one on a busy
// server. A press must still land where the pointer is, not where the last motion left it.
TEST_F(WindowRealInput, APressLandsWhereThePointerIsWithoutAMotionBeforeIt) {
    moveTo(400, 300);
    ASSERT_EQ(window_.cursorPosition(), (Vec2i{400, 300}));
    glfwSetCursorPos(window_.glfwWindow(), 150, 250);  // moved without a motion event
    settle();
    ASSERT_EQ(window_.cursorPosition(), (Vec2i{400, 300})) << "a motion event came after all";
    ASSERT_TRUE(xdotool("mousedown 1"));
    settle();
    const auto events = window_.lastEvents();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const WindowEvent& e) {
        return e.kind == WindowEventKind::MouseButtonEvent && e.payload.mouse_button.action == GLFW_PRESS;
    }));
    EXPECT_EQ(window_.cursorPosition(), (Vec2i{150, 250}));
    ASSERT_TRUE(xdotool("mouseup 1"));
    settle();
    EXPECT_EQ(window_.cursorPosition(), (Vec2i{150, 250}));
}

TEST_F(WindowRealInput, WithoutLocalInputTheCursorNeverWraps) {
    window_.setLocalInputEnabled(false);
    moveTo(400, 300);
    ASSERT_TRUE(xdotool("mousedown 1"));
    settle();
    moveTo(1, 300);
    EXPECT_EQ(window_.cursorPositionF().x, 1.0f);
    EXPECT_EQ(window_.cursorPosition(), (Vec2i{1, 300}));
    ASSERT_TRUE(xdotool("mouseup 1"));
    settle();
}

TEST_F(WindowRealInput, CursorShapesFollowTheGuiWhileItWantsTheMouse) {
    struct Gui : WindowGuiBackend {
        bool wants = false;
        int32_t cursor = 0;
        void keyCallback(int32_t, int32_t, int32_t, int32_t) override {}
        void modifierKeys(bool, bool, bool, bool) override {}
        void mouseButtonCallback(int32_t, int32_t, int32_t, double) override {}
        void scrollCallback(double, double) override {}
        void charCallback(uint32_t) override {}
        void windowFocusCallback(bool) override {}
        void cursorEnterCallback(bool) override {}
        void cursorPosCallback(double, double) override {}
        void monitorCallback() override {}
        bool wantsMouse() override { return wants; }
        int32_t mouseCursor() override { return cursor; }
    } gui;
    window_.setGuiBackend(&gui);
    auto* impl = static_cast<Window::Impl*>(glfwGetWindowUserPointer(window_.glfwWindow()));
    auto kinds = [&] {
        auto k = impl->mouseCursor.lock();
        return std::pair{k->gui, k->override_};
    };
    window_.setCursorShape(static_cast<int32_t>(CursorShape::ResizeEW), false);  // a plug-in's override
    EXPECT_EQ(kinds(), (std::pair{0, 4}));
    window_.pumpEvents();  // sets the override cursor

    gui.wants = true;
    gui.cursor = 7;  // ImGui's hand
    window_.update();
    EXPECT_EQ(kinds(), (std::pair{2, 0}));  // the GUI wins and clears the override
    window_.setCursorShape(3, false);        // ignored while the GUI wants the mouse
    EXPECT_EQ(kinds(), (std::pair{2, 0}));
    gui.wants = false;
    window_.setCursorShape(3, false);
    EXPECT_EQ(kinds(), (std::pair{2, 3}));
    window_.setGuiBackend(nullptr);

    EXPECT_EQ(cursor_kind_from_gui(1), 1);
    EXPECT_EQ(cursor_kind_from_gui(5), 5);
    EXPECT_EQ(cursor_kind_from_gui(6), 6);
    EXPECT_EQ(cursor_kind_from_gui(2), 0);  // ResizeAll has no cursor of its own
    EXPECT_EQ(cursor_kind_from_gui(-1), 0);

    window_.hideCursor();
    EXPECT_EQ(glfwGetInputMode(window_.glfwWindow(), GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
    window_.showCursor();
    EXPECT_EQ(glfwGetInputMode(window_.glfwWindow(), GLFW_CURSOR), GLFW_CURSOR_NORMAL);
}

}  // namespace
}  // namespace Mirn
