// The network manager service in an engine with two owners, one per end of real links on
// 127.0.0.1: links made, moved, reordered and removed from the owners' lists, the ports of the
// com channels and the feedback, the recorded packet events checked on replay, packet events kept
// on by recording, and the link statistics image made from real traffic, read back from its
// texture and drawn into an entity named "link_stat_0" (GL under Xvfb).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <thread>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity.h"
#include "entity/entity_context.h"
#include "entity/entity_factory.h"
#include "generated_settings/entity_settings.h"
#include "graphics/texture/texture.h"
#include "gui/gui_scale.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/network_manager/link_history.h"
#include "services/network_manager/link_stat_image.h"
#include "services/network_manager/network_manager.h"
#include "tests/services/network_manager/service_fixture.h"
#include "support/test_support.h"
#include "tests/graphics/log_capture.h"
#include "tests/transport/link_records.h"
#include "tests/transport/raw_udp.h"
#include "transport/network_managers.h"

#include <glad/gl.h>

namespace Mirn {
namespace {

using namespace std::chrono_literals;
using TestUtil::NetworkManagerService;
using Transport::NetworkPacketType;
using Transport::TestSupport::RawUdp;
using Transport::TestSupport::wait_until;

std::vector<uint8_t> chunk_of(uint32_t version, uint32_t n, const std::vector<ExtendedStatsRecord>& records) {
    std::vector<uint8_t> out;
    write_extended_stats_chunk(out, records);
    std::memcpy(out.data(), &version, 4);
    std::memcpy(out.data() + 4, &n, 4);
    return out;
}

ExtendedStatsRecord record(uint8_t link, uint16_t frame, double time) {
    ExtendedStatsRecord r;
    r.link = link;
    r.event.frame = frame;
    r.event.count = 1;
    r.event.time = time;
    return r;
}

TEST(NetworkManagerHandle, EmptyWithoutTheEnginesNetworkManagersAndAfterAMove) {
    TestUtil::ensure_render_thread();
    EngineConfig config;
    config.applicationName = "MirnVR";
    config.settingsFilePath = TestUtil::make_temp_dir("network_manager_handle") + "/mirn.conf";
    Engine plain = Engine::New::createWith(config);
    ASSERT_TRUE(plain);
    plain.connectServices();
    EXPECT_FALSE(NetworkManager::New::create(plain, Uuid::generate()));
    EXPECT_FALSE(NetworkManager());

    config.services.networkManagers = true;
    Engine networked = Engine::New::createWith(config);
    ASSERT_TRUE(networked);
    networked.connectServices();
    const Uuid owner = Uuid::generate();
    NetworkManager first = NetworkManager::New::create(networked, owner);
    ASSERT_TRUE(first);
    NetworkManager second = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(networked.networkManagers().count(), 1u);
    second = NetworkManager();  // lets go of the registry's share
    EXPECT_EQ(networked.networkManagers().count(), 0u);
}

TEST_F(NetworkManagerService, LinksComeUpThroughTheRegistryAndThePortsCarryEachType) {
    // The owners' other services find the same link layer in the engine's registry.
    EXPECT_EQ(engine_.networkManagers().find(stationOwner_), station_.threadedApi());
    EXPECT_EQ(engine_.networkManagers().find(streamerOwner_), streamer_.threadedApi());
    EXPECT_NE(station_.id(), streamer_.id());
    EXPECT_FALSE(station_.id().isNil());
    connect();

    const ComChannelLinkPort streamerCom = streamer_.comChannelPort();
    const ComChannelLinkPort stationCom = station_.comChannelPort();
    const uint8_t hello[] = {'h', 'i', '!'};
    streamerCom.send(hello, sizeof hello);
    auto got = stationCom.received->receiveFor(3000ms);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::vector<uint8_t>(got->payload.begin(), got->payload.end()), std::vector<uint8_t>({'h', 'i', '!'}));

    // Feedback goes from the station to the streamer; statistics come back.
    const FeedbackPort stationFeedback = station_.feedbackPort();
    const uint8_t feedback[] = {1, 2, 3, 4};
    stationFeedback.sendFeedback(feedback, sizeof feedback);
    auto fed = streamer_.threadedApi()->receivePacket(NetworkPacketType::Feedback, 3000ms);
    ASSERT_TRUE(fed);
    EXPECT_EQ(fed->payload.size, 4u);
    const uint8_t stats[] = {9, 9};
    streamer_.threadedApi()->sendPacket(stats, sizeof stats, NetworkPacketType::StreamerStats);
    auto back = stationFeedback.statistics->receiveFor(3000ms);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->payload.size, 2u);
    EXPECT_FALSE(stationCom.received->tryReceive());  // nothing went to the wrong queue

    // The list emptied: the link closes. The ports keep the link layer alive, never the registry.
    stationLinks_.clear();
    ASSERT_TRUE(run_until([&] { return station_.threadedApi()->linkCount() == 0; }));
    std::weak_ptr<Transport::NetworkManager> layer = station_.threadedApi();
    station_ = NetworkManager();
    EXPECT_FALSE(engine_.networkManagers().find(stationOwner_));
    EXPECT_FALSE(layer.expired());  // stationCom still holds it
}

TEST_F(NetworkManagerService, AChangedDestinationReachesTheRunningLink) {
    RawUdp first, second;
    streamerLinks_ = {Transport::TestSupport::initiator(first.port())};
    ASSERT_TRUE(run_until([&] { return streamer_.threadedApi()->linkCount() == 1; }));
    ASSERT_TRUE(first.receive(2000));  // keep-alives
    // Only the port: updated in place where the link can (here it has no direct path, so the
    // link layer re-creates it); either way the keep-alives move to the new port.
    streamerLinks_[0].destination_port = second.port();
    streamer_.update(streamerLinks_);
    ASSERT_TRUE(second.receive(3000));
    while (first.receive(400)) {
    }
    EXPECT_FALSE(first.receive(500));
    EXPECT_EQ(streamer_.threadedApi()->linkCount(), 1u);
    // A refused edit stays in the list with its error; the next good edit brings the link back.
    streamerLinks_[0].bind_ip = "not an address";
    streamer_.update(streamerLinks_);
    EXPECT_EQ(streamer_.threadedApi()->linkError(streamerLinks_[0].uuid).code, 2);
    streamerLinks_[0].bind_ip = "127.0.0.1";
    ASSERT_TRUE(run_until([&] { return streamer_.threadedApi()->linkError(streamerLinks_[0].uuid).code == 0; }));
}

TEST_F(NetworkManagerService, ReorderingResetsPerLinkHistoryButKeepsTheLinks) {
    RawUdp peer;
    streamerLinks_ = {Transport::TestSupport::initiator(peer.port()), Transport::TestSupport::initiator(peer.port())};
    ASSERT_TRUE(run_until([&] { return streamer_.threadedApi()->linkCount() == 2; }));
    const auto index0 = streamer_.threadedApi()->linkIndex(streamerLinks_[0].uuid);
    const auto index1 = streamer_.threadedApi()->linkIndex(streamerLinks_[1].uuid);
    ASSERT_TRUE(index0 && index1);

    const auto chunk = chunk_of(0, 2, {record(0, 1, 1.0), record(1, 2, 2.0)});
    streamer_.playbackApi()->pushExtendedFrameStatsFromRawRecording(chunk.data(), static_cast<int32_t>(chunk.size()));
    ASSERT_EQ(streamer_.packetLog(0).size(), 1u);
    ASSERT_EQ(streamer_.packetLog(1).size(), 1u);
    streamer_.update(streamerLinks_);  // unchanged: history kept
    EXPECT_EQ(streamer_.packetLog(0).size(), 1u);

    std::swap(streamerLinks_[0], streamerLinks_[1]);
    streamer_.update(streamerLinks_);
    EXPECT_TRUE(streamer_.packetLog(0).empty());
    EXPECT_TRUE(streamer_.packetLog(1).empty());
    // Neither link was removed or added: both keep their index in the link table.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(streamer_.threadedApi()->linkCount(), 2u);
    EXPECT_EQ(streamer_.threadedApi()->linkIndex(streamerLinks_[1].uuid), index0);
    EXPECT_EQ(streamer_.threadedApi()->linkIndex(streamerLinks_[0].uuid), index1);

    // A changed link resets the history as well.
    streamer_.playbackApi()->pushExtendedFrameStatsFromRawRecording(chunk.data(), static_cast<int32_t>(chunk.size()));
    ASSERT_EQ(streamer_.packetLog(1).size(), 1u);
    streamerLinks_[1].name = "renamed";
    streamer_.update(streamerLinks_);
    EXPECT_TRUE(streamer_.packetLog(1).empty());
}

TEST_F(NetworkManagerService, RecordedChunksAreCheckedBeforeTheyReachTheLogs) {
    RawUdp peer;
    streamerLinks_ = {Transport::TestSupport::initiator(peer.port())};
    streamer_.update(streamerLinks_);
    NetworkManagerThreadedPlaybackApi* playback = streamer_.playbackApi();
    auto push = [&](const std::vector<uint8_t>& chunk, int32_t size) {
        playback->pushExtendedFrameStatsFromRawRecording(chunk.data(), size);
    };

    struct Case {
        const char* name;
        std::vector<uint8_t> chunk;
        int32_t size;
        size_t logged;     // events in log 0 afterwards
        const char* error; // logged at error level, or empty
    };
    const std::vector<uint8_t> one = chunk_of(0, 1, {record(0, 7, 3.0)});
    const std::vector<uint8_t> twoClaimed = chunk_of(0, 2, {record(0, 7, 3.0)});
    const std::vector<uint8_t> header = chunk_of(0, 0, {});
    const std::vector<uint8_t> version1 = chunk_of(1, 1, {record(0, 7, 3.0)});
    const std::vector<uint8_t> huge = chunk_of(0, 0xFFFFFFFFu, {record(0, 7, 3.0)});
    const Case cases[] = {
        {"8 bytes, n = 0: ignored", header, 8, 0, ""},
        {"28 bytes, n = 1: accepted", one, 28, 1, ""},
        {"28 bytes, n = 2: refused", twoClaimed, 28, 1, "Unexpected extended data raw recording chunk size: 28 != 48"},
        {"version 1: refused", version1, 28, 1, "Unexpected EXTENDED_STATS_RAW_REC_VERSION"},
        {"n beyond any size: refused", huge, 28, 1, "Unexpected extended data raw recording chunk size: 28 != "},
        {"a record cut short: refused", one, 27, 1, "Unexpected extended data raw recording chunk size: 27 != 28"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestUtil::CountingLogCapture log;
        push(c.chunk, c.size);
        EXPECT_EQ(streamer_.packetLog(0).size(), c.logged);
        if (*c.error) {
            EXPECT_EQ(log.countErrors(c.error), 1) << log.all();
            EXPECT_EQ(log.count("pushExtendedFrameStatsFromRawRecording"), 1) << log.all();
        } else {
            EXPECT_EQ(log.countErrors(""), 0) << log.all();
        }
    }
    // Events newer than the newest replayed one go (the replay jumped back).
    push(chunk_of(0, 2, {record(0, 8, 5.0), record(0, 9, 4.0)}), 48);
    ASSERT_EQ(streamer_.packetLog(0).size(), 3u);
    push(chunk_of(0, 1, {record(0, 10, 3.5)}), 28);
    ASSERT_EQ(streamer_.packetLog(0).size(), 2u);  // 3.0 and 3.5 stay, 5.0 and 4.0 went
    EXPECT_EQ(streamer_.packetLog(0)[1].time, 3.5);
    // Every record for a link that has no log: nothing appended and every log emptied.
    push(chunk_of(0, 2, {record(1, 1, 9.0), record(200, 1, 9.0)}), 48);
    EXPECT_TRUE(streamer_.packetLog(0).empty());
}

TEST_F(NetworkManagerService, OneCollectKeepsPacketEventsOnForAboutASecond) {
    connect();
    auto traffic = [&] {
        std::vector<uint8_t> body(50, 7);
        for (int i = 0; i < 3; ++i) streamer_.threadedApi()->sendPacket(body.data(), body.size(), NetworkPacketType::Feedback);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(station_.threadedApi()->receivePacket(NetworkPacketType::Feedback, 3000ms));
    };
    // The station's block for the recording: the number of packet events in it.
    auto collect = [&] {
        std::vector<uint8_t> chunk;
        station_.collectExtendedFrameStats(chunk, stationLinks_);
        const auto header = read_extended_stats_header(chunk.data(), static_cast<int32_t>(chunk.size()));
        EXPECT_TRUE(header);
        EXPECT_EQ(chunk.size(), 8u + 20u * (header ? header->count : 0));
        return header ? header->count : 0;
    };
    station_.update(stationLinks_);  // link stats off, no recording: packet events off
    traffic();
    std::this_thread::sleep_for(100ms);  // time for the link's statistics thread, had it records
    EXPECT_EQ(collect(), 0u);
    station_.update(stationLinks_);  // the collect above switched them on
    traffic();
    uint32_t recorded = 0;
    // The link's statistics thread files the records a little later.
    EXPECT_TRUE(wait_until([&] { return (recorded += collect()) >= 3; }));
    EXPECT_EQ(recorded, 3u);
    // Without another collect they go off after a second.
    const auto end = std::chrono::steady_clock::now() + 1100ms;
    while (std::chrono::steady_clock::now() < end) {
        station_.update(stationLinks_);
        std::this_thread::sleep_for(20ms);
    }
    station_.update(stationLinks_);
    traffic();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(collect(), 0u);
}

TEST_F(NetworkManagerService, LinkStatImageFromRealTrafficIsDrawnIntoTheLinkStatEntity) {
    connect();
    // An entity named after link 0 switches link statistics on, without the window's box.
    Scene* scene = engine_.sceneManager().getActiveScene();
    ASSERT_NE(scene, nullptr);
    Config::EntitySettings record;
    record.id = "link_stat_0";
    record.type = Config::EntityType::entity;
    std::unique_ptr<Entity> made = instantiate_entity(&engine_, &record, engine_.appKind());
    ASSERT_TRUE(made);
    scene->getRootEntity()->addChildWithSettings(std::move(made), std::move(record));
    engine_.update(Ray(), Ray(), PointerButtons());  // the entity register sees it from here on
    EXPECT_FALSE(station_.linkStatsEnabled());
    DrawContext context;
    station_.drawLinkStatImages(stationLinks_, &context, mat4_identity(), mat4_identity());
    EXPECT_TRUE(station_.linkStatsEnabled());
    EXPECT_FALSE(station_.linkStatImage(0).valid());

    // Five frames of three packets, the packets 10 ms apart and the frames 30 ms apart.
    station_.update(stationLinks_);  // packet events on
    for (uint16_t frame = 40; frame < 45; ++frame) {
        for (int p = 0; p < 3; ++p) {
            sendLltp(frame);
            std::this_thread::sleep_for(10ms);
        }
    }
    // The receive thread may hand the packets over across several updates; the image is redrawn
    // from the log on each, so wait for one drawn from all fifteen packets: it is the picture
    // the painter makes of the log. (A receive thread held up on a loaded machine stamps packets
    // that came apart at one instant; they then share a pixel, and the colours seen are fewer.)
    const int32_t width = static_cast<int32_t>(gui_scaled(255.0f));
    const int32_t rows = static_cast<int32_t>(gui_scaled(350.0f));
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * rows * 3);
    const OwnedRing<StreamerSample> noStreamerSamples(1000, StreamerSample{});  // no remote streamer here
    const auto drawn_from_every_packet = [&] {
        Texture image = station_.linkStatImage(0);
        if (!image.valid() || image.width() != width || image.height() != rows) return false;
        PacketLog log;
        for (const PacketEvent& e : station_.packetLog(0)) log.events.push_back(e);
        if (std::count_if(log.events.begin(), log.events.end(), [](const PacketEvent& e) { return e.type == 0; }) < 15) {
            return false;
        }
        image.download({rgb.data(), static_cast<int32_t>(rgb.size())});
        const std::optional<LinkStatPicture> painted = paint_link_stat_image(log, *noStreamerSamples, width, rows);
        return painted && painted->rgb == rgb;
    };
    EXPECT_TRUE(run_until(drawn_from_every_packet));
    const std::array<std::array<uint8_t, 3>, 3> colours = {{{175, 204, 61}, {61, 204, 175}, {118, 61, 204}}};
    std::array<int, 3> seen{};
    for (size_t o = 0; o < rgb.size(); o += 3) {
        const std::array<uint8_t, 3> px = {rgb[o], rgb[o + 1], rgb[o + 2]};
        for (size_t c = 0; c < colours.size(); ++c) seen[c] += px == colours[c] ? 1 : 0;
    }
    Texture image = station_.linkStatImage(0);
    ASSERT_EQ(image.width(), width);
    ASSERT_EQ(image.height(), rows);

    // Every pixel is background or grid grey (a row of a new second 10 brighter; red raised by
    // the frame-start marks) or one of the three packet colours of a three-packet frame.
    const std::set<int> greys = {41, 48, 58, 68, 78, 51, 88, 20, 240};
    int background = 0;
    for (size_t o = 0; o < rgb.size(); o += 3) {
        const std::array<uint8_t, 3> px = {rgb[o], rgb[o + 1], rgb[o + 2]};
        if (px[0] == 41 && px[1] == 41 && px[2] == 41) ++background;
        bool known = px[1] == px[2] && greys.count(px[1]) == 1;
        for (const std::array<uint8_t, 3>& colour : colours) known = known || px == colour;
        ASSERT_TRUE(known) << "pixel " << o / 3 << ": " << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
    }
    EXPECT_GT(background, width * rows * 9 / 10);
    EXPECT_GE(seen[0] + seen[1] + seen[2], 1);
    // The log keeps no events older than the oldest frame shown.
    EXPECT_LE(station_.packetLog(0).size(), 15u);
    EXPECT_GT(station_.newestRate(0, 0, 0), 0.0f);  // LLTP packets per second were sampled

    // Drawn into the entity at the origin with an identity view: the middle of the window shows
    // the picture's background, a corner stays clear.
    glViewport(0, 0, 256, 256);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    station_.drawLinkStatImages(stationLinks_, &context, mat4_identity(), mat4_identity());
    const std::vector<uint8_t> centre = TestUtil::GlTestContext::readPixels(128, 128, 1, 1);
    EXPECT_NEAR(centre[0], 41, 2);
    EXPECT_NEAR(centre[1], 41, 2);
    EXPECT_NEAR(centre[2], 41, 2);
    const std::vector<uint8_t> corner = TestUtil::GlTestContext::readPixels(2, 2, 1, 1);
    EXPECT_EQ(corner[0], 0);
}

TEST_F(NetworkManagerService, EventsLoggedWhileLinkStatsAreOnAreRecordedOnceAndReplayAlike) {
    connect();
    station_.setLinkStatsEnabled(true);
    station_.update(stationLinks_);
    for (uint16_t frame = 7; frame < 9; ++frame) sendLltp(frame);
    ASSERT_TRUE(run_until([&] { return station_.packetLog(0).size() == 2; }));
    std::vector<uint8_t> chunk;
    station_.collectExtendedFrameStats(chunk, stationLinks_);
    ASSERT_EQ(chunk.size(), 8u + 40u);
    std::vector<uint8_t> again;
    station_.collectExtendedFrameStats(again, stationLinks_);
    EXPECT_EQ(again.size(), 8u);  // exported once

    // The streamer end (one link as well) replays the block into the same log.
    streamer_.playbackApi()->pushExtendedFrameStatsFromRawRecording(chunk.data(), static_cast<int32_t>(chunk.size()));
    const std::vector<PacketEvent> logged = station_.packetLog(0);
    const std::vector<PacketEvent> replayed = streamer_.packetLog(0);
    ASSERT_EQ(replayed.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(replayed[i].frame, logged[i].frame);
        EXPECT_EQ(replayed[i].time, logged[i].time);
        EXPECT_EQ(replayed[i].type, 0);
        EXPECT_EQ(replayed[i].count, 1);
    }
}

}  // namespace
}  // namespace Mirn
