// The panels of raw recording in real Dear ImGui frames: the playback controls' "Playback", the
// recording manager's "Raw Recording" with the operator's "Streamer Controls", and an entity
// recorder's "Raw Recording (solo)". What a panel shows is read from ImGui's text log.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "config/settings_messages.h"
#include "generated_settings/project_settings.h"
#include "generated_settings/raw_recorder_settings.h"
#include "gui/imgui_harness.h"
#include "network/com_channel_manager.h"
#include "processing/raw_recorder/raw_test_source.h"
#include "recording_test_scenes.h"
#include "support/test_support.h"
#include "utils/chrono.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

constexpr int64_t kSecondNs = 1000000000;

ImGuiID button(const char* label) { return ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {label}); }

class Panels : public testing::Test {
protected:
    void SetUp() override {
        engine.recordingManager().setEngine(&engine);
        engine.recordingManager().setScenes(&scenes);
        root = TestUtil::make_temp_dir("panels");
        engine.projectSettings().default_recording_path = root + "/";
    }
    ImGuiHarness gui;
    Engine engine = TestUtil::make_recording_engine(ApplicationType::Player);
    TestUtil::TestScenes scenes;
    std::string root;
};

TEST_F(Panels, PlaybackPanelShowsOnlyWithAPlaybackAndPauses) {
    PlaybackControls& controls = engine.playbackControls();
    auto draw = [&] { controls.drawGui(engine, {}); };
    EXPECT_EQ(gui.shownText(draw), "");
    RawRecordingReaderHandle r = controls.threadedApi()->registerPlayback(2 * kSecondNs, 7 * kSecondNs);
    engine.projectSettings().unix_epoc_anchor_time_sec = 1714558830;  // 2024-05-01 10:20:30 UTC
    const std::string text = gui.shownText(draw);
    for (const char* part : {"Pause Playback", "Loop", "Min", "2.000 s", "Max", "7.000 s", "2024-05-01 10:20:3",
                             "(UTC)", "Speed", "Extract Frames to Disk"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
    }
    gui.activate(button("Pause Playback"), draw);
    EXPECT_FALSE(controls.isPlaying());
    EXPECT_NE(gui.shownText(draw).find("Start Playback"), std::string::npos);
    gui.activate(button("Start Playback"), draw);
    EXPECT_TRUE(controls.isPlaying());
}

TEST_F(Panels, RecordingPanelStartsStopsAndRespectsTheSoloEntity) {
    TestUtil::TestEntity& scene = scenes.addScene();
    Config::EntitySettings camera = TestUtil::panorama_entity({1});
    camera.id = "Front camera";
    scene.add(camera, true);
    RecordingManager& manager = engine.recordingManager();
    auto draw = [&] { manager.drawGui(); };

    manager.setSoloEntity(true, Uuid::generate());
    std::string text = gui.shownText(draw);
    EXPECT_EQ(text.find("Start Recording"), std::string::npos);
    EXPECT_NE(text.find("Recording"), std::string::npos);
    gui.activate(button("Recording"), draw);  // inactive: nothing starts
    EXPECT_FALSE(manager.isRecording());
    manager.setSoloEntity(false, Uuid());

    text = gui.shownText(draw);
    EXPECT_NE(text.find("Recordable Entities:"), std::string::npos);
    EXPECT_NE(text.find("1: Front camera"), std::string::npos) << text;
    EXPECT_NE(text.find("Destination folder:"), std::string::npos);
    EXPECT_NE(text.find("Streamer Controls"), std::string::npos);  // the operator application
    gui.activate(button("Start Recording"), draw);
    EXPECT_TRUE(manager.isRecording());
    text = gui.shownText(draw);
    EXPECT_NE(text.find("Recorded time:"), std::string::npos);
    EXPECT_NE(text.find("1: Front camera, Recording"), std::string::npos) << text;
    gui.activate(button("Stop Recording"), draw);
    EXPECT_FALSE(manager.isRecording());
    ASSERT_EQ(manager.recordings().size(), 1u);
}

// A source whose pictures the recorder does not write is marked beside its entity, with the
// format, before a recording and while one runs.
TEST_F(Panels, AnUnrecordableSourceIsMarkedBeforeAndDuringARecording) {
    TestUtil::TestEntity& scene = scenes.addScene();
    Config::EntitySettings camera = TestUtil::panorama_entity({1});
    camera.id = "Desk capture";
    TestUtil::TestEntity& entity = scene.add(camera, true);
    RecordingManager& manager = engine.recordingManager();
    auto draw = [&] { manager.drawGui(); };
    auto push = [&] {
        TestUtil::PatternPicture picture(VideoCaptureFormat::bgra, 8, 4, 1);
        entity.recorder().threadedApi()->pushFrame(picture.frame, 1, FrameMetadataOption());
    };
    EXPECT_EQ(gui.shownText(draw).find("not recordable"), std::string::npos);
    push();
    std::string text = gui.shownText(draw);
    EXPECT_NE(text.find("1: Desk capture"), std::string::npos) << text;
    EXPECT_NE(text.find("(not recordable: stream 1 delivers BGRA)"), std::string::npos) << text;
    gui.activate(button("Start Recording"), draw);
    ASSERT_TRUE(manager.isRecording());
    push();
    text = gui.shownText(draw);
    EXPECT_NE(text.find("1: Desk capture, Recording"), std::string::npos) << text;
    EXPECT_NE(text.find("(not recordable: stream 1 delivers BGRA)"), std::string::npos) << text;
    gui.activate(button("Stop Recording"), draw);
    EXPECT_FALSE(manager.isRecording());
}

TEST_F(Panels, StreamerControlsAskForSettingsWhenOpenedAndStartTheStreamer) {
    const Uuid link = Uuid::generate();
    scenes.streamers.push_back({link, "Vehicle", nullptr});
    RecordingManager& manager = engine.recordingManager();
    manager.update();
    auto draw = [&] { manager.drawGui(); };
    ComChannelManager& channels = engine.comChannelManager();
    auto sentTypes = [&] {
        channels.submitFrame();
        std::vector<Config::RawRecorderRequestType> types;
        for (const ComChannelMessage& m : channels.takeOutgoing()) {
            EXPECT_EQ(m.link, link);
            Option<Config::RawRecorderRequest> r = Config::decode_settings_message<Config::RawRecorderRequest>(
                std::string_view(reinterpret_cast<const char*>(m.body.data()), m.body.size()));
            if (r) types.push_back(r.value.type);
        }
        return types;
    };
    using Type = Config::RawRecorderRequestType;
    gui.frame(draw);  // the section is closed: nothing is asked
    EXPECT_TRUE(sentTypes().empty());
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Streamer Controls"}), draw);
    EXPECT_EQ(sentTypes(), std::vector<Type>{Type::get_recorder_settings});
    const std::string text = gui.shownText(draw);
    EXPECT_NE(text.find("Start Streamer Recording"), std::string::npos) << text;
    EXPECT_TRUE(sentTypes().empty());  // asked once per opening
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Streamer Controls", "Start Streamer Recording"}),
                 draw);
    EXPECT_EQ(sentTypes(), (std::vector<Type>{Type::set_recorder_settings, Type::start_recording}));
}

// The entity's own recorder panel: the queue holds 101 items while the record thread waits on
// a FIFO in place of its file; the 102nd is dropped and the panel says so.
TEST_F(Panels, SoloRecorderPanelShowsDroppedFrames) {
    Config::EntitySettings entity = TestUtil::panorama_entity({1});
    RawRecorder::recorderSettingsOf(entity).rec_path = root;
    RawRecorder recorder = RawRecorder::create(&engine, {});
    const std::string fifo = raw_camera_file(root, "solo", 1, 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto draw = [&] {
        ImGui::SetNextItemOpen(true);
        recorder.drawGui(engine, entity);
    };
    std::string text = gui.shownText(draw);
    EXPECT_NE(text.find("Start Recording"), std::string::npos) << text;
    EXPECT_NE(text.find("Free space:"), std::string::npos);
    EXPECT_NE(text.find("Recorded rate: 0.00 MB/s"), std::string::npos);
    gui.activate(button("Start Recording"), draw);
    ASSERT_TRUE(recorder.state());
    bool isThis = false;
    EXPECT_TRUE(engine.recordingManager().isSoloRecording(entity.uuid, &isThis));
    EXPECT_TRUE(isThis);
    for (int64_t n = 1; n <= 102; ++n) {
        TestUtil::PatternPicture picture(VideoCaptureFormat::raw, 8, 4, n);
        recorder.threadedApi()->pushFrame(picture.frame, 1, FrameMetadataOption());
    }
    text = gui.shownText(draw);
    EXPECT_NE(text.find("Dropped frames: 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Recording"), std::string::npos);

    recorder.stopRecording();
    std::future<void> written = std::async(std::launch::async, [&] { TestUtil::wait_until_written(recorder); });
    TestUtil::drain_pipe_until(fifo, written);
    written.get();
}

}  // namespace
}  // namespace Mirn
