// The browser loop against a recording engine, with commands applied to a bridge as the link
// applies them and a clock of the test's own: request flags, addresses, focus, zoom reports,
// repaint requests, and the input translation (keys, characters, clicks with double-click
// counting, the side buttons, wheel steps).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plugins/webview/child_process/bridge.h"
#include "plugins/webview/child_process/browser_loop.h"
#include "plugins/webview/child_process/input.h"
#include "plugins/webview/support/shm_object.h"
#include "recording_engine.h"

namespace Mirn::Webview {
namespace {

using Calls = std::vector<std::string>;

class WebviewLoop : public ::testing::Test {
protected:
    void SetUp() override { queues_ = bridge_.publishQueues({}); }
    // One pass at `ms` milliseconds; the engine's calls of it.
    Calls passAt(int64_t ms) {
        now_ = ms * 1'000'000;
        loop_.pass();
        return engine_.take();
    }
    Calls pass() { return passAt(now_ / 1'000'000 + 16); }
    void events(std::vector<WebviewEvent> list) { bridge_.apply(Events{std::move(list)}); }
    // The replies queued so far.
    std::vector<WebviewReply> replies() {
        std::vector<WebviewReply> out;
        while (auto r = queues_.replies->tryTake()) out.push_back(*r);
        return out;
    }

    Bridge bridge_;
    LinkQueues queues_;
    RecordingEngine engine_;
    int64_t now_ = 10'000'000'000;  // 10 s: well after the last click time of 0
    BrowserLoop loop_{bridge_, engine_, "https://first/", [this] { return now_; }};
};

TEST_F(WebviewLoop, FocusComesFirstThenOnlyChanges) {
    EXPECT_EQ(pass(), (Calls{"focus"}));  // the focus value starts true, the last applied false
    EXPECT_EQ(pass(), Calls{});
    bridge_.apply(Focused{false});
    EXPECT_EQ(pass(), (Calls{"blur"}));
    EXPECT_TRUE(replies().empty());
}

TEST_F(WebviewLoop, FocusedFalseFirstNeverFocuses) {
    bridge_.apply(Focused{false});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pass(), Calls{});
}

TEST_F(WebviewLoop, RequestsAreTakenOncePerPass) {
    pass();
    for (int i = 0; i < 3; ++i) bridge_.apply(NavigateBack{});
    bridge_.apply(NavigateForward{});
    bridge_.apply(Refresh{});
    bridge_.apply(RefreshWithoutCache{});
    EXPECT_EQ(pass(), (Calls{"reload", "reload ignoring cache", "back", "forward"}));
    EXPECT_EQ(pass(), Calls{});
}

TEST_F(WebviewLoop, ZoomIsReportedAsTheScaleOnlyWhenItChanges) {
    pass();
    bridge_.apply(ZoomIn{});
    EXPECT_EQ(pass(), (Calls{"zoom 2"}));
    EXPECT_EQ(replies(), (std::vector<WebviewReply>{CurrentScale{1.2}}));
    EXPECT_EQ(bridge_.currentScale(), 1.2);
    EXPECT_EQ(pass(), Calls{});
    EXPECT_TRUE(replies().empty());
    bridge_.apply(ZoomIn{});
    bridge_.apply(ZoomReset{});
    EXPECT_EQ(pass(), (Calls{"zoom 2", "zoom 1"}));
    EXPECT_EQ(replies(), (std::vector<WebviewReply>{CurrentScale{1.0}}));
}

TEST_F(WebviewLoop, AddressesLoadWhenNewAndTheyFit) {
    pass();
    bridge_.apply(Navigate{"https://first/"});  // what the browser was created with
    EXPECT_EQ(pass(), Calls{});
    bridge_.apply(Navigate{"https://one/"});
    bridge_.apply(Navigate{"https://two/"});
    EXPECT_EQ(pass(), (Calls{"load https://two/"}));
    bridge_.apply(Navigate{""});
    EXPECT_EQ(pass(), Calls{});
    const std::string fits = "https://" + std::string(4094 - 8, 'a');
    const std::string tooLong = fits + "b";
    ASSERT_EQ(fits.size(), 4094u);
    bridge_.apply(Navigate{fits});
    EXPECT_EQ(pass(), (Calls{"load " + fits}));
    bridge_.apply(Navigate{tooLong});
    EXPECT_EQ(pass(), Calls{});
    bridge_.apply(Navigate{fits});  // the same as loaded: nothing
    EXPECT_EQ(pass(), Calls{});
}

TEST_F(WebviewLoop, RepaintIsAskedForEveryPassUntilAFrameAndNeverForASetThatTakesNone) {
    TestUtil::TestFrameSet f(TestUtil::unique_shm_prefix("repaint"), 10, 10, 400);
    ASSERT_TRUE(f.ok());
    const auto sized = [&](int32_t width, int32_t height) {
        Webview::Setup s = TestUtil::setup_of(f);
        s.width = width;
        s.height = height;
        return s;
    };
    pass();
    bridge_.applySetup(sized(10, 10));
    EXPECT_EQ(pass(), (Calls{"resized", "invalidate view"}));
    EXPECT_EQ(pass(), (Calls{"resized", "invalidate view"}));
    const std::vector<uint8_t> frame(10 * 10 * 4, 7);
    bridge_.writeFrame(10, 10, frame.data());
    EXPECT_EQ(pass(), Calls{});
    // Sets that cannot take a frame are no reason to repaint: images smaller than the view, a
    // view larger than the child draws, objects that are not there.
    Webview::Setup missing = sized(10, 10);
    missing.image_a = f.prefix + "_nothing";
    for (const Webview::Setup& bad : {sized(20, 20), sized(70000, 70000), sized(16384, 16384), missing}) {
        SCOPED_TRACE(std::to_string(bad.width) + " x " + std::to_string(bad.height));
        EXPECT_TRUE(bridge_.applySetup(bad));
        EXPECT_EQ(pass(), Calls{});
        EXPECT_EQ(pass(), Calls{});
    }
}

TEST_F(WebviewLoop, KeysWithVirtualKeyCodesFlagsAndEnterCharacters) {
    pass();
    events({KeyEvent{65, 38, 1, 0x01}, KeyEvent{65, 38, 2, 0x01}, KeyEvent{65, 38, 0, 0x01}, KeyEvent{257, 36, 1, 0},
            KeyEvent{257, 36, 0, 0}, KeyEvent{335, 104, 2, 0x22}, CharEvent{0x1F600}, KeyEvent{999, 1, 1, 0x40}});
    pass();
    const std::vector<BrowserKeyEvent>& k = engine_.keys;
    ASSERT_EQ(k.size(), 10u);
    const auto expect = [](const BrowserKeyEvent& e, KeyEventType type, int32_t code, uint32_t mods, int32_t native,
                           char16_t character) {
        EXPECT_EQ(e.type, type);
        EXPECT_EQ(e.windowsKeyCode, code);
        EXPECT_EQ(e.modifiers, mods);
        EXPECT_EQ(e.nativeKeyCode, native);
        EXPECT_EQ(e.character, character);
        EXPECT_FALSE(e.isSystemKey);
    };
    expect(k[0], KeyEventType::RawKeyDown, 65, 2, 38 * 65536, 0);      // Shift+A
    expect(k[1], KeyEventType::RawKeyDown, 65, 8194, 38 * 65536, 0);   // held: repeat
    expect(k[2], KeyEventType::KeyUp, 65, 2, 38 * 65536, 0);
    expect(k[3], KeyEventType::RawKeyDown, 13, 0, 36 * 65536, 0);      // Enter...
    expect(k[4], KeyEventType::Char, 13, 0, 0, 13);                     // ...and its character
    expect(k[5], KeyEventType::KeyUp, 13, 0, 36 * 65536, 0);           // released: no character
    expect(k[6], KeyEventType::RawKeyDown, 13, 8192 | 4 | 256, 104 * 65536, 0);  // keypad Enter held
    expect(k[7], KeyEventType::Char, 13, 0, 0, 13);
    expect(k[8], KeyEventType::Char, 128512, 0, 0, 0xF600);            // U+1F600
    expect(k[9], KeyEventType::RawKeyDown, -1, 0, 65536, 0);            // no code, no known modifier
}

TEST(WebviewInput, KeyTableAndModifierBits) {
    struct Case {
        int32_t key, code;
    };
    for (const Case& c : std::initializer_list<Case>{{32, 32},   {39, 222},  {44, 188},  {47, 191},  {48, 48},
                                                    {57, 57},   {59, 226},  {61, 187},  {336, 187}, {65, 65},
                                                    {90, 90},   {91, 219},  {93, 221},  {96, 192},  {161, 223},
                                                    {256, 27},  {258, 9},   {261, 46},  {262, 39},  {265, 38},
                                                    {266, 33},  {267, 34},  {268, 36},  {269, 35},  {280, 20},
                                                    {284, 19},  {290, 112}, {313, 135}, {320, 96},  {329, 105},
                                                    {330, 110}, {334, 107}, {340, 160}, {344, 161}, {342, 18},
                                                    {346, 18},  {343, 91},  {347, 92},  {348, 93},  {97, -1},
                                                    {162, -1},  {289, -1},  {314, -1},  {349, -1},  {-1, -1}}) {
        EXPECT_EQ(windows_key_code(c.key), c.code) << c.key;
    }
    EXPECT_EQ(event_flags(0x3F), 2u | 4u | 8u | 128u | 1u | 256u);
    EXPECT_EQ(event_flags(0x40 | 0x80), 0u);
}

TEST_F(WebviewLoop, ClicksCountOnWithinTheDoubleClickWindow) {
    pass();
    bridge_.apply(MouseState{100, 50});
    const auto click = [&](int32_t action, int64_t ms) {
        events({MouseButtonEvent{0, action, 0}});
        return passAt(ms);
    };
    EXPECT_EQ(passAt(20'000), (Calls{"move 100,50 flags 0"}));
    EXPECT_EQ(click(1, 20'100), (Calls{"click 0 down count 1 flags 16"}));
    EXPECT_EQ(click(0, 20'150), (Calls{"click 0 up count 1 flags 0"}));
    EXPECT_EQ(click(1, 20'200), (Calls{"click 0 down count 2 flags 16"}));
    EXPECT_EQ(click(0, 20'250), (Calls{"click 0 up count 2 flags 0"}));
    EXPECT_EQ(click(1, 20'300), (Calls{"click 0 down count 2 flags 16"}));  // a third click stays at 2
    EXPECT_EQ(click(0, 20'350), (Calls{"click 0 up count 2 flags 0"}));
    // One second later the window has closed: counting starts again.
    EXPECT_EQ(click(1, 21'350), (Calls{"click 0 down count 1 flags 16"}));
    EXPECT_EQ(click(0, 21'400), (Calls{"click 0 up count 1 flags 0"}));
    // Three pixels away (more than half of 4) is outside the window too.
    bridge_.apply(MouseState{103, 50});
    EXPECT_EQ(click(1, 21'450), (Calls{"move 103,50 flags 0", "click 0 down count 1 flags 16"}));
}

TEST_F(WebviewLoop, RightAndMiddleButtonsWithTheirHeldFlags) {
    pass();
    events({MouseButtonEvent{1, 1, 0}});
    EXPECT_EQ(pass(), (Calls{"click 2 down count 1 flags 64"}));
    bridge_.apply(MouseState{5, 6});
    events({MouseButtonEvent{2, 1, 0}});
    EXPECT_EQ(pass(), (Calls{"move 5,6 flags 64", "click 1 down count 1 flags 96"}));
    events({MouseButtonEvent{1, 0, 0}, MouseButtonEvent{2, 0, 0}});
    EXPECT_EQ(pass(), (Calls{"click 2 up count 1 flags 32", "click 1 up count 1 flags 0"}));
}

TEST_F(WebviewLoop, SideButtonsGoBackAndForwardOnPressOnly) {
    pass();
    events({MouseButtonEvent{3, 1, 0}, MouseButtonEvent{3, 0, 0}, MouseButtonEvent{4, 1, 0}, MouseButtonEvent{4, 2, 0},
            MouseButtonEvent{5, 1, 0}});
    EXPECT_EQ(pass(), (Calls{"back", "forward"}));
}

TEST_F(WebviewLoop, WheelStepsTimesAHundredWithoutTheFraction) {
    pass();
    events({ScrollEvent{0, -1.5}, ScrollEvent{0, 0.004}, ScrollEvent{2.25, 1}, ScrollEvent{1e12, -1e12}});
    EXPECT_EQ(pass(), (Calls{"wheel 0,-150", "wheel 0,0", "wheel 225,100", "wheel 2147483647,-2147483648"}));
}

TEST_F(WebviewLoop, EveryPositionMovesAndBatchesComeInOrder) {
    pass();
    bridge_.apply(MouseState{1, 1});
    bridge_.apply(MouseState{2, 2});
    events({});
    events({ScrollEvent{0, 1}});
    events({TouchInputEvent{1, Press{}, {1, 1}}, WindowFocusEvent{true}, ShutdownEvent{}, FramebufferResizeEvent{{1, 1}}});
    EXPECT_EQ(pass(), (Calls{"move 1,1 flags 0", "move 2,2 flags 0", "wheel 0,100"}));
}

// A press lands where the pointer was moved just before it: a move that reaches the link after
// the loop took the positions of its pass comes with the batch that follows it, and is not moved
// to again afterwards.
TEST(WebviewBridge, AMoveThatCameJustBeforeABatchIsPassedOnWithItOnce) {
    Bridge bridge;
    LinkQueues q = bridge.publishQueues({});
    std::vector<WindowEvent> records(kEventRecords);
    int32_t xy[2] = {0, 0};
    bridge.apply(MouseState{50, 120});
    ASSERT_TRUE(bridge.takeMouseState(xy));  // the loop's pass takes the positions...
    EXPECT_EQ(xy[1], 120);
    bridge.apply(MouseState{50, 20});  // ...then the next move and the press reach the link
    bridge.apply(Events{{MouseButtonEvent{0, 1, 0}}});
    bridge.apply(Events{{MouseButtonEvent{0, 0, 0}}});
    std::optional<MouseState> pointer;
    int32_t count = kEventRecords;
    ASSERT_TRUE(bridge.takeInputEvent(records.data(), &count, &pointer));
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->x, 50);
    EXPECT_EQ(pointer->y, 20);
    EXPECT_EQ(records[0].kind, WindowEventKind::MouseButtonEvent);
    count = kEventRecords;
    ASSERT_TRUE(bridge.takeInputEvent(records.data(), &count, &pointer));  // the release: no move
    EXPECT_FALSE(pointer);
    EXPECT_FALSE(bridge.takeMouseState(xy)) << "moved back to " << xy[0] << "," << xy[1];
    // Positions taken first are not passed on again with the batch after them.
    bridge.apply(MouseState{7, 8});
    bridge.apply(Events{{CharEvent{65}}});
    ASSERT_TRUE(bridge.takeMouseState(xy));
    EXPECT_EQ(xy[0], 7);
    count = kEventRecords;
    ASSERT_TRUE(bridge.takeInputEvent(records.data(), &count, &pointer));
    EXPECT_FALSE(pointer);
    EXPECT_EQ(q.mouse->size(), 0u);
    // A batch dropped for its size leaves its move to the pointer queue.
    bridge.apply(MouseState{9, 9});
    bridge.apply(Events{std::vector<WebviewEvent>(kEventRecords + 1, CharEvent{66})});
    count = kEventRecords;
    EXPECT_FALSE(bridge.takeInputEvent(records.data(), &count, &pointer));
    ASSERT_TRUE(bridge.takeMouseState(xy));
    EXPECT_EQ(xy[0], 9);
}

TEST(WebviewBridge, InputBatchesAsRecordsAndTheirLimits) {
    Bridge bridge;
    std::vector<WindowEvent> records(kEventRecords);
    int32_t count = kEventRecords;
    EXPECT_FALSE(bridge.takeInputEvent(records.data(), &count));  // before the link: nothing
    EXPECT_EQ(count, 0);
    LinkQueues q = bridge.publishQueues({});
    bridge.apply(Events{});
    count = kEventRecords;
    EXPECT_TRUE(bridge.takeInputEvent(records.data(), &count));
    EXPECT_EQ(count, 0);
    bridge.apply(Events{{TouchInputEvent{7, Release{}, {1.5f, 2.5f}}, CharEvent{65}}});
    count = kEventRecords;
    ASSERT_TRUE(bridge.takeInputEvent(records.data(), &count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(records[0].kind, WindowEventKind::TouchInputEvent);
    EXPECT_EQ(records[0].payload.touch.phase, 2);
    EXPECT_EQ(records[0].payload.touch.y, 2.5f);
    EXPECT_EQ(records[1].payload.character.c, 65u);
    EXPECT_FALSE(bridge.takeInputEvent(nullptr, &count));
    EXPECT_EQ(count, 0);
    // A batch beyond the buffer is dropped whole; the count is left as it was.
    bridge.apply(Events{std::vector<WebviewEvent>(kEventRecords + 1, ShutdownEvent{})});
    bridge.apply(Events{{CharEvent{66}}});
    count = kEventRecords;
    EXPECT_FALSE(bridge.takeInputEvent(records.data(), &count));
    EXPECT_EQ(count, kEventRecords);
    EXPECT_TRUE(bridge.takeInputEvent(records.data(), &count));
    EXPECT_EQ(count, 1);
    // 128 batches wait at most; the 129th is dropped.
    for (int i = 0; i < 129; ++i) bridge.apply(Events{{CharEvent{static_cast<uint32_t>(i)}}});
    EXPECT_EQ(q.events->size(), 128u);
}

TEST(WebviewBridge, RepliesAreDroppedWithoutALinkOrWhenFull) {
    Bridge bridge;
    bridge.setScale(2.0);
    bridge.sendLog(2, "x", "y", 1);
    EXPECT_EQ(bridge.pendingReplies(), 0u);
    EXPECT_EQ(bridge.currentScale(), 2.0);
    LinkQueues q = bridge.publishQueues({});
    for (int i = 0; i < 130; ++i) bridge.setMouseCursor(i);
    EXPECT_EQ(bridge.pendingReplies(), 128u);
    EXPECT_EQ(q.replies->tryTake(), std::optional<WebviewReply>(SetMouseCursor{0}));
    // Console texts become valid UTF-8.
    while (q.replies->tryTake()) {
    }
    bridge.sendLog(3, "bad \xff byte", "src \xc3", 9);
    EXPECT_EQ(q.replies->tryTake(), std::optional<WebviewReply>(Log{3, "bad \xef\xbf\xbd byte", "src \xef\xbf\xbd", 9}));
}

}  // namespace
}  // namespace Mirn::Webview
