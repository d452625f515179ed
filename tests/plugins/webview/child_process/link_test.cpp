// The real webview_child against the test in the plug-in's place: what it sends first, how it
// reads frames (empty, split, merged, two values, too large), reconnection after a close, the
// heartbeat watchdog and Quit with their exit codes, replies made before the first connection,
// Setups that change nothing or name a missing object, the mutex a lock object names, and the
// stand-in engine's colour bars read back from the shared images.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <fstream>
#include <string>
#include <thread>

#include "support/test_support.h"

#include "plugins/webview/child_process/stand_in_engine.h"
#include "plugins/webview/support/fake_plugin.h"
#include "plugins/webview/support/shm_object.h"

namespace Mirn::Webview {
namespace {

using TestUtil::FakePlugin;
using TestUtil::TestFrameSet;
using namespace std::chrono_literals;

using TestUtil::setup_of;
const Setup kNoObjects{"missing_a", "missing_b", "missing_la", "missing_lb", "missing_c", 4, 4};


class WebviewChildLink : public ::testing::Test {
protected:
    // Starts the child and takes its first connection.
    void connect() {
        ASSERT_TRUE(plugin_.startChild(MIRN_WEBVIEW_CHILD));
        ASSERT_TRUE(plugin_.accept()) << "webview_child did not connect";
    }
    // The next CurrentScale reply (console lines of the stand-in engine in between are passed over).
    std::optional<std::string> nextScale() {
        for (;;) {
            std::optional<std::string> line = plugin_.readLine();
            if (!line || line->rfind("{\"CurrentScale\"", 0) == 0) return line;
        }
    }
    // Whether the replies within `seconds` hold `wanted`.
    bool replyComes(const std::string& wanted, double seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (plugin_.readLine(0.2) == wanted) return true;
        }
        return false;
    }
    void quit() {
        plugin_.send(Quit{});
        EXPECT_EQ(plugin_.waitExit(10), 0) << plugin_.stderrText();
    }
    FakePlugin plugin_;
};

TEST_F(WebviewChildLink, FirstBytesAreTheCurrentScale) {
    connect();
    EXPECT_EQ(plugin_.readBytes(21), "{\"CurrentScale\":1.0}\n");
    quit();
}

TEST_F(WebviewChildLink, AnUnreadableFrameIsOneLineAndTheConnectionStays) {
    connect();
    ASSERT_EQ(plugin_.readLine(), "{\"CurrentScale\":1.0}");
    ASSERT_TRUE(plugin_.sendBytes(std::string(4, '\0')));        // N = 0: the empty text
    ASSERT_TRUE(plugin_.sendText("\"Heartbeat\" \"Quit\""));     // two values
    ASSERT_TRUE(plugin_.sendText("{\"Setup\":[\"a\",\"b\"]}"));  // a short array
    ASSERT_TRUE(plugin_.send(kNoObjects));
    ASSERT_TRUE(plugin_.send(ZoomIn{}));
    EXPECT_EQ(nextScale(), "{\"CurrentScale\":1.2}") << plugin_.stderrText();
    EXPECT_EQ(plugin_.stderrLines(), (std::vector<std::string>{
                                         "EOF while parsing a value at line 1 column 1",
                                         "trailing characters at line 1 column 13",
                                         "invalid length 2, expected struct Setup with 7 elements at line 1 column 18",
                                     }));
    quit();
}

TEST_F(WebviewChildLink, SplitAndMergedFramesReadAlike) {
    connect();
    ASSERT_EQ(plugin_.readLine(), "{\"CurrentScale\":1.0}");
    // A Setup one byte per segment.
    const std::string setup = frame_command(write_command(kNoObjects));
    for (char c : setup) {
        ASSERT_TRUE(plugin_.sendBytes(std::string(1, c)));
        std::this_thread::sleep_for(1ms);
    }
    // Three commands in one segment.
    ASSERT_TRUE(plugin_.sendBytes(frame_command("\"ZoomIn\"") + frame_command("\"Heartbeat\"") +
                                  frame_command("{\"Refresh\":null}")));
    std::vector<std::string> lines;
    ASSERT_TRUE(TestUtil::wait_for(
        [&] {
            if (auto line = plugin_.readLine(0.2)) lines.push_back(*line);
            const auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
            return has("{\"CurrentScale\":1.2}") &&
                   has("{\"Log\":{\"level\":2,\"message\":\"Stand-in engine: reload\",\"source\":\"\",\"line\":0}}");
        },
        20))
        << plugin_.stderrText();
    EXPECT_TRUE(plugin_.stderrText().empty()) << plugin_.stderrText();
    quit();
}

// The browser loop answers the heartbeats that came since its last pass, once; none comes before
// a heartbeat.
TEST_F(WebviewChildLink, TheBrowserLoopAnswersHeartbeats) {
    connect();
    ASSERT_EQ(plugin_.readLine(), "{\"CurrentScale\":1.0}");
    ASSERT_TRUE(plugin_.send(kNoObjects));
    EXPECT_FALSE(replyComes("\"HeartbeatAnswer\"", 1.0));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(plugin_.send(Heartbeat{}));
        EXPECT_TRUE(replyComes("\"HeartbeatAnswer\"")) << i << plugin_.stderrText();
    }
    quit();
}

TEST_F(WebviewChildLink, AClosedConnectionIsEarlyEofThenAReconnection) {
    connect();
    ASSERT_EQ(plugin_.readLine(), "{\"CurrentScale\":1.0}");
    ASSERT_TRUE(plugin_.send(kNoObjects));
    // The stream ends after a whole frame; the child's replies to it are read, not left
    // unread under a close (that would be a reset, not the end this is about).
    ASSERT_TRUE(plugin_.finishConnection()) << "the child did not end its side";
    ASSERT_TRUE(plugin_.accept(10)) << "no reconnection";
    EXPECT_EQ(plugin_.stderrLines(), (std::vector<std::string>{"early eof"}));
    // The new connection carries on: the browser side still answers.
    ASSERT_TRUE(plugin_.send(ZoomOut{}));
    EXPECT_EQ(nextScale(), "{\"CurrentScale\":0.8333333333333334}");
    quit();
}

TEST_F(WebviewChildLink, AFrameDeclaringMoreThan16MiBEndsTheConnection) {
    connect();
    ASSERT_EQ(plugin_.readLine(), "{\"CurrentScale\":1.0}");
    ASSERT_TRUE(plugin_.sendBytes(std::string("\x01\x00\x00\x01", 4)));
    ASSERT_TRUE(plugin_.accept(10)) << "no reconnection";
    EXPECT_EQ(plugin_.stderrLines(),
              (std::vector<std::string>{"command frame of 16777217 bytes exceeds the limit of 16777216 bytes"}));
    quit();
}

TEST_F(WebviewChildLink, HeartbeatsKeepItAliveTheirEndEndsItWithExitZero) {
    connect();
    // Heartbeats for 3 s: still alive at the end of them.
    const auto start = std::chrono::steady_clock::now();
    auto lastHeartbeat = start;
    while (std::chrono::steady_clock::now() - start < 3s) {
        ASSERT_TRUE(plugin_.send(Heartbeat{}));
        lastHeartbeat = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_EQ(plugin_.waitExit(0.1), -1);
    // Silence: more than 5 s, then 1 s more, and exit code 0.
    EXPECT_EQ(plugin_.waitExit(20), 0);
    const double silent = std::chrono::duration<double>(std::chrono::steady_clock::now() - lastHeartbeat).count();
    EXPECT_GE(silent, 6.0);
    EXPECT_LE(silent, 9.0);
}

TEST_F(WebviewChildLink, QuitBeforeSetupEndsTheProcess) {
    connect();
    ASSERT_TRUE(plugin_.send(Quit{}));
    EXPECT_EQ(plugin_.waitExit(3), 0);
    EXPECT_EQ(plugin_.stderrText(), "Failed to start the link to the web view: channel closed\n");
}

TEST_F(WebviewChildLink, WithoutTheMarkerNothingStarts) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"MIRN_CEF_CHILD_PROCESS", "{port}", "1"},
          std::vector<std::string>{"MIRN_CEF_CHILD_PROCESS", "{port}", "1", "v", "extra"},
          std::vector<std::string>{"mirn_cef_child_process", "{port}", "1", "v"},
          std::vector<std::string>{"MIRN_CEF_CHILD_PROCESS", "{port}", "abc", "v"}}) {
        FakePlugin plugin;
        ASSERT_TRUE(plugin.start(MIRN_WEBVIEW_CHILD, args));
        EXPECT_EQ(plugin.waitExit(5), 0);
        EXPECT_FALSE(plugin.accept(0.2)) << "it connected";
    }
}

TEST(WebviewChildReplies, OnlyTheFirst128MadeBeforeTheFirstConnectionGoOutInOrder) {
    FakePlugin plugin(false);  // bound, not listening: every connection attempt is refused
    const std::string name = TestUtil::make_temp_dir("webview_probe") + "output";
    const std::string out = name;
    ASSERT_TRUE(plugin.start(MIRN_WEBVIEW_LINK_PROBE, {"{port}", "128"}, out));
    ASSERT_TRUE(TestUtil::wait_for(
        [&] {
            std::ifstream in(out);
            std::string line;
            return std::getline(in, line) && line == "produced";
        },
        20));
    plugin.startListening();
    ASSERT_TRUE(plugin.accept(10));
    std::vector<std::string> lines = plugin.readLinesUntilQuiet(1.0);
    ASSERT_EQ(lines.size(), 128u);
    EXPECT_EQ(lines[0], "{\"CurrentScale\":1.0}");
    for (int i = 0; i < 127; ++i) {
        EXPECT_EQ(lines[static_cast<size_t>(i) + 1], "{\"Log\":{\"level\":2,\"message\":\"reply " + std::to_string(i) +
                                                         "\",\"source\":\"probe\",\"line\":" + std::to_string(i) + "}}");
    }
    plugin.send(kNoObjects);
    plugin.send(Quit{});
    EXPECT_EQ(plugin.waitExit(10), 0);
    std::remove(out.c_str());
}

// The child's frames of a 64 x 48 page, read back as the plug-in reads them.
class WebviewChildFrames : public WebviewChildLink {
protected:
    static constexpr int32_t kW = 64, kH = 48;
    void SetUp() override {
        frames_ = std::make_unique<TestFrameSet>(TestUtil::unique_shm_prefix("child"), kW, kH, size_t{kW} * kH * 4);
        ASSERT_TRUE(frames_->ok());
        connect();
        ASSERT_EQ(plugin_.readLine(), "{\"CurrentScale\":1.0}");
        ASSERT_TRUE(plugin_.send(setup_of(*frames_)));
    }
    // The pixel (x, y from the top) of the newest frame as R, G, B.
    std::array<uint8_t, 3> newest(int32_t x, int32_t y) const {
        const TestUtil::ShmObject& image = frames_->counter.counter() % 2 == 0 ? frames_->a : frames_->b;
        const uint8_t* p = image.data() + (static_cast<size_t>(kH - 1 - y) * kW + x) * 4;
        return {p[0], p[1], p[2]};
    }
    std::unique_ptr<TestFrameSet> frames_;
};

TEST_F(WebviewChildFrames, ColourBarsArriveBottomUpInRgba) {
    ASSERT_TRUE(TestUtil::wait_for([&] { return frames_->counter.counter() >= 1; }, 20)) << plugin_.stderrText();
    for (int bar = 0; bar < 8; ++bar) {
        const int32_t x = bar * kW / 8 + kW / 16;
        const BarColor top = kColourBars[bar], bottom = kColourBars[7 - bar];
        EXPECT_EQ(newest(x, 5), (std::array<uint8_t, 3>{top.r, top.g, top.b})) << "bar " << bar;
        EXPECT_EQ(newest(x, kH - 3), (std::array<uint8_t, 3>{bottom.r, bottom.g, bottom.b})) << "bar " << bar;
    }
    quit();
}

TEST_F(WebviewChildFrames, AnEqualSetupReopensNothing) {
    ASSERT_TRUE(TestUtil::wait_for([&] { return frames_->counter.counter() >= 1; }, 20)) << plugin_.stderrText();
    const uint64_t before = frames_->counter.counter();
    // Names gone: reopening them would fail and leave the child without a set.
    for (TestUtil::ShmObject* o : {&frames_->a, &frames_->b, &frames_->lockA, &frames_->lockB, &frames_->counter}) o->unlink();
    ASSERT_TRUE(plugin_.send(setup_of(*frames_)));
    // A click makes the stand-in paint again: the frame still arrives, the marker in it.
    ASSERT_TRUE(plugin_.send(MouseState{20, 10}));
    ASSERT_TRUE(plugin_.send(Events{{MouseButtonEvent{0, 1, 0}}}));
    ASSERT_TRUE(TestUtil::wait_for([&] { return frames_->counter.counter() > before; }, 20));
    EXPECT_EQ(newest(20, 10), (std::array<uint8_t, 3>{kMarkerColour.r, kMarkerColour.g, kMarkerColour.b}));
    quit();
}

TEST_F(WebviewChildFrames, AMissingImageIsSilentAndTheChildStaysReady) {
    ASSERT_TRUE(TestUtil::wait_for([&] { return frames_->counter.counter() >= 1; }, 20));
    Webview::Setup missing = setup_of(*frames_);
    missing.image_b = frames_->prefix + "_absent";
    ASSERT_TRUE(plugin_.send(missing));
    ASSERT_TRUE(plugin_.send(ZoomIn{}));
    ASSERT_TRUE(replyComes("{\"CurrentScale\":1.2}"));
    const uint64_t counter = frames_->counter.counter();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(frames_->counter.counter(), counter) << "no frames without a set";
    EXPECT_TRUE(plugin_.stderrText().empty()) << plugin_.stderrText();
    // A good Setup again: frames again.
    ASSERT_TRUE(plugin_.send(setup_of(*frames_)));
    EXPECT_TRUE(TestUtil::wait_for([&] { return frames_->counter.counter() > counter; }, 20));
    quit();
}

TEST(WebviewChildMutex, LockObjectHoldingSevenMapsMutexSeven) {
    TestFrameSet f(TestUtil::unique_shm_prefix("seven"), 8, 8, 256, 7, 0);
    if (!f.mutexA.ok()) GTEST_SKIP() << "/mutex_7 is taken by another process of this machine";
    ASSERT_TRUE(f.ok());
    FakePlugin plugin;
    ASSERT_TRUE(plugin.startChild(MIRN_WEBVIEW_CHILD));
    ASSERT_TRUE(plugin.accept());
    ASSERT_TRUE(plugin.send(setup_of(f)));
    const std::string maps = "/proc/" + std::to_string(plugin.pid()) + "/maps";
    EXPECT_TRUE(TestUtil::wait_for(
        [&] {
            std::ifstream in(maps);
            std::stringstream s;
            s << in.rdbuf();
            return s.str().find("/dev/shm/mutex_7\n") != std::string::npos;
        },
        20));
    plugin.send(Quit{});
    EXPECT_EQ(plugin.waitExit(10), 0);
}

}  // namespace
}  // namespace Mirn::Webview

namespace Mirn::Webview {
namespace {

TEST(WebviewChildSizes, AnAbsurdOrUndersizedSetupIsRefusedWithAMessageAndTheChildRunsOn) {
    TestUtil::FakePlugin plugin;
    ASSERT_TRUE(plugin.startChild(MIRN_WEBVIEW_CHILD));
    ASSERT_TRUE(plugin.accept());
    ASSERT_TRUE(plugin.send(Webview::Setup{"none_a", "none_b", "none_c", "none_d", "none_e", 2147483647, 2147483647}));
    TestUtil::TestFrameSet f(TestUtil::unique_shm_prefix("huge"), 70000, 70000, 4096);
    ASSERT_TRUE(f.ok());
    Webview::Setup small = setup_of(f);  // 70000 x 70000
    small.width = small.height = 100;  // 40000 bytes a frame, the images hold 4096
    ASSERT_TRUE(plugin.send(setup_of(f)));
    ASSERT_TRUE(plugin.send(small));
    ASSERT_TRUE(plugin.send(small));  // the same again: said once
    ASSERT_TRUE(plugin.send(ZoomIn{}));
    bool answered = false;
    for (int i = 0; i < 200 && !answered; ++i) answered = plugin.readLine(0.1) == "{\"CurrentScale\":1.2}";
    EXPECT_TRUE(answered) << plugin.stderrText();
    EXPECT_EQ(f.counter.counter(), 0u);
    plugin.send(Quit{});
    EXPECT_EQ(plugin.waitExit(10), 0) << plugin.stderrText();
    const std::string said = plugin.stderrText();
    const auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("Refused the frame set of 2147483647 x 2147483647 pixels: more than 16384 a side"), 1u) << said;
    EXPECT_EQ(count("Refused the frame set of 70000 x 70000 pixels: more than 16384 a side"), 1u) << said;
    EXPECT_EQ(count("Refused the frame set of 100 x 100 pixels: its images hold 4096 bytes, a frame needs 40000"), 1u)
        << said;
}

}  // namespace
}  // namespace Mirn::Webview
