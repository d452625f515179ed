// Frames into the shared frame set, in this process: the child's bridge opens objects made as
// the plug-in makes them, writes painted BGRA pages into the image the counter leaves free as
// bottom-up RGBA under that image's robust mutex (also one whose holder died), drops a second
// paint per grant and what does not fit, and the render handler lays pop-ups over the page
// inside the view. Expected bytes are worked out by hand from the frame layout.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "plugins/webview/child_process/bridge.h"
#include "plugins/webview/child_process/frame_set.h"
#include "plugins/webview/child_process/render_handler.h"
#include "recording_engine.h"
#include "plugins/webview/support/shm_object.h"

namespace Mirn::Webview {
namespace {

using TestUtil::TestFrameSet;

using TestUtil::setup_of;

// A page of w x h pixels whose every pixel is (B, G, R, A) = (b, g, r, 255).
std::vector<uint8_t> page(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) p[i] = b, p[i + 1] = g, p[i + 2] = r, p[i + 3] = 255;
    return p;
}

// The RGBA pixel at (x, y) of a bottom-up image of width w and height h, y from the top.
std::array<uint8_t, 4> pixel(const TestUtil::ShmObject& image, int32_t w, int32_t h, int32_t x, int32_t y) {
    const uint8_t* p = image.data() + (static_cast<size_t>(h - 1 - y) * w + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(WebviewFrames, TwoByTwoPageFlippedToRgbaIntoBThenA) {
    TestFrameSet f(TestUtil::unique_shm_prefix("frames"), 2, 2, 16);
    ASSERT_TRUE(f.ok());
    Bridge bridge;
    ASSERT_TRUE(bridge.applySetup(setup_of(f)));
    EXPECT_TRUE(bridge.repaintRequested());
    const std::vector<uint8_t> bgra = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    bridge.writeFrame(2, 2, bgra.data());
    EXPECT_EQ(f.counter.counter(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(f.b.data(), f.b.data() + 16),
              (std::vector<uint8_t>{11, 10, 9, 12, 15, 14, 13, 16, 3, 2, 1, 4, 7, 6, 5, 8}));
    EXPECT_EQ(std::vector<uint8_t>(f.a.data(), f.a.data() + 16), std::vector<uint8_t>(16, 0));
    EXPECT_FALSE(bridge.repaintRequested());

    // The next frame, after the loop granted one, goes to A.
    bridge.grantFrame();
    const std::vector<uint8_t> second(16, 7);
    bridge.writeFrame(2, 2, second.data());
    EXPECT_EQ(f.counter.counter(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(f.a.data(), f.a.data() + 16), std::vector<uint8_t>(16, 7));
}

TEST(WebviewFrames, OnePaintPerGrantTheSecondAsksForARepaint) {
    TestFrameSet f(TestUtil::unique_shm_prefix("grant"), 4, 3, 48);
    ASSERT_TRUE(f.ok());
    Bridge bridge;
    bridge.applySetup(setup_of(f));
    const std::vector<uint8_t> one = page(4, 3, 1, 1, 1), two = page(4, 3, 2, 2, 2);
    bridge.writeFrame(4, 3, one.data());
    EXPECT_FALSE(bridge.repaintRequested());
    bridge.writeFrame(4, 3, two.data());  // no grant between: dropped
    EXPECT_EQ(f.counter.counter(), 1u);
    EXPECT_TRUE(bridge.repaintRequested());
    EXPECT_EQ(f.a.data()[0], 0);
    bridge.grantFrame();
    bridge.writeFrame(4, 3, two.data());
    EXPECT_EQ(f.counter.counter(), 2u);
    EXPECT_FALSE(bridge.repaintRequested());
    // A paint of another size is dropped and leaves the flags alone.
    bridge.grantFrame();
    const std::vector<uint8_t> other = page(5, 3, 3, 3, 3);
    bridge.writeFrame(5, 3, other.data());
    EXPECT_EQ(f.counter.counter(), 2u);
    EXPECT_FALSE(bridge.repaintRequested());
}

TEST(WebviewFrames, ZeroHeightViewIsOneRowAndNothingIsWritten) {
    TestFrameSet f(TestUtil::unique_shm_prefix("zero"), 800, 0, 4096);
    ASSERT_TRUE(f.ok());
    Bridge bridge;
    bridge.applySetup(setup_of(f));
    RenderHandler handler(bridge);
    const ViewRect rect = handler.viewRect();
    EXPECT_EQ(rect.width, 800);
    EXPECT_EQ(rect.height, 1);
    const std::vector<uint8_t> row = page(800, 1, 9, 9, 9);
    handler.paint(PaintElement::View, row.data(), 800, 1);
    EXPECT_EQ(f.counter.counter(), 0u);
    EXPECT_TRUE(bridge.repaintRequested());  // still waiting for a frame of the set's size
}

TEST(WebviewFrames, SetupLargerThanItsImagesWritesNothing) {
    // 100 x 100 pixels need 40000 bytes; the images hold 4096.
    TestFrameSet f(TestUtil::unique_shm_prefix("small"), 100, 100, 4096);
    ASSERT_TRUE(f.ok());
    Bridge bridge;
    bridge.applySetup(setup_of(f));
    const std::vector<uint8_t> big = page(100, 100, 5, 5, 5);
    bridge.writeFrame(100, 100, big.data());
    EXPECT_EQ(f.counter.counter(), 0u);
    EXPECT_EQ(f.b.data()[0], 0);
    EXPECT_EQ(f.b.data()[4095], 0);
    // Sides above 2^15 each: their product overflows 32 bits, not 64.
    // A paint of that size is not read at all (the buffer here holds one pixel row of it).
    Webview::Setup huge = setup_of(f);
    huge.width = huge.height = 65536;
    bridge.applySetup(huge);
    const std::vector<uint8_t> row(65536 * 4, 1);
    bridge.writeFrame(65536, 65536, row.data());
    EXPECT_EQ(f.counter.counter(), 0u);
}

TEST(WebviewFrames, IdenticalSetupChangesNothingAndAMissingObjectLeavesNoSet) {
    TestFrameSet f(TestUtil::unique_shm_prefix("same"), 2, 2, 16);
    ASSERT_TRUE(f.ok());
    Bridge bridge;
    ASSERT_TRUE(bridge.applySetup(setup_of(f)));
    const std::vector<uint8_t> frame = page(2, 2, 1, 2, 3);
    bridge.writeFrame(2, 2, frame.data());
    ASSERT_FALSE(bridge.repaintRequested());
    // The names are gone, but an equal Setup reopens nothing: the set stays and frames go on.
    for (TestUtil::ShmObject* o : {&f.a, &f.b, &f.lockA, &f.lockB, &f.counter}) o->unlink();
    EXPECT_FALSE(bridge.applySetup(setup_of(f)));
    EXPECT_FALSE(bridge.repaintRequested());
    bridge.grantFrame();
    bridge.writeFrame(2, 2, frame.data());
    EXPECT_EQ(f.counter.counter(), 2u);

    // A Setup naming an image B that does not exist: no set at all, a repaint asked for.
    Webview::Setup missing = setup_of(f);
    missing.image_b = f.prefix + "_nothing";
    EXPECT_TRUE(bridge.applySetup(missing));
    int32_t w = 0, h = 0;
    EXPECT_FALSE(bridge.viewSize(&w, &h));
    EXPECT_TRUE(bridge.repaintRequested());
    bridge.grantFrame();
    bridge.writeFrame(2, 2, frame.data());
    EXPECT_EQ(f.counter.counter(), 2u);
}

TEST(WebviewFrames, LockNumberSevenNamesMutexSevenAndNoFrameIsCopiedWithoutIt) {
    TestFrameSet f(TestUtil::unique_shm_prefix("seven"), 2, 2, 16, 7, 0);
    if (!f.mutexA.ok()) GTEST_SKIP() << "/mutex_7 is taken by another process of this machine";
    ASSERT_TRUE(f.ok());
    Bridge bridge;
    ASSERT_TRUE(bridge.applySetup(setup_of(f)));
    f.counter.setCounter(1);  // odd: the child writes image A, under lock A ("/mutex_7")
    ASSERT_EQ(pthread_mutex_lock(f.mutexA.mutex()), 0);
    std::atomic<bool> written{false};
    const std::vector<uint8_t> frame = page(2, 2, 1, 2, 3);
    std::thread writer([&] {
        bridge.writeFrame(2, 2, frame.data());
        written.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(written.load()) << "the frame waits for the lock that mutex_7 is";
    EXPECT_EQ(f.a.data()[0], 0);
    pthread_mutex_unlock(f.mutexA.mutex());
    writer.join();
    EXPECT_EQ(f.counter.counter(), 2u);
    EXPECT_EQ(pixel(f.a, 2, 2, 0, 0), (std::array<uint8_t, 4>{3, 2, 1, 255}));
}

TEST(WebviewFrames, MutexOfADeadHolderIsTakenOver) {
    TestFrameSet f(TestUtil::unique_shm_prefix("dead"), 2, 2, 16);
    ASSERT_TRUE(f.ok());
    // Another process takes lock B and dies holding it.
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        pthread_mutex_lock(f.mutexB.mutex());
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    Bridge bridge;
    bridge.applySetup(setup_of(f));
    const std::vector<uint8_t> frame = page(2, 2, 1, 2, 3);
    bridge.writeFrame(2, 2, frame.data());  // counter 0: image B
    EXPECT_EQ(f.counter.counter(), 1u);
    EXPECT_EQ(pixel(f.b, 2, 2, 1, 1), (std::array<uint8_t, 4>{3, 2, 1, 255}));
    EXPECT_EQ(pthread_mutex_trylock(f.mutexB.mutex()), 0) << "consistent again and released";
    pthread_mutex_unlock(f.mutexB.mutex());
}

// The render handler over an 800 x 600 page (grey), with pop-ups (white) at several places.
class WebviewPopups : public ::testing::Test {
protected:
    static constexpr int32_t kW = 800, kH = 600;
    void SetUp() override {
        frames_ = std::make_unique<TestFrameSet>(TestUtil::unique_shm_prefix("popup"), kW, kH, size_t{kW} * kH * 4);
        ASSERT_TRUE(frames_->ok());
        bridge_.applySetup(setup_of(*frames_));
        handler_.setEngine(&engine_);
    }
    // Shows a pop-up of w x h at (x, y), paints it and the page; the newest image.
    const TestUtil::ShmObject& showPopup(int32_t x, int32_t y, int32_t w, int32_t h) {
        handler_.popupShow(true);
        handler_.popupSize(ViewRect{x, y, w, h});
        const std::vector<uint8_t> popup = page(w, h, 255, 255, 255);
        bridge_.grantFrame();
        handler_.paint(PaintElement::Popup, popup.data(), w, h);
        bridge_.grantFrame();
        handler_.paint(PaintElement::View, grey_.data(), kW, kH);
        return newest();
    }
    const TestUtil::ShmObject& newest() const { return frames_->counter.counter() % 2 == 0 ? frames_->a : frames_->b; }
    // The columns of row y (from the top) that are white, as first and last; (-1, -1) for none.
    std::pair<int32_t, int32_t> whiteSpan(const TestUtil::ShmObject& image, int32_t y) const {
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < kW; ++x) {
            if (pixel(image, kW, kH, x, y)[0] == 255) {
                if (first < 0) first = x;
                last = x;
            }
        }
        return {first, last};
    }

    std::unique_ptr<TestFrameSet> frames_;
    Bridge bridge_;
    RecordingEngine engine_;
    RenderHandler handler_{bridge_};
    const std::vector<uint8_t> grey_ = page(kW, kH, 60, 60, 60);
};

TEST_F(WebviewPopups, PopupLaidOverItsRowsAndColumns) {
    const TestUtil::ShmObject& image = showPopup(10, 20, 100, 50);
    EXPECT_EQ(engine_.take(), (std::vector<std::string>{"invalidate popup"}));
    for (int32_t y : {0, 19, 70, 599}) EXPECT_EQ(whiteSpan(image, y), (std::pair{-1, -1})) << y;
    for (int32_t y : {20, 45, 69}) EXPECT_EQ(whiteSpan(image, y), (std::pair{10, 109})) << y;
    EXPECT_EQ(pixel(image, kW, kH, 9, 20), (std::array<uint8_t, 4>{60, 60, 60, 255}));

    // Hidden again: the next page paint is the page alone.
    handler_.popupShow(false);
    bridge_.grantFrame();
    handler_.paint(PaintElement::View, grey_.data(), kW, kH);
    EXPECT_EQ(whiteSpan(newest(), 45), (std::pair{-1, -1}));
    EXPECT_FALSE(bridge_.repaintRequested()) << "hiding asks for no repaint";
}

TEST_F(WebviewPopups, PopupsAreClippedToTheView) {
    // Above and left of the view: only the part inside it.
    const TestUtil::ShmObject& topLeft = showPopup(-5, -3, 20, 10);
    EXPECT_EQ(whiteSpan(topLeft, 0), (std::pair{0, 14}));
    EXPECT_EQ(whiteSpan(topLeft, 6), (std::pair{0, 14}));
    EXPECT_EQ(whiteSpan(topLeft, 7), (std::pair{-1, -1}));
    // Across the right edge: rows stop there, nothing runs on at the start of the next row.
    const TestUtil::ShmObject& right = showPopup(790, 100, 20, 10);
    EXPECT_EQ(whiteSpan(right, 100), (std::pair{790, 799}));
    EXPECT_EQ(whiteSpan(right, 101), (std::pair{790, 799}));
    EXPECT_EQ(whiteSpan(right, 110), (std::pair{-1, -1}));
    // Ending in the view's last pixel: its last row is kept.
    const TestUtil::ShmObject& corner = showPopup(780, 590, 20, 10);
    EXPECT_EQ(whiteSpan(corner, 599), (std::pair{780, 799}));
    EXPECT_EQ(whiteSpan(corner, 590), (std::pair{780, 799}));
    // Below the view: nothing of it.
    const TestUtil::ShmObject& below = showPopup(0, 600, 20, 10);
    EXPECT_EQ(whiteSpan(below, 599), (std::pair{-1, -1}));
}

TEST(WebviewFrames, CopyMatchesThePlainRuleForEveryWidth) {
    // The vector paths against the rule written out pixel by pixel, for widths around their
    // block sizes and an odd height.
    for (int32_t w = 1; w <= 40; ++w) {
        const int32_t h = 3;
        std::vector<uint8_t> src(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
        std::vector<uint8_t> out(src.size() + 8, 0xEE), expected(src.size() + 8, 0xEE);
        for (int32_t k = 0; k < h; ++k) {
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* s = &src[(static_cast<size_t>(k) * w + x) * 4];
                uint8_t* d = &expected[(static_cast<size_t>(h - 1 - k) * w + x) * 4];
                d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
            }
        }
        copy_frame_to_rgba_bottom_up(out.data(), src.size(), src.data(), w, h);
        ASSERT_EQ(out, expected) << "width " << w;
    }
    // Large frames (from 2 MiB on, rows of a multiple of 32 bytes into an aligned image: written
    // with streaming stores) and a large frame whose rows are not: the same rule.
    for (const auto& [w, h] : {std::pair{1024, 600}, std::pair{1023, 700}, std::pair{1920, 1080}}) {
        const size_t bytes = static_cast<size_t>(w) * h * 4;
        std::vector<uint8_t> src(bytes);
        for (size_t i = 0; i < bytes; ++i) src[i] = static_cast<uint8_t>(i * 13 + (i >> 11));
        void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        auto* out = static_cast<uint8_t*>(mapped);
        copy_frame_to_rgba_bottom_up(out, bytes, src.data(), w, h);
        bool same = true;
        for (int32_t k = 0; k < h && same; ++k) {
            for (int32_t x = 0; x < w && same; ++x) {
                const uint8_t* a = &src[(static_cast<size_t>(k) * w + x) * 4];
                const uint8_t* b = &out[(static_cast<size_t>(h - 1 - k) * w + x) * 4];
                same = b[0] == a[2] && b[1] == a[1] && b[2] == a[0] && b[3] == a[3];
                if (!same) ADD_FAILURE() << w << " x " << h << ": pixel " << x << " of source row " << k;
            }
        }
        munmap(mapped, bytes);
    }
    // A destination too short for a row leaves that row out: here the top row (last in memory).
    std::vector<uint8_t> src(2 * 2 * 4, 9), out(12, 0);
    copy_frame_to_rgba_bottom_up(out.data(), out.size(), src.data(), 2, 2);
    EXPECT_EQ(out, (std::vector<uint8_t>{9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace Mirn::Webview
