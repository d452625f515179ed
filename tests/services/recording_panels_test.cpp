// The panels of raw recording in real Dear ImGui frames: the playback controls' "Playback", the
// recording manager's "Raw Recording" with the operator's "Streamer Controls", and an entity
// recorder's "Raw Recording (solo)". What a panel shows is read from ImGui's text log.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <future>
#include <thread>

#include "config/settings_messages.h"
#include "generated_settings/project_settings.h"
#include "generated_settings/raw_recorder_settings.h"
#include "gui/imgui_harness.h"
#include "network/com_channel_manager.h"
#include "processing/raw_recorder/raw_test_source.h"
#include "recording_test_scenes.h"
#include "support/small_disk.h"
#include "support/test_support.h"
#include "utils/chrono.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

constexpr int64_t kSecondNs = 1000000000;

// ImGui hashes a widget's ID from its label and the ID stack around it, so the label must match
// the drawn text exactly. This helper fits only buttons placed directly in the window, not those
// nested under a section.
ImGuiID button(const char* label) { return ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {label}); }

// Tests change the state through the manager, a recorder or a clicked button, then draw again and
// search the new text. The returned text is a snapshot, so it must be read again after each
// change.
class Panels : public testing::Test {
protected:
    void SetUp() override {
        engine.recordingManager().setEngine(&engine);
        engine.recordingManager().setScenes(&scenes);
        root = TestUtil::make_temp_dir("panels");
        // The recording folder is set with its trailing slash, as in the full-disk test, which
        // replaces this value with a folder on its own small disk.
        engine.projectSettings().default_recording_path = root + "/";
    }
    // Members are built in this order and destroyed in reverse, so the ImGui harness exists before
    // the engine and outlives it.
    ImGuiHarness gui;
    Engine engine = TestUtil::make_recording_engine(ApplicationType::Player);
    TestUtil::TestScenes scenes;
    std::string root;
};

TEST_F(Panels, PlaybackPanelShowsOnlyWithAPlaybackAndPauses) {
    PlaybackControls& controls = engine.playbackControls();
    auto draw = [&] { controls.drawGui(engine, {}); };
    EXPECT_EQ(gui.shownText(draw), "");
    // The range is given in nanoseconds: 2 * 1000000000 and 7 * 1000000000 are looked up below as
    // "2.000 s" and "7.000 s".
    RawRecordingReaderHandle r = controls.threadedApi()->registerPlayback(2 * kSecondNs, 7 * kSecondNs);
    engine.projectSettings().unix_epoc_anchor_time_sec = 1714558830;  // 2024-05-01 10:20:30 UTC
    const std::string text = gui.shownText(draw);
    // The time is searched without its last digit, so any second from 10:20:30 to 10:20:39 matches
    // and the exact playback position does not matter.
    for (const char* part : {"Pause Playback", "Loop", "Min", "2.000 s", "Max", "7.000 s", "2024-05-01 10:20:3",
                             "(UTC)", "Speed", "Extract Frames to Disk"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
    }
    // The label changes with the state, and the ID with the label: the button must be addressed as
    // "Pause Playback" while playing and as "Start Playback" once paused.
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

    // A newly generated Uuid belongs to no entity of the scene, so the manager sees the solo
    // recording as held by somebody else.
    manager.setSoloEntity(true, Uuid::generate());
    std::string text = gui.shownText(draw);
    // "Recording" is also part of "Start Recording", so the longer label is ruled out first;
    // otherwise the next check would pass with the ordinary button too.
    EXPECT_EQ(text.find("Start Recording"), std::string::npos);
    EXPECT_NE(text.find("Recording"), std::string::npos);
    gui.activate(button("Recording"), draw);  // inactive: nothing starts
    EXPECT_FALSE(manager.isRecording());
    // The solo hold has to be released before the rest of the test, because the start button is
    // not offered while it lasts.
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
    // Exactly one entry also proves that the click on the inactive button left no recording
    // behind.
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
    // The picture goes straight to the entity's recorder as stream 1, bypassing any capture. That
    // number and the BGRA format are what the mark must name.
    auto push = [&] {
        TestUtil::PatternPicture picture(VideoCaptureFormat::bgra, 8, 4, 1);
        entity.recorder().threadedApi()->pushFrame(picture.frame, 1, FrameMetadataOption());
    };
    // The entity has delivered no picture yet, so there is no format to judge and no mark. The
    // first push is what makes it appear.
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
    // The manager takes the streamer's link from the scenes in its update, so this must run before
    // the panel can address a request.
    manager.update();
    auto draw = [&] { manager.drawGui(); };
    ComChannelManager& channels = engine.comChannelManager();
    // Returns the request types sent since the previous call, in sending order: submitFrame passes
    // on what was queued and takeOutgoing empties it. An empty result therefore means that nothing
    // new was asked. Nothing is delivered to a streamer, so no answer influences the panel.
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
    // This button lies inside the section, so its ID is built from both labels; the section's
    // label comes first.
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Streamer Controls", "Start Streamer Recording"}),
                 draw);
    // The vector comparison fixes the order as well: the settings go out before the start, so that
    // the streamer has them when it begins to record.
    EXPECT_EQ(sentTypes(), (std::vector<Type>{Type::set_recorder_settings, Type::start_recording}));
}

// The entity's own recorder panel: the queue holds 101 items while the record thread waits on
// a FIFO in place of its file; the 102nd is dropped and the panel says so.
TEST_F(Panels, SoloRecorderPanelShowsDroppedFrames) {
    Config::EntitySettings entity = TestUtil::panorama_entity({1});
    RawRecorder::recorderSettingsOf(entity).rec_path = root;
    RawRecorder recorder = RawRecorder::create(&engine, {});
    // The FIFO must carry the very name the recorder will open for stream 1, and must exist before
    // the start. Opening a FIFO for writing blocks until a reader opens it, which holds the record
    // thread and lets the queue fill up.
    const std::string fifo = raw_camera_file(root, "solo", 1, 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto draw = [&] {
        // ImGui applies this to the next item only, so it is repeated inside the lambda for every
        // frame drawn.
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
    // The return value says that some entity records solo; isThis says whether it is the one asked
    // about. Both are needed to tie the hold to this recorder.
    EXPECT_TRUE(engine.recordingManager().isSoloRecording(entity.uuid, &isThis));
    EXPECT_TRUE(isThis);
    // One push more than fits: 102 - 101 = 1 dropped frame, the count the panel must show. Nothing
    // may read the FIFO before this loop ends, or places in the queue would come free.
    for (int64_t n = 1; n <= 102; ++n) {
        TestUtil::PatternPicture picture(VideoCaptureFormat::raw, 8, 4, n);
        recorder.threadedApi()->pushFrame(picture.frame, 1, FrameMetadataOption());
    }
    text = gui.shownText(draw);
    EXPECT_NE(text.find("Dropped frames: 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Recording"), std::string::npos);

    recorder.stopRecording();
    // The wait runs on another thread because this one has to act as the FIFO's reader. Waiting
    // here first would hang: the record thread cannot finish until somebody reads. The drain goes
    // on until the future reports that the recorder is done.
    std::future<void> written = std::async(std::launch::async, [&] { TestUtil::wait_until_written(recorder); });
    TestUtil::drain_pipe_until(fifo, written);
    written.get();
}

// A fresh station lists no recording: the stop that every project load makes adds no row.
TEST_F(Panels, AFreshPanelListsNoRecording) {
    scenes.addScene().add(TestUtil::panorama_entity({1}), true);
    RecordingManager& manager = engine.recordingManager();
    // Nothing has been started, so both stops meet an idle manager. The second one shows that
    // repeating the stop adds no row either.
    manager.stopRecording();
    manager.stopRecording();
    const std::string text = gui.shownText([&] { manager.drawGui(); });
    EXPECT_EQ(text.find("Raw Recordings:"), std::string::npos) << text;
}

// The encoder test pattern is made anew when a recording plays: while recording, its video is
// listed as not recorded, beside a camera that records.
TEST_F(Panels, TheTestPatternIsNotShownAsRecording) {
    TestUtil::TestEntity& scene = scenes.addScene();
    Config::EntitySettings camera = TestUtil::panorama_entity({1});
    camera.id = "Clip";
    scene.add(camera, true);
    Config::EntitySettings pattern = TestUtil::panorama_entity({1});
    pattern.id = "Pattern";
    // Only the capture type of the first stream sets this entity apart from "Clip", so the
    // different row text below comes from that choice alone.
    pattern.typeData.panorama_video().pv.streams[0].typeData.video.capture.impl =
        Config::PanoramaVideoStreamCaptureVideoType::encoder_test;
    scene.add(pattern, true);
    RecordingManager& manager = engine.recordingManager();
    auto draw = [&] { manager.drawGui(); };
    // The number in front is the row's place in the list, not the stream's: both entities are
    // built with {1}, yet this one is shown as 2.
    EXPECT_NE(gui.shownText(draw).find("2: Pattern"), std::string::npos);
    gui.activate(button("Start Recording"), draw);
    ASSERT_TRUE(manager.isRecording());
    const std::string text = gui.shownText(draw);
    EXPECT_NE(text.find("1: Clip, Recording"), std::string::npos) << text;
    EXPECT_NE(text.find("2: Pattern, not recorded"), std::string::npos) << text;
    EXPECT_EQ(text.find("2: Pattern, Recording"), std::string::npos) << text;
    gui.activate(button("Stop Recording"), draw);
}

// A disk that fills ends the recording by itself: at the manager's next update the panel shows
// it as ended, why and with its last figures, offers Start Recording again and lists it. The
// ended line says the cause before the stream file's path, and wraps in a panel that is wide
// enough for the destination line.
TEST_F(Panels, ARecordingThatEndsOnAFullDiskShowsAsEnded) {
    // 2 << 20 is 2097152 bytes, or 2 MiB, small enough to fill at once.
    TestUtil::SmallDisk disk(root + "/disk", int64_t{2} << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted (root only): " << std::strerror(disk.error());
    engine.projectSettings().default_recording_path = disk.folder() + "/";
    TestUtil::TestEntity& scene = scenes.addScene();
    Config::EntitySettings camera = TestUtil::panorama_entity({1});
    camera.id = "Front camera";
    TestUtil::TestEntity& entity = scene.add(camera, true);
    RecordingManager& manager = engine.recordingManager();
    auto draw = [&] { manager.drawGui(); };
    EXPECT_NE(gui.shownText(draw).find("1: Front camera"), std::string::npos);
    gui.activate(button("Start Recording"), draw);
    ASSERT_TRUE(manager.isRecording());
    const std::string folder = manager.lastRecordingFolder();
    // The disk is filled only after the start, so that the recording begins normally and fails
    // later, while writing.
    ASSERT_GT(disk.fill(), 0);
    std::vector<uint8_t> frame(64 * 1024, 7);
    const double until = time_now_s() + 20.0;  // a backstop: the first write that fails ends it
    // Writing happens apart from the push, so a failure shows in state() only some time later.
    // Frames of 64 KiB keep coming every 10 ms until then; even an empty disk of this size would
    // hold no more than 32 of them.
    while (entity.recorder().state() && time_now_s() < until) {
        entity.recorder().threadedApi()->pushCodedFrame({frame.data(), static_cast<int32_t>(frame.size())}, 0, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(entity.recorder().state()) << "the recorder went on recording onto a full disk";
    EXPECT_TRUE(manager.isRecording());  // until the manager's update looks
    manager.update();
    EXPECT_FALSE(manager.isRecording());
    const std::string text = gui.shownText(draw);
    EXPECT_EQ(text.find("Stop Recording"), std::string::npos) << text;
    EXPECT_NE(text.find("Start Recording"), std::string::npos) << text;
    EXPECT_NE(text.find("Recording ended by itself after"), std::string::npos) << text;
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
    // Both searches give the first match in the whole text, so a line naming the folder above the
    // ended line would fail this check too.
    EXPECT_LT(text.find("No space left on device"), text.find(disk.folder())) << text;
    // The width is measured with the current font rather than fixed. With 100 pixels to spare the
    // destination line fits, while a longer line has to wrap.
    const float destination = ImGui::CalcTextSize(("Destination folder: ...  " + disk.folder() + "/").c_str()).x;
    gui.setWindowSize({destination + 100.0f, ImGuiHarness::kWindowHeight});
    // A frame has to be drawn at the new size first, since CursorMaxPos holds the furthest point
    // the content reached in the last layout. An unwrapped line would push it beyond the window's
    // right edge, Pos.x + Size.x.
    gui.frame(draw);
    const ImGuiWindow* panel = ImGuiHarness::window();
    ASSERT_NE(panel, nullptr);
    EXPECT_LE(panel->DC.CursorMaxPos.x, panel->Pos.x + panel->Size.x) << "a line runs past the panel's edge";
    EXPECT_NE(text.find("1: Front camera, Ended, "), std::string::npos) << text;
    EXPECT_NE(text.find(" MB written"), std::string::npos) << text;
    EXPECT_EQ(text.find("1: Front camera, Recording"), std::string::npos) << text;
    // The folder noted at the start must be the only entry: a recording that ended by itself is
    // listed once, like a stopped one.
    EXPECT_EQ(manager.recordings(), std::vector<std::string>{folder});
    // The small disk goes out of scope when the test ends, so the recorder must have finished with
    // its files by then.
    ASSERT_TRUE(TestUtil::wait_until_written(entity.recorder()));
}

}  // namespace
}  // namespace Mirn
