// The ffmpeg source's settings panel in real ImGui frames: which layout each input format gets,
// what each shows running and stopped, and what its controls change.

#include <gtest/gtest.h>

#include "drawn_text.h"
#include "engine/capture_owner.h"
#include "ffmpeg_source_fixture.h"
#include "gui/imgui_harness.h"
#include "scene/scene_fixture.h"

namespace Mirn {
namespace {

using TestUtil::drawn;
using TestUtil::FfmpegPlayer;

// Fixture for the panel alone: players are built on a bare widget-test engine, with no scene or
// entity around them. A test sets a player's state by hand, draws the panel through `gui`, then
// checks the drawn text or the changed settings.
class FfmpegPanel : public testing::Test {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();
        engine_ = TestUtil::make_widget_test_engine();
    }
    void TearDown() override {
        // The players were built with a pointer to `engine_`, so they go before the engine is
        // replaced.
        players_.clear();
        engine_ = Engine();
    }
    // Adds a player whose stream has this input format, which selects the panel's layout. The
    // reference stays valid when later calls grow `players_`, because the vector holds pointers
    // and not the players themselves.
    FfmpegPlayer& player(const std::string& inputFormat, const std::string& file = "movie.mp4") {
        auto stream = TestUtil::ffmpeg_stream(file);
        stream.typeData.video.capture.implData.ffmpeg().input_format = inputFormat;
        players_.push_back(std::make_unique<FfmpegPlayer>(&engine_, stream));
        return *players_.back();
    }
    // One frame's drawing work for the harness. The lambda keeps a reference to the player, so it
    // must not outlive it.
    std::function<void()> body(FfmpegPlayer& p) {
        return [&p] { p.capture->drawStreamGui(p.stream); };
    }
    // Clicks the value column of the row that shows `text`.
    void clickRow(FfmpegPlayer& p, const std::string& text, float x = 150.0f) {
        // Draws first, so that the position looked up below comes from the panel's current state.
        // If the text is missing, the ASSERT leaves only this helper: no click is made and the
        // calling test goes on.
        gui.frame(body(p));
        const auto at = TestUtil::drawn_at(text);
        ASSERT_TRUE(at.has_value()) << text << "\n" << TestUtil::all_drawn();
        // Only the height comes from the label; x is the caller's, so the click lands on the
        // control beside the label and not on the label itself.
        gui.click(ImVec2(x, at->y + 6), body(p));
    }
    // Clicks the text itself, for buttons and headers. It must be drawn on its own: "Play" does
    // not match "Play Time", nor "Open Timeout" the longer "Src Open Timeout".
    void clickText(FfmpegPlayer& p, const std::string& text) {
        gui.frame(body(p));
        const auto at = TestUtil::drawn_alone_at(text);
        ASSERT_TRUE(at.has_value()) << text << "\n" << TestUtil::all_drawn();
        gui.click(ImVec2(at->x + 3, at->y + 6), body(p));
    }

    TestUtil::ImGuiHarness gui;
    Engine engine_;
    std::vector<std::unique_ptr<FfmpegPlayer>> players_;
};

// Each case sets a player's state directly, draws the panel, and checks the texts that must and
// must not appear. No capture thread is needed for this.
TEST_F(FfmpegPanel, LayoutsByInputFormat) {
    struct Case {
        const char* what;
        std::string inputFormat;
        std::string file;
        // Goes to `force_custom_gui`, which gives even a "file" input the generic layout.
        bool force;
        bool running;
        bool paused;
        // In seconds; 0 stands for a source without a known length. For RTMP this decides whether
        // Pause and Play Time appear: absent at 0, present at 30.
        double duration;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"generic, stopped", "", "rtsp://cam", false, false, false, 0,
         {"Start", "URL", "Input Format", "HW Acceleration", "Live Source", "Src Open Timeout", "Buffer Time", "Loop",
          "Auto Start", "Options", "Playtime Master"},
         {"Stop", "Open Timeout"}},
        {"generic, running", "", "rtsp://cam", false, true, false, 0,
         {"Stop", "rtsp://cam", "Video Buffer: -", "Audio Buffer: -", "Playtime Master"},
         {"Start", "URL", "Input Format", "Loop"}},
        {"the comparison is exact: RTMP is generic", "RTMP", "x", false, false, false, 0, {"Input Format"}, {"Open Timeout"}},
        {"forced generic for a file", "file", "movie.mp4", true, false, false, 0, {"Input Format", "Live Source"}, {"Close"}},
        {"file, none chosen", "file", "", false, false, false, 0, {"Open", "HW Acceleration", "Loop", "Buffer Time"},
         {"Close", "Auto Start", "Input Format"}},
        {"file, stopped", "file", "movie.mp4", false, false, false, 0,
         {"Close", "movie.mp4", "Play", "HW Acceleration", "Loop", "Buffer Time", "Auto Start"}, {"Stop", "Play Time"}},
        {"file, playing", "file", "movie.mp4", false, true, false, 12.5,
         {"Close", "Stop", "Pause", "Play Time", "Progress", "Video Buffer: -", "Auto Start"},
         {"Play On Transition", "HW Acceleration"}},
        {"file, paused", "file", "movie.mp4", false, true, true, 12.5, {"Stop", "Play", "Play On Transition"}, {"Pause"}},
        {"HLS, stopped", "hls", "http://x/index.m3u8", false, false, false, 0,
         {"Start", "URL", "HW Acceleration", "Src Open Timeout", "Buffer Time", "Auto Start"}, {"Loop", "Input Format"}},
        {"HLS, running", "hls", "http://x/index.m3u8", false, true, false, 0, {"Stop", "http://x/index.m3u8"}, {"URL"}},
        {"RTMP, stopped", "rtmp", "rtmp://x/live", false, false, false, 0,
         {"URL", "Start", "HW Acceleration", "Loop", "Auto Start", "Open Timeout", "Buffer Time"}, {"Src Open Timeout"}},
        {"RTMP, live (no duration)", "rtmp", "rtmp://x/live", false, true, false, 0, {"Stop", "rtmp://x/live"},
         {"Play Time", "Pause"}},
        {"RTMP, with a duration", "rtmp", "rtmp://x/live", false, true, false, 30.0, {"Stop", "Pause", "Play Time"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FfmpegPlayer& p = player(c.inputFormat, c.file);
        p.settings().force_custom_gui = c.force;
        // The state the panel reads, as a running source's threads keep it.
        p.impl().running = c.running;
        p.impl().params.paused = c.paused;
        p.impl().duration = c.duration;
        gui.frames(2, body(p));
        const std::string all = TestUtil::all_drawn();
        for (const std::string& t : c.shown) EXPECT_TRUE(TestUtil::drawn_alone_at(t)) << t << "\n" << all;
        for (const std::string& t : c.absent) EXPECT_FALSE(TestUtil::drawn_alone_at(t)) << t << "\n" << all;
        // The player stays in `players_` until TearDown, so the flag set by hand is taken back
        // before the next case.
        p.impl().running = false;
    }
}

TEST_F(FfmpegPanel, BuffersAndCodecs) {
    FfmpegPlayer& p = player("");
    p.impl().running = true;
    p.impl().playtime = 2.0;
    p.impl().params.videoBufferedUntil = 2.3;
    p.impl().codecInfo.lock()->videoCodec = "h264";
    gui.frames(2, body(p));
    EXPECT_TRUE(drawn("Video Buffer: 0.3 s")) << TestUtil::all_drawn();
    // Nothing was set for audio, so its buffer row shows a dash, while its codec row is left out
    // altogether.
    EXPECT_TRUE(drawn("Audio Buffer: -"));
    EXPECT_TRUE(drawn("Video Codec: h264"));
    EXPECT_FALSE(drawn("Audio Codec"));
    p.impl().running = false;
}

TEST_F(FfmpegPanel, LoopCannotChangeForALiveSource) {
    for (bool live : {true, false}) {
        SCOPED_TRACE(live);
        FfmpegPlayer& p = player("");
        p.settings().live = live;
        p.settings().loop = false;
        clickRow(p, "Loop");
        // Loop starts false. The click turns it on for a source that is not live and leaves it
        // false for a live one, so the expected value is `!live`.
        EXPECT_EQ(p.settings().loop, !live);
    }
}

TEST_F(FfmpegPanel, OptionPairsAreAddedAndRemoved) {
    FfmpegPlayer& p = player("");
    clickText(p, "Options");
    // The click opened the section; its contents can be looked up only after another frame is
    // drawn.
    gui.frame(body(p));
    EXPECT_TRUE(drawn("Add Option Pair"));
    EXPECT_FALSE(drawn("Remove Last"));  // nothing to remove
    clickText(p, "Add Option Pair");
    clickText(p, "Add Option Pair");
    ASSERT_EQ(p.settings().options.size(), 2u);
    EXPECT_EQ(p.settings().options[0].name, "name");
    EXPECT_EQ(p.settings().options[0].value, "value");
    gui.frame(body(p));
    EXPECT_TRUE(drawn("name  :  value")) << TestUtil::all_drawn();
    // Both pairs hold the same default text, so the checks here follow the count: 2, then 1, then
    // empty.
    clickText(p, "Remove Last");
    EXPECT_EQ(p.settings().options.size(), 1u);
    clickText(p, "Remove Last");
    EXPECT_TRUE(p.settings().options.empty());
    gui.frame(body(p));
    EXPECT_FALSE(drawn("Remove Last"));
}

TEST_F(FfmpegPanel, PlayerControls) {
    FfmpegPlayer& p = player("file", "movie.mp4");
    p.impl().running = true;
    // A running file source with a length gets the Pause button and the Play Time field used
    // below.
    p.impl().duration = 20.0;
    clickText(p, "Pause");
    EXPECT_TRUE(p.impl().params.paused);
    clickText(p, "Play");
    EXPECT_FALSE(p.impl().params.paused);

    // Typing a play time asks the capture thread to seek there; the panel shows the target.
    gui.frame(body(p));
    const auto row = TestUtil::drawn_at("Play Time");
    ASSERT_TRUE(row.has_value());
    gui.typeIntoField(ImVec2(250, row->y + 6), "7.25", body(p));
    double target = 0.0;
    // `pendingSeek` reports whether a seek is waiting and writes its target. No capture thread
    // runs to take the request, so it is still there for the next frame to show.
    ASSERT_TRUE(p.impl().pendingSeek(&target));
    EXPECT_NEAR(target, 7.25, 1e-6);
    gui.frame(body(p));
    // 7.25 s is shown as 7 whole seconds and 250 ms.
    EXPECT_TRUE(drawn("7s:250ms")) << TestUtil::all_drawn();

    // Close stops the source and forgets the file.
    p.impl().running = false;  // (no thread runs here)
    clickText(p, "Close");
    EXPECT_TRUE(p.settings().file.empty());
    gui.frame(body(p));
    // With an empty file name the file layout goes back to offering Open.
    EXPECT_TRUE(drawn("Open"));
}

// The panel as the program has it: the captures belong to entities of a scene, and the picker
// is the entity register's, which names them by entity and back-end.
class FfmpegPanelInScene : public TestUtil::EngineFixture {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();
        EngineFixture::SetUp();
    }
    void TearDown() override {
        // The players point to the base fixture's engine, so they are destroyed before the base
        // tears it down.
        players_.clear();
        EngineFixture::TearDown();
    }
    // A player whose capture belongs to a new entity of that name.
    FfmpegPlayer& playerOf(const std::string& entityName) {
        players_.push_back(std::make_unique<FfmpegPlayer>(&engine_, TestUtil::ffmpeg_stream("movie.mp4")));
        FfmpegPlayer& p = *players_.back();
        // The entity gets a plain pointer to the capture; the player in `players_` keeps
        // ownership.
        TestUtil::add_capture_owner(engine_, root(), entityName)->addStream(p.stream, p.capture->name(), p.capture.get());
        return p;
    }

    TestUtil::ImGuiHarness gui;
    std::vector<std::unique_ptr<FfmpegPlayer>> players_;
};

TEST_F(FfmpegPanelInScene, PlaytimeMasterOffersOnlyOtherFfmpegCaptures) {
    FfmpegPlayer& self = playerOf("Self");
    FfmpegPlayer& other = playerOf("Other");
    // A capture that is not an ffmpeg source. Its name would make its entry "Copy (Clone)", the
    // text that must not be offered.
    class OtherKind final : public VideoCaptureBase {
    public:
        using VideoCaptureBase::VideoCaptureBase;
        const char* name() const override { return "Clone"; }
    };
    Config::PanoramaVideoStream cloneStream;
    OtherKind otherKind(7, cloneStream.uuid, &engine_.entityRegister(), nullptr);
    TestUtil::add_capture_owner(engine_, root(), "Copy")->addStream(cloneStream, "Clone", &otherKind);
    frame();  // the register takes the new entities and their captures
    auto body = [&self] { self.capture->drawStreamGui(self.stream); };

    gui.frame(body);
    const auto row = TestUtil::drawn_at("Playtime Master");
    ASSERT_TRUE(row.has_value()) << TestUtil::all_drawn();
    gui.click(ImVec2(250.0f, row->y + 6), body);  // opens the combo
    // The click opened the list; this frame draws its entries so that they can be read.
    gui.frame(body);
    const std::string all = TestUtil::all_drawn();
    EXPECT_TRUE(drawn("None")) << all;
    EXPECT_TRUE(drawn("Other (FFmpeg)")) << all;
    // The list leaves out the capture being edited, and the Clone capture because it is of another
    // kind.
    EXPECT_FALSE(drawn("Self (FFmpeg)")) << all;
    EXPECT_FALSE(drawn("Copy (Clone)")) << all;

    const auto item = TestUtil::drawn_at("Other (FFmpeg)");
    ASSERT_TRUE(item.has_value());
    gui.click(ImVec2(item->x + 3, item->y + 6), body);
    // The setting stores the chosen stream's uuid, not the text shown in the list.
    EXPECT_EQ(self.settings().playtime_master, other.stream.uuid);
    gui.frame(body);
    EXPECT_TRUE(drawn("Other (FFmpeg)")) << TestUtil::all_drawn();  // what the closed combo shows
}

}  // namespace
}  // namespace Mirn
