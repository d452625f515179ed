// The statistics and frame-pacing panels in real Dear ImGui frames, over an engine whose scene
// holds capture owners with stand-in captures and transfers (their frame-time histories filled
// by the test), with a GL context for the GPU queries and the frame graph's texture. What a
// panel shows is read from ImGui's text log; edits go through the widgets.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "common/bitmap.h"
#include "engine/engine.h"
#include "entity/entity_mixins.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/gui_scale.h"
#include "gui/imgui_harness.h"
#include "modules/video_capture/video_capture.h"
#include "scene/scene_fixture.h"
#include "services/input_sync.h"
#include "services/statistics.h"
#include "support/gl_test_context.h"
#include "sync/image_transfer_api.h"
#include "graphics/texture/texture.h"
#include "utils/chrono.h"
#include "utils/thread.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;
using Kind = Config::PanoramaVideoStreamCaptureVideoType;
using TestUtil::ImGuiHarness;

// A transfer whose history and new-frame signal the test drives.
class FakeTransfer final : public ImageTransferApi {
public:
    explicit FakeTransfer(double created) : history_("FakeTransfer::frameTimeHistory", created) {}
    void arrive(double stamp) {
        history_.lock()->push_back(stamp);
        delivered_ = true;
        pending_.fetch_add(1);
        notifier_.notify();
    }
    // A steady source: every stamp of the history `interval` apart, the newest at `newest`.
    void steady(double interval, double newest) {
        for (int32_t i = FrameTimeHistory::kLength - 1; i >= 0; --i) arrive(newest - i * interval);
    }
    bool update(const ImageTransferSettings&, double) override { return false; }
    Texture texture(const ImageTransferSettings&, int32_t) override { return {}; }
    int32_t width() const override { return 0; }
    int32_t height() const override { return 0; }
    uint64_t packedSize() const override { return 0; }
    ImageTransferStatus status() override { return {2, 0, &history_, delivered_}; }
    float frameInterval(double) const override { return -1.0f; }
    double lastFrameTime() const override { return 0; }
    double lastUploadTime() const override { return 0; }
    FrameMetadataOption lastUploadedMetadata() override { return {}; }
    NewFrameNotifier* newFrameNotifier() override { return &notifier_; }
    int32_t takeNewFrameFlag() override { return pending_.exchange(0); }
    GpuDropDetector* gpuDropDetector() override { return nullptr; }
    const char* displayName() const override { return "fake"; }

private:
    FrameTimeHistory history_;
    bool delivered_ = false;
    std::atomic<int32_t> pending_{0};
    NewFrameNotifier notifier_;
};

class FakeCapture final : public VideoCaptureBase {
public:
    FakeCapture(int32_t streamId, const Uuid& id, EntityRegister* reg, const char* backend, FakeTransfer* transfer)
        : VideoCaptureBase(streamId, id, reg, nullptr), backend_(backend), transfer_(transfer) {}
    ImageTransferApi* imageTransfer(const Config::PanoramaVideoStream&) override { return transfer_; }
    const char* name() const override { return backend_; }

private:
    const char* backend_;
    FakeTransfer* transfer_;
};

// An entity owning captures, as the video kinds do.
class CaptureOwner final : public Entity, public HasVideoCaptures {
public:
    CaptureOwner(Engine* engine, Config::EntitySettings* settings) : Entity(engine, settings) {}
    ~CaptureOwner() override { captures_.clear(); }

    // Adds a stream with its capture and transfer; returns the transfer.
    FakeTransfer& addStream(const std::string& name, Kind kind, const char* backend, int32_t width = 640,
                            int32_t height = 480) {
        Config::PanoramaVideoStream stream;
        stream.id = static_cast<int32_t>(streams_.size());
        stream.name = name;
        stream.typeData.video.width = width;
        stream.typeData.video.height = height;
        stream.typeData.video.capture.impl = kind;
        streams_.push_back(stream);
        transfers_.push_back(std::make_unique<FakeTransfer>(time_now_s() - 10.0));
        captures_.push_back(std::make_unique<FakeCapture>(stream.id, stream.uuid, &getEngine()->entityRegister(),
                                                          backend, transfers_.back().get()));
        return *transfers_.back();
    }
    Uuid captureId(size_t i) const { return streams_[i].uuid; }
    Config::PanoramaVideoStream& stream(size_t i) { return streams_[i]; }

    std::vector<VideoCaptureBase*> getVideoCaptures() override {
        std::vector<VideoCaptureBase*> out;
        for (auto& c : captures_) out.push_back(c.get());
        return out;
    }
    VideoCaptureBase* getVideoCaptureByStreamId(int32_t id) override {
        for (auto& c : captures_) {
            if (c->streamId() == id) return c.get();
        }
        return nullptr;
    }
    std::string getEntityName() override { return getName(); }
    Uuid getEntityUuid() override { return getUuid(); }
    std::vector<Config::PanoramaVideoStream*> getStreams() override {
        std::vector<Config::PanoramaVideoStream*> out;
        for (auto& s : streams_) out.push_back(&s);
        return out;
    }
    bool hasVideoCaptures() override { return true; }
    std::vector<VideoCaptureInfo> describeVideoCaptures() override {
        std::vector<VideoCaptureInfo> out;
        for (size_t i = 0; i < captures_.size(); ++i) {
            out.push_back({captures_[i].get(), streams_[i].uuid, streams_[i].id, transfers_[i].get(),
                           captures_[i]->name()});
        }
        return out;
    }

private:
    std::vector<Config::PanoramaVideoStream> streams_;
    std::vector<std::unique_ptr<FakeTransfer>> transfers_;
    std::vector<std::unique_ptr<FakeCapture>> captures_;  // cleared first: they unregister themselves
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

ImGuiID id_of(std::initializer_list<const char*> scopes) {
    return ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, scopes);
}

class StatsPanels : public TestUtil::EngineFixture {
protected:
    void SetUp() override {
        if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
        if (!gl_.ok()) GTEST_SKIP() << gl_.error();
        EngineFixture::SetUp();
        gui_.setWindowSize(ImVec2(800, 1000));
        ImGui::GetIO().DisplaySize = ImVec2(1280, 1200);
    }
    void TearDown() override {
        stats_ = Statistics();
        sync_ = InputSync();
        EngineFixture::TearDown();
    }

    CaptureOwner* owner(const std::string& name, Config::EntityType type = Config::EntityType::panorama_video) {
        Config::EntitySettings record = TestUtil::entity_record(name, type);
        auto made = std::make_unique<CaptureOwner>(&engine_, &record);
        CaptureOwner* raw = made.get();
        root().addChildWithSettings(std::move(made), std::move(record));
        return raw;
    }

    // Frame pacing on the test's engine, with VSync on or off.
    InputSync& pacing(bool vsync) {
        sync_ = InputSync::New::create();
        sync_.setEngine(&engine_);
        engine_.settings().window.vsync = vsync;
        return sync_;
    }

    // The screen position of the item with that ID: the mouse is moved down the value column
    // until ImGui reports the item hovered.
    ImVec2 find_item(ImGuiID id, const std::function<void()>& body) {
        for (float y = 2; y < 1000; y += 3) {
            gui_.mouseMove(ImVec2(260, y));
            gui_.frame(body);
            if (GImGui->HoveredId == id) return ImVec2(260, y);
        }
        ADD_FAILURE() << "item not found";
        return ImVec2(-1, -1);
    }

    // Opens the combo and chooses its item `index` in the popup.
    void choose(ImGuiID combo, int index, const std::function<void()>& body) {
        gui_.activate(combo, body);
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(popup->Active);
        // ImGui 1.86 scopes combo item i by the int i.
        const std::string label = itemLabel(index);
        gui_.activate(ImHashStr(label.c_str(), 0, ImHashData(&index, sizeof index, popup->ID)), body);
    }
    std::function<std::string(int)> itemLabel;

    // Frames whose phases take about the given milliseconds.
    void run_frames(int count, int updateMs, const Config::StatisticsSettings& monitor = {}) {
        for (int i = 0; i < count; ++i) {
            stats_.signalStartOfFrame();
            stats_.signalSyncDone();
            std::this_thread::sleep_for(std::chrono::milliseconds(updateMs));
            stats_.signalUpdateDone();
            stats_.signalDrawDone();
            stats_.signalEncodeDone();
            stats_.signalGuiDone();
            stats_.signalEndOfFrame(monitor);
        }
    }

    TestUtil::GlTestContext gl_;
    ImGuiHarness gui_;
    Statistics stats_;
    InputSync sync_;
};

TEST_F(StatsPanels, PerformanceMetricsShowThePhasesAndTheGraph) {
    stats_ = Statistics::New::create(ApplicationType::Player, 8);
    run_frames(3, 2);
    stats_.addTiming("plugin a", 0.002);
    auto draw = [&] { stats_.drawGui(engine_); };
    EXPECT_FALSE(has(gui_.shownText(draw, 0), "Data from"));  // closed
    gui_.activate(id_of({"Performance Metrics"}), draw);
    const std::string text = gui_.shownText(draw, 0);
    for (const char* part : {"Data from the past 2 frames:", "(milliseconds, average / max / std dev)", "Frame time: ",
                             "Update: ", "plugin a: 2.00 / 2.00 / 0.00", "Draw: ", "GUI: ",
                             "Main thread CPU load: ", "% (rolling average)", "GPU Draw: ", "Frame time monitoring"}) {
        EXPECT_TRUE(has(text, part)) << part << " in\n" << text;
    }
    EXPECT_FALSE(has(text, "Encode: ")) << "the player has no encode phase";
    EXPECT_FALSE(has(text, "Overrun count"));
    EXPECT_TRUE(has(text, "\xef\x84\xae" "plugin a"));  // the plug-in icon before the name
    const Bitmap& graph = stats_.graphBitmap();
    EXPECT_EQ(graph.size(), (Vec2i{8, static_cast<int32_t>(gui_scaled(256))}));
    // The texture shown holds the bitmap's pixels.
    Texture texture = stats_.graphTexture();  // shares the panel's
    ASSERT_TRUE(texture.valid());
    EXPECT_EQ(texture.size(), graph.size());
    std::vector<uint8_t> uploaded(static_cast<size_t>(graph.bytes().len));
    texture.download(uploaded);
    EXPECT_TRUE(std::equal(uploaded.begin(), uploaded.end(), graph.bytes().data));

    // A plug-in timing not updated for a second disappears at the next drawing.
    std::this_thread::sleep_for(1050ms);
    EXPECT_FALSE(has(gui_.shownText(draw, 0), "plugin a"));
    EXPECT_TRUE(stats_.namedTimings().empty());
}

TEST_F(StatsPanels, HoveringTheGraphShowsItsLegend) {
    // GUI, (Encode,) Draw and Update rows: a one-pixel bright swatch, a dark swatch and the label.
    for (auto [type, rows] : {std::pair{ApplicationType::Player, 3}, std::pair{ApplicationType::Streamer, 4}}) {
        SCOPED_TRACE(rows);
        stats_ = Statistics::New::create(type, 8);
        run_frames(3, 0);
        auto draw = [&] { stats_.drawGui(engine_); };
        gui_.mouseMove(ImVec2(-100, -100));
        gui_.frame(draw);
        if (!has(gui_.shownText(draw, 0), "GPU Draw")) gui_.activate(id_of({"Performance Metrics"}), draw);
        bool shownOnGraph = false;
        for (float y = 2; y < 600 && !shownOnGraph; y += 4) {
            // The graph is 8 pixels wide at the left edge of the tree's content.
            gui_.mouseMove(ImVec2(ImGui::GetStyle().WindowPadding.x + ImGui::GetStyle().IndentSpacing + 4, y));
            gui_.frame(draw);
            shownOnGraph = ImGuiHarness::tooltipShown();
        }
        ASSERT_TRUE(shownOnGraph);
        gui_.frame(draw);  // the tooltip's size settles with its second frame
        const ImGuiWindow* legend = ImGui::FindWindowByName("##Tooltip_00");
        const float row = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
        EXPECT_NEAR((legend->ContentSize.y + ImGui::GetStyle().ItemSpacing.y) / row, rows, 0.01f);
    }
}

TEST_F(StatsPanels, StreamerShowsEncode) {
    stats_ = Statistics::New::create(ApplicationType::Streamer, 8);
    run_frames(2, 0);
    auto draw = [&] { stats_.drawGui(engine_); };
    gui_.frame(draw);
    gui_.activate(id_of({"Performance Metrics"}), draw);
    EXPECT_TRUE(has(gui_.shownText(draw, 0), "Encode: "));
}

TEST_F(StatsPanels, MonitorSettingsAreEditedThroughThePanel) {
    stats_ = Statistics::New::create(ApplicationType::Player, 8);
    Config::StatisticsSettings& monitor = engine_.settings().statistics;
    auto draw = [&] { stats_.drawGui(engine_); };
    gui_.frame(draw);  // the window exists: its ID seeds the widgets'
    gui_.activate(id_of({"Performance Metrics"}), draw);
    gui_.activate(id_of({"Performance Metrics", "Frame time monitoring"}), draw);
    EXPECT_FALSE(monitor.frame_time_monitor);
    gui_.activate(id_of({"Performance Metrics", "Frame time monitoring", "Active", "##checkbox"}), draw);
    EXPECT_TRUE(monitor.frame_time_monitor);

    const ImVec2 threshold =
        find_item(id_of({"Performance Metrics", "Frame time monitoring", "Threshold", "##drag_float"}), draw);
    gui_.typeIntoField(threshold, "16.5", draw);
    EXPECT_FLOAT_EQ(monitor.frame_time_monitor_threshold_ms, 16.5f);
    gui_.typeIntoField(threshold, "20000", draw);
    EXPECT_FLOAT_EQ(monitor.frame_time_monitor_threshold_ms, 10000.0f);  // always clamped
    gui_.typeIntoField(threshold, "-3", draw);
    EXPECT_FLOAT_EQ(monitor.frame_time_monitor_threshold_ms, 0.0f);

    // Frames over the threshold are counted; the panel shows the count and resets it.
    monitor.frame_time_monitor_threshold_ms = 1.0f;
    run_frames(3, 3, monitor);
    EXPECT_EQ(stats_.overrunCount(), 2);  // the first frame is not recorded
    EXPECT_TRUE(has(gui_.shownText(draw, 0), "Overrun count: 2"));
    gui_.activate(id_of({"Performance Metrics", "Frame time monitoring", "Reset overrun count"}), draw);
    EXPECT_EQ(stats_.overrunCount(), 0);
    EXPECT_FALSE(has(gui_.shownText(draw, 0), "Overrun count"));
}

TEST_F(StatsPanels, CaptureLinesShowRatesSortedByName) {
    stats_ = Statistics::New::create(ApplicationType::Player, 8);
    CaptureOwner* cams = owner("Cams");
    FakeTransfer& front = cams->addStream("front", Kind::ffmpeg, "FFmpeg", 1280, 720);
    cams->addStream("back", Kind::ffmpeg, "FFmpeg", 1920, 1080);  // nothing delivered
    FakeTransfer& remote = owner("Vehicle", Config::EntityType::remote_streamer)->addStream("link", Kind::lltp, "LLTP");
    remote.steady(0.04, time_now_s());
    frame();
    front.steady(0.04, time_now_s() - 2.0);  // stalled two seconds ago: the rate is still that of its last frames
    const std::string text = gui_.shownText([&] { stats_.drawGui(engine_); }, 0);
    const size_t back = text.find("back (FFmpeg): 1920x1080, no frames transferred");
    const size_t frontLine = text.find("front (FFmpeg): 1280x720, 25.00 fps");
    EXPECT_NE(back, std::string::npos) << text;
    EXPECT_NE(frontLine, std::string::npos) << text;
    EXPECT_LT(back, frontLine);  // by name
    EXPECT_FALSE(has(text, "link")) << "a remote streamer's captures have their own panel";
}

TEST_F(StatsPanels, PacingPanelWithVsyncOnlyWarns) {
    InputSync& sync = pacing(true);
    auto draw = [&] { sync.drawGui(); };
    gui_.frame(draw);
    std::string text = gui_.shownText(draw, 0);
    EXPECT_FALSE(has(text, "Disable VSync"));  // nothing is asked of pacing
    EXPECT_TRUE(has(text, "Video Sync"));
    EXPECT_TRUE(has(text, "Cap Idle Framerate"));
    engine_.projectSettings().use_idle_framerate_cap = true;
    text = gui_.shownText(draw, 0);
    EXPECT_TRUE(has(text, "Disable VSync to use Video Sync and/or Idle Framerate Cap"));
    EXPECT_FALSE(has(text, "Max Idle Framerate"));
    gui_.activate(id_of({"Cap Idle Framerate", "##checkbox"}), draw);  // inactive: no change
    EXPECT_TRUE(engine_.projectSettings().use_idle_framerate_cap);
}

TEST_F(StatsPanels, PacingPanelChoosesTheSourceAndEditsItsSettings) {
    InputSync& sync = pacing(false);
    Config::ProjectSettings& project = engine_.projectSettings();
    CaptureOwner* cams = owner("Cams");
    FakeTransfer& master = cams->addStream("master", Kind::ffmpeg, "FFmpeg");
    FakeTransfer& side = cams->addStream("side", Kind::rtsp, "RTSP");
    FakeTransfer& clone = cams->addStream("copy", Kind::clone, "Clone");
    cams->addStream("placeholder", Kind::unspecified, "Unspecified");
    cams->addStream("rendered", Kind::virtual_camera, "Virtual Camera");
    frame();
    auto draw = [&] { sync.drawGui(); };
    gui_.frame(draw);

    // The list: "No Sync", then copy, master and side by name (no placeholder, no virtual camera).
    const std::vector<std::string> labels{"No Sync", "Cams:copy (Clone)", "Cams:master (FFmpeg)", "Cams:side (RTSP)"};
    itemLabel = [&labels](int i) { return labels[static_cast<size_t>(i)]; };
    choose(id_of({"Video Sync", "##combo"}), 1, draw);
    EXPECT_EQ(project.player_sync_source, cams->captureId(2));
    choose(id_of({"Video Sync", "##combo"}), 3, draw);
    EXPECT_EQ(project.player_sync_source, cams->captureId(1));
    gui_.activate(id_of({"Video Sync", "##combo"}), draw);
    const ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_TRUE(popup != nullptr && popup->Active);
    const float row = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
    EXPECT_EQ(static_cast<int>(std::lround((popup->ContentSize.y + ImGui::GetStyle().ItemSpacing.y) / row)), 4);
    choose(id_of({"Video Sync", "##combo"}), 2, draw);
    EXPECT_EQ(project.player_sync_source, cams->captureId(0));
    std::string text = gui_.shownText(draw, 0);
    EXPECT_TRUE(has(text, "Min Sync Fps"));
    EXPECT_TRUE(has(text, "Extra Sync Delay"));
    EXPECT_TRUE(has(text, "Sync Stats"));

    gui_.typeIntoField(find_item(id_of({"Extra Sync Delay", "##drag_float"}), draw), "2500", draw);
    EXPECT_FLOAT_EQ(project.extra_delay_after_sync_ms, 2000.0f);
    gui_.typeIntoField(find_item(id_of({"Min Sync Fps", "##drag_float"}), draw), "0.01", draw);
    EXPECT_FLOAT_EQ(project.player_min_fps, 0.1f);

    // Sync Stats: empty until the source delivered; the clone is never measured.
    gui_.activate(id_of({"Sync Stats"}), draw);
    EXPECT_FALSE(has(gui_.shownText(draw, 0), "Master:"));
    // The side camera's frames come 15 ms before the master's.
    const double now = time_now_s();
    master.steady(0.040, now - 0.010);
    side.steady(0.040, now - 0.025);
    clone.steady(0.040, now - 0.010);
    project.extra_delay_after_sync_ms = 5.0f;
    text = gui_.shownText(draw, 0);
    EXPECT_TRUE(has(text, "Master: average 40.000 ms/frame, std dev 0.000 ms")) << text;
    EXPECT_TRUE(has(text, "side (RTSP)")) << text;
    EXPECT_TRUE(has(text, "Average 40.000 ms/frame, std dev 0.000 ms")) << text;
    EXPECT_TRUE(has(text, "Diff vs master: avr 15.000 ms/frame, std dev 0.000 ms")) << text;
    EXPECT_FALSE(has(text, "copy")) << text;

    choose(id_of({"Video Sync", "##combo"}), 0, draw);
    EXPECT_TRUE(project.player_sync_source.isNil());
    project.player_sync_source = Uuid::generate();
    text = gui_.shownText(draw, 0);
    EXPECT_TRUE(has(text, "Sync source not found"));
    EXPECT_FALSE(has(text, "Min Sync Fps"));

    gui_.activate(id_of({"Cap Idle Framerate", "##checkbox"}), draw);
    EXPECT_TRUE(project.use_idle_framerate_cap);
    gui_.typeIntoField(find_item(id_of({"Max Idle Framerate", "##drag_float"}), draw), "3", draw);
    EXPECT_FLOAT_EQ(project.idle_framerate_cap, 5.0f);
}

TEST_F(StatsPanels, PacingFindsItsSourceInTheEntityRegister) {
    InputSync& sync = pacing(false);
    Config::ProjectSettings& project = engine_.projectSettings();
    CaptureOwner* cams = owner("Cams");
    FakeTransfer& master = cams->addStream("master", Kind::ffmpeg, "FFmpeg");
    frame();
    project.player_sync_source = cams->captureId(0);
    project.use_idle_framerate_cap = true;
    project.idle_framerate_cap = 1.0f;  // a second: far from anything else that could take time

    SyncSource found;
    ASSERT_TRUE(find_sync_source(engine_.entityRegister(), cams->captureId(0), &found));
    EXPECT_FALSE(found.delivered);
    EXPECT_EQ(found.signal, master.newFrameNotifier());
    EXPECT_FALSE(find_sync_source(engine_.entityRegister(), Uuid::generate(), &found));

    // A frame arrived since the last take: no wait at all, no idle cap.
    master.steady(0.040, time_now_s());
    Timer frameTimer;
    Timer waited;
    sync.waitForFrame(frameTimer);
    EXPECT_LT(waited.elapsedMs(), 500.0);

    // No frame for 0.6 s: the source has stalled and the idle cap paces.
    master.takeNewFrameFlag();
    master.arrive(time_now_s() - 0.6);
    master.takeNewFrameFlag();
    project.idle_framerate_cap = 20.0f;  // 50 ms
    frameTimer.reset();
    waited.reset();
    sync.waitForFrame(frameTimer);
    EXPECT_GE(waited.elapsedMs(), 45.0);
    EXPECT_LT(waited.elapsedMs(), 500.0);

    // A live source without a new frame: the wait ends with the next frame. All set before the
    // capture thread starts, so that its frame comes after them however late this thread runs.
    master.arrive(time_now_s());
    master.takeNewFrameFlag();
    master.newFrameNotifier()->exchange(0);
    project.idle_framerate_cap = 0.5f;  // two seconds, were the idle cap wrongly applied
    waited.reset();
    std::thread capture([&master] {
        std::this_thread::sleep_for(30ms);
        master.arrive(time_now_s());
    });
    sync.waitForFrame(frameTimer);
    capture.join();
    EXPECT_GE(waited.elapsedMs(), 20.0);
    EXPECT_LT(waited.elapsedMs(), 1000.0);
}

}  // namespace
}  // namespace Mirn
