// The GUI's keyboard queue in real Dear ImGui frames: taps shorter than a frame reach the
// library's text fields as whole presses, in the order they were typed.

#include "gui/gui_input_queue.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "gui/imgui_harness.h"

namespace Mirn {
namespace {

constexpr int32_t kPress = GLFW_PRESS, kRelease = GLFW_RELEASE, kRepeat = GLFW_REPEAT;

class GuiInputQueueTest : public ::testing::Test {
protected:
    // Gives the text field the keyboard (the library activates it over the next frames).
    void focusField() {
        focus_ = true;
        for (int i = 0; i < 3; ++i) frame();
        ASSERT_TRUE(ImGui::GetIO().WantTextInput);
        // Focused by code, the field starts with all its text selected: End keeps it whole.
        tap(GLFW_KEY_END);
        settle();
    }
    // One frame with a text field holding text_.
    void frame() {
        queue_.applyBeforeFrame(ImGui::GetIO());
        gui_.frame([this] {
            if (focus_) ImGui::SetKeyboardFocusHere();
            focus_ = false;
            ImGui::InputText("##field", text_, sizeof text_);
            fieldMin_ = ImGui::GetItemRectMin();
            fieldMax_ = ImGui::GetItemRectMax();
        });
    }
    void tap(int32_t key) {
        queue_.key(key, kPress);
        queue_.key(key, kRelease);
    }
    // A key that types a character: press, the character, release (as GLFW reports it).
    void type(char c) {
        const int32_t key = c >= 'a' && c <= 'z' ? GLFW_KEY_A + (c - 'a') : GLFW_KEY_SPACE;
        queue_.key(key, kPress);
        queue_.character(static_cast<uint32_t>(c));
        queue_.key(key, kRelease);
    }
    void chord(int32_t modifier, int32_t key) {
        queue_.key(modifier, kPress);
        tap(key);
        queue_.key(modifier, kRelease);
    }
    // Frames until the queue is empty, and one more so that the last releases take effect.
    int settle() {
        int frames = 0;
        do {
            frame();
            ++frames;
        } while (queue_.pending() > 0 && frames < 50);
        frame();
        return frames;
    }

    TestUtil::ImGuiHarness gui_;
    GuiInputQueue queue_;
    char text_[64] = "old text";
    bool focus_ = false;
    ImVec2 fieldMin_, fieldMax_;
};

TEST_F(GuiInputQueueTest, CtrlAAndTypingRightAfterTheClickThatActivatesTheFieldReplaceItsText) {
    frame();
    ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    // Within one slow frame: a click into the field, Ctrl+A, then "new". The field
    // becomes active in the click's frame and takes no key in it.
    gui_.mouseMove(ImVec2((fieldMin_.x + fieldMax_.x) / 2, (fieldMin_.y + fieldMax_.y) / 2));
    gui_.mouseButton(true);
    queue_.mousePressed();
    chord(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_A);
    for (char c : std::string("new")) type(c);
    frame();
    gui_.mouseButton(false);
    settle();
    EXPECT_STREQ(text_, "new");
}

TEST_F(GuiInputQueueTest, CtrlATappedBetweenFramesSelectsAllAndTypingReplacesIt) {
    focusField();
    chord(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_A);
    settle();
    for (char c : std::string("new")) type(c);
    settle();
    EXPECT_STREQ(text_, "new");
    EXPECT_FALSE(ImGui::GetIO().KeyCtrl);
    EXPECT_FALSE(ImGui::GetIO().KeysDown[GLFW_KEY_A]);
}

TEST_F(GuiInputQueueTest, CtrlAWhoseCtrlWentDownBeforeTheFrameBeganSelectsAll) {
    focusField();
    // A frame began between Ctrl and A going down; A, its release and Ctrl's come in the next.
    queue_.key(GLFW_KEY_LEFT_CONTROL, kPress);
    frame();
    tap(GLFW_KEY_A);
    queue_.key(GLFW_KEY_LEFT_CONTROL, kRelease);
    frame();
    EXPECT_TRUE(ImGui::GetIO().KeyCtrl) << "A without Ctrl";
    settle();
    EXPECT_FALSE(ImGui::GetIO().KeyCtrl);
    for (char c : std::string("new")) type(c);
    settle();
    EXPECT_STREQ(text_, "new");
}

TEST_F(GuiInputQueueTest, CtrlAAndTypingWithinOneFrameKeepTheirOrder) {
    focusField();
    // All of it between two frames: Ctrl+A, then "xyz" (x after Ctrl went up is no Ctrl+X).
    chord(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_A);
    for (char c : std::string("xyz")) type(c);
    settle();
    EXPECT_STREQ(text_, "xyz");
}

TEST_F(GuiInputQueueTest, TypedCharactersBeforeAndAfterEditingKeysKeepTheirOrder) {
    focusField();
    // Typed in one frame: "ab", Backspace twice, "c": the library handles characters before
    // keys within a frame, so the keys and the later character wait their turn.
    chord(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_A);
    type('a');
    type('b');
    tap(GLFW_KEY_BACKSPACE);
    tap(GLFW_KEY_BACKSPACE);
    type('c');
    settle();
    EXPECT_STREQ(text_, "c");
}

TEST_F(GuiInputQueueTest, PlainTypingTakesOneFrame) {
    focusField();
    for (char c : std::string(" more")) type(c);
    frame();
    EXPECT_EQ(queue_.pending(), 0u);
    EXPECT_STREQ(text_, "old text more");
}

TEST_F(GuiInputQueueTest, AHeldKeyStaysDownThroughItsRepeats) {
    queue_.key(GLFW_KEY_LEFT, kPress);
    frame();
    EXPECT_TRUE(ImGui::GetIO().KeysDown[GLFW_KEY_LEFT]);
    for (int i = 0; i < 3; ++i) {
        queue_.key(GLFW_KEY_LEFT, kRepeat);
        frame();
        EXPECT_TRUE(ImGui::GetIO().KeysDown[GLFW_KEY_LEFT]);
    }
    EXPECT_GT(ImGui::GetIO().KeysDownDuration[GLFW_KEY_LEFT], 0.0f) << "held, not pressed again";
    queue_.key(GLFW_KEY_LEFT, kRelease);
    frame();
    EXPECT_FALSE(ImGui::GetIO().KeysDown[GLFW_KEY_LEFT]);
}

TEST_F(GuiInputQueueTest, ATapIsDownForExactlyOneFrame) {
    tap(GLFW_KEY_ESCAPE);
    frame();
    EXPECT_TRUE(ImGui::GetIO().KeysDown[GLFW_KEY_ESCAPE]);
    EXPECT_EQ(ImGui::GetIO().KeysDownDuration[GLFW_KEY_ESCAPE], 0.0f) << "pressed in this frame";
    frame();
    EXPECT_FALSE(ImGui::GetIO().KeysDown[GLFW_KEY_ESCAPE]);
    // Keys outside the library's table are dropped.
    queue_.key(-1, kPress);
    queue_.key(100000, kPress);
    EXPECT_EQ(queue_.pending(), 0u);
}

}  // namespace
}  // namespace Mirn
