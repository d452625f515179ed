// The remote calibration source against the real remote entity server: a streamer engine (the
// fixture's, with the server and a project of stitched videos) and an operator station engine
// (with remote streamer entities and the source under test) whose com channels meet over real
// UDP links on 127.0.0.1. The picker is drawn in real ImGui frames.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../gui/imgui_harness.h"
#include "config/settings_messages.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/camera_rig_settings.h"
#include "generated_settings/remote_entity_settings.h"
#include "network/com_channel_manager.h"
#include "network/remote_entity_messages.h"
#include "remote_entity_stand_ins.h"
#include "scene/entity_register.h"
#include "services/remote_calibration.h"
#include "services/remote_entity/remote_entity_server.h"
#include "transport/receive_queues.h"
#include "transport/udp_link.h"
#include "utils/chrono.h"

namespace Mirn {
namespace {

using TestUtil::AlignmentStandIn;
using TestUtil::clone_stream;
using TestUtil::ImGuiHarness;
using TestUtil::panorama_record;
using TestUtil::StreamerStandIn;

constexpr const char* kRequestId = "REMOTE_CONFIG_REQUEST_ID";

// The rig the streamer's stitched video carries.
Config::CameraRigSettings streamer_rig(float floor) {
    Config::CameraRigSettings rig;
    rig.global_position = {0.5f, 1.5f, -2.0f};
    rig.global_rotation = Rotation::fromQuaternion({0.9238795f, 0.0f, 0.3826834f, 0.0f});
    rig.distance_to_floor = floor;
    rig.views.resize(2);
    rig.views[0].no = 1;
    rig.views[0].k = {0.9f, 0.01f, 0, 0, 0};
    rig.views[0].position = {0.1f, 0, 0};
    rig.views[1].no = 2;
    rig.views[1].k = {0.7f, 0, 0.02f, 0, 0};
    rig.views[1].max_theta = 1.5f;
    rig.views[1].offset = {0.05f, -0.02f};
    return rig;
}

void expect_same_rig(const Config::CameraRigSettings& got, const Config::CameraRigSettings& expected) {
    std::vector<reflection::FieldChange> changes;
    got.diff(expected, &changes);
    EXPECT_TRUE(changes.empty()) << changes.size() << " fields differ, the first " << changes[0].field->name;
}

class RemoteCalibrationTest : public TestUtil::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The streamer: the server and its project.
        engine_.comChannelManager() = ComChannelManager::New::create();
        engine_.remoteEntityServer() = RemoteEntityServer::New::create();
        for (int i = 0; i < 2; ++i) {
            cameras_[i] = static_cast<StreamerStandIn*>(addEntity(
                root(), std::make_unique<StreamerStandIn>(&engine_, nullptr),
                TestUtil::entity_record("camera box " + std::to_string(i), Config::EntityType::remote_streamer)));
        }
        // Unnamed, four streams of which the two cloning the camera boxes are sent.
        Config::EntitySettings stitched = panorama_record(
            "", Config::PanoramaVideoType::panorama_video_config,
            {clone_stream(1, cameras_[0]->captureId().toString()), clone_stream(2, cameras_[1]->captureId().toString()),
             clone_stream(3, Uuid::generate().toString()), clone_stream(4, Uuid::generate().toString())});
        stitched.typeData.panorama_video().pv.typeData.panorama_video_config.camera_rig = streamer_rig(1.25f);
        stitched_ = add(root(), stitched);
        equirect_ = add(root(), panorama_record("equirect", Config::PanoramaVideoType::equirectangular_video_config,
                                                {clone_stream(1, Uuid::generate().toString())}));
        alignment_ = static_cast<AlignmentStandIn*>(addEntity(
            root(), std::make_unique<AlignmentStandIn>(&engine_, nullptr),
            TestUtil::entity_record("alignment", Config::EntityType::output_alignment)));
        alignment_->entries = {{7, false, cameras_[0]->getUuid()}, {8, false, cameras_[1]->getUuid()}};
        ASSERT_NE(stitched_, nullptr);
        ASSERT_NE(equirect_, nullptr);

        // The station: two remote streamer entities.
        EngineConfig config;
        config.applicationName = "MirnVR";
        config.settingsFilePath = TestUtil::make_temp_dir("station") + "/mirn.conf";
        config.services.sceneManager = config.services.cameraRequests = true;
        station_ = Engine::New::createWith(config);
        station_.connectServices();
        station_.comChannelManager() = ComChannelManager::New::create();
        Entity& stationRoot = *station_.sceneManager().getActiveScene()->getRootEntity();
        for (const char* name : {"vehicle a", "vehicle b"}) {
            stationStreamers_.push_back(addEntity(stationRoot, std::make_unique<Entity>(&station_, nullptr),
                                                  TestUtil::entity_record(name, Config::EntityType::remote_streamer)));
        }
        step();
    }
    void TearDown() override {
        if (linked_) {
            station_.comChannelManager().unregisterLink(stationKey_);
            engine_.comChannelManager().unregisterLink(serverKey_);
        }
        station_ = Engine();
        EngineFixture::TearDown();
    }

    Entity* addEntity(Entity& parent, std::unique_ptr<Entity> entity, Config::EntitySettings record) {
        Entity* raw = entity.get();
        parent.addChildWithSettings(std::move(entity), std::move(record));
        return raw;
    }

    // The first remote streamer entity of the station's register.
    Uuid firstStreamer() {
        for (Entity* entity : station_.entityRegister().getEntities()) {
            if (entity->getSettings()->type == Config::EntityType::remote_streamer) return entity->getUuid();
        }
        return Uuid();
    }

    // The station's link to the streamer under `streamer`, over UDP on 127.0.0.1.
    void link(const Uuid& streamer) {
        using namespace Transport;
        auto stationQueues = std::make_shared<ReceiveQueues>(), serverQueues = std::make_shared<ReceiveQueues>();
        stationIn_ = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), std::nullopt);
        ASSERT_TRUE(stationIn_);
        serverLink_ = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), stationIn_->localAddress());
        ASSERT_TRUE(serverLink_);
        stationOut_ = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), serverLink_->localAddress());
        ASSERT_TRUE(stationOut_);
        stationIn_->startReceiving(stationQueues);
        serverLink_->startReceiving(serverQueues);
        station_.comChannelManager().registerLink(stationKey_, link_port_of(stationOut_, stationQueues->comChannel),
                                                  streamer);
        engine_.comChannelManager().registerLink(serverKey_, link_port_of(serverLink_, serverQueues->comChannel),
                                                 Uuid::generate());
        linked_ = true;
    }

    // One frame of both programs: the streamer's (its server answers what arrived), then the
    // station's, in which `body` runs between the engine's update and the end of the com frame.
    void step(const std::function<void()>& body = {}) {
        engine_.endComChannelFrame();
        frame();
        station_.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
        station_.update(Ray(), Ray(), PointerButtons());
        if (body) body();
        station_.endComChannelFrame();
    }
    // Frames (2 ms apart) until `done`, at most `seconds`; whether it came.
    bool stepUntil(const std::function<bool()>& done, const std::function<void()>& body, double seconds = 10.0) {
        const double until = time_now_s() + seconds;
        while (time_now_s() < until) {
            step(body);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    Engine station_;
    std::vector<Entity*> stationStreamers_;
    StreamerStandIn* cameras_[2] = {};
    Entity* stitched_ = nullptr;
    Entity* equirect_ = nullptr;
    AlignmentStandIn* alignment_ = nullptr;
    std::shared_ptr<Transport::UdpLink> stationIn_, stationOut_, serverLink_;
    Uuid stationKey_ = Uuid::generate(), serverKey_ = Uuid::generate();
    bool linked_ = false;
};

Config::CameraRigSettings& rig_of(Entity* entity) {
    return entity->getSettings()->typeData.panorama_video().pv.typeData.panorama_video_config.camera_rig;
}

// The whole way of an operator: the first streamer is taken, the picker lists the unnamed
// stitched video as "Stitched Video (2 / 4)", choosing it fetches its rig, and a change on the
// streamer's side is fetched again at once.
TEST_F(RemoteCalibrationTest, PicksTheStreamerListsTheVideoCopiesItsRigAndFollowsIt) {
    std::unique_ptr<RemoteCalibration> source = RemoteCalibration::create(&station_);
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->settingsPending());
    Uuid streamer, video;
    Config::CameraRigSettings local = streamer_rig(0.0f);
    local.views.resize(1);
    local.views[0].k = {1, 0, 0, 0, 0};
    const Config::CameraRigSettings before = local;

    EXPECT_FALSE(source->update(&streamer, &video, &local));
    ASSERT_FALSE(firstStreamer().isNil());
    EXPECT_EQ(streamer, firstStreamer());
    link(streamer);

    // The picker asks for the list while it is drawn.
    ImGuiHarness gui;
    bool copied = false;
    const auto body = [&] {
        copied = source->update(&streamer, &video, &local) || copied;
        gui.frame([&] { source->drawGui(&streamer, &video); });
    };
    ASSERT_TRUE(stepUntil([&] { return !source->availableEntities().empty(); }, body));
    ASSERT_EQ(source->availableEntities().size(), 1u);
    EXPECT_EQ(source->availableEntities()[0].entity_uuid, stitched_->getUuid());
    EXPECT_EQ(remote_entity_label(source->availableEntities()[0]), "Stitched Video (2 / 4)");
    EXPECT_FALSE(copied);  // nothing chosen, nothing asked for
    expect_same_rig(local, before);

    // Choosing the listed line (found by its text) makes the video's settings due.
    const auto draw = [&] { source->drawGui(&streamer, &video); };
    gui.chooseComboItem(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Remote Entity", "##combo"}), 1,
                        "Stitched Video (2 / 4)", draw);
    ASSERT_EQ(video, stitched_->getUuid());
    EXPECT_TRUE(source->settingsPending());
    ASSERT_TRUE(stepUntil([&] { return copied; }, body));
    EXPECT_FALSE(source->settingsPending());
    expect_same_rig(local, rig_of(stitched_));
    EXPECT_EQ(local.views.size(), 2u);
    EXPECT_FLOAT_EQ(local.distance_to_floor, 1.25f);

    // The streamer's rig changes: the notice makes the settings due, and they are asked for and
    // copied again within about 100 ms of the notice.
    copied = false;
    rig_of(stitched_) = streamer_rig(2.5f);
    double noticed = -1.0, arrived = -1.0;
    const auto follow = [&] {
        const bool got = source->update(&streamer, &video, &local);
        if (noticed < 0 && source->settingsPending()) noticed = time_now_s();
        if (got && arrived < 0) arrived = time_now_s();
        copied = copied || got;
    };
    ASSERT_TRUE(stepUntil([&] { return copied; }, follow));
    EXPECT_FLOAT_EQ(local.distance_to_floor, 2.5f);
    expect_same_rig(local, rig_of(stitched_));
    // The request goes out in the frame of the notice (the last one is long past); the answer
    // comes back over the loopback within a few frames. Bounded loosely for a busy machine.
    ASSERT_GE(noticed, 0.0);
    EXPECT_LT(arrived - noticed, 0.5);

    // "None" forgets the choice; choosing the video again makes its settings due again.
    EXPECT_FALSE(source->settingsPending());
    const ImGuiID combo = ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Remote Entity", "##combo"});
    gui.chooseComboItem(combo, 0, "None", draw);
    EXPECT_TRUE(video.isNil());
    EXPECT_FALSE(source->settingsPending());
    gui.chooseComboItem(combo, 1, "Stitched Video (2 / 4)", draw);
    EXPECT_EQ(video, stitched_->getUuid());
    EXPECT_TRUE(source->settingsPending());
}

// Answers that must not reach the local rig, each against its own source on the same link: the
// settings of another stitched video, and of a chosen entity that is no stitched video (its
// empty rig must not wipe ours). Without a rig record the chosen video's answer still ends the
// wait.
TEST_F(RemoteCalibrationTest, AnswersThatDoNotCopyTheRig) {
    const Uuid streamer = firstStreamer();
    link(streamer);
    struct Case {
        const char* name;
        Uuid chosen;        // the source's stitched video
        bool withRig;       // a rig record is handed to update
        bool pendingAfter;  // once the streamer answered the stitched video's request
    };
    const Uuid elsewhere = Uuid::generate();
    const std::vector<Case> cases = {
        {"another stitched video chosen", elsewhere, true, true},
        {"an equirectangular video chosen", equirect_->getUuid(), true, false},
        {"no rig record", stitched_->getUuid(), false, false},
    };
    struct Running {
        std::unique_ptr<RemoteCalibration> source;
        Uuid streamer, video;
        Config::CameraRigSettings rig = streamer_rig(0.5f);
        bool copied = false;
    };
    std::vector<Running> running(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        running[i].source = RemoteCalibration::create(&station_);
        running[i].streamer = streamer;
        running[i].video = cases[i].chosen;
    }
    // A bystander on the station asks for the stitched video and the equirectangular one, so
    // that their answers come on the link every source reads.
    double lastAsk = -1.0;
    int32_t stitchedAnswers = 0, equirectAnswers = 0;
    const auto body = [&] {
        for (const Config::RemoteEntityResponse& r : take_remote_entity_responses(station_.comChannelManager(), streamer)) {
            if (r.type != Config::RemoteEntityResponseType::request_config_response) continue;
            const Uuid& answered = r.typeData.request_config_response.entity_uuid;
            if (answered == stitched_->getUuid()) ++stitchedAnswers;
            if (answered == equirect_->getUuid()) ++equirectAnswers;
        }
        for (size_t i = 0; i < cases.size(); ++i) {
            Running& r = running[i];
            r.copied = r.source->update(&r.streamer, &r.video, cases[i].withRig ? &r.rig : nullptr) || r.copied;
        }
        if (time_now_s() - lastAsk > 0.2) {
            lastAsk = time_now_s();
            for (const Uuid& asked : {stitched_->getUuid(), equirect_->getUuid()}) {
                Config::RemoteEntityRequest request;
                request.type = Config::RemoteEntityRequestType::request_config_message;
                request.typeData.request_config_message.entity_uuid = asked;
                send_remote_entity_request(station_.comChannelManager(), request, streamer);
            }
        }
    };
    ASSERT_TRUE(stepUntil([&] { return stitchedAnswers >= 2 && equirectAnswers >= 2; }, body));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_FALSE(running[i].copied);
        EXPECT_EQ(running[i].source->settingsPending(), cases[i].pendingAfter);
        expect_same_rig(running[i].rig, streamer_rig(0.5f));
    }
}

// A streamer that never answers (no output alignment: settings requests go unanswered) is asked
// again at the 100 ms pace, never faster.
TEST_F(RemoteCalibrationTest, UnansweredRequestsRepeatAtTheirPace) {
    alignment_->entries.clear();
    root().queueChildRemoval(alignment_);
    step();
    const Uuid streamer = firstStreamer();
    link(streamer);
    std::unique_ptr<RemoteCalibration> source = RemoteCalibration::create(&station_);
    Uuid chosenStreamer = streamer, video = stitched_->getUuid();
    Config::CameraRigSettings rig;
    int32_t requests = 0;
    const double start = time_now_s();
    stepUntil([] { return false; },
              [&] {
                  source->update(&chosenStreamer, &video, &rig);
                  // Sent this frame: counted in the frame's queue of the id.
                  requests += station_.comChannelManager().getMessageCount(streamer, kRequestId);
              },
              1.0);
    const double seconds = time_now_s() - start;
    EXPECT_TRUE(source->settingsPending());
    EXPECT_GE(requests, 3);
    // At most one per started 100 ms, and one at the start.
    EXPECT_LE(requests, static_cast<int32_t>(seconds / 0.1) + 1);
    EXPECT_TRUE(rig.views.empty());
}

// Without any remote streamer nothing is chosen, and nothing is sent: the nil link would reach
// every peer. Null uuid pointers do nothing.
TEST_F(RemoteCalibrationTest, WithoutAStreamerNothingIsSent) {
    for (Entity* streamer : stationStreamers_) streamer->getParent()->queueChildRemoval(streamer);
    step();
    ASSERT_TRUE(firstStreamer().isNil());
    link(Uuid::generate());  // a peer is there all the same
    std::unique_ptr<RemoteCalibration> source = RemoteCalibration::create(&station_);
    Uuid streamer, video = stitched_->getUuid();
    Config::CameraRigSettings rig;
    ImGuiHarness gui;
    int32_t sent = 0;
    stepUntil([] { return false; },
              [&] {
                  EXPECT_FALSE(source->update(&streamer, &video, &rig));
                  EXPECT_FALSE(source->update(nullptr, &video, &rig));
                  EXPECT_FALSE(source->update(&streamer, nullptr, &rig));
                  gui.frame([&] {
                      source->drawGui(&streamer, &video);
                      source->drawGui(nullptr, &video);
                  });
                  sent += station_.comChannelManager().getMessageCount(Uuid(), kRequestId);
              },
              0.4);
    EXPECT_TRUE(streamer.isNil());
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(RemoteCalibration::create(nullptr), nullptr);
}

TEST(RemoteEntityLabel, NameOrStitchedVideoWithStreamCounts) {
    struct Case {
        const char* name;
        int32_t sent, count;
        const char* label;
    };
    for (const Case& c : std::initializer_list<Case>{{"", 2, 4, "Stitched Video (2 / 4)"},
                                                    {"Front", 0, 3, "Front (0 / 3)"},
                                                    {"50% (rear)", 1, 1, "50% (rear) (1 / 1)"}}) {
        SCOPED_TRACE(c.label);
        Config::RemoteEntityAvailableEntity entity;
        entity.entity_name = c.name;
        entity.sent_streams = c.sent;
        entity.stream_count = c.count;
        EXPECT_EQ(remote_entity_label(entity), c.label);
    }
}

}  // namespace
}  // namespace Mirn
