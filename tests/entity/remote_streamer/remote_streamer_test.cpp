// The remote streamer entity in a real engine, against a stand-in streamer process
// (remote_streamer_peer) on 127.0.0.1: the packed frames become one capture per video, cut from
// the decoded frame; the video names, feedback, statistics, auto-packer messages and remote-entity
// answers cross the real link; a recording of the entity replays its statistics in time order.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity.h"
#include "entity/entity_factory.h"
#include "entity/remote_streamer/feedback_graphs.h"
#include "entity/remote_streamer/remote_streamer.h"
#include "entity/remote_streamer/remote_streamer_packing.h"
#include "generated_settings/alignment_settings.h"
#include "gui/imgui_harness.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "modules/audio/audio_backend.h"
#include "modules/audio/realtime_audio_datagram.h"
#include "modules/audio/realtime_audio_link.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture_remote_streamer.h"
#include "entity/remote_streamer/support/peer_support.h"
#include "network/streamer_feedback.h"
#include "processing/raw_recorder/raw_file_reader.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "services/network_manager/link_history.h"
#include "services/network_manager/network_manager.h"
#include "services/sources/playback_controls.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "tests/modules/audio/opus_test_datagrams.h"
#include "sync/image_transfer_api.h"
#include "tests/transport/link_records.h"
#include "tests/transport/raw_udp.h"
#include "transport/network_manager.h"
#include "utils/chrono.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

TEST(AutoPackingPlan, TargetAndSharesFollowTheScreen) {
    struct Case {
        const char* what;
        Vec2i window;
        std::vector<float> occupations;
        bool calibrating;
        Vec2i target;
        std::vector<float> fractions;
    };
    const Case cases[] = {
        {"a small window counts as 128 x 92", {100, 50}, {0.5f}, false, {128, 92}, {0.5f}},
        {"two videos over more than the screen ask for a square", {1920, 1080}, {0.8f, 0.8f}, false, {1821, 1821},
         {0.50026f, 0.50026f}},
        {"within the screen the window is the target", {1920, 1080}, {0.3f, 0.2f}, false, {1920, 1080}, {0.3f, 0.2f}},
        {"calibration asks for 4K", {1920, 1080}, {0.5f}, true, {3840, 2160}, {0.125f}},
        {"measurements out of range are clamped", {1920, 1080}, {-1.0f, 7.0f}, false, {1920, 1080}, {0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AutoPackingPlan plan = plan_auto_packing(c.window, c.occupations, c.calibrating);
        EXPECT_EQ(plan.target.x, c.target.x);
        EXPECT_EQ(plan.target.y, c.target.y);
        ASSERT_EQ(plan.fractions.size(), c.fractions.size());
        for (size_t i = 0; i < c.fractions.size(); ++i) EXPECT_NEAR(plan.fractions[i], c.fractions[i], 1e-5f);
    }
}

TEST(AutoPackingPlan, VideoMessageBytes) {
    const auto message = auto_packer_video_message({100, 65000, 0, 70000}, 0.50026f, 7);
    const std::array<uint8_t, 12> expected = {100, 0, 0xE8, 0xFD, 0, 0, 0xFF, 0xFF, 0x11, 0x80, 7, 0};
    EXPECT_EQ(message, expected);  // share ceil(65535 * 0.50026) = 32785 = 0x8011; 70000 clamps to 65535
}

// The stand-in streamer answers --help with what it does and every option, and refuses an
// option it does not know.
TEST(RemoteStreamerPeer, AnswersHelpWithItsOptions) {
    const std::string out = TestUtil::make_temp_dir("peer_help") + "/help.txt";
    EXPECT_EQ(std::system((std::string(REMOTE_STREAMER_PEER) + " --help > " + out).c_str()), 0);
    std::ifstream in(out);
    const std::string help((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* option : {"--dest", "--frame-file", "--packed-size", "--seconds", "--relay-listen", "--key-file", "--allow-key",
                               "--serve-config", "--audio-capture", "feedback-decoded"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    const int refused = std::system((std::string(REMOTE_STREAMER_PEER) + " --no-such-option 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(refused) && WEXITSTATUS(refused) == 2);
}

TEST(FeedbackGraphs, ACurveOfAThousandValuesHasTwoHundredFiftyPointsInsideItsPanel) {
    std::vector<float> history(1000, 0.0f);
    for (size_t i = 500; i < history.size(); ++i) history[i] = 2.0f;  // a step in the middle
    const std::vector<Vec3> curve = feedback_graph_curve(history, Vec3{0, 1.1f, 0}, 2.0f);
    ASSERT_EQ(curve.size(), 250u);
    EXPECT_FLOAT_EQ(curve.front().x, -1.4f);
    EXPECT_FLOAT_EQ(curve.back().x, -1.4f + 2.8f * 249.0f / 250.0f);
    EXPECT_FLOAT_EQ(curve.front().y, 1.1f - 0.3f);        // 0 at the panel's lower edge + 0.2
    EXPECT_FLOAT_EQ(curve.back().y, 1.1f - 0.3f + 0.6f);  // the scale at its top
    // Smoothing spreads the step over the points around it, still rising from bottom to top.
    EXPECT_GT(curve[125].y, curve[123].y);
    EXPECT_LT(curve[125].y, curve[127].y);
    for (const Vec3& p : feedback_graph_curve(history, Vec3{}, 0.0f)) EXPECT_FLOAT_EQ(p.y, -0.3f);
    EXPECT_TRUE(feedback_graph_curve({1.0f}, Vec3{}, 1.0f).empty());
}

class RemoteStreamerTest : public testing::Test {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();
        gl_ = std::make_unique<TestUtil::GlTestContext>(64, 64);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        dir_ = TestUtil::make_temp_dir("remote_streamer");
        if (dir_.back() != '/') dir_ += '/';
        EngineConfig config;
        config.applicationName = "MirnVR";
        config.settingsFilePath = dir_ + "mirn.conf";
        config.services.sceneManager = config.services.cameraRequests = true;
        config.services.meshFactory = config.services.shaderFactory = true;
        config.services.networkManagers = config.services.comChannelManager = true;
        config.services.playbackControls = config.services.remoteEntityServer = true;
        config.placeholderTextures = true;
        // The audio links run on libsoundio's simulated devices.
        audio_use_dummy_backend(true);
        config.services.audioSystem = true;
        engine_ = Engine::New::createWith(config);
        engine_.connectServices();
    }
    void TearDown() override {
        engine_ = Engine();
        gl_.reset();
        audio_use_dummy_backend(false);
    }
    void frame() {
        engine_.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
        engine_.update(Ray(), Ray(), PointerButtons());
        engine_.endComChannelFrame();
    }
    Entity* addEntity(Config::EntitySettings record) {
        Entity& root = *engine_.sceneManager().getActiveScene()->getRootEntity();
        std::unique_ptr<Entity> made = instantiate_entity(&engine_, &record, engine_.appKind());
        if (!made) return nullptr;
        root.addChildWithSettings(std::move(made), std::move(record));
        return root.getChildren().back().get();
    }
    static Config::EntitySettings streamerRecord(uint16_t port) { return TestUtil::remote_streamer_record(port); }
    // Starts recording the entity; the record of its replay.
    Config::EntitySettings startRecording(RemoteStreamer* live) {
        RawRecordingStart start;
        start.startSeconds = time_now_s();
        start.wallStart = wall_clock_now();
        start.folder = dir_ + "rec";
        start.name = "rs";
        return live->getRawRecorder()->startRecording(engine_.projectSettings(), *live->getSettings(), start);
    }
    // Stops the entity's recording and waits (up to 10 s) until its record thread has written
    // what was queued and closed the files.
    static void stopAndWaitForFiles(RawRecorder& recorder) {
        recorder.stopRecording();
        const Timer waited;
        while (recorder.finishing() && waited.elapsed() < 10.0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_FALSE(recorder.finishing());
    }
    // The replaying entity listens nowhere the live one does.
    RemoteStreamer* addReplay(Config::EntitySettings playback) {
        playback.id = "Replay";
        playback.uuid = Uuid::generate();
        playback.typeData.remote_streamer().net_settings.links[0].receive_port = Transport::TestSupport::RawUdp::freePort();
        return dynamic_cast<RemoteStreamer*>(addEntity(std::move(playback)));
    }
    std::string writeFrames() {
        const std::string file = dir_ + "frames.bin";
        EXPECT_TRUE(TestUtil::write_peer_frames(file));
        return file;
    }
    // Runs the peer for `seconds` while the engine runs frames; `each` is called after every frame.
    // Returns the peer's report, "key" -> its lines' values.
    std::multimap<std::string, std::string> runPeer(uint16_t port, double seconds, const std::string& extra,
                                                     const std::function<void()>& each) {
        const std::string out = dir_ + "peer.txt";
        const std::string command = std::string(REMOTE_STREAMER_PEER) + " --dest 127.0.0.1:" + std::to_string(port) +
                                    " --frame-file " + writeFrames() + " --packed-size 192x64 --fps 30 --seconds " +
                                    std::to_string(seconds) + " " + extra + " > " + out;
        int status = -1;
        std::thread peer([&] { status = std::system(command.c_str()); });
        const Timer t;
        while (status == -1 && t.elapsed() < seconds + 50.0) {
            frame();
            if (each) each();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        peer.join();
        EXPECT_EQ(status, 0);
        std::multimap<std::string, std::string> report;
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);) {
            const size_t space = line.find(' ');
            report.emplace(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
        }
        return report;
    }
    // The texture's texels as RGBA8, row 0 first.
    static std::vector<uint8_t> rgba_of(Texture texture) {
        std::vector<uint8_t> raw(static_cast<size_t>(texture.width()) * texture.height() * bytes_per_pixel(texture.format()));
        texture.download(raw);
        if (texture.format() == TextureFormat::RGBA) return raw;
        std::vector<uint8_t> rgba(raw.size() / 3 * 4, 255);
        for (size_t i = 0; i < raw.size() / 3; ++i) {
            for (int c = 0; c < 3; ++c) rgba[4 * i + c] = raw[3 * i + c];
        }
        return rgba;
    }

    std::unique_ptr<TestUtil::GlTestContext> gl_;
    std::string dir_;
    Engine engine_;
};

TEST_F(RemoteStreamerTest, ANewEntityListensOnTheDefaultPortOrTheStreamsOldOne) {
    struct Case {
        const char* what;
        bool withLink;
        int32_t lltpPort;
        int32_t linkPort;
        int32_t lltpPortAfter;
    };
    const Case cases[] = {
        {"no links", false, 0, 47000, 0},
        {"no links, an old LLTP port", false, 5000, 5000, 0},
        {"a link of its own", true, 5000, 6000, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Config::EntitySettings record;
        record.type = Config::EntityType::remote_streamer;
        record.typeData.remote_streamer().stream.typeData.video.capture.implData.lltp().lltp_receive_port = c.lltpPort;
        if (c.withLink) {
            Config::LinkSettings link;
            link.mode = Config::LinkMode::receiver;
            link.receive_port = 6000;
            record.typeData.remote_streamer().net_settings.links = {link};
        }
        std::unique_ptr<Entity> made = instantiate_entity(&engine_, &record, engine_.appKind());
        ASSERT_NE(dynamic_cast<RemoteStreamer*>(made.get()), nullptr);
        const Config::RemoteStreamerSettings& s = record.typeData.remote_streamer();
        ASSERT_EQ(s.net_settings.links.size(), 1u);
        EXPECT_EQ(s.net_settings.links[0].receive_port, c.linkPort);
        EXPECT_EQ(s.stream.typeData.video.capture.implData.lltp().lltp_receive_port, c.lltpPortAfter);
        if (!c.withLink) {
            EXPECT_EQ(s.net_settings.links[0].mode, Config::LinkMode::receiver);
            EXPECT_EQ(s.net_settings.links[0].bind_ip, "0.0.0.0");
        }
    }
}

// The property panel with every section open, the recorder's after the video section (drawn
// inside it, a section of its own stopped the program): its start button records.
TEST_F(RemoteStreamerTest, ThePanelDrawsWithEverySectionOpenAndItsRecorderStarts) {
    auto* streamer = dynamic_cast<RemoteStreamer*>(addEntity(streamerRecord(Transport::TestSupport::RawUdp::freePort())));
    ASSERT_NE(streamer, nullptr);
    RawRecorder::recorderSettingsOf(*streamer->getSettings()).rec_path = dir_ + "solo";
    frame();
    ASSERT_NE(streamer->getRawRecorder(), nullptr);
    TestUtil::ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 3000));
    auto draw = [&] {
        for (const char* header : {"Streamer Stats###_streamer_stats", "###_network", "###_video", "Raw Recording (solo)"}) {
            ImGui::PushID(header);
            ImGui::GetStateStorage()->SetInt(ImGui::GetID(header), 1);
            ImGui::PopID();
        }
        streamer->doDrawGuiProperties(nullptr);
    };
    gui.frames(3, draw);
    gui.activate(TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, {"Start Recording"}), draw);
    EXPECT_TRUE(streamer->getRawRecorder()->state());
    stopAndWaitForFiles(*streamer->getRawRecorder());
}

TEST_F(RemoteStreamerTest, PackedVideosOfAStandInStreamerArriveCutNamedAndFedBack) {
    const uint16_t port = Transport::TestSupport::RawUdp::freePort();
    auto* streamer = dynamic_cast<RemoteStreamer*>(addEntity(streamerRecord(port)));
    ASSERT_NE(streamer, nullptr);
    engine_.projectSettings().automatic_video_packing = true;
    // A stitched panorama of two streams, which the streamer's list request finds.
    Config::EntitySettings stitched;
    stitched.id = "Stitched";
    stitched.type = Config::EntityType::panorama_video;
    stitched.typeData.panorama_video().pv.type = Config::PanoramaVideoType::panorama_video_config;
    stitched.typeData.panorama_video().pv.streams.resize(2);
    stitched.typeData.panorama_video().pv.streams[0].id = 1;
    stitched.typeData.panorama_video().pv.streams[1].id = 2;
    const Uuid stitchedUuid = stitched.uuid;
    ASSERT_NE(addEntity(std::move(stitched)), nullptr);

    // In one frame, the packed videos hold the two halves of the decoded frame, texel for texel.
    int compared = 0;
    int worst = 0;
    auto compare = [&] {
        std::vector<VideoCaptureBase*> captures = streamer->getVideoCaptures();
        if (captures.size() != 3) return;
        Config::PanoramaVideoStream& stream = streamer->getSettings()->typeData.remote_streamer().stream;
        ImageTransferApi* main = captures[0]->imageTransfer(stream);
        if (main == nullptr) return;
        const Texture whole = main->texture(stream_transfer_settings(stream), 0);
        if (!whole.valid() || whole.width() != 192) return;
        const std::vector<uint8_t> full = rgba_of(whole);
        for (int v = 0; v < 2; ++v) {
            auto* packed = dynamic_cast<VideoCaptureRemoteStreamer*>(captures[1 + v]);
            ASSERT_NE(packed, nullptr);
            const Texture part = packed->imageTransfer(stream)->texture(stream_transfer_settings(stream), 0);
            ASSERT_EQ(part.width(), 96);
            ASSERT_EQ(part.height(), 64);
            const std::vector<uint8_t> cut = rgba_of(part);
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 96; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        const int a = cut[(static_cast<size_t>(y) * 96 + x) * 4 + c];
                        const int b = full[(static_cast<size_t>(y) * 192 + x + 96 * v) * 4 + c];
                        worst = std::max(worst, std::abs(a - b));
                    }
                }
            }
        }
        ++compared;
    };
    // The peer runs on until the station's feedback came (a busy machine sent none in 3 s).
    const auto report = runPeer(port, 3.0, "--names Front,Rear --until-fed-back", compare);

    EXPECT_GT(compared, 0);
    EXPECT_LE(worst, 2);
    // Video ids 1 and 2, stream ids 2 and 3 after the main stream 1, named by the streamer.
    const auto& packed = streamer->packedVideos();
    ASSERT_EQ(packed.size(), 2u);
    EXPECT_EQ(packed[0]->captureIndex(), 1);
    EXPECT_EQ(packed[1]->captureIndex(), 2);
    EXPECT_EQ(packed[0]->streamId(), 2);
    EXPECT_EQ(packed[1]->streamId(), 3);
    EXPECT_EQ(streamer->getVideoCaptureByStreamId(1), streamer->getVideoCaptures()[0]);
    EXPECT_EQ(streamer->getVideoCaptureByStreamId(3), packed[1].get());
    const std::vector<Config::PanoramaVideoStream*> streams = streamer->getStreams();
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[2]->id, 3);
    EXPECT_EQ(streams[2]->typeData.video.width, 96);
    ASSERT_EQ(streamer->streamNames().size(), 2u);
    EXPECT_EQ(streamer->streamNames()[0].name, "Front");
    EXPECT_EQ(streamer->streamNames()[1].id, 2);

    // The streamer decoded the operator's feedback; its statistics reached the feedback service.
    ASSERT_EQ(report.count("feedback-decoded"), 1u);
    EXPECT_GT(std::stoi(report.find("feedback-decoded")->second), 0);
    EXPECT_EQ(report.find("feedback-target-usage")->second, "0.500");
    EXPECT_FLOAT_EQ(streamer->feedbackSummary().bandwidthMbit, 8.0f);
    EXPECT_FLOAT_EQ(streamer->feedbackSummary().roundTripTimeMs, 3.0f);
    // The streamer's manager read out its LLTP sender: the last 32 frames in order; the rate
    // estimate (an average that starts from the wait before the first frame) well above 0.
    ASSERT_EQ(report.count("sender-frames"), 1u);
    int senderFrames = 0, firstFrame = 0, lastFrame = 0;
    std::istringstream(report.find("sender-frames")->second) >> senderFrames >> firstFrame >> lastFrame;
    EXPECT_EQ(senderFrames, 32);
    EXPECT_EQ((lastFrame - firstFrame + 65536) % 65536, 31);
    ASSERT_EQ(report.count("sender-frame-rate"), 1u);
    EXPECT_GT(std::stod(report.find("sender-frame-rate")->second), 10.0);
    ASSERT_EQ(report.count("sender-bitrate"), 1u);
    EXPECT_GT(std::stod(report.find("sender-bitrate")->second), 0.0);

    // The station answered the streamer's list request on the streamer's link.
    ASSERT_EQ(report.count("response"), 1u);
    EXPECT_EQ(report.find("response")->second.substr(0, 2), "1 ");
    ASSERT_EQ(report.count("available"), 1u);
    EXPECT_EQ(report.find("available")->second, stitchedUuid.toString() + " 2 0");

    // Automatic packing told the streamer about both videos and the frame size to pack for.
    EXPECT_EQ(report.count("packer-video"), 2u);
    EXPECT_EQ(report.count("packer-viewport"), 1u);
}

TEST_F(RemoteStreamerTest, ARecordingReplaysItsVideoAndStatistics) {
    const uint16_t port = Transport::TestSupport::RawUdp::freePort();
    auto* live = dynamic_cast<RemoteStreamer*>(addEntity(streamerRecord(port)));
    ASSERT_NE(live, nullptr);
    Config::EntitySettings playback = startRecording(live);
    runPeer(port, 2.0, "", {});
    stopAndWaitForFiles(*live->getRawRecorder());
    const Config::RemoteStreamerSettings& recorded = playback.typeData.remote_streamer();
    ASSERT_FALSE(recorded.recording_path.empty());
    ASSERT_FALSE(recorded.extended_stats_recording_path.empty());

    auto* replay = addReplay(std::move(playback));
    ASSERT_NE(replay, nullptr);
    EXPECT_TRUE(replay->isReplay());
    engine_.playbackControls().resume();

    // The statistics the streamer sent (8 Mbit/s, 3 ms) come back from the recording on the
    // playback clock, and the recorded video plays.
    bool pictured = false;
    const Timer t;
    while (t.elapsed() < 10.0) {
        frame();
        Config::PanoramaVideoStream& stream = replay->getSettings()->typeData.remote_streamer().stream;
        std::vector<VideoCaptureBase*> captures = replay->getVideoCaptures();
        ImageTransferApi* transfer = captures.empty() ? nullptr : captures[0]->imageTransfer(stream);
        if (transfer != nullptr && transfer->texture(stream_transfer_settings(stream), 0).width() == 192) pictured = true;
        const auto graphs = replay->feedback().graphs();
        if (pictured && graphs[3].back() == 8.0f && graphs[4].back() == 3.0f) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(pictured);
    const auto graphs = replay->feedback().graphs();
    EXPECT_EQ(graphs[3].back(), 8.0f);
    EXPECT_EQ(graphs[4].back(), 3.0f);
    EXPECT_EQ(replay->feedbackSummary().bandwidthMbit, 0.0f);  // a replay sends no feedback
    // The link's recorded packet events are back in the replaying entity's packet log.
    const Timer events;
    while (replay->networkService().packetLog(0).empty() && events.elapsed() < 5.0) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(replay->networkService().packetLog(0).empty());
}

// A streamer recorded across its peer's death: the station records a statistics sample every
// frame, and every record after the link fell silent is marked as a repeat, no new sample (the
// replay passes such records over, so a recorded outage plays as one); while the peer sent,
// new samples were recorded unmarked.
TEST_F(RemoteStreamerTest, StatisticsRecordedAfterThePeersDeathAreMarkedAsRepeats) {
    const uint16_t port = Transport::TestSupport::RawUdp::freePort();
    auto* live = dynamic_cast<RemoteStreamer*>(addEntity(streamerRecord(port)));
    ASSERT_NE(live, nullptr);
    const double startedAt = time_now_s();  // at or before the recording's start
    Config::EntitySettings playback = startRecording(live);
    runPeer(port, 2.0, "", {});
    const double diedAt = time_now_s() - startedAt;  // the peer has ended: at or after its last datagram
    const Timer silent;
    while (silent.elapsed() < 2.0) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stopAndWaitForFiles(*live->getRawRecorder());

    const std::string path = playback.typeData.remote_streamer().recording_path;
    RawFileSource source;
    ASSERT_TRUE(source.open(path)) << path;
    const RawIndex index = raw_build_index(source, static_cast<int32_t>(RawRecordKind::streamer_statistics));
    size_t fresh = 0, afterDeath = 0, markedAfterDeath = 0;
    std::vector<uint8_t> payload;
    for (const RawIndexEntry& entry : index.entries) {
        RawRecordHeader header;
        ASSERT_EQ(raw_read_record(source, entry.offset, &header, &payload).status, RawReadStatus::ok);
        const bool repeat = (header.reserved & kRawRecordRepeat) != 0;
        EXPECT_EQ(header.reserved & ~kRawRecordRepeat, 0u);
        if (!repeat) ++fresh;
        // A datagram still in flight at the end is given half a second.
        if (static_cast<double>(header.recordTime) / 1e9 > diedAt + 0.5) {
            ++afterDeath;
            if (repeat) ++markedAfterDeath;
        }
    }
    std::printf("%zu statistics records, %zu new samples, %zu after the peer's death (%zu marked)\n",
                index.entries.size(), fresh, afterDeath, markedAfterDeath);
    EXPECT_GT(fresh, 5u) << "the peer's samples were not recorded as new";
    EXPECT_GT(afterDeath, 20u) << "the station no longer records a sample every frame";
    EXPECT_EQ(markedAfterDeath, afterDeath) << "a sample recorded after the link went silent reads as new";
}

TEST_F(RemoteStreamerTest, ReceivedAudioIsPlayedRecordedAndReplayed) {
    const uint16_t port = Transport::TestSupport::RawUdp::freePort();
    Config::EntitySettings record = streamerRecord(port);
    record.typeData.remote_streamer().realtime_audio_settings.auto_start_receiver = true;
    auto* live = dynamic_cast<RemoteStreamer*>(addEntity(std::move(record)));
    ASSERT_NE(live, nullptr);
    const Timer starting;
    while (!live->audioLink().isReceiving() && starting.elapsed() < 5.0) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(live->audioLink().isReceiving());
    EXPECT_EQ(live->audioLink().title(false), "Audio (Receiving)###_audio_streaming");

    Config::EntitySettings playback = startRecording(live);

    // A stand-in streamer sends 10 s of audio over its own link to the entity's.
    auto streamer = Transport::NetworkManager::New::create({});
    ASSERT_TRUE(streamer->addLink(Transport::TestSupport::initiator(port)));
    const auto datagrams = TestUtil::tone_datagrams(1000, 1000.0);
    auto send = [&](size_t i) {
        streamer->sendPacket(datagrams[i].data(), datagrams[i].size(), Transport::NetworkPacketType::Audio);
    };
    // The link comes up first, however long that takes on a busy machine: the announcement and
    // the first audio datagram go again until that one is played (the receiver drops the copies).
    const Timer linking;
    while (live->audioLink().playedDatagrams() == 0 && linking.elapsed() < 10.0) {
        send(0);
        send(1);
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(live->audioLink().playedDatagrams(), 0u);
    for (size_t i = 2; i < datagrams.size(); ++i) {
        send(i);
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const Timer played;
    while (live->audioLink().playedDatagrams() < 990 && played.elapsed() < 5.0) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(live->audioLink().playedDatagrams(), 990u);
    stopAndWaitForFiles(*live->getRawRecorder());
    streamer.reset();
    const Config::RemoteStreamerSettings& recorded = playback.typeData.remote_streamer();
    ASSERT_FALSE(recorded.audio_recording_path.empty());

    // The replaying entity plays the recorded datagrams on the playback clock, each once. One pass
    // at a time: the clock stops at the end, rewound.
    auto* replay = addReplay(std::move(playback));
    ASSERT_NE(replay, nullptr);
    ASSERT_TRUE(replay->isReplay());
    PlaybackControls& clock = engine_.playbackControls();
    clock.setLoop(false);
    const uint32_t heard = live->audioLink().playedDatagrams();
    // Played in the pass started now, when it ends or has played them all. A reader more than
    // 50 ms late on a loaded machine passes over what is late, as a live receiver would: beside
    // twice as many busy threads as cores that happened often enough to pass over 42 of 1000 in
    // one pass, so a pass must play 90 % of them. The faults this is for play far less (a pass
    // that stays silent after a rewind played 1, a replay that plays only numbers it has not
    // heard plays none on the second pass). A reader that registers late starts the clock again
    // from the start: the pass is counted from there.
    auto pass = [&] {
        uint32_t before = replay->audioLink().playedDatagrams();
        clock.resume();
        const Timer registering;  // the entity's readers register their recordings on their threads
        while (!clock.isPlaying() && registering.elapsed() < 10.0) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        uint32_t played = 0;
        int64_t position = clock.positionNs();
        const Timer t;
        while (t.elapsed() < 30.0) {
            frame();
            const bool playing = clock.isPlaying();  // false once the pass has ended, rewound
            const int64_t now = clock.positionNs();
            if (playing && now < position) before = replay->audioLink().playedDatagrams();
            position = now;
            played = replay->audioLink().playedDatagrams() - before;
            if (played >= heard || !playing) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return played;
    };
    // What the replay's audio link says of itself, for a failure.
    auto state = [&] {
        return replay->audioLink().title(false) + ", " + std::to_string(replay->audioLink().playedDatagrams()) +
               " played in all";
    };
    const uint32_t first = pass();
    EXPECT_LE(first, heard);
    EXPECT_GE(first, heard * 90 / 100) << state();
    // Played again from the start, the audio plays at once, not only once its numbers are new.
    const Timer stopping;
    while (clock.isPlaying() && stopping.elapsed() < 15.0) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(clock.isPlaying());
    EXPECT_GE(pass(), heard * 90 / 100) << state();
}

}  // namespace
}  // namespace Mirn
