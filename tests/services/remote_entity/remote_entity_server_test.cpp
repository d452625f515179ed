// The remote entity server inside a real engine: requests are delivered into the engine's com
// channels as a peer link would deliver them, the engine's update runs the server, and the
// answers are read from the frame's outgoing messages. The project's panorama videos are real
// panorama video entities; the output alignment and the remote streamer are small stand-ins
// with the faces the server reads. One test joins the engine and a peer's com channels over a
// real UDP link on 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "config/settings_messages.h"
#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/entity_mixins.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/project_settings.h"
#include "generated_settings/remote_entity_settings.h"
#include "modules/video_capture/video_capture.h"
#include "network/com_channel_manager.h"
#include "scene/scene_fixture.h"
#include "remote_entity_stand_ins.h"
#include "services/remote_entity/remote_entity_server.h"
#include "services/video_packing/output_alignment.h"
#include "sync/image_transfer_api.h"
#include "transport/receive_queues.h"
#include "transport/udp_link.h"
#include "utils/chrono.h"
#include "utils/plain/crc32.h"

namespace Mirn {
namespace {

using Config::PanoramaVideoStreamCaptureVideoType;
using TestUtil::AlignmentStandIn;
using TestUtil::clone_source_of;
using TestUtil::clone_stream;
using TestUtil::panorama_record;
using TestUtil::StreamerStandIn;
using Config::RemoteEntityRequest;
using Config::RemoteEntityRequestType;
using Config::RemoteEntityResponse;
using Config::RemoteEntityResponseType;

constexpr const char* kConfigRequestId = "REMOTE_CONFIG_REQUEST_ID";
constexpr const char* kResponseId = "REMOTE_CONFIG_RESPONSE_ID";

RemoteEntityRequest config_request(const Uuid& entity) {
    RemoteEntityRequest r;
    r.type = RemoteEntityRequestType::request_config_message;
    r.typeData.request_config_message.entity_uuid = entity;
    return r;
}

RemoteEntityRequest list_request() {
    RemoteEntityRequest r;
    r.type = RemoteEntityRequestType::list_available_message;
    return r;
}

std::vector<uint8_t> encoded(const RemoteEntityRequest& r) {
    std::string text;
    EXPECT_TRUE(Config::encode_settings_message(r, &text));
    return std::vector<uint8_t>(text.begin(), text.end());
}

RemoteEntityResponse decoded(Slice<const uint8_t> bytes) {
    Option<RemoteEntityResponse> r = Config::decode_settings_message<RemoteEntityResponse>(
        std::string_view(reinterpret_cast<const char*>(bytes.data), static_cast<size_t>(bytes.len)));
    EXPECT_TRUE(r);
    return r.value;
}

// A registered link whose datagrams go nowhere: requests "from" it are delivered by the test.
ComChannelLinkPort silent_port() {
    ComChannelLinkPort port;
    port.send = [](const uint8_t*, int32_t) {};
    port.received = std::make_shared<Transport::BoundedChannel<Transport::QueuedDatagram>>(16);
    return port;
}

class RemoteEntityServerTest : public TestUtil::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        engine_.comChannelManager() = ComChannelManager::New::create();
        engine_.remoteEntityServer() = RemoteEntityServer::New::create();
        engine_.comChannelManager().registerLink(Uuid::generate(), silent_port(), peer_);
        engine_.comChannelManager().registerLink(Uuid::generate(), silent_port(), otherPeer_);
        step();
    }

    void request(const RemoteEntityRequest& r, const Uuid& link) {
        ComChannelMessage m;
        m.link = link;
        m.idHash = crc32(kConfigRequestId, std::strlen(kConfigRequestId));
        m.body = encoded(r);
        engine_.comChannelManager().deliver(std::move(m));
    }
    void request(const RemoteEntityRequest& r) { request(r, peer_); }

    // Ends the previous frame and runs one: what was delivered is read, and the answers of this
    // frame to `link` are returned in order.
    std::vector<RemoteEntityResponse> step(const Uuid& link) {
        engine_.endComChannelFrame();
        frame();
        std::vector<RemoteEntityResponse> out;
        ComChannelManager& channels = engine_.comChannelManager();
        const int32_t n = channels.getMessageCount(link, kResponseId);
        for (int32_t i = 0; i < n; ++i) out.push_back(decoded(channels.getMessage(i, link, kResponseId)));
        return out;
    }
    std::vector<RemoteEntityResponse> step() { return step(peer_); }
    // Every answer of this frame, whatever its link.
    int32_t answersThisFrame() { return engine_.comChannelManager().getMessageCount(Uuid(), kResponseId); }

    // The project of the edge cases: a stitched panorama of four streams, one of which clones
    // the streamer's first capture; an equirectangular and a flat video; the streamer, and
    // (when asked for) the output alignment naming it with alignment id 7.
    void buildProject(bool withAlignment) {
        streamer_ = static_cast<StreamerStandIn*>(addEntity(std::make_unique<StreamerStandIn>(
                                                               &engine_, nullptr),
                                                           TestUtil::entity_record("streamer", Config::EntityType::remote_streamer)));
        stitched_ = add(root(), panorama_record("stitched", Config::PanoramaVideoType::panorama_video_config,
                                                {clone_stream(1, Uuid::generate().toString()),
                                                 clone_stream(2, streamer_->captureId().toString()),
                                                 clone_stream(3, Uuid::generate().toString()),
                                                 clone_stream(4, "")}));
        equirect_ = add(root(), panorama_record("equirect", Config::PanoramaVideoType::equirectangular_video_config,
                                                {clone_stream(1, streamer_->captureId().toString())}));
        flat_ = add(root(), panorama_record("flat", Config::PanoramaVideoType::flat_video_config,
                                            {clone_stream(1, Uuid::generate().toString())}));
        if (withAlignment) {
            alignment_ = static_cast<AlignmentStandIn*>(
                addEntity(std::make_unique<AlignmentStandIn>(&engine_, nullptr),
                          TestUtil::entity_record("alignment", Config::EntityType::output_alignment)));
            alignment_->entries = {{7, false, streamer_->getUuid()}};
        }
        ASSERT_NE(stitched_, nullptr);
        step();  // the register takes them in
    }
    Entity* addEntity(std::unique_ptr<Entity> entity, Config::EntitySettings record) {
        Entity* raw = entity.get();
        root().addChildWithSettings(std::move(entity), std::move(record));
        return raw;
    }

    Uuid peer_ = Uuid::generate();
    Uuid otherPeer_ = Uuid::generate();
    StreamerStandIn* streamer_ = nullptr;
    AlignmentStandIn* alignment_ = nullptr;
    Entity* stitched_ = nullptr;
    Entity* equirect_ = nullptr;
    Entity* flat_ = nullptr;
};

TEST_F(RemoteEntityServerTest, WithoutOutputAlignmentOnlyTheListIsAnswered) {
    buildProject(false);
    request(config_request(stitched_->getUuid()));
    EXPECT_TRUE(step().empty());
    request(list_request());
    const auto answers = step();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].type, RemoteEntityResponseType::list_available_response);
    const auto& list = answers[0].typeData.list_available_response.available_entities;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].entity_name, "stitched");
    EXPECT_EQ(list[0].stream_count, 4);
    EXPECT_EQ(list[0].sent_streams, 0);
}

TEST_F(RemoteEntityServerTest, ListCountsTheStreamsTheOutputAlignmentSends) {
    buildProject(true);
    request(list_request());
    const auto answers = step();
    ASSERT_EQ(answers.size(), 1u);
    const auto& list = answers[0].typeData.list_available_response.available_entities;
    // Equirectangular and flat videos are never listed.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].entity_name, "stitched");
    EXPECT_EQ(list[0].entity_uuid, stitched_->getUuid());
    EXPECT_EQ(list[0].stream_count, 4);
    EXPECT_EQ(list[0].sent_streams, 1);
}

TEST_F(RemoteEntityServerTest, ConfigurationCarriesAlignmentIdsAndNoCaptures) {
    buildProject(true);
    // An equirectangular video is not listed but is sent when asked for by uuid.
    for (Entity* asked : {stitched_, equirect_}) {
        SCOPED_TRACE(asked->getName());
        request(config_request(asked->getUuid()));
        const auto answers = step();
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_EQ(answers[0].type, RemoteEntityResponseType::request_config_response);
        const auto& answer = answers[0].typeData.request_config_response;
        EXPECT_EQ(answer.entity_uuid, asked->getUuid());
        EXPECT_FALSE(answer.all_changes_are_whitelisted);  // the first configuration of the entity
        const auto& own = asked->getSettings()->typeData.panorama_video().pv;
        ASSERT_EQ(answer.pv.streams.size(), own.streams.size());
        EXPECT_EQ(answer.pv.type, own.type);
        for (size_t i = 0; i < own.streams.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& s = answer.pv.streams[i];
            EXPECT_EQ(s.name, own.streams[i].name);
            EXPECT_EQ(s.uuid, own.streams[i].uuid);
            EXPECT_EQ(s.typeData.video.capture.impl, PanoramaVideoStreamCaptureVideoType::unspecified);
            EXPECT_EQ(s.typeData.video.capture_src.impl, PanoramaVideoStreamCaptureVideoType::unspecified);
            // Only the stream that clones the streamer's first capture carries the alignment id.
            const bool sent = clone_source_of(own.streams[i]) == streamer_->captureId().toString();
            EXPECT_EQ(s.output_alignment_id, sent ? 7 : 0);
        }
        // The entity's own settings keep their captures.
        EXPECT_EQ(own.streams[0].typeData.video.capture.impl, PanoramaVideoStreamCaptureVideoType::clone);
    }
    // Unknown entities and entities that are no panorama video get nothing.
    request(config_request(Uuid::generate()));
    request(config_request(streamer_->getUuid()));
    EXPECT_TRUE(step().empty());
}

TEST_F(RemoteEntityServerTest, ChangesAreNoticedWithBackOffUntilAskedAgain) {
    buildProject(true);
    request(config_request(stitched_->getUuid()));
    ASSERT_EQ(step().size(), 1u);
    EXPECT_TRUE(step().empty());  // nothing changed

    // A rename (a whitelisted field): noticed at once, then again after 100 ms, 200 ms, 400 ms...
    stitched_->getSettings()->id = "renamed";
    // The server takes the time of its check within the frame that sends the notice: between the
    // two readings around that frame, however long a loaded machine makes it.
    struct Notice {
        int32_t frame;
        double frameStart, frameEnd;
    };
    std::vector<Notice> notices;
    const double start = time_now_s();
    for (int32_t frame = 0; notices.size() < 4 && time_now_s() - start < 10.0; ++frame) {
        const double frameStart = time_now_s();
        for (const auto& answer : step()) {
            ASSERT_EQ(answer.type, RemoteEntityResponseType::remote_entity_changed);
            EXPECT_EQ(answer.typeData.remote_entity_changed.entity_uuid, stitched_->getUuid());
            notices.push_back({frame, frameStart, time_now_s()});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[0].frame, 0) << "the first notice comes with the next frame";
    for (size_t i = 1; i < notices.size(); ++i) {
        SCOPED_TRACE(i);
        // At least the doubled interval between the checks: never every 100 ms.
        EXPECT_GE(notices[i].frameEnd - notices[i - 1].frameStart, 0.1 * static_cast<double>(1 << (i - 1)));
    }

    // Asking again: the rename was whitelisted; the watch starts over from the new settings.
    request(config_request(stitched_->getUuid()));
    auto answers = step();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].typeData.request_config_response.all_changes_are_whitelisted);
    EXPECT_EQ(answers[0].typeData.request_config_response.pv.streams.size(), 4u);
    EXPECT_TRUE(step().empty());

    // A change of a field that is not whitelisted is noticed on the next frame (no back-off left
    // over from before) and makes the next configuration not whitelisted.
    stitched_->getSettings()->lock_scale = false;
    answers = step();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].type, RemoteEntityResponseType::remote_entity_changed);
    request(config_request(stitched_->getUuid()));
    answers = step();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].typeData.request_config_response.all_changes_are_whitelisted);

    // The other peer never asked: it is told nothing.
    stitched_->getSettings()->id = "again";
    EXPECT_EQ(step().size(), 1u);
    EXPECT_EQ(engine_.comChannelManager().getMessageCount(otherPeer_, kResponseId), 0);
}

TEST_F(RemoteEntityServerTest, RequestsOfOneFrameAreAnsweredInOrderOnTheirOwnLinks) {
    buildProject(true);
    request(list_request());
    request(config_request(stitched_->getUuid()));
    request(config_request(equirect_->getUuid()), otherPeer_);
    request(list_request());
    const auto answers = step();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].type, RemoteEntityResponseType::list_available_response);
    EXPECT_EQ(answers[1].type, RemoteEntityResponseType::request_config_response);
    EXPECT_EQ(answers[1].typeData.request_config_response.entity_uuid, stitched_->getUuid());
    EXPECT_EQ(answers[2].type, RemoteEntityResponseType::list_available_response);
    // The other peer got only its own answer; nothing went to every link.
    ComChannelManager& channels = engine_.comChannelManager();
    ASSERT_EQ(channels.getMessageCount(otherPeer_, kResponseId), 1);
    EXPECT_EQ(decoded(channels.getMessage(0, otherPeer_, kResponseId)).typeData.request_config_response.entity_uuid,
              equirect_->getUuid());
    EXPECT_EQ(answersThisFrame(), 4);
}

TEST_F(RemoteEntityServerTest, UnknownLinksAndUnreadableRequestsGetNoAnswer) {
    buildProject(true);
    request(list_request(), Uuid::generate());  // a link nobody registered
    request(list_request(), Uuid());            // the nil link would mean every peer
    ComChannelMessage garbage;
    garbage.link = peer_;
    garbage.idHash = crc32(kConfigRequestId, std::strlen(kConfigRequestId));
    garbage.body = {'n', 'o', 't', ' ', '{'};
    engine_.comChannelManager().deliver(std::move(garbage));
    ComChannelMessage empty;
    empty.link = peer_;
    empty.idHash = garbage.idHash;
    engine_.comChannelManager().deliver(std::move(empty));
    step();
    EXPECT_EQ(answersThisFrame(), 0);
    EXPECT_EQ(engine_.remoteEntityServer().waitingRequests(), 0);
}

TEST_F(RemoteEntityServerTest, AFloodIsAnsweredOverSeveralFramesWithoutLoss) {
    buildProject(true);
    constexpr int32_t kRequests = 40;
    for (int32_t i = 0; i < kRequests; ++i) request(list_request());
    int32_t answered = 0;
    std::vector<int32_t> perFrame;
    for (int frame = 0; frame < 5; ++frame) {
        const int32_t n = static_cast<int32_t>(step().size());
        perFrame.push_back(n);
        answered += n;
    }
    EXPECT_EQ(answered, kRequests);
    EXPECT_EQ(perFrame[0], RemoteEntityServer::kMaxRequestsPerFrame);
    EXPECT_EQ(perFrame[1], RemoteEntityServer::kMaxRequestsPerFrame);
    EXPECT_EQ(perFrame[2], kRequests - 2 * RemoteEntityServer::kMaxRequestsPerFrame);
    EXPECT_EQ(engine_.remoteEntityServer().waitingRequests(), 0);
}

// The engine with a loaded project answers a peer whose com channels reach it over a real UDP
// link: the peer lists the panoramas and gets the stitched one's settings text back.
TEST_F(RemoteEntityServerTest, APeerOverARealLinkGetsTheSettingsOfTheLoadedProject) {
    Config::ProjectSettings project;
    Config::SceneSettings scene;
    scene.root_entity = TestUtil::entity_record("root");
    scene.root_entity.children.push_back(panorama_record(
        "loaded stitched", Config::PanoramaVideoType::panorama_video_config,
        {clone_stream(1, Uuid::generate().toString()), clone_stream(2, Uuid::generate().toString())}));
    scene.root_entity.children[0].typeData.panorama_video().pv.typeData.panorama_video_config.blend_distance = 0.25f;
    project.scene_manager.scenes = {scene};
    project.startup_scene = scene.uuid;
    const std::string path = dir_ + "remote.tproj";
    ASSERT_TRUE(project.save(path.c_str(), false));
    engine_.requestProjectChange(path.c_str());
    step();
    ASSERT_EQ(root().getChildren().size(), 1u);
    Entity* loaded = root().getChildren()[0].get();
    ASSERT_EQ(loaded->getName(), "loaded stitched");
    addEntity(std::make_unique<AlignmentStandIn>(&engine_, nullptr),
              TestUtil::entity_record("alignment", Config::EntityType::output_alignment));

    using namespace Transport;
    auto engineQueues = std::make_shared<ReceiveQueues>(), peerQueues = std::make_shared<ReceiveQueues>();
    auto engineIn = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), std::nullopt);
    ASSERT_TRUE(engineIn);
    auto peerLink = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), engineIn->localAddress());
    ASSERT_TRUE(peerLink);
    auto engineOut = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), peerLink->localAddress());
    ASSERT_TRUE(engineOut);
    engineIn->startReceiving(engineQueues);
    peerLink->startReceiving(peerQueues);
    const Uuid peerOnEngine = Uuid::generate(), engineOnPeer = Uuid::generate();
    engine_.comChannelManager().registerLink(Uuid::generate(), link_port_of(engineOut, engineQueues->comChannel),
                                             peerOnEngine);
    ComChannelManager peer = ComChannelManager::New::create();
    peer.registerLink(Uuid::generate(), link_port_of(peerLink, peerQueues->comChannel), engineOnPeer);
    Config::ComChannelManagerSettings settings;

    std::vector<RemoteEntityResponse> got;
    bool listed = false, configured = false;
    double lastAsk = -1.0;
    const double until = time_now_s() + 10.0;
    while (time_now_s() < until && !(listed && configured)) {
        peer.update(settings);
        const int32_t n = peer.getMessageCount(engineOnPeer, kResponseId);
        for (int32_t i = 0; i < n; ++i) {
            got.push_back(decoded(peer.getMessage(i, engineOnPeer, kResponseId)));
            listed = listed || got.back().type == RemoteEntityResponseType::list_available_response;
            configured = configured || got.back().type == RemoteEntityResponseType::request_config_response;
        }
        // Asked again until answered, as a peer does: messages that reach a thread before it
        // reads com channels are not kept for it.
        if (time_now_s() - lastAsk > 0.2 && !(listed && configured)) {
            lastAsk = time_now_s();
            for (const RemoteEntityRequest& r : {list_request(), config_request(loaded->getUuid())}) {
                const std::vector<uint8_t> body = encoded(r);
                peer.sendMessage(engineOnPeer, kConfigRequestId, Slice<const uint8_t>(body.data(), static_cast<int32_t>(body.size())));
            }
        }
        peer.submitFrame();
        step(peerOnEngine);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(listed && configured);
    for (const RemoteEntityResponse& r : got) {
        if (r.type == RemoteEntityResponseType::list_available_response) {
            const auto& list = r.typeData.list_available_response.available_entities;
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].entity_name, "loaded stitched");
            EXPECT_EQ(list[0].stream_count, 2);
        }
        if (r.type != RemoteEntityResponseType::request_config_response) continue;
        const auto& answer = r.typeData.request_config_response;
        EXPECT_EQ(answer.entity_uuid, loaded->getUuid());
        // The settings as loaded, but for the captures.
        Config::PanoramaVideoSettings expected = loaded->getSettings()->typeData.panorama_video().pv;
        for (auto& stream : expected.streams) {
            stream.typeData.video.capture = Config::PanoramaVideoStreamCaptureVideo();
            stream.typeData.video.capture_src = Config::PanoramaVideoStreamCaptureVideo();
        }
        std::vector<reflection::FieldChange> changes;
        answer.pv.diff(expected, &changes);
        EXPECT_TRUE(changes.empty()) << changes.size() << " fields differ, the first " << changes[0].field->name;
        EXPECT_EQ(answer.pv.typeData.panorama_video_config.blend_distance, 0.25f);
    }
}

TEST(CollectOutputAlignments, RootFirstThenEachChildsSubtreeInOrder) {
    Config::EntitySettings rootRecord = TestUtil::entity_record("root");
    AlignmentStandIn root(nullptr, &rootRecord);
    auto a = std::make_unique<AlignmentStandIn>(nullptr, nullptr);
    auto plain = std::make_unique<Entity>(nullptr, nullptr);
    auto b = std::make_unique<AlignmentStandIn>(nullptr, nullptr);
    auto c = std::make_unique<AlignmentStandIn>(nullptr, nullptr);
    AlignmentStandIn* pa = a.get();
    AlignmentStandIn* pb = b.get();
    AlignmentStandIn* pc = c.get();
    Entity* pplain = plain.get();
    root.addChildWithSettings(std::move(plain), TestUtil::entity_record("plain"));
    root.addChildWithSettings(std::move(c), TestUtil::entity_record("c"));
    pplain->addChildWithSettings(std::move(a), TestUtil::entity_record("a"));
    pa->addChildWithSettings(std::move(b), TestUtil::entity_record("b"));
    const std::vector<OutputAlignment*> found = collect_output_alignments(&root);
    const std::vector<OutputAlignment*> expected = {&root, pa, pb, pc};
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(collect_output_alignments(nullptr).empty());
}

}  // namespace
}  // namespace Mirn
