/*
 * Feeds synthetic input to a hidden window and checks what its queries answer. Local events enter
 * the queue that the GLFW callbacks use; remote ones come through a ConfiguratorServer whose
 * player has taken control. Queued events take effect at update(), which turns them into one frame
 * of state, so tests alternate between pushing and updating, and a second update() without events
 * shows what lasts longer than a frame. Reading the local clipboard from another thread instead
 * needs the main thread to pump. input_suppressed_since lives outside the fixtures and is reset in
 * their SetUp().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

#include "configurator/configurator_server.h"
#include "support/configurator_player.h"
#include "utils/chrono.h"
#include "window_fixture.h"

namespace Mirn {
namespace {

using TestUtil::WindowTest;

constexpr int32_t kKeyA = GLFW_KEY_A;
constexpr int32_t kPress = GLFW_PRESS, kRelease = GLFW_RELEASE, kRepeat = GLFW_REPEAT;

bool listed(const std::vector<KeyStateEntry>& keys, int32_t key) {
    return std::any_of(keys.begin(), keys.end(), [&](const KeyStateEntry& e) { return e.key == key; });
}

class WindowInput : public WindowTest {
protected:
    void SetUp() override {
        // Has to be set before the base SetUp(), which reads it to decide about a private X server
        // and does so before glfwInit().
        privateDisplay_ = true;  // the clipboard tests own the X selection
        WindowTest::SetUp();
        // This variable outlives the fixture, so a stamp left by an earlier test in the process
        // could silence the keys of this one.
        input_suppressed_since = 0.0;
        open();
    }
};

// A tap shorter than a frame (xdotool taps for about 12 ms; a slow output mode draws a frame in
// half a second) still counts as one press, with the modifiers held at the press.
TEST_F(WindowInput, KeyPressedAndReleasedWithinOneFrameCountsOnce) {
    key(kKeyA, kPress);
    key(kKeyA, kRelease);
    window_.update();
    EXPECT_EQ(window_.keyState(kKeyA), KeyState{});  // not down
    // A 1 accepts either state of a modifier; ModifierRequirements covers 2 and 3.
    EXPECT_FALSE(window_.isKeyDown(kKeyA, 1, 1, 1, 1));
    EXPECT_TRUE(window_.isKeyPressed(kKeyA, 1, 1, 1, 1));
    EXPECT_TRUE(window_.isKeyPressed(kKeyA, 1, 1, 1, 1)) << "asking twice in one frame";
    EXPECT_TRUE(listed(window_.newlyPressedKeys(), kKeyA));
    // With no new events this starts a second frame, where the press must be gone.
    window_.update();
    EXPECT_FALSE(window_.isKeyPressed(kKeyA, 1, 1, 1, 1)) << "the tap counts in one frame only";
    EXPECT_FALSE(listed(window_.newlyPressedKeys(), kKeyA));

    // Two taps between the same two polls are one press.
    key(kKeyA, kPress);
    key(kKeyA, kRelease);
    key(kKeyA, kPress);
    key(kKeyA, kRelease);
    window_.update();
    EXPECT_TRUE(window_.isKeyPressed(kKeyA, 1, 1, 1, 1));
    window_.update();
    EXPECT_FALSE(window_.isKeyPressed(kKeyA, 1, 1, 1, 1));
}

// Undo counts every press: two Ctrl+Z taps between two polls are two, each with the modifiers
// of its own press; a held key is one press in its first frame; a tap of Z alone is no Ctrl+Z.
TEST_F(WindowInput, KeyPressCountCountsEveryPressOfTheFrame) {
    const auto ctrlZ = [this] {
        return window_.keyPressCount(GLFW_KEY_Z, kModifierHeld, kModifierNotHeld, kModifierNotHeld, kModifierNotHeld);
    };
    key(GLFW_KEY_LEFT_CONTROL, kPress);
    key(GLFW_KEY_Z, kPress);
    key(GLFW_KEY_Z, kRelease);
    key(GLFW_KEY_Z, kPress);
    key(GLFW_KEY_Z, kRelease);
    // Ctrl goes up between the second and the third Z press, so the three presses of this frame
    // split into two with Ctrl and one without.
    key(GLFW_KEY_LEFT_CONTROL, kRelease);
    key(GLFW_KEY_Z, kPress);  // after Ctrl went up: a plain Z
    key(GLFW_KEY_Z, kRelease);
    window_.update();
    EXPECT_EQ(ctrlZ(), 2);
    EXPECT_EQ(window_.keyPressCount(GLFW_KEY_Z, kModifierNotHeld, kModifierNotHeld, kModifierNotHeld, kModifierNotHeld), 1);
    window_.update();
    EXPECT_EQ(ctrlZ(), 0);
    key(GLFW_KEY_LEFT_CONTROL, kPress);
    key(GLFW_KEY_Z, kPress);  // held over frames
    window_.update();
    EXPECT_EQ(ctrlZ(), 1);
    window_.update();
    EXPECT_EQ(ctrlZ(), 0);
    key(GLFW_KEY_Z, kRelease);
    key(GLFW_KEY_LEFT_CONTROL, kRelease);
    window_.update();
    EXPECT_EQ(ctrlZ(), 0);
}

TEST_F(WindowInput, ATappedShortcutKeepsTheModifiersOfItsPress) {
    KeyboardShortcut ctrlS;
    ctrlS.key = static_cast<Key>(GLFW_KEY_S);
    ctrlS.ctrl_down = true;
    // Ctrl+S as a chord tapped between two polls: everything is up again at the poll.
    for (int tap = 0; tap < 3; ++tap) {
        key(GLFW_KEY_LEFT_CONTROL, kPress);
        key(GLFW_KEY_S, kPress);
        key(GLFW_KEY_S, kRelease);
        key(GLFW_KEY_LEFT_CONTROL, kRelease);
        window_.update();
        EXPECT_TRUE(window_.isShortcutPressed(ctrlS)) << "tap " << tap;
        EXPECT_TRUE(window_.isKeyPressed(GLFW_KEY_S, kModifierHeld, kModifierNotHeld, kModifierNotHeld, kModifierNotHeld));
        // The complementary query: Ctrl was down at the press, so asking for it not held must fail
        // even though it is up by now.
        EXPECT_FALSE(window_.isKeyPressed(GLFW_KEY_S, kModifierNotHeld, kModifierAny, kModifierAny, kModifierAny));
        EXPECT_FALSE(window_.isKeyDown(GLFW_KEY_LEFT_CONTROL, 1, 1, 1, 1));
        window_.update();
        EXPECT_FALSE(window_.isShortcutPressed(ctrlS));
    }
    // S tapped after Ctrl went up (within the same frame) is a plain S.
    key(GLFW_KEY_LEFT_CONTROL, kPress);
    key(GLFW_KEY_LEFT_CONTROL, kRelease);
    key(GLFW_KEY_S, kPress);
    key(GLFW_KEY_S, kRelease);
    window_.update();
    EXPECT_FALSE(window_.isShortcutPressed(ctrlS));
    EXPECT_TRUE(window_.isKeyPressed(GLFW_KEY_S, kModifierNotHeld, kModifierNotHeld, kModifierNotHeld, kModifierNotHeld));
}

TEST_F(WindowInput, ATapIsSilencedByTheSuppressionToo) {
    while (time_now_s() < 1.0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    key(kKeyA, kPress);
    key(kKeyA, kRelease);
    // 0.4 s lies inside the suppression period; SuppressionSilencesTheKeyboardOnly finds it over
    // at 0.6 s.
    input_suppressed_since = time_now_s() - 0.4;
    window_.update();
    EXPECT_FALSE(window_.isKeyPressed(kKeyA, 1, 1, 1, 1));
    EXPECT_TRUE(window_.newlyPressedKeys().empty());
}

TEST_F(WindowInput, HeldKeyIsPressedInTheFirstFrameOnly) {
    key(kKeyA, kPress);
    window_.update();
    EXPECT_TRUE(window_.isKeyPressed(kKeyA, 1, 1, 1, 1));
    EXPECT_TRUE(window_.isKeyDown(kKeyA, 1, 1, 1, 1));
    // An auto-repeat keeps the key down but is not a new press.
    key(kKeyA, kRepeat);
    window_.update();
    EXPECT_FALSE(window_.isKeyPressed(kKeyA, 1, 1, 1, 1));
    EXPECT_TRUE(window_.isKeyDown(kKeyA, 1, 1, 1, 1));
    EXPECT_TRUE(listed(window_.heldKeys(), kKeyA));
    key(kKeyA, kRelease);
    window_.update();
    EXPECT_FALSE(window_.isKeyDown(kKeyA, 1, 1, 1, 1));
    EXPECT_TRUE(window_.heldKeys().empty());
}

TEST_F(WindowInput, ModifierRequirements) {
    key(GLFW_KEY_LEFT_SHIFT, kPress);
    key(kKeyA, kPress);
    window_.update();
    // The four numbers are requirements for the modifiers, Ctrl and Shift first: 1 accepts either
    // state, 2 wants it held, 3 wants it up. Shift is down here, so 3 fails and 2 passes in its
    // place.
    EXPECT_FALSE(window_.isKeyPressed(kKeyA, 1, 3, 1, 1));
    EXPECT_TRUE(window_.isKeyPressed(kKeyA, 1, 2, 1, 1));
    EXPECT_TRUE(window_.isKeyPressed(kKeyA, 1, 1, 1, 1));
    EXPECT_FALSE(window_.isKeyPressed(kKeyA, 2, 2, 1, 1));
    const KeyState state = window_.keyState(kKeyA);
    EXPECT_TRUE(state.down);
    EXPECT_TRUE(state.shift);
    EXPECT_FALSE(state.ctrl);
}

TEST_F(WindowInput, ShortcutsNeedExactlyTheirModifiers) {
    KeyboardShortcut ctrlQ;
    ctrlQ.key = static_cast<Key>(GLFW_KEY_Q);
    ctrlQ.ctrl_down = true;
    key(GLFW_KEY_LEFT_CONTROL, kPress);
    key(GLFW_KEY_LEFT_SHIFT, kPress);
    key(GLFW_KEY_Q, kPress);
    window_.update();
    EXPECT_FALSE(window_.isShortcutPressed(ctrlQ));  // shift is held too
    // Q has to go up for a frame before it can count as newly pressed; the shortcut then sees Ctrl
    // alone.
    key(GLFW_KEY_Q, kRelease);
    key(GLFW_KEY_LEFT_SHIFT, kRelease);
    window_.update();
    key(GLFW_KEY_Q, kPress);
    window_.update();
    EXPECT_TRUE(window_.isShortcutPressed(ctrlQ));
    EXPECT_FALSE(window_.isShortcutPressed(KeyboardShortcut{}));  // no key
}

// Print screen counts once per press: a tap within one frame, a press held over frames (its
// release comes later: X11 delivers both), and a release that comes alone (where the system
// keeps the press for itself).
TEST_F(WindowInput, PrintScreenCountsOncePerPressWhetherItsPressArrivesOrOnlyItsRelease) {
    const int32_t ps = GLFW_KEY_PRINT_SCREEN;
    // A tap, the very first.
    key(ps, kPress);
    key(ps, kRelease);
    window_.update();
    EXPECT_TRUE(window_.isKeyPressed(ps, 1, 1, 1, 1));
    window_.update();
    EXPECT_FALSE(window_.isKeyPressed(ps, 1, 1, 1, 1));
    // Held over three frames: counted at the press only.
    for (int round = 0; round < 2; ++round) {
        key(ps, kPress);
        window_.update();
        EXPECT_TRUE(window_.isKeyPressed(ps, 1, 1, 1, 1)) << "round " << round;
        window_.update();
        EXPECT_FALSE(window_.isKeyPressed(ps, 1, 1, 1, 1)) << "held";
        // The press belonging to this release was counted already. Counting the release too would
        // report one keystroke twice.
        key(ps, kRelease);
        window_.update();
        EXPECT_FALSE(window_.isKeyPressed(ps, 1, 1, 1, 1)) << "the release of a held press";
        window_.update();
        EXPECT_FALSE(window_.isKeyPressed(ps, 1, 1, 1, 1));
    }
    // A release alone after a frame without the key down.
    key(ps, kRelease);
    // No press came between the previous release and this one, so the release itself stands for
    // the press and counts for one frame.
    window_.update();
    EXPECT_TRUE(window_.isKeyPressed(ps, 1, 1, 1, 1));
    window_.update();
    EXPECT_FALSE(window_.isKeyPressed(ps, 1, 1, 1, 1));
}

TEST_F(WindowInput, SuppressionSilencesTheKeyboardOnly) {
    // The clock starts with the process; let it pass 1 s so "0.4 s ago" is a positive stamp.
    while (time_now_s() < 1.0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    key(kKeyA, kPress);
    // Queued in the same frame as the key, to show that the mouse gets through the suppression.
    window_.injectMouseClick(0);
    input_suppressed_since = time_now_s() - 0.4;
    window_.update();
    EXPECT_FALSE(window_.isKeyDown(kKeyA, 1, 1, 1, 1));
    EXPECT_FALSE(window_.isKeyPressed(kKeyA, 1, 1, 1, 1));
    EXPECT_EQ(window_.keyState(kKeyA), KeyState{});
    EXPECT_TRUE(window_.heldKeys().empty());
    EXPECT_TRUE(window_.newlyPressedKeys().empty());
    EXPECT_TRUE(window_.isMouseButtonPressed(0));
    // No update() follows: the held key reappears at once, so isKeyDown() compares the stamp when
    // asked, and the key state itself was kept during the suppression.
    input_suppressed_since = time_now_s() - 0.6;
    EXPECT_TRUE(window_.isKeyDown(kKeyA, 1, 1, 1, 1));
}

TEST_F(WindowInput, InjectedClickIsPressedAndReleasedNextFrame) {
    window_.injectMouseClick(0);
    EXPECT_FALSE(window_.isMouseButtonPressed(0));
    window_.update();
    // Press and release fall in one frame, so a click is reported by both queries for that frame.
    EXPECT_TRUE(window_.isMouseButtonPressed(0));
    EXPECT_TRUE(window_.isMouseButtonReleased(0));
    EXPECT_FALSE(window_.isMouseButtonPressed(1));
    window_.update();
    EXPECT_FALSE(window_.isMouseButtonPressed(0));
    EXPECT_FALSE(window_.isMouseButtonDown(0));
}

TEST_F(WindowInput, ScrollModes) {
    api().pushEvent(WindowEvent::scrollEvent(1, 2));
    window_.update();
    EXPECT_EQ(window_.scrollState().scroll, 2.0f);

    window_.setScrollMode(ScrollMode::trackpad);
    window_.setMouseInverted(true);
    api().pushEvent(WindowEvent::scrollEvent(1, 2));
    window_.update();
    // Trackpad mode moves both parts into pan, here with the sign turned by setMouseInverted():
    // (1, 2) gives (-1, -2).
    EXPECT_EQ(window_.scrollState().pan, (Vec2{-1, -2}));
    EXPECT_EQ(window_.scrollState().scroll, 0.0f);

    // A Ctrl key held in trackpad mode turns the gesture back into scroll and leaves pan at zero.
    key(GLFW_KEY_RIGHT_CONTROL, kPress);
    api().pushEvent(WindowEvent::scrollEvent(1, 2));
    window_.update();
    EXPECT_EQ(window_.scrollState().scroll, 7.5f);
    EXPECT_EQ(window_.scrollState().pan, (Vec2{0, 0}));
}

TEST_F(WindowInput, ScrollValuesThatAreNoFloatAreDropped) {
    // Infinity and NaN are not finite, and 1e300 is far above the largest float, about 3.4e38. A
    // sum containing one of them would ruin the frame's scroll value.
    for (double bad : {std::numeric_limits<double>::infinity(), std::nan(""), 1e300}) {
        api().pushEvent(WindowEvent::scrollEvent(0, bad));
    }
    // Follows the bad values in one frame: exactly 1 shows that they were dropped singly and the
    // rest of the queue was kept.
    api().pushEvent(WindowEvent::scrollEvent(0, 1));
    window_.update();
    EXPECT_EQ(window_.scrollState().scroll, 1.0f);
}

TEST_F(WindowInput, SizesFocusAndShutdownFromEvents) {
    // A zero width: size() and localSize() are expected to show the 640 x 480 of the next event,
    // so this one leaves no mark on them.
    api().pushEvent(WindowEvent::windowResizeEvent(0, 500));
    api().pushEvent(WindowEvent::framebufferResizeEvent(640, 480));
    api().pushEvent(WindowEvent::windowPosEvent(30, 40));
    api().pushEvent(WindowEvent::windowFocusEvent(false));
    api().pushEvent(WindowEvent::touchInputEvent(3, 1, 5.0f, 6.0f));
    window_.update();
    EXPECT_EQ(window_.framebufferSize(), (Vec2i{1900, 1000}));
    EXPECT_EQ(window_.size(), (Vec2i{640, 480}));
    EXPECT_EQ(window_.localSize(), (Vec2i{640, 480}));
    EXPECT_EQ(window_.windowPosition(), (Vec2i{30, 40}));
    EXPECT_FALSE(window_.isFocused());
    ASSERT_EQ(window_.touchEvents().size(), 1u);
    EXPECT_EQ(window_.touchEvents()[0].touch_id, 3);
    EXPECT_FALSE(window_.isShutdownRequested());
    api().pushEvent(WindowEvent(WindowEventKind::ShutdownEvent));
    window_.update();
    EXPECT_TRUE(window_.isShutdownRequested());
    // Touch events belong to the frame that delivered them; a later update() empties the list.
    EXPECT_TRUE(window_.touchEvents().empty());
}

TEST_F(WindowInput, ClipboardGoesThroughThePump) {
    window_.setClipboardText("first text");
    std::string read;
    std::atomic<bool> done{false};
    // GLFW allows clipboard access from the main thread alone, so the other thread's request is
    // served by the pumpEvents() loop here.
    std::thread render([&] {
        read = window_.getClipboardText();
        done = true;
    });
    while (!done) window_.pumpEvents();
    render.join();
    EXPECT_EQ(read, "first text");
    EXPECT_EQ(std::string(glfwGetClipboardString(window_.glfwWindow())), "first text");
}

TEST_F(WindowInput, ClipboardWaitIsBoundedWhenNobodyPumps) {
    const auto start = std::chrono::steady_clock::now();
    std::string text;
    // The main thread goes straight into join() without pumping, so the request can't be served
    // and the call has to give up by itself.
    std::thread render([&] { text = window_.getClipboardText(); });
    render.join();
    const auto waited = std::chrono::steady_clock::now() - start;
    // Both bounds matter: the lower one shows that the call did wait, the upper one that it
    // doesn't hold up the caller for long.
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::seconds(2));
}

class WindowRemote : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        input_suppressed_since = 0.0;
        server_ = ConfiguratorServer::New::create();
        // The window is given a pointer to the server, so the server is created first; the player
        // takes control once both exist.
        open(false, &server_);
        TestUtil::player_takes_control(server_, 1280, 720);
    }
    // window_ sits in the base class and is destructed after this member, but TearDown() has
    // already destroyed the window by then, so the window is gone before the server it was given.
    ConfiguratorServer server_;
};

TEST_F(WindowRemote, PlayerInputReplacesLocalInput) {
    key(kKeyA, kPress);  // local: ignored for state, kept in the last events
    // The player's messages carry input events only: no resize can come from it.
    const WindowEvent remote[1] = {WindowEvent::keyEvent(GLFW_KEY_B, 0, kPress, 0)};
    TestUtil::player_events(server_, remote, 1);
    window_.update();
    EXPECT_FALSE(window_.isKeyDown(kKeyA, 1, 1, 1, 1));
    EXPECT_TRUE(window_.isKeyDown(GLFW_KEY_B, 1, 1, 1, 1));
    // The list holds the local A and not the player's B: it keeps what arrived locally, even while
    // the key state follows the player.
    ASSERT_EQ(window_.lastEvents().size(), 1u);
    EXPECT_EQ(window_.lastEvents()[0].payload.key.key, kKeyA);
    EXPECT_TRUE(window_.isFocused());
    EXPECT_FALSE(window_.isLeftShiftDown());
    // The player's 1280 x 720 replaces the sizes reported to callers, while localSize() keeps that
    // of the real window.
    EXPECT_EQ(window_.framebufferSize(), (Vec2i{1280, 720}));
    EXPECT_EQ(window_.size(), (Vec2i{1280, 720}));
    EXPECT_NE(window_.localSize(), (Vec2i{1280, 720}));

    // The cursor is at 10, 20; the next two values put button 0 up and button 1 down.
    TestUtil::player_mouse(server_, {10, 20, 0, 1, 0, 0});
    window_.update();
    EXPECT_EQ(window_.cursorPositionF(), (Vec2{10, 20}));
    EXPECT_TRUE(window_.isMouseButtonDown(1));
    EXPECT_FALSE(window_.isMouseButtonDown(0));
}

TEST_F(WindowRemote, AtMost4096PlayerEventsPerFrame) {
    // A scroll of 1 per event makes the sum a count of the events handled.
    std::vector<WindowEvent> many(5000, WindowEvent::scrollEvent(0, 1));
    TestUtil::player_events(server_, many.data(), static_cast<int32_t>(many.size()));
    window_.update();
    EXPECT_EQ(window_.scrollState().scroll, 4096.0f);
    window_.update();
    // The surplus waits for the next frame and isn't lost: 5000 - 4096 = 904.
    EXPECT_EQ(window_.scrollState().scroll, 904.0f);
}

TEST_F(WindowRemote, HugeRemoteScrollIsDroppedNotFatal) {
    // Both parts of the first event exceed the float range, so the frame's scroll is the 3 of the
    // second alone.
    const WindowEvent hostile[2] = {WindowEvent::scrollEvent(1e300, -1e300), WindowEvent::scrollEvent(0, 3)};
    TestUtil::player_events(server_, hostile, 2);
    window_.update();
    EXPECT_EQ(window_.scrollState().scroll, 3.0f);
}

TEST_F(WindowRemote, ClipboardIsExchangedWithThePlayer) {
    window_.setClipboardText("same");
    // Setting the same text again must not queue a second transfer: the player gets it once, then
    // nullopt.
    window_.setClipboardText("same");
    EXPECT_EQ(TestUtil::clipboard_for_player(server_), std::optional<std::string>("same"));
    EXPECT_EQ(TestUtil::clipboard_for_player(server_), std::nullopt);  // sent once
    TestUtil::player_clipboard(server_, "from player");
    // While the player is in control the text comes through the server, so this call gets its
    // answer without a second thread or pumping.
    EXPECT_EQ(window_.getClipboardText(), "from player");
    EXPECT_EQ(window_.getClipboardText(), "from player");  // kept until the player sends more
}

}  // namespace
}  // namespace Mirn
