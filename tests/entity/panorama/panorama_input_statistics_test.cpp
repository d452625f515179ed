// The panorama video editor's crop and statistics sections in real Dear ImGui frames: the crop of
// a stitched input with its vignetting, the plain crop of a 2D video, and the per-input frame
// rates (or frame times) measured from the transfers' frame-time histories.

#include "../../gui/imgui_harness.h"
#include "../../modules/video_capture/drawn_text.h"
#include "entity/panorama/panorama_video.h"
#include "gui/gui_parameters.h"
#include "modules/video_capture/capture_statistics_gui.h"
#include "modules/video_capture/video_capture_factory.h"
#include "panorama_fixture.h"
#include "utils/chrono.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;
using TestUtil::solid_texture;
using TestUtil::StillCapture;
using TestUtil::test_stream;
using Type = Config::PanoramaVideoStreamCaptureVideoType;

// Drives the entity's property editor through simulated Dear ImGui frames and reads back the text
// that was drawn and the settings that were changed. The fixture installs a creator that gives the
// entity still 16x8 pictures in place of real sources, so it has to be in place before a video is
// constructed. Tests build a settings record, hand its address to the entity, open headers by id,
// then draw one more frame before checking. A widget must have been drawn once before it can be
// activated, hence the frame at the start. The interval calculation is also checked on its own,
// without graphics.
class PanoramaInputStatisticsTest : public TestUtil::PanoramaRenderTest {
protected:
    void SetUp() override {
        TestUtil::PanoramaRenderTest::SetUp();
        // A fatal failure or skip in the base SetUp returns from that function alone, so without
        // this check the rest would run on a fixture that is not ready.
        if (HasFatalFailure() || IsSkipped()) return;
        set_panorama_video_capture_creator([](Engine* engine, int32_t streamId, Entity*,
                                              Config::PanoramaVideoSettings*) -> std::unique_ptr<VideoCaptureBase> {
            return std::make_unique<StillCapture>(*engine, streamId, solid_texture(1, 2, 3, 16, 8));
        });
    }
    void TearDown() override {
        // The creator is global and outlives the test; taking it out here keeps later tests from
        // getting still pictures.
        set_panorama_video_capture_creator(nullptr);
        TestUtil::PanoramaRenderTest::TearDown();
    }
    // Labels are given from the outermost scope inwards, as in {"###_input_1", "Crop and
    // Vignetting"}. Dear ImGui hashes a label from its "###" onwards, so such ids stay the same
    // when the visible title changes.
    static ImGuiID id(std::initializer_list<const char*> scopes) {
        return ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, scopes);
    }
    // Twenty frames 20 ms apart, the newest just now.
    static void fillHistory(FrameTimeHistory& history) {
        // One reading of the clock serves all values, which keeps the gaps at exactly 20 ms
        // however long the loops take.
        const double now = time_now_s();
        auto ring = history.lock();
        // Flushes the whole ring with the time of the oldest frame, so that nothing from
        // construction remains. These equal times count as repeats and add no interval, which
        // leaves 19 intervals of 20 ms, or 50 fps.
        for (int i = 0; i < FrameTimeHistory::kLength; ++i) ring->push_back(now - 19 * 0.02);
        for (int i = 0; i < 20; ++i) ring->push_back(now - (19 - i) * 0.02);
    }
};

TEST(CaptureFrameIntervals, SkipsRepeatsAndAddsTheAgeOfAStalledStream) {
    // No times give no intervals, not even an age, although the clock stands at 5.0.
    EXPECT_TRUE(capture_frame_intervals_ms({}, 5.0).empty());
    // The second 1.0 and the 1.0200000001 are repeats. What remains is 1.0, 1.02 and 1.05, which
    // gives 20 ms and 30 ms.
    const std::vector<float> v = capture_frame_intervals_ms({1.0, 1.0, 1.02, 1.0200000001, 1.05}, 1.1);
    ASSERT_EQ(v.size(), 2u);  // a running stream: no age value (0.05 s since the newest)
    EXPECT_NEAR(v[0], 20.0f, 1e-3f);
    EXPECT_NEAR(v[1], 30.0f, 1e-3f);
    // The newest frame is 1.52 - 1.02 = 0.5 s old, long enough to count as a stall, so 500 ms
    // follows the measured 20 ms.
    const std::vector<float> stalled = capture_frame_intervals_ms({1.0, 1.02}, 1.52);
    ASSERT_EQ(stalled.size(), 2u);
    EXPECT_NEAR(stalled[1], 500.0f, 1e-3f);
}

TEST_F(PanoramaInputStatisticsTest, EachInputShowsItsRateAndTheUnitSwitchesToFrameTimes) {
    // Three inputs for three kinds of line: a running one, one with nothing uploaded yet, and one
    // without a capture type, which shows just a dash.
    Config::EntitySettings e =
        TestUtil::video_record(Config::PanoramaVideoType::panorama_video_config,
                               {test_stream(1), test_stream(2), test_stream(3, Type::unspecified)});
    auto& streams = e.typeData.panorama_video().pv.streams;
    // No doUpdate runs in this test, so the statistics line shows this size and not the 16x8 of
    // the still picture.
    streams[0].typeData.video.width = 1280;
    streams[0].typeData.video.height = 720;
    streams[1].name = "Back";
    PanoramaVideo video(&engine_, &e);
    FrameTimeHistory history("test", 0.0);
    fillHistory(history);
    // The fixture's creator made these captures, so the cast succeeds; the test needs the concrete
    // type to reach what the transfer reports.
    auto* first = dynamic_cast<StillCapture*>(video.getVideoCaptureByStreamId(1));
    auto* second = dynamic_cast<StillCapture*>(video.getVideoCaptureByStreamId(2));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->transfer().reported.history = &history;
    // This capture has a transfer but no picture yet, and the editor must say so and not show a
    // rate.
    second->transfer().reported.hasUploaded = false;

    ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 1400));
    GuiParameters parameters;
    auto body = [&] { video.doDrawGuiProperties(&parameters); };
    gui.frame(body);
    gui.activate(id({"###_input_header"}), body);
    gui.activate(id({"Statistics"}), body);
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("1: 1280x720, Still (Still), 50.00 fps")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("2: Has not received frames")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("3: -")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Raw Recording (solo)")) << TestUtil::all_drawn();

    // Picks the second entry (index 1) of the unit combo. The same history is then shown as 1000 /
    // 50 = 20 ms per frame.
    gui.chooseComboItem(id({"Statistics", "Unit", "##combo"}), 1, "ms/frame", body);
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("1: 1280x720, Still (Still), 20.00 ms/frame")) << TestUtil::all_drawn();
    // A stream with fewer than ten values shows no line yet.
    {
        // The lock ends with this scope, before the next frame is drawn and reads the same
        // history.
        auto ring = history.lock();
        ring->clear();
        ring->push_back(time_now_s());
    }
    gui.frame(body);
    EXPECT_FALSE(TestUtil::drawn("1: 1280x720")) << TestUtil::all_drawn();
}

TEST_F(PanoramaInputStatisticsTest, AStitchedInputCropsWithVignettingAFlatOneInPixels) {
    Config::EntitySettings e = TestUtil::video_record(Config::PanoramaVideoType::panorama_video_config, {test_stream(1)});
    // Refers into the record that the entity edits in place, so the snapped value can be read here
    // after drawing. It stays valid as long as no stream is added or removed.
    Config::CropData& crop = e.typeData.panorama_video().pv.streams[0].typeData.video.crop;
    crop.left = 0.1f;  // 1.6 of 16 pixels
    PanoramaVideo video(&engine_, &e);
    ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 1400));
    GuiParameters parameters;
    auto body = [&] { video.doDrawGuiProperties(&parameters); };
    gui.frame(body);
    gui.activate(id({"###_input_header"}), body);
    gui.activate(id({"###_input_1"}), body);
    // The crop section lies inside the input's own header, so the headers are opened from the
    // outside in, one activation after the other.
    gui.activate(id({"###_input_1", "Crop and Vignetting"}), body);
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Circular")) << TestUtil::all_drawn();
    // 0.1 * 16 = 1.6 rounds to 2 pixels, so the setting becomes 0.125. Drawing the open section is
    // enough to write it back; nobody has moved a slider.
    EXPECT_FLOAT_EQ(crop.left, 2.0f / 16.0f);  // snapped to the picture's pixels

    Config::EntitySettings flat = TestUtil::video_record(Config::PanoramaVideoType::flat_video_config, {test_stream(1)});
    Config::CropData& flatCrop = flat.typeData.panorama_video().pv.streams[0].typeData.video.crop;
    flatCrop.up = 0.3f;  // 2.4 of 8 pixels
    PanoramaVideo video2(&engine_, &flat);
    auto body2 = [&] { video2.doDrawGuiProperties(&parameters); };
    gui.frame(body2);  // its input header shares the id of the stitched one's, which is open
    // A 2D video has its crop section directly under the id "Crop", without an input header of its
    // own in the path and without the vignetting controls.
    gui.activate(id({"Crop"}), body2);
    gui.frame(body2);
    EXPECT_TRUE(TestUtil::drawn("Top")) << TestUtil::all_drawn();
    EXPECT_FALSE(TestUtil::drawn("Circular"));
    // 0.3 * 8 = 2.4 rounds down to 2 rows, or 0.25. The vertical edges are snapped by the height,
    // not by the width.
    EXPECT_FLOAT_EQ(flatCrop.up, 2.0f / 8.0f);
    // The single input has its statistics and its recorder too.
    EXPECT_TRUE(TestUtil::drawn("Statistics")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Raw Recording (solo)")) << TestUtil::all_drawn();
}

}  // namespace
}  // namespace Mirn
