// The GUI's input queue in real Dear ImGui frames: taps shorter than a frame reach the library's
// text fields as whole presses, in the order they were typed, and clicks and drags shorter than a
// frame land where they were made, after the keys typed before them.

#include "gui/gui_input_queue.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <string>
#include <vector>

#include "gui/imgui_harness.h"

namespace Mirn {
namespace {

constexpr int32_t kPress = GLFW_PRESS, kRelease = GLFW_RELEASE, kRepeat = GLFW_REPEAT;

// Frames until the queue is empty, and one more so that the last releases take effect.
template <typename Frame>
int settle_frames(const GuiInputQueue& queue, Frame frame) {
    int frames = 0;
    do {
        frame();
        ++frames;
    } while (queue.pending() > 0 && frames < 50);
    frame();
    return frames;
}

// The centre of the last item drawn.
ImVec2 centre() {
    return ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                  (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
}

// A left click without a hold at `at`.
void queue_click(GuiInputQueue& queue, ImVec2 at) {
    queue.mouseMove(at.x, at.y);
    queue.mouseButton(0, kPress);
    queue.mouseButton(0, kRelease);
}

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
            queue_.afterNewFrame(ImGui::GetIO());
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
    int settle() { return settle_frames(queue_, [this] { frame(); }); }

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
    queue_.mouseMove((fieldMin_.x + fieldMax_.x) / 2, (fieldMin_.y + fieldMax_.y) / 2);
    queue_.mouseButton(0, kPress);
    chord(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_A);
    for (char c : std::string("new")) type(c);
    frame();
    queue_.mouseButton(0, kRelease);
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
        EXPECT_GT(ImGui::GetIO().KeysDownDuration[GLFW_KEY_LEFT], 0.0f) << "held, not pressed again";
        EXPECT_EQ(queue_.repeats(GLFW_KEY_LEFT), 1);
    }
    queue_.key(GLFW_KEY_LEFT, kRelease);
    frame();
    EXPECT_FALSE(ImGui::GetIO().KeysDown[GLFW_KEY_LEFT]);
}

// The caret in the active field.
int caret() {
    const ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetActiveID());
    return state != nullptr ? state->GetCursorPos() : -1;
}

TEST_F(GuiInputQueueTest, AHeldArrowMovesOncePerRepeatOfTheWindowsAtAnyFrameRate) {
    focusField();
    tap(GLFW_KEY_HOME);
    settle();
    ASSERT_EQ(caret(), 0);
    // At 2 frames a second: the press, then 5 repeats of the window's and the release, all
    // between two frames. The caret moves 6, and no more in the frames after the release.
    ImGui::GetIO().DeltaTime = 0.5f;
    queue_.key(GLFW_KEY_RIGHT, kPress);
    frame();
    for (int i = 0; i < 5; ++i) queue_.key(GLFW_KEY_RIGHT, kRepeat);
    queue_.key(GLFW_KEY_RIGHT, kRelease);
    settle();
    EXPECT_EQ(caret(), 6);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(caret(), 6) << "moved on after the release";
    // Held for 3 frames of half a second without a repeat of the window's (none came yet): the
    // library's own repeat timer adds nothing.
    queue_.key(GLFW_KEY_LEFT, kPress);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(caret(), 5);
    // The repeats of one slow frame, then the key goes on being held: each counts once.
    for (int i = 0; i < 3; ++i) queue_.key(GLFW_KEY_LEFT, kRepeat);
    frame();
    EXPECT_EQ(queue_.repeats(GLFW_KEY_LEFT), 3);
    EXPECT_EQ(caret(), 2);
    frame();
    EXPECT_EQ(caret(), 2);
    queue_.key(GLFW_KEY_LEFT, kRelease);
    settle();
    EXPECT_EQ(caret(), 2);
    EXPECT_STREQ(text_, "old text");
}

// Repeats of an editing key taken in one frame do what as many frames of the library's own
// handling of the key do, with the modifiers held.
TEST(GuiInputQueueRepeats, InATextFieldDoWhatTheLibraryDoesForEachPress) {
    struct Case {
        const char* name;
        int32_t modifier;  // 0: none
        int32_t key;
    };
    const Case cases[] = {
        {"Left", 0, GLFW_KEY_LEFT},
        {"Right", 0, GLFW_KEY_RIGHT},
        {"Shift+Left", GLFW_KEY_LEFT_SHIFT, GLFW_KEY_LEFT},
        {"Ctrl+Left", GLFW_KEY_LEFT_CONTROL, GLFW_KEY_LEFT},
        {"Ctrl+Shift+Right", GLFW_KEY_RIGHT_SHIFT, GLFW_KEY_RIGHT},  // with Ctrl below
        {"Backspace", 0, GLFW_KEY_BACKSPACE},
        {"Ctrl+Backspace", GLFW_KEY_LEFT_CONTROL, GLFW_KEY_BACKSPACE},
        {"Delete", 0, GLFW_KEY_DELETE},
    };
    constexpr int kRepeats = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The field's text, caret and selection after the press and kRepeats repeats, handed
        // over as the window sends them (oneFrame) or one key per frame.
        auto run = [&c](bool oneFrame) {
            TestUtil::ImGuiHarness gui;
            GuiInputQueue queue;
            char text[64] = "one two three four five";
            bool focus = true;
            auto frame = [&] {
                queue.applyBeforeFrame(ImGui::GetIO());
                gui.frame([&] {
                    queue.afterNewFrame(ImGui::GetIO());
                    if (focus) ImGui::SetKeyboardFocusHere();
                    focus = false;
                    ImGui::InputText("##field", text, sizeof text);
                });
            };
            for (int i = 0; i < 3; ++i) frame();
            // The caret into "three".
            queue.key(GLFW_KEY_HOME, kPress);
            queue.key(GLFW_KEY_HOME, kRelease);
            frame();
            frame();
            for (int i = 0; i < 10; ++i) {
                queue.key(GLFW_KEY_RIGHT, kPress);
                queue.key(GLFW_KEY_RIGHT, kRelease);
                frame();
                frame();
            }
            const bool ctrl = std::string(c.name).find("Ctrl") != std::string::npos;
            if (ctrl) queue.key(GLFW_KEY_LEFT_CONTROL, kPress);
            if (c.modifier != 0 && c.modifier != GLFW_KEY_LEFT_CONTROL) queue.key(c.modifier, kPress);
            frame();
            queue.key(c.key, kPress);
            frame();
            for (int i = 0; i < kRepeats; ++i) {
                queue.key(c.key, kRepeat);
                if (!oneFrame) frame();
            }
            if (oneFrame) frame();
            queue.key(c.key, kRelease);
            if (c.modifier != 0 && c.modifier != GLFW_KEY_LEFT_CONTROL) queue.key(c.modifier, kRelease);
            if (ctrl) queue.key(GLFW_KEY_LEFT_CONTROL, kRelease);
            for (int i = 0; i < 4; ++i) frame();
            const ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetActiveID());
            std::string result = text;
            if (state != nullptr) {
                result += " | " + std::to_string(state->GetCursorPos()) + " " + std::to_string(state->GetSelectionStart()) +
                          " " + std::to_string(state->GetSelectionEnd());
            }
            return result;
        };
        const std::string perFrame = run(false);
        EXPECT_EQ(run(true), perFrame);
        EXPECT_NE(perFrame, "one two three four five | 10 10 10") << "the keys did nothing";
    }
}

// A held Ctrl+Z: the press in a frame of its own, then the repeats of a slow frame together in
// the next, as the library's repeat (not a new press), counted for the undo history.
TEST_F(GuiInputQueueTest, AHeldShortcutsRepeatsOfOneFrameAreCounted) {
    ImGui::GetIO().DeltaTime = 0.5f;
    queue_.key(GLFW_KEY_LEFT_CONTROL, kPress);
    queue_.key(GLFW_KEY_Z, kPress);
    for (int i = 0; i < 4; ++i) queue_.key(GLFW_KEY_Z, kRepeat);
    frame();
    EXPECT_TRUE(ImGui::IsKeyPressed(GLFW_KEY_Z, false));
    EXPECT_EQ(queue_.repeats(GLFW_KEY_Z), 0);
    frame();
    EXPECT_TRUE(ImGui::GetIO().KeyCtrl);
    EXPECT_TRUE(ImGui::IsKeyPressed(GLFW_KEY_Z, true));
    EXPECT_FALSE(ImGui::IsKeyPressed(GLFW_KEY_Z, false));
    EXPECT_EQ(queue_.repeats(GLFW_KEY_Z), 4);
    // Held on without repeats: neither a press nor a repeat of the library's own.
    frame();
    EXPECT_FALSE(ImGui::IsKeyPressed(GLFW_KEY_Z, true));
    EXPECT_EQ(queue_.repeats(GLFW_KEY_Z), 0);
    queue_.key(GLFW_KEY_Z, kRelease);
    queue_.key(GLFW_KEY_LEFT_CONTROL, kRelease);
    settle();
    EXPECT_FALSE(ImGui::GetIO().KeysDown[GLFW_KEY_Z]);
    EXPECT_EQ(queue_.pending(), 0u);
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

// A panel of two text fields, a button and a drag field, one under the other, for the mouse cases.
class GuiInputQueueMouseTest : public ::testing::Test {
protected:
    void frame() {
        queue_.applyBeforeFrame(ImGui::GetIO());
        gui_.frame([this] {
            ImGui::InputText("##first", first_, sizeof first_);
            firstAt_ = centre();
            ImGui::InputText("##second", second_, sizeof second_);
            secondAt_ = centre();
            if (ImGui::Button("Press me")) ++clicks_;
            buttonAt_ = centre();
            ImGui::DragFloat("##drag", &dragged_, 0.1f);
            dragAt_ = centre();
        });
    }
    int settle() { return settle_frames(queue_, [this] { frame(); }); }
    void click(ImVec2 at) { queue_click(queue_, at); }
    void key(int32_t key) {
        queue_.key(key, kPress);
        queue_.key(key, kRelease);
    }
    // Ctrl+A, the text, Enter: the field's text replaced.
    void replaceText(const std::string& text) {
        queue_.key(GLFW_KEY_LEFT_CONTROL, kPress);
        key(GLFW_KEY_A);
        queue_.key(GLFW_KEY_LEFT_CONTROL, kRelease);
        for (char c : text) {
            queue_.key(GLFW_KEY_1, kPress);
            queue_.character(static_cast<uint32_t>(c));
            queue_.key(GLFW_KEY_1, kRelease);
        }
        key(GLFW_KEY_ENTER);
    }

    TestUtil::ImGuiHarness gui_;
    GuiInputQueue queue_;
    char first_[32] = "0.000";
    char second_[32] = "0.000";
    float dragged_ = 0;
    int clicks_ = 0;
    ImVec2 firstAt_, secondAt_, buttonAt_, dragAt_;
};

// Within one slow frame: a click into the first field, its value typed with Enter, then a click
// into the second and its value: each value lands in its own field.
TEST_F(GuiInputQueueMouseTest, ValuesTypedIntoFieldsClickedOneAfterTheOtherLandInTheirOwnFields) {
    frame();
    click(firstAt_);
    replaceText("1.25");
    click(secondAt_);
    replaceText("7.5");
    click(buttonAt_);  // and away from the fields
    settle();
    EXPECT_STREQ(first_, "1.25");
    EXPECT_STREQ(second_, "7.5");
    EXPECT_EQ(clicks_, 1);
}

// Ctrl+Shift+S pressed and let go, its modifiers too, all within the frame of a click into a text
// field (the field becomes active in the click's frame, and the shortcut then waits a frame more
// for the keyboard flags): S comes in one frame of its own, with Ctrl and Shift down in it, and
// nothing is left over.
TEST_F(GuiInputQueueMouseTest, AShortcutWhoseModifiersWentUpBeforeItsFrameCameKeepsThem) {
    frame();
    for (const bool intoField : {true, false}) {
        SCOPED_TRACE(intoField ? "a click into a field" : "a click on the button");
        click(intoField ? firstAt_ : buttonAt_);
        queue_.key(GLFW_KEY_LEFT_CONTROL, kPress);
        queue_.key(GLFW_KEY_LEFT_SHIFT, kPress);
        key(GLFW_KEY_S);
        queue_.key(GLFW_KEY_LEFT_SHIFT, kRelease);
        queue_.key(GLFW_KEY_LEFT_CONTROL, kRelease);
        int framesWithS = 0;
        for (int i = 0; i < 20 && (queue_.pending() > 0 || i < 3); ++i) {
            frame();
            const ImGuiIO& io = ImGui::GetIO();
            if (io.KeysDown[GLFW_KEY_S] && io.KeysDownDuration[GLFW_KEY_S] == 0.0f) {
                ++framesWithS;
                EXPECT_TRUE(io.KeyCtrl && io.KeyShift) << "S without its modifiers";
            }
        }
        EXPECT_EQ(framesWithS, 1);
        EXPECT_EQ(queue_.pending(), 0u);
        EXPECT_FALSE(ImGui::GetIO().KeyCtrl || ImGui::GetIO().KeyShift || ImGui::GetIO().KeysDown[GLFW_KEY_S]);
    }
}

// A click on the button, and at once the pointer far away, all within one frame: the click is
// taken where it was made, every one of ten.
TEST_F(GuiInputQueueMouseTest, ClicksFollowedAtOnceByAMoveElsewhereAreTaken) {
    frame();
    for (int i = 0; i < 10; ++i) {
        click(buttonAt_);
        queue_.mouseMove(700, 550);
        frame();
    }
    settle();
    EXPECT_EQ(clicks_, 10);
    EXPECT_STREQ(first_, "0.000");
}

// A drag of the drag field shorter than a frame (press, move, release between two frames) moves
// its value; the pointer then leaving the window changes nothing.
TEST_F(GuiInputQueueMouseTest, ADragShorterThanAFrameMovesTheField) {
    frame();
    queue_.mouseMove(dragAt_.x, dragAt_.y);
    queue_.mouseButton(0, kPress);
    queue_.mouseMove(dragAt_.x + 40, dragAt_.y);
    queue_.mouseButton(0, kRelease);
    queue_.mouseInside(false);
    settle();
    EXPECT_GT(dragged_, 1.0f);
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
    EXPECT_LT(ImGui::GetIO().MousePos.x, -1e30f) << "the pointer left the window";
}

// A panel of a checkbox, a selectable tree row, a text field and a scrolling list, which notes the
// frame of each edit and of each new press of the keys the station takes for itself (Ctrl+Z,
// Delete, Ctrl+C), with whether a widget claimed the keyboard in that frame.
class GuiInputQueueOrderTest : public ::testing::Test {
protected:
    struct Press {
        int32_t key = 0;
        int frame = 0;
        bool keyboardClaimed = false;  // WantCaptureKeyboard: the entity keys are not taken
        bool textInput = false;        // WantTextInput: Ctrl+Z is the field's, not the history's
    };
    void frame() {
        queue_.applyBeforeFrame(ImGui::GetIO());
        ++frame_;
        gui_.frame([this] {
            const ImGuiIO& io = ImGui::GetIO();
            for (int32_t key : {GLFW_KEY_Z, GLFW_KEY_DELETE, GLFW_KEY_C}) {
                if (io.KeysDown[key] && io.KeysDownDuration[key] == 0.0f) {
                    presses_.push_back({key, frame_, io.WantCaptureKeyboard, io.WantTextInput});
                }
            }
            if (io.MouseWheel != 0) wheelAt_ = io.MousePos;
            if (ImGui::Checkbox("Box", &box_)) editFrame_ = frame_;
            boxAt_ = centre();
            if (ImGui::Selectable("Row", row_)) {
                row_ = true;
                editFrame_ = frame_;
            }
            rowAt_ = centre();
            if (ImGui::InputText("##field", text_, sizeof text_)) editFrame_ = frame_;
            fieldAt_ = centre();
            ImGui::BeginChild("list", ImVec2(200, 100), true);
            for (int i = 0; i < 50; ++i) ImGui::Text("line %d", i);
            listScroll_ = ImGui::GetScrollY();
            ImGui::EndChild();
            listAt_ = centre();
        });
    }
    int settle() { return settle_frames(queue_, [this] { frame(); }); }
    void click(ImVec2 at) { queue_click(queue_, at); }
    void tap(int32_t key, bool ctrl = false) {
        if (ctrl) queue_.key(GLFW_KEY_LEFT_CONTROL, kPress);
        queue_.key(key, kPress);
        queue_.key(key, kRelease);
        if (ctrl) queue_.key(GLFW_KEY_LEFT_CONTROL, kRelease);
    }

    TestUtil::ImGuiHarness gui_;
    GuiInputQueue queue_;
    int frame_ = 0;
    int editFrame_ = 0;  // the frame of the last edit
    std::vector<Press> presses_;
    bool box_ = false, row_ = false;
    char text_[32] = "0";
    float listScroll_ = 0;
    ImVec2 wheelAt_{-1, -1};
    ImVec2 boxAt_, rowAt_, fieldAt_, listAt_;
};

// All within one slow frame: a click (or a value typed and Enter), then at once a key the station
// takes. The key comes in a frame after the edit's, with nothing claiming the keyboard: the undo
// history has the edit as a step before Ctrl+Z, and the row the click let go of leaves Delete and
// Ctrl+C to the entity keys. The keys once joined the release's frame, the row still active in it.
TEST_F(GuiInputQueueOrderTest, AKeyRightAfterAClickOrEnterComesInAFrameAfterTheEdit) {
    struct Case {
        const char* what;
        int32_t key;
        bool ctrl;
        bool typeIntoField;  // a click into the field, a value and Enter; else a click on `at`
        const ImVec2* at;  // read once the panel was drawn
    };
    for (const Case& c : std::initializer_list<Case>{
             {"the box, then Ctrl+Z", GLFW_KEY_Z, true, false, &boxAt_},
             {"the row, then Delete", GLFW_KEY_DELETE, false, false, &rowAt_},
             {"the row, then Ctrl+C", GLFW_KEY_C, true, false, &rowAt_},
             {"a value and Enter, then Ctrl+Z", GLFW_KEY_Z, true, true, &fieldAt_}}) {
        SCOPED_TRACE(c.what);
        box_ = row_ = false;
        presses_.clear();
        editFrame_ = 0;
        frame();
        frame();
        click(*c.at);
        if (c.typeIntoField) {
            for (char ch : std::string("12")) {
                queue_.key(GLFW_KEY_1, kPress);
                queue_.character(static_cast<uint32_t>(ch));
                queue_.key(GLFW_KEY_1, kRelease);
            }
            tap(GLFW_KEY_ENTER);
        }
        tap(c.key, c.ctrl);
        settle();
        ASSERT_GT(editFrame_, 0) << "no edit";
        ASSERT_EQ(presses_.size(), 1u);
        EXPECT_GT(presses_[0].frame, editFrame_);
        EXPECT_FALSE(presses_[0].keyboardClaimed);
        EXPECT_FALSE(presses_[0].textInput);
        queue_.mouseMove(1000, 700);  // away from the widgets
        settle();
    }
}

// A click on the box, then at once the pointer out over the view and the wheel turned five
// times: the turns come in a frame of their own with the pointer over the view (no window
// scrolls; the scene takes them), not in the click's frame over the panel. Over the list, the
// list scrolls.
TEST_F(GuiInputQueueOrderTest, TheWheelTurnsWhereThePointerWasWhenItTurned) {
    frame();
    click(boxAt_);
    queue_.mouseMove(1000, 400);
    for (int i = 0; i < 5; ++i) queue_.wheel(0, 1);
    settle();
    EXPECT_TRUE(box_);
    EXPECT_EQ(wheelAt_.x, 1000.0f);
    EXPECT_EQ(wheelAt_.y, 400.0f);
    EXPECT_EQ(listScroll_, 0.0f);
    const Vec2 turned = queue_.takeWheel();
    EXPECT_EQ(turned.x, 0.0f);
    EXPECT_EQ(turned.y, 5.0f);
    EXPECT_EQ(queue_.takeWheel().y, 0.0f) << "taken once";

    click(boxAt_);
    queue_.mouseMove(listAt_.x, listAt_.y);
    queue_.wheel(0, -3);
    queue_.wheel(0, std::nanf(""));  // a remote player's record that is no number: dropped
    settle();
    EXPECT_FALSE(box_);
    EXPECT_GT(listScroll_, 0.0f) << "the list under the pointer did not scroll";
    EXPECT_EQ(queue_.takeWheel().y, -3.0f);
}

// Presses of a drag field with the times the window received them, handed over one a frame at
// the frame rate given: a double-click (which opens the field for typing) is told by the presses'
// own times, at any frame rate. At 2 frames a second the library's clock put every pair a second
// apart, and none was one.
TEST(GuiInputQueueDoubleClick, IsToldByThePressesOwnTimes) {
    struct Case {
        const char* what;
        double gapS;          // between the presses; negative: the times are not known
        int presses;
        float frameS;         // the frames' step
        int doubleClicks;
    };
    for (const Case& c : std::initializer_list<Case>{{"150 ms apart at 2 frames a second", 0.15, 2, 0.5f, 1},
                                                     {"150 ms apart at 60 frames a second", 0.15, 2, 1 / 60.0f, 1},
                                                     {"400 ms apart, taken in quick frames", 0.4, 2, 1 / 60.0f, 0},
                                                     {"a third press is a triple-click", 0.15, 3, 0.5f, 1},
                                                     {"no times: the library's clock", -1, 2, 1 / 60.0f, 1}}) {
        SCOPED_TRACE(c.what);
        TestUtil::ImGuiHarness gui;
        GuiInputQueue queue;
        float value = 0;
        ImVec2 at;
        int doubleClicks = 0;
        const auto frame = [&] {
            ImGui::GetIO().DeltaTime = c.frameS;
            queue.applyBeforeFrame(ImGui::GetIO());
            gui.frame([&] {
                if (ImGui::GetIO().MouseDoubleClicked[0]) ++doubleClicks;
                ImGui::DragFloat("##drag", &value, 0.1f);
                at = centre();
            });
        };
        frame();
        queue.mouseMove(at.x, at.y);
        for (int i = 0; i < c.presses; ++i) {
            const double t = c.gapS < 0 ? -1.0 : 100.0 + i * c.gapS;
            queue.mouseButton(0, kPress, t);
            queue.mouseButton(0, kRelease, t < 0 ? t : t + 0.05);
        }
        settle_frames(queue, frame);
        EXPECT_EQ(doubleClicks, c.doubleClicks);
    }
}

}  // namespace
}  // namespace Mirn
