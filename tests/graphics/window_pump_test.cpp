#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "window_fixture.h"

namespace Mirn {
namespace {

using Clock = std::chrono::steady_clock;
using TestUtil::WindowTest;

class WindowPump : public WindowTest {};

TEST_F(WindowPump, RenderThreadCallsRunOnTheMainThreadInOrderWithinOnePumpStep) {
    Window& window = open();
    window.releaseContext();
    const std::thread::id mainId = std::this_thread::get_id();
    constexpr int kCalls = 200;
    std::atomic<int64_t> pumpStep{0};
    std::mutex mutex;
    std::vector<int> order;
    std::vector<int64_t> queuedAt(kCalls), ranAt(kCalls);
    std::atomic<int> ran{0};
    std::atomic<bool> wrongThread{false};

    std::thread render([&] {
        set_thread_info("test render", kThreadRender);
        for (int i = 0; i < kCalls; ++i) {
            window.runOnMainThread([&, i] {
                if (std::this_thread::get_id() != mainId || get_thread_role() != kThreadMain) wrongThread = true;
                ranAt[i] = pumpStep.load();
                std::lock_guard lock(mutex);
                order.push_back(i);
                ++ran;
            });
            // Read after queueing: the call went in during this step or an earlier one.
            queuedAt[i] = pumpStep.load();
            if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto start = Clock::now();
    while (ran < kCalls && Clock::now() - start < std::chrono::seconds(10)) {
        window.pumpEvents();
        ++pumpStep;
    }
    render.join();
    ASSERT_EQ(ran.load(), kCalls);
    EXPECT_FALSE(wrongThread);
    std::vector<int> expected(kCalls);
    for (int i = 0; i < kCalls; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    // A call queued during pump step k runs in step k (queued before the step ran its calls)
    // or in step k + 1, never later (it may even have run before queuedAt was read).
    for (int i = 0; i < kCalls; ++i) EXPECT_LE(ranAt[i] - queuedAt[i], 1) << i;
}

TEST_F(WindowPump, WaitsFiveMillisecondsUnlessACallArrives) {
    Window& window = open();
    window.pumpEvents();  // first step settles the new window's events
    // The least an idle step waits (5 ms, give or take the timer's slack).
    const auto shortestWait = std::chrono::microseconds(4500);
    auto start = Clock::now();
    window.pumpEvents();
    const auto idle = Clock::now() - start;
    EXPECT_GE(idle, shortestWait);
    EXPECT_LT(idle, std::chrono::milliseconds(50));

    // A call queued 1 ms into the wait ends it: the pump returns about 1 ms after it began, where
    // an ignored notification would keep it waiting its whole 5 ms, no less than the idle step
    // above. On a loaded machine a try can be late on either thread (the call can even come after
    // the wait), so the quickest of up to 100 tries decides.
    auto quickest = std::chrono::steady_clock::duration::max();
    for (int attempt = 0; attempt < 100 && quickest >= shortestWait; ++attempt) {
        std::atomic<bool> ran{false};
        start = Clock::now();
        std::thread render([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            window.runOnMainThread([&] { ran = true; });
        });
        while (!ran && Clock::now() - start < std::chrono::seconds(1)) window.pumpEvents();
        const auto took = Clock::now() - start;
        render.join();
        ASSERT_TRUE(ran);
        quickest = std::min<std::chrono::steady_clock::duration>(quickest, took);
    }
    EXPECT_LT(quickest, shortestWait);
}

TEST_F(WindowPump, CallsQueuedByQueuedCallsRunInTheNextStep) {
    Window& window = open();
    std::vector<std::string> log;
    window.runOnMainThread([&] {
        log.push_back("first");
        window.runOnMainThread([&] { log.push_back("queued inside"); });
    });
    window.runOnMainThread([&] { log.push_back("second"); });
    window.pumpEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    window.pumpEvents();
    EXPECT_EQ(log.back(), "queued inside");
}

TEST_F(WindowPump, StopCallbacksWaitsForTheMainThreadAndSilencesInput) {
    Window& window = open();
    std::atomic<bool> stopped{false};
    std::thread render([&] {
        window.stopCallbacks();
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(stopped);  // nobody pumped yet
    while (!stopped) window.pumpEvents();
    render.join();
    EXPECT_EQ(glfwSetKeyCallback(window.glfwWindow(), nullptr), nullptr);  // already removed
}

TEST_F(WindowPump, ShouldCloseAnswersOncePerRequest) {
    Window& window = open();
    EXPECT_FALSE(window.shouldClose());
    glfwSetWindowShouldClose(window.glfwWindow(), 1);
    EXPECT_TRUE(window.shouldClose());
    EXPECT_FALSE(window.shouldClose());
}

TEST_F(WindowPump, EventsAndCursorCrossingsKeepTheirOrder) {
    Window& window = open();
    api().pushEvent(WindowEvent::keyEvent(65, 38, 1, 0));
    api().pushEvent(WindowEvent::charEvent('a'));
    api().pushEvent(WindowEvent::keyEvent(65, 38, 0, 0));
    api().pushCursorEnterEvent(true);
    api().pushCursorEnterEvent(false);
    struct Recorder : WindowGuiBackend {
        std::vector<std::string> calls;
        void keyCallback(int32_t key, int32_t, int32_t action, int32_t) override {
            calls.push_back("key " + std::to_string(key) + " " + std::to_string(action));
        }
        void modifierKeys(bool, bool, bool, bool) override {}
        void mouseButtonCallback(int32_t, int32_t, int32_t, double) override {}
        void scrollCallback(double, double) override {}
        void charCallback(uint32_t c) override { calls.push_back("char " + std::to_string(c)); }
        void windowFocusCallback(bool) override {}
        void cursorEnterCallback(bool entered) override { calls.push_back(entered ? "enter" : "leave"); }
        void cursorPosCallback(double, double) override {}
        void monitorCallback() override {}
        bool wantsMouse() override { return false; }
        int32_t mouseCursor() override { return 0; }
    } gui;
    window.setGuiBackend(&gui);
    window.update();
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"key 65 1", "char 97", "key 65 0", "enter", "leave"}));
    const std::vector<WindowEvent> last = window.lastEvents();
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[1].kind, WindowEventKind::CharEvent);
    window.update();
    EXPECT_TRUE(window.lastEvents().empty());
    window.setGuiBackend(nullptr);
}

TEST_F(WindowPump, HeadlessWindowsPumpQueuedCallsOnly) {
    CommandLineSwitches switches;
    switches.headless = true;
    WindowSettings settings = small();
    Window headless(ApplicationType::Player, "headless", settings, switches, nullptr);
    ASSERT_TRUE(headless.valid());
    EXPECT_TRUE(headless.isHeadless());
    EXPECT_EQ(headless.glfwWindow(), nullptr);
    EXPECT_FALSE(headless.shouldClose());
    headless.setApplicationTitle("nothing happens");
    headless.hideCursor();
    bool ran = false;
    headless.runOnMainThread([&] { ran = true; });
    headless.pumpEvents();
    EXPECT_TRUE(ran);
    std::thread render([&] { headless.stopCallbacks(); });  // nothing to stop: returns at once
    render.join();
}

TEST(WindowEventRecord, LayoutIsFixed) {
    const WindowEvent scroll = WindowEvent::scrollEvent(1.5, -2.0);
    unsigned char bytes[24];
    std::memcpy(bytes, &scroll, 24);
    uint32_t kind = 0, zero = 1;
    double y = 0;
    std::memcpy(&kind, bytes, 4);
    std::memcpy(&zero, bytes + 4, 4);
    std::memcpy(&y, bytes + 16, 8);
    EXPECT_EQ(kind, 2u);
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(y, -2.0);
    const WindowEvent focus = WindowEvent::windowFocusEvent(true);
    std::memcpy(bytes, &focus, 24);
    EXPECT_EQ(bytes[8], 1);
    for (int i = 9; i < 24; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

}  // namespace
}  // namespace Mirn
