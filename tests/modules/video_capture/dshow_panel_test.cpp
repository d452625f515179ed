// The local-capture source's settings panel in real ImGui frames over fake devices: the choices
// it fills in by itself (a fresh stream runs after two rebuilds), what it shows for a missing or
// waited-for device and for an H.264 camera, and what its controls change.

#include <gtest/gtest.h>

#include "drawn_text.h"
#include "dshow_source_fixture.h"
#include "gui/imgui_harness.h"

namespace Mirn {
namespace {

using TestUtil::drawn;
using TestUtil::DshowPlayer;
using TestUtil::fake_capability;
using TestUtil::fourcc_subtype;

using TestUtil::kYv12;
using TestUtil::kYuy2;
using TestUtil::kNv12;
using TestUtil::kH264;

// Drives the panel by alternating two steps: a frame draws the panel and may write settings or
// request a rebuild, and rebuildNow carries the request out so that the next frame draws from the
// new state. Results are read from the player's settings, from its rebuild flag and from the text
// of the last frame. The tests share the fake backend, the engine made over it, one ImGui harness
// and the list of players. Devices that must be listed from the start are plugged in and followed
// by relist before a player is made, since relist replaces the engine that a player points to.
class DshowPanel : public TestUtil::DshowSourceTest {
protected:
    void TearDown() override {
        // The sources hold a pointer to engine_, so they go before the base class replaces the
        // engine.
        players_.clear();
        TestUtil::DshowSourceTest::TearDown();
    }
    DshowPlayer& player(const std::string& name, const std::string& path) {
        // Held through unique_ptr so that the returned reference stays valid when the vector
        // grows; it ends at players_.clear().
        players_.push_back(std::make_unique<DshowPlayer>(&engine_, TestUtil::dshow_stream(name, path)));
        return *players_.back();
    }
    std::function<void()> body(DshowPlayer& p) {
        // Captures the player by reference, so the callback may only run while that player is
        // still in players_.
        return [&p] { p.capture->drawStreamGui(p.stream); };
    }
    // Opens the combo on the row that shows `row` and clicks its item `item`.
    void choose(DshowPlayer& p, const std::string& row, const std::string& item) {
        gui.frame(body(p));
        const auto at = TestUtil::drawn_at(row);
        ASSERT_TRUE(at.has_value()) << row << "\n" << TestUtil::all_drawn();
        // The row is found by its text, but the click goes to a fixed x of 150 in the value
        // column, where the combo is; y + 6 moves from the glyph's top to about the middle of the
        // row.
        gui.click(ImVec2(150.0f, at->y + 6), body(p));
        // The items can only be read back once the opened popup has been drawn, hence one more
        // frame before the search.
        gui.frame(body(p));
        // Matches a whole item, so an entry whose text is merely part of a longer one is not
        // clicked by mistake.
        const auto entry = TestUtil::drawn_alone_at(item);
        ASSERT_TRUE(entry.has_value()) << item << "\n" << TestUtil::all_drawn();
        gui.click(ImVec2(entry->x + 3, entry->y + 6), body(p));
    }
    void clickText(DshowPlayer& p, const std::string& text) {
        gui.frame(body(p));
        const auto at = TestUtil::drawn_alone_at(text);
        ASSERT_TRUE(at.has_value()) << text << "\n" << TestUtil::all_drawn();
        gui.click(ImVec2(at->x + 3, at->y + 6), body(p));
    }

    TestUtil::ImGuiHarness gui;
    std::vector<std::unique_ptr<DshowPlayer>> players_;
};

TEST_F(DshowPanel, AFreshStreamRunsAfterTwoRebuildsWithoutInput) {
    // Plugged in against name order, so that picking "A Camera" shows the sorting and not the
    // order of arrival.
    backend_.plug("B Camera", "/dev/video2");
    auto cam = backend_.plug("A Camera", "/dev/video0");
    // No YV12: the first listed format of the largest resolution is taken, at its fastest rate.
    cam->capabilities = {
        fake_capability(640, 480, kYuy2, 400000, 400000, 400000),
        fake_capability(1280, 720, kNv12, 500000, 500000, 500000),
        fake_capability(1280, 720, kYuy2, 400000, 1000000, 500000),
        fake_capability(1280, 720, kYuy2, 400000, 500000, 400000),
    };
    relist();
    DshowPlayer& p = player("", "");
    // Cleared so that the flag checked below can only come from the frame that follows.
    p.impl().rebuildRequested = false;
    gui.frame(body(p));
    EXPECT_EQ(p.settings().device_name, "A Camera");  // the first in name order
    EXPECT_EQ(p.settings().device_path, "/dev/video0");
    EXPECT_TRUE(p.impl().rebuildRequested);
    EXPECT_FALSE(drawn("Resolution"));  // no graph yet

    p.rebuildNow();  // learns the capabilities, runs nothing
    ASSERT_FALSE(p.running());
    gui.frame(body(p));
    EXPECT_EQ(p.video().width, 1280);
    EXPECT_EQ(p.video().height, 720);
    // Two formats share the largest size. NV12 is listed before YUY2 and wins, although YUY2 has a
    // range with a faster default.
    EXPECT_EQ(dshow_subtype_guid(p.settings().pixel_format), kNv12);
    EXPECT_EQ(p.settings().min_interval, 500000);
    EXPECT_EQ(p.settings().max_interval, 500000);
    // Intervals are in units of 100 ns, so the rate is 10,000,000 / 500,000 = 20 frames per
    // second.
    EXPECT_FLOAT_EQ(p.settings().capture_rate, 20.0f);
    EXPECT_TRUE(p.impl().rebuildRequested);

    p.rebuildNow();
    EXPECT_TRUE(p.running());
    gui.frame(body(p));
    EXPECT_FALSE(p.impl().rebuildRequested);  // nothing stale any more
    EXPECT_TRUE(drawn("1280 x 720")) << TestUtil::all_drawn();
    EXPECT_TRUE(drawn("NV12"));
    EXPECT_TRUE(drawn("20.000000 - 20.000000")) << TestUtil::all_drawn();
    EXPECT_FALSE(drawn("Frame Rate"));  // a fixed rate: no slider

    // Another pixel format: stored with its fastest range (the greatest default rate).
    choose(p, "Pixel Format", "YUY2");
    EXPECT_EQ(dshow_subtype_guid(p.settings().pixel_format), kYuy2);
    EXPECT_EQ(p.settings().min_interval, 400000);
    // Tells the two YUY2 ranges apart: the one with default 400000 (25 per second) ends at 500000,
    // the one with default 500000 (20 per second) ends at 1000000.
    EXPECT_EQ(p.settings().max_interval, 500000);
    EXPECT_FLOAT_EQ(p.settings().capture_rate, 25.0f);
    EXPECT_TRUE(p.impl().rebuildRequested);
}

TEST_F(DshowPanel, TheFrameRateSliderDefersItsRebuild) {
    auto cam = backend_.plug("Cam", "/dev/video0");
    cam->capabilities = {fake_capability(640, 480, kYuy2, 400000, 1000000, 400000)};
    DshowPlayer& p = player("Cam", "/dev/video0");
    // Size, format, intervals and rate all match the one capability, so the panel has nothing to
    // fill in and the flag stays clear until the slider is used.
    p.video().width = 640;
    p.video().height = 480;
    p.setSubtype(kYuy2);
    p.settings().min_interval = 400000;
    p.settings().max_interval = 1000000;
    p.settings().capture_rate = 25.0f;
    p.rebuildNow();
    ASSERT_TRUE(p.running());
    gui.frame(body(p));
    ASSERT_FALSE(p.impl().rebuildRequested);
    // The longest interval gives the lowest rate: 10,000,000 / 1,000,000 = 10, and 10,000,000 /
    // 400,000 = 25.
    EXPECT_TRUE(drawn("10.000000 - 25.000000")) << TestUtil::all_drawn();
    const auto slider = TestUtil::drawn_at("Frame Rate");
    ASSERT_TRUE(slider.has_value()) << TestUtil::all_drawn();
    gui.typeIntoField(ImVec2(150.0f, slider->y + 6), "12.5", body(p));
    gui.frame(body(p));
    EXPECT_FLOAT_EQ(p.settings().capture_rate, 12.5f);
    // An edit of the rate is only marked as pending; the rebuild flag stays down right after it,
    // unlike after a choice in a combo.
    EXPECT_TRUE(p.impl().changePending);
    EXPECT_FALSE(p.impl().rebuildRequested);
    // 99 lies above the 25 that the shortest interval allows, so the upper bound is what gets
    // stored.
    gui.typeIntoField(ImVec2(150.0f, slider->y + 6), "99", body(p));
    EXPECT_FLOAT_EQ(p.settings().capture_rate, 25.0f);  // always clamped to the range
}

TEST_F(DshowPanel, AnH264CameraShowsOneZeroRateAndIsNotRePicked) {
    auto cam = backend_.plug("H264 Cam", "/dev/video0");
    Platform::CaptureDeviceCapability uvc;
    // No interval is filled in for this format, and the panel is expected to store and show a rate
    // of 0 for it.
    uvc.width = 1920;
    uvc.height = 1080;
    uvc.subtype = kH264;
    uvc.block = Platform::CaptureFormatBlock::uvcH264;
    cam->capabilities = {uvc};
    DshowPlayer& p = player("H264 Cam", "/dev/video0");
    p.video().width = 1920;
    p.video().height = 1080;
    p.rebuildNow();  // stored YV12: the capabilities are learnt, nothing runs
    ASSERT_FALSE(p.running());
    gui.frame(body(p));
    EXPECT_EQ(dshow_subtype_guid(p.settings().pixel_format), kH264);
    EXPECT_EQ(p.settings().capture_rate, 0.0f);
    EXPECT_TRUE(p.impl().rebuildRequested);
    p.impl().rebuildRequested = false;
    // Several frames in a row, because a panel that took the zero rate for a stale choice would
    // pick again and raise the flag on one of them.
    for (int i = 0; i < 3; ++i) gui.frame(body(p));
    EXPECT_FALSE(p.impl().rebuildRequested);
    EXPECT_TRUE(drawn("0.000000 - 0.000000")) << TestUtil::all_drawn();
    EXPECT_FALSE(drawn("Frame Rate"));
    EXPECT_TRUE(drawn("H264"));
}

TEST_F(DshowPanel, AMissingDeviceIsReplacedWithoutRetryAndWaitedForWithIt) {
    backend_.plug("Other Cam", "/dev/video1");
    relist();
    // Both passes use the same engine and device list; only the retry setting differs, and it
    // decides whether the stored device is kept or replaced by the listed one.
    for (const bool retry : {false, true}) {
        SCOPED_TRACE(retry);
        DshowPlayer& p = player("Gone Cam", "/dev/video0");
        p.settings().retry_until_connected = retry;
        p.rebuildNow();  // fails: the device is not there
        ASSERT_FALSE(p.running());
        // rebuildNow raises this flag itself, so it is lowered before the frame whose own request
        // is tested.
        p.impl().rebuildRequested = false;
        gui.frame(body(p));
        if (retry) {
            EXPECT_EQ(p.settings().device_name, "Gone Cam");
            EXPECT_EQ(p.settings().device_path, "/dev/video0");
            EXPECT_FALSE(drawn("Other Cam")) << TestUtil::all_drawn();  // no selection shown
            EXPECT_FALSE(p.impl().rebuildRequested);
        } else {
            EXPECT_EQ(p.settings().device_name, "Other Cam");
            EXPECT_EQ(p.settings().device_path, "/dev/video1");
            EXPECT_TRUE(p.impl().rebuildRequested);
        }
        // Destroys this pass's source before the next pass makes its own on the same engine.
        players_.clear();
    }
}

TEST_F(DshowPanel, AnEmptyListStillOffersRescanAndRetry) {
    // Nothing was plugged in before SetUp made the engine, so the list starts empty.
    DshowPlayer& p = player("", "");
    gui.frame(body(p));
    EXPECT_TRUE(drawn("No capture devices found"));
    EXPECT_TRUE(drawn("Rescan Devices"));
    EXPECT_TRUE(drawn("Rescan And Show All Devices"));
    EXPECT_TRUE(drawn("Retry"));
    EXPECT_FALSE(drawn("Device Name"));

    // The rescan buttons: a device plugged in meanwhile, and one of the hidden families.
    backend_.plug("Decklink Mini", "/dev/video5");
    backend_.plug("Webcam", "/dev/video0");
    clickText(p, "Rescan Devices");
    // The list is polled while updates run, for up to 3 s. One entry means that the plain rescan
    // found the webcam and left the Decklink device out; the second button brings the count to 2.
    ASSERT_TRUE(TestUtil::run_until(p, [&] { return engine_.dshowDeviceList().devices().size() == 1; }, 3.0));
    clickText(p, "Rescan And Show All Devices");
    ASSERT_TRUE(TestUtil::run_until(p, [&] { return engine_.dshowDeviceList().devices().size() == 2; }, 3.0));
}

TEST_F(DshowPanel, ChoosingADeviceStoresItAndClearsTheSize) {
    backend_.plug("Cam One", "/dev/video0");
    backend_.plug("Cam Two", "/dev/video1");
    relist();
    DshowPlayer& p = player("Cam One", "/dev/video0");
    // A size other than zero, so that the reset to 0 x 0 after the choice can be seen.
    p.video().width = 640;
    p.video().height = 480;
    p.impl().rebuildRequested = false;
    choose(p, "Device Name", "Cam Two");
    EXPECT_EQ(p.settings().device_name, "Cam Two");
    EXPECT_EQ(p.settings().device_path, "/dev/video1");
    EXPECT_EQ(p.video().width, 0);
    EXPECT_EQ(p.video().height, 0);
    EXPECT_TRUE(p.impl().rebuildRequested);
}

TEST_F(DshowPanel, ModeRequestsARebuildAndRetryDoesNot) {
    auto cam = backend_.plug("Cam", "/dev/video0");
    cam->capabilities = {fake_capability(640, 480, kYv12, 400000, 400000, 400000)};
    DshowPlayer& p = player("Cam", "/dev/video0");
    p.video().width = 640;
    p.video().height = 480;
    // Equal to the capability's fixed interval, so that the first frame finds nothing to correct
    // and the flag is down before the clicks.
    p.settings().min_interval = p.settings().max_interval = 400000;
    p.rebuildNow();
    ASSERT_TRUE(p.running());
    gui.frame(body(p));
    ASSERT_FALSE(p.impl().rebuildRequested);

    clickText(p, "Retry");
    // One click toggles the box, so false here also shows that retry is on in a new stream record.
    EXPECT_FALSE(p.settings().retry_until_connected);
    EXPECT_FALSE(p.impl().rebuildRequested);

    choose(p, "Mode", "Preview");
    EXPECT_EQ(p.settings().mode, Config::DShowMode::preview);
    EXPECT_TRUE(p.impl().rebuildRequested);
}

}  // namespace
}  // namespace Mirn
