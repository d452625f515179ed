// Remote control of a streamer's recording between two recording managers (an operator station
// and a streamer edition) over their com channels, joined in memory: requests, responses, the
// status reports while recording, and requests that try to leave the recording root.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config/settings_messages.h"
#include "generated_settings/project_settings.h"
#include "generated_settings/raw_recorder_settings.h"
#include "graphics/log_capture.h"
#include "network/com_channel_manager.h"
#include "processing/raw_recorder/raw_test_source.h"
#include "recording_test_scenes.h"
#include "transport/udp_link.h"
#include "support/test_support.h"
#include "utils/chrono.h"
#include "utils/path.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

using Config::RawRecorderRequest;
using Config::RawRecorderRequestType;
using Config::RawRecorderResponse;
using Config::RawRecorderResponseType;

class Remote : public testing::Test {
protected:
    void SetUp() override {
        root = TestUtil::make_temp_dir("streamer_rec");
        if (root.back() != '/') root += '/';
        operatorEngine.recordingManager().setEngine(&operatorEngine);
        streamerEngine.recordingManager().setEngine(&streamerEngine);
        operatorScenes.streamers.push_back({streamerLink, "Scene / Streamer", nullptr});
        operatorEngine.recordingManager().setScenes(&operatorScenes);
        streamerScenes.addScene().add(TestUtil::panorama_entity({2}), true);
        streamerEngine.recordingManager().setScenes(&streamerScenes);
        streamerEngine.projectSettings().default_recording_path = root;
    }

    // One frame of both programs: updates, then the links carry what each sent.
    void frame() {
        ComChannelManager& op = operatorEngine.comChannelManager();
        ComChannelManager& st = streamerEngine.comChannelManager();
        op.update(operatorEngine.projectSettings().com_manager);
        st.update(streamerEngine.projectSettings().com_manager);
        operatorEngine.recordingManager().update();
        streamerEngine.recordingManager().update();
        op.submitFrame();
        st.submitFrame();
        for (ComChannelMessage& m : op.takeOutgoing()) {
            EXPECT_EQ(m.link, streamerLink);  // sent on the streamer entity's link
            m.link = operatorLink;            // arrives from the operator's link
            st.deliver(std::move(m));
        }
        for (ComChannelMessage& m : st.takeOutgoing()) {
            m.link = streamerLink;
            responses.push_back(m);
            op.deliver(std::move(m));
        }
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Enough frames for a request to reach the streamer and its answer to reach the operator:
    // each side reads what arrived by the end of its previous frame.
    void exchange() { frames(6); }
    void request(const RawRecorderRequest& r) {
        std::string text;
        ASSERT_TRUE(Config::encode_settings_message(r, &text));
        operatorEngine.comChannelManager().sendMessage(
            streamerLink, Config::SettingsMessage<RawRecorderRequest>::kId,
            Slice<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())));
    }
    void request(RawRecorderRequestType type) {
        RawRecorderRequest r;
        r.type = type;
        request(r);
    }
    std::vector<RawRecorderResponse> decoded() const {
        std::vector<RawRecorderResponse> out;
        for (const ComChannelMessage& m : responses) {
            Option<RawRecorderResponse> r = Config::decode_settings_message<RawRecorderResponse>(
                std::string_view(reinterpret_cast<const char*>(m.body.data()), m.body.size()));
            if (r) out.push_back(r.value);
        }
        return out;
    }

    std::string root;
    Uuid streamerLink = Uuid::generate();
    Uuid operatorLink = Uuid::generate();
    Engine operatorEngine = TestUtil::make_recording_engine(ApplicationType::Player);
    Engine streamerEngine = TestUtil::make_recording_engine(ApplicationType::Streamer);
    TestUtil::TestScenes operatorScenes;
    TestUtil::TestScenes streamerScenes;
    std::vector<ComChannelMessage> responses;
};

TEST_F(Remote, StartReportsStatusAndStopSendsTheList) {
    RecordingManager& op = operatorEngine.recordingManager();
    frame();
    EXPECT_EQ(op.streamerLink(), streamerLink);  // the first remote streamer entity
    const Timer recording;  // starts before the streamer's recording does
    request(RawRecorderRequestType::start_recording);
    exchange();
    EXPECT_TRUE(streamerEngine.recordingManager().isRecording());
    EXPECT_TRUE(op.streamerRecording());
    // Status about ten times a second while it records: a few in 0.35 s of frames 5 ms apart,
    // never one a frame. The bound comes from the time the frames really took, which a loaded
    // machine stretches.
    const auto statuses = [&] {
        int status = 0;
        for (const RawRecorderResponse& r : decoded()) {
            if (r.type == RawRecorderResponseType::streamer_recording_data) ++status;
        }
        return status;
    };
    while ((recording.elapsed() < 0.35 || statuses() < 2) && recording.elapsed() < 10.0) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double seconds = recording.elapsed();
    const int status = statuses();
    EXPECT_GE(status, 2) << "in " << seconds << " s";
    EXPECT_LE(status, seconds / 0.1) << "in " << seconds << " s";  // each more than 0.1 s after the last
    responses.clear();

    request(RawRecorderRequestType::stop_recording);
    exchange();
    EXPECT_FALSE(streamerEngine.recordingManager().isRecording());
    EXPECT_FALSE(op.streamerRecording());
    // A status that fell due before the stop was taken (the frames of the exchange came more
    // than 0.1 s after the last one on a loaded machine) may come first: it says what the
    // recording did while it ran. The stop's answer follows it: the state, then the list.
    std::vector<RawRecorderResponse> after = decoded();
    while (after.size() > 2 && after.front().type == RawRecorderResponseType::streamer_recording_data) {
        after.erase(after.begin());
    }
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].type, RawRecorderResponseType::streamer_recording);
    EXPECT_FALSE(after[0].typeData.streamer_recording.recording);
    EXPECT_EQ(after[1].type, RawRecorderResponseType::streamer_recording_data);
    EXPECT_EQ(after[1].typeData.streamer_recording_data.streamerRecordingRateMBps, 0.0f);
    const std::string folder = streamerEngine.recordingManager().lastRecordingFolder();
    EXPECT_EQ(after[1].typeData.streamer_recording_data.streamerRecordings, std::vector<std::string>{folder});
    EXPECT_EQ(op.streamerRecordings(), std::vector<std::string>{folder});
}

TEST_F(Remote, SettingsTravelBothWaysWithinTheRoot) {
    TestUtil::CountingLogCapture log;
    Config::ProjectSettings& project = streamerEngine.projectSettings();
    const std::string inside = root + "vehicle_a";
    for (const std::string& path : {inside, root, std::string("/etc/mirn"), root + "vehicle_a/../../x",
                                    std::string("relative/folder")}) {
        SCOPED_TRACE(path);
        project.default_recording_path = root;
        const bool allowed = path == inside || path == root;
        RawRecorderRequest r;
        r.type = RawRecorderRequestType::set_recorder_settings;
        Config::RawRecorderRemoteSettings& wanted = r.typeData.set_recorder_settings.remote_settings;
        wanted.default_recording_path = path;
        wanted.raw_rec_use_ring_buffer = true;
        wanted.raw_rec_size_based = true;
        wanted.raw_rec_ring_buffer_size_mb = 256;
        wanted.raw_rec_frameskip = 2;
        const int refusedBefore = log.count("refused");
        request(r);
        exchange();
        EXPECT_EQ(project.default_recording_path, allowed ? path : root);
        EXPECT_EQ(log.count("refused"), refusedBefore + (allowed ? 0 : 1));
        EXPECT_TRUE(project.raw_rec_use_ring_buffer);  // the other fields are taken either way
        EXPECT_EQ(project.raw_rec_ring_buffer_size_mb, 256);
        EXPECT_EQ(project.raw_rec_frameskip, 2);
    }
    // A get request answers with the folder actually used and the project's setup.
    request(RawRecorderRequestType::get_recorder_settings);
    exchange();
    const std::vector<RawRecorderResponse> all = decoded();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().type, RawRecorderResponseType::remote_settings);
    EXPECT_EQ(all.back().typeData.remote_settings.default_recording_path, project.default_recording_path);
    EXPECT_TRUE(all.back().typeData.remote_settings.raw_rec_use_ring_buffer);
    EXPECT_EQ(all.back().typeData.remote_settings.raw_rec_ring_buffer_size_mb, 256);
}

TEST_F(Remote, DeleteRequestsTouchOnlyTheStreamersOwnRecordings) {
    TestUtil::CountingLogCapture log;
    request(RawRecorderRequestType::start_recording);
    exchange();
    request(RawRecorderRequestType::stop_recording);
    exchange();
    const std::string folder = streamerEngine.recordingManager().lastRecordingFolder();
    ASSERT_TRUE(directory_exists(folder));
    const std::string victim = TestUtil::make_temp_dir("not_a_recording");
    TestUtil::write_text(victim + "/keep.txt", "keep");

    for (const std::string& path : {victim, root, std::string(), folder + "/..", folder + "/../" + path_file_name(folder)}) {
        SCOPED_TRACE(path);
        responses.clear();
        RawRecorderRequest r;
        r.type = RawRecorderRequestType::delete_recording;
        r.typeData.delete_recording.recording_path = path;
        request(r);
        exchange();
        const std::vector<RawRecorderResponse> answer = decoded();
        ASSERT_EQ(answer.size(), 1u);  // answered all the same, with the list
        EXPECT_EQ(answer[0].typeData.streamer_recording_data.streamerRecordings, std::vector<std::string>{folder});
    }
    EXPECT_EQ(TestUtil::read_text(victim + "/keep.txt"), "keep");
    EXPECT_TRUE(directory_exists(folder));
    EXPECT_GE(log.count("refused"), 4);

    responses.clear();
    RawRecorderRequest r;
    r.type = RawRecorderRequestType::delete_recording;
    r.typeData.delete_recording.recording_path = folder;
    request(r);
    exchange();
    EXPECT_FALSE(directory_exists(folder));
    EXPECT_TRUE(decoded().at(0).typeData.streamer_recording_data.streamerRecordings.empty());
    EXPECT_TRUE(operatorEngine.recordingManager().streamerRecordings().empty());
}

TEST_F(Remote, ARepeatedStateIsReportedAsAFailedStart) {
    TestUtil::CountingLogCapture log;
    frame();
    RawRecorderResponse r;
    r.type = RawRecorderResponseType::streamer_recording;
    r.typeData.streamer_recording.recording = false;  // already known as not recording
    std::string text;
    ASSERT_TRUE(Config::encode_settings_message(r, &text));
    streamerEngine.comChannelManager().sendMessage(
        Uuid(), Config::SettingsMessage<RawRecorderResponse>::kId,
        Slice<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())));
    exchange();
    EXPECT_EQ(log.countErrors("Failed to start Streamer raw recording. Please check error message on Streamer"), 1);
}

// The same conversation through the engines' own frames (their update delivers, the end of the
// frame sends) and real UDP links on 127.0.0.1 between the two stations' com channels.
TEST_F(Remote, StartAndStopTravelOverRealLinksThroughTheEngines) {
    using namespace Transport;
    auto opQueues = std::make_shared<ReceiveQueues>(), stQueues = std::make_shared<ReceiveQueues>();
    auto opLink = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), std::nullopt);
    ASSERT_TRUE(opLink);
    auto stLink = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), opLink->localAddress());
    ASSERT_TRUE(stLink);
    auto opOut = UdpLink::New::create({}, 0, *SocketAddress::parse("127.0.0.1:0"), stLink->localAddress());
    ASSERT_TRUE(opOut);
    opLink->startReceiving(opQueues);
    stLink->startReceiving(stQueues);
    operatorEngine.comChannelManager().registerLink(Uuid::generate(), link_port_of(opOut, opQueues->comChannel), streamerLink);
    streamerEngine.comChannelManager().registerLink(Uuid::generate(), link_port_of(stLink, stQueues->comChannel), operatorLink);
    auto engineFrames = [&](double seconds, const std::function<bool()>& done) {
        const double until = time_now_s() + seconds;
        while (time_now_s() < until && !done()) {
            for (Engine* e : {&operatorEngine, &streamerEngine}) {
                e->update(Ray(), Ray(), PointerButtons());
                e->endComChannelFrame();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    RecordingManager& op = operatorEngine.recordingManager();
    engineFrames(0.05, [] { return false; });
    request(RawRecorderRequestType::start_recording);
    operatorEngine.endComChannelFrame();
    EXPECT_TRUE(engineFrames(5.0, [&] { return op.streamerRecording(); }));
    EXPECT_TRUE(streamerEngine.recordingManager().isRecording());
    request(RawRecorderRequestType::stop_recording);
    operatorEngine.endComChannelFrame();
    EXPECT_TRUE(engineFrames(5.0, [&] { return !op.streamerRecording() && !op.streamerRecordings().empty(); }));
    EXPECT_FALSE(streamerEngine.recordingManager().isRecording());
    EXPECT_EQ(op.streamerRecordings(), std::vector<std::string>{streamerEngine.recordingManager().lastRecordingFolder()});
}

}  // namespace
}  // namespace Mirn
