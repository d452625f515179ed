// The remote stitched video in a real engine beside a real remote streamer entity: the streamer's
// answers are delivered into the engine's com channels as its link would deliver them, and the
// requests are read from the frame's outgoing messages. The picture itself is checked end to end
// in mirn_ui against the stand-in streamer (tests/engine).

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/settings_messages.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity.h"
#include "entity/entity_factory.h"
#include "entity/remote_stitched_video/remote_stitched_video.h"
#include "entity/remote_streamer/remote_streamer.h"
#include "entity/remote_streamer/support/peer_support.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/remote_entity_settings.h"
#include "gui/imgui_harness.h"
#include "modules/video_capture/video_capture.h"
#include "modules/video_capture/video_capture_clone.h"
#include "network/com_channel_manager.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/undo_history.h"
#include "common/scene_events.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "tests/transport/raw_udp.h"
#include "utils/plain/crc32.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

using Config::RemoteEntityResponse;
using Config::RemoteEntityResponseType;

constexpr const char* kRequestId = "REMOTE_CONFIG_REQUEST_ID";
constexpr const char* kResponseId = "REMOTE_CONFIG_RESPONSE_ID";

RemoteEntityResponse config_answer(const Uuid& entity, std::vector<int32_t> alignmentIds, bool whitelisted) {
    RemoteEntityResponse r;
    r.type = RemoteEntityResponseType::request_config_response;
    auto& answer = r.typeData.request_config_response;
    answer.entity_uuid = entity;
    answer.all_changes_are_whitelisted = whitelisted;
    answer.pv.type = Config::PanoramaVideoType::panorama_video_config;
    for (size_t i = 0; i < alignmentIds.size(); ++i) {
        Config::PanoramaVideoStream s;
        s.id = static_cast<int32_t>(i + 1);
        s.type = Config::PanoramaVideoStreamType::video;
        s.output_alignment_id = alignmentIds[i];
        s.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::rtsp;
        answer.pv.streams.push_back(s);
    }
    return r;
}

RemoteEntityResponse changed_notice(const Uuid& entity) {
    RemoteEntityResponse r;
    r.type = RemoteEntityResponseType::remote_entity_changed;
    r.typeData.remote_entity_changed.entity_uuid = entity;
    return r;
}

class RemoteStitchedVideoTest : public testing::Test {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();
        gl_ = std::make_unique<TestUtil::GlTestContext>(64, 64);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        dir_ = TestUtil::make_temp_dir("remote_stitched_video");
        if (dir_.back() != '/') dir_ += '/';
        TestUtil::make_remote_streamer_engine(engine_, dir_);
    }
    void TearDown() override {
        engine_ = Engine();
        gl_.reset();
    }
    // Ends the previous frame, runs one and returns the configuration requests it sent to the link.
    std::vector<Uuid> step() {
        engine_.endComChannelFrame();
        engine_.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
        engine_.update(Ray(), Ray(), PointerButtons());
        std::vector<Uuid> asked;
        ComChannelManager& channels = engine_.comChannelManager();
        for (int32_t i = 0, n = channels.getMessageCount(streamerUuid_, kRequestId); i < n; ++i) {
            const Slice<const uint8_t> body = channels.getMessage(i, streamerUuid_, kRequestId);
            Option<Config::RemoteEntityRequest> r = Config::decode_settings_message<Config::RemoteEntityRequest>(
                std::string_view(reinterpret_cast<const char*>(body.data), static_cast<size_t>(body.len)));
            EXPECT_TRUE(r);
            if (r && r.value.type == Config::RemoteEntityRequestType::request_config_message) {
                asked.push_back(r.value.typeData.request_config_message.entity_uuid);
            }
            if (r && r.value.type == Config::RemoteEntityRequestType::list_available_message) ++listRequests_;
        }
        return asked;
    }
    // List requests queued in the frame so far (the editor sends them between updates).
    int32_t listRequestsNow() {
        ComChannelManager& channels = engine_.comChannelManager();
        int32_t count = 0;
        for (int32_t i = 0, n = channels.getMessageCount(streamerUuid_, kRequestId); i < n; ++i) {
            const Slice<const uint8_t> body = channels.getMessage(i, streamerUuid_, kRequestId);
            Option<Config::RemoteEntityRequest> r = Config::decode_settings_message<Config::RemoteEntityRequest>(
                std::string_view(reinterpret_cast<const char*>(body.data), static_cast<size_t>(body.len)));
            if (r && r.value.type == Config::RemoteEntityRequestType::list_available_message) ++count;
        }
        return count;
    }
    // When a request went out, as far as the test can tell: between the start and the end of the
    // frame that sent it (ms from the first frame's start). A busy machine delays either end.
    struct Span {
        double from, to;
    };
    // Frames until `wanted` requests have gone out (10 s at most); `frame` runs one and says how
    // many it sent.
    static std::vector<Span> requestSpans(size_t wanted, const std::function<int32_t()>& frame) {
        std::vector<Span> spans;
        const Timer t;
        while (spans.size() < wanted && t.elapsed() < 10.0) {
            const double from = t.elapsedMs();
            const int32_t sent = frame();
            for (int32_t i = 0; i < sent; ++i) spans.push_back({from, t.elapsedMs()});
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // paces the frames
        }
        return spans;
    }
    // At most one request per 100 ms: each two that follow each other could not have gone out
    // closer than that (from the start of the first's frame to the end of the second's).
    static void expectApart(const std::vector<Span>& spans) {
        for (size_t i = 1; i < spans.size(); ++i) {
            EXPECT_GT(spans[i].to - spans[i - 1].from, 99.0) << "requests " << i - 1 << " and " << i;
        }
    }
    // Frames for `ms` milliseconds; the times (ms from the start) at which requests went out.
    std::vector<double> requestTimes(double ms) {
        std::vector<double> times;
        const Timer t;
        while (t.elapsedMs() < ms) {
            if (!step().empty()) times.push_back(t.elapsedMs());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return times;
    }
    void deliver(const RemoteEntityResponse& r) {
        std::string text;
        ASSERT_TRUE(Config::encode_settings_message(r, &text));
        ComChannelMessage m;
        m.link = streamerUuid_;
        m.idHash = crc32(kResponseId, std::strlen(kResponseId));
        m.body.assign(text.begin(), text.end());
        m.received = true;
        engine_.comChannelManager().deliver(std::move(m));
    }
    Entity* addEntity(Config::EntitySettings record) { return TestUtil::add_to_active_scene(engine_, std::move(record)); }
    RemoteStitchedVideo* addStitched(const Uuid& remote) {
        Config::EntitySettings record;
        record.id = "Remote";
        record.type = Config::EntityType::remote_stitched_video;
        record.typeData.remote_stitched_video().remote_stitched_video = remote;
        return dynamic_cast<RemoteStitchedVideo*>(addEntity(std::move(record)));
    }

    std::unique_ptr<TestUtil::GlTestContext> gl_;
    std::string dir_;
    Engine engine_;
    Uuid streamerUuid_;
    int32_t listRequests_ = 0;
};

TEST_F(RemoteStitchedVideoTest, AsksUntilAnsweredThenClonesEachStreamsPackedVideo) {
    const Uuid remote = Uuid::generate();
    RemoteStitchedVideo* video = addStitched(remote);
    ASSERT_NE(video, nullptr);
    // Without a remote streamer nothing is chosen and nothing is shown.
    step();
    EXPECT_TRUE(video->getSettings()->typeData.remote_stitched_video().remote_streamer.isNil());
    EXPECT_FALSE(video->hasRenderer());

    auto* streamer = dynamic_cast<RemoteStreamer*>(
        addEntity(TestUtil::remote_streamer_record(Transport::TestSupport::RawUdp::freePort())));
    ASSERT_NE(streamer, nullptr);
    streamerUuid_ = streamer->getUuid();
    // The register takes the streamer in within a frame; the entity picks it up at its next
    // update and asks at once.
    std::vector<Uuid> first;
    for (int i = 0; i < 3 && video->getSettings()->typeData.remote_stitched_video().remote_streamer.isNil(); ++i) {
        first = step();
    }
    EXPECT_EQ(video->getSettings()->typeData.remote_stitched_video().remote_streamer, streamerUuid_);
    ASSERT_EQ(first.size(), 1u) << "the first update with a streamer asks at once";
    EXPECT_EQ(first[0], remote);

    // While waiting: they keep coming, one per 100 ms at most.
    const std::vector<Span> waiting = requestSpans(3, [&] { return static_cast<int32_t>(step().size()); });
    ASSERT_EQ(waiting.size(), 3u) << "the requests stopped";
    expectApart(waiting);

    // An answer about another entity changes nothing.
    deliver(config_answer(Uuid::generate(), {1, 2}, false));
    step();
    EXPECT_FALSE(video->hasRenderer());

    // The matching answer: one clone per stream, each naming the streamer's packed video whose id
    // is the low byte of the stream's alignment id.
    deliver(config_answer(remote, {1, 258}, false));
    step();
    ASSERT_TRUE(video->hasRenderer());
    ASSERT_EQ(video->clones().size(), 2u);
    VideoCaptureBase* primary = streamer->getVideoCaptureByStreamId(1);
    ASSERT_NE(primary, nullptr);
    const Config::PanoramaVideoSettings& pv = video->receivedSettings().typeData.panorama_video().pv;
    EXPECT_EQ(video->receivedSettings().type, Config::EntityType::panorama_video);
    ASSERT_EQ(pv.streams.size(), 2u);
    const uint8_t expectedLastByte[] = {0x01, 0x02};
    for (size_t i = 0; i < 2; ++i) {
        const auto& capture = pv.streams[i].typeData.video.capture;
        EXPECT_EQ(capture.impl, Config::PanoramaVideoStreamCaptureVideoType::clone);
        Uuid source;
        ASSERT_TRUE(Uuid::parse(capture.implData.clone().clone_stream, &source)) << capture.implData.clone().clone_stream;
        EXPECT_EQ(source.bytes[15], expectedLastByte[i]);
        EXPECT_EQ(std::memcmp(source.bytes.data(), primary->captureId().bytes.data(), 15), 0);
        EXPECT_EQ(video->clones()[i]->streamId(), pv.streams[i].id);
    }
    // Kept for recording, in the entity's own (unsaved) settings.
    EXPECT_EQ(video->getSettings()->typeData.remote_stitched_video().last_fake_settings_for_recording.streams.size(), 2u);
    EXPECT_TRUE(requestTimes(250.0).empty()) << "no requests while showing";

    // The streamer says it changed: requests resume until the next answer.
    deliver(changed_notice(remote));
    EXPECT_FALSE(requestTimes(150.0).empty());
    const int32_t builds = video->rendererBuilds();
    const VideoCaptureClone* firstClone = video->clones()[0].get();
    deliver(config_answer(remote, {1, 258}, true));
    step();
    EXPECT_EQ(video->rendererBuilds(), builds) << "whitelisted changes keep the renderer";
    EXPECT_EQ(video->clones()[0].get(), firstClone);
    EXPECT_TRUE(requestTimes(250.0).empty());

    // Two answers in one frame: both applied in order; the second, not whitelisted, rebuilds.
    deliver(config_answer(remote, {1, 258}, true));
    deliver(config_answer(remote, {1, 2, 3}, false));
    step();
    EXPECT_EQ(video->rendererBuilds(), builds + 1);
    EXPECT_EQ(video->clones().size(), 3u);

    // "None": the clones and the renderer go at once, and no requests follow.
    video->selectRemoteEntity(Uuid());
    EXPECT_FALSE(video->hasRenderer());
    EXPECT_TRUE(video->clones().empty());
    EXPECT_TRUE(requestTimes(250.0).empty());
}

// The peer's configuration that the entity keeps for recording is the peer's, not the operator's:
// the operator's Ctrl+Z takes back the operator's drag and leaves the configuration the peer sent
// after it.
TEST_F(RemoteStitchedVideoTest, TheOperatorsUndoKeepsThePeersConfigurationForRecording) {
    const Uuid remote = Uuid::generate();
    RemoteStitchedVideo* video = addStitched(remote);
    ASSERT_NE(video, nullptr);
    auto* streamer = dynamic_cast<RemoteStreamer*>(
        addEntity(TestUtil::remote_streamer_record(Transport::TestSupport::RawUdp::freePort())));
    ASSERT_NE(streamer, nullptr);
    streamerUuid_ = streamer->getUuid();
    const auto kept = [&] { return video->getSettings()->typeData.remote_stitched_video().last_fake_settings_for_recording.streams.size(); };
    for (int i = 0; i < 100 && !video->hasRenderer(); ++i) {
        deliver(config_answer(remote, {1, 2}, false));
        step();
    }
    ASSERT_TRUE(video->hasRenderer());
    ASSERT_EQ(kept(), 2u);

    engine_.undoHistory() = UndoHistory::New::create();
    for (int i = 0; i < 3; ++i) step();
    const float before = video->getSettings()->position.x;
    video->getSettings()->position.x = before + 1;  // the operator's drag
    for (int i = 0; i < 3; ++i) step();
    ASSERT_TRUE(engine_.undoHistory().canUndo());
    deliver(config_answer(remote, {1, 2, 3}, false));  // the peer's next configuration
    step();
    ASSERT_EQ(kept(), 3u);

    engine_.raiseSceneEvent(kSceneEventUndo);
    for (int i = 0; i < 3; ++i) step();
    EXPECT_EQ(video->getSettings()->position.x, before) << "the drag was not undone";
    EXPECT_EQ(kept(), 3u) << "the undo took the peer's configuration back";
    engine_.undoHistory() = UndoHistory();
}

TEST_F(RemoteStitchedVideoTest, ConvertingReplacesTheEntityWhereverItSits) {
    const Uuid remote = Uuid::generate();
    auto* streamer = dynamic_cast<RemoteStreamer*>(
        addEntity(TestUtil::remote_streamer_record(Transport::TestSupport::RawUdp::freePort())));
    ASSERT_NE(streamer, nullptr);
    streamerUuid_ = streamer->getUuid();
    // Nested under a group, with a child of its own.
    Config::EntitySettings group;
    group.id = "Group";
    Config::EntitySettings record;
    record.id = "Remote";
    record.type = Config::EntityType::remote_stitched_video;
    record.typeData.remote_stitched_video().remote_stitched_video = remote;
    Config::EntitySettings child;
    child.id = "Child";
    record.children.push_back(child);
    group.children.push_back(record);
    Entity* groupEntity = addEntity(std::move(group));
    ASSERT_NE(groupEntity, nullptr);
    ASSERT_EQ(groupEntity->getChildren().size(), 1u);
    auto* video = dynamic_cast<RemoteStitchedVideo*>(groupEntity->getChildren()[0].get());
    ASSERT_NE(video, nullptr);
    Scene& scene = *engine_.sceneManager().getActiveScene();
    scene.setSelectedEntity(video);
    EXPECT_FALSE(video->convertToStitchVideo()) << "nothing received yet";

    step();
    deliver(config_answer(remote, {1, 2}, false));
    step();
    ASSERT_TRUE(video->hasRenderer());
    ASSERT_TRUE(video->convertToStitchVideo());
    step();
    ASSERT_EQ(groupEntity->getChildren().size(), 1u) << "the converted entity left its own parent";
    Entity* made = groupEntity->getChildren()[0].get();
    ASSERT_NE(made->getSettings(), nullptr);
    EXPECT_EQ(made->getSettings()->type, Config::EntityType::panorama_video);
    EXPECT_EQ(made->getSettings()->typeData.panorama_video().pv.streams.size(), 2u);
    ASSERT_EQ(made->getChildren().size(), 1u);
    EXPECT_EQ(made->getChildren()[0]->getName(), "Child");
    EXPECT_EQ(scene.getSelectedEntity(), made);
}

TEST_F(RemoteStitchedVideoTest, TheRemoteEntityListRefreshesOnlyWhileTheEditorIsShown) {
    auto* streamer = dynamic_cast<RemoteStreamer*>(
        addEntity(TestUtil::remote_streamer_record(Transport::TestSupport::RawUdp::freePort())));
    ASSERT_NE(streamer, nullptr);
    streamerUuid_ = streamer->getUuid();
    RemoteStitchedVideo* video = addStitched(Uuid());
    ASSERT_NE(video, nullptr);
    for (int i = 0; i < 3; ++i) step();
    ASSERT_EQ(video->getSettings()->typeData.remote_stitched_video().remote_streamer, streamerUuid_);

    RemoteEntityResponse list;
    list.type = RemoteEntityResponseType::list_available_response;
    Config::RemoteEntityAvailableEntity unnamed;
    unnamed.entity_uuid = Uuid::generate();
    unnamed.sent_streams = 2;
    unnamed.stream_count = 4;
    list.typeData.list_available_response.available_entities.push_back(unnamed);
    deliver(list);
    step();
    ASSERT_EQ(video->availableEntities().size(), 1u);

    EXPECT_TRUE(requestTimes(250.0).empty()) << "no remote entity chosen: no configuration requests";
    EXPECT_EQ(listRequests_, 0) << "the editor is not shown";

    TestUtil::ImGuiHarness gui;
    auto draw = [&] { video->doDrawGuiProperties(nullptr); };
    // The editor shown asks for the list, again and again, one per 100 ms at most.
    const std::vector<Span> lists = requestSpans(3, [&] {
        step();
        gui.frame(draw);
        return listRequestsNow();
    });
    ASSERT_EQ(lists.size(), 3u) << "the list requests stopped";
    expectApart(lists);

    // Choosing the unnamed entity in the combo shows it (and asks for it).
    const ImGuiID combo = TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName,
                                                               {"Remote Entity", "##combo"});
    gui.chooseComboItem(combo, 1, "Stitched Video (2 / 4)", draw);
    EXPECT_EQ(video->getSettings()->typeData.remote_stitched_video().remote_stitched_video, unnamed.entity_uuid);
    EXPECT_FALSE(requestTimes(150.0).empty());
}

}  // namespace
}  // namespace Mirn
