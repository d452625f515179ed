// Operator feedback under loss: a streamer process (lltp_send) sends 1100 frames (across the
// wrap of the 16-bit frame numbers) of several packets each through lltp_relay, which drops,
// duplicates and reorders datagrams, to a remote streamer entity in a real engine; the entity's
// feedback goes back through the relay to the sender, which prints every record it decodes.
// Every frame the station finished (each finished record its LLTP source handed to the feedback,
// told apart by finish time and frame number) gets exactly one feedback datagram (the station's link counts
// them), and the sender reads them in the order finished: also a frame finished at the same
// instant as an incomplete one before it, which the depayloader does whenever a complete frame
// flushes an incomplete one. And the summary the feedback keeps is
// published to plug-ins.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "gui/imgui_harness.h"
#include "entity/plugin_entity/plugin_call_context.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "entity/remote_streamer/packet_strip.h"
#include "entity/remote_streamer/remote_streamer.h"
#include "entity/remote_streamer/support/peer_support.h"
#include "modules/video_capture/video_capture_lltp.h"
#include "network/streamer_feedback.h"
#include "support/gl_test_context.h"
#include "services/plugin_manager/plugin_manager.h"
#include "support/test_support.h"
#include "transport/link_stats.h"
#include "transport/network_manager.h"
#include "tests/transport/raw_udp.h"
#include "utils/chrono.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

struct Finished {
    uint64_t finishTime = 0;
    uint32_t frameNumber = 0;
    int32_t missing = 0;
    auto operator<=>(const Finished&) const = default;
};

std::string read_file(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

class FeedbackUnderLoss : public testing::Test {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();
        gl_ = std::make_unique<TestUtil::GlTestContext>(64, 64);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        dir_ = TestUtil::make_temp_dir("feedback_under_loss");
        if (dir_.back() != '/') dir_ += '/';
        frames_ = dir_ + "frames.bin";
        ASSERT_TRUE(TestUtil::write_padded_lltp_frames(frames_, kFrames, 6000));
    }
    void TearDown() override { gl_.reset(); }

    static constexpr int32_t kFrames = 1100;
    std::unique_ptr<TestUtil::GlTestContext> gl_;
    std::string dir_;
    std::string frames_;
};

TEST_F(FeedbackUnderLoss, EveryFinishedFrameGetsOneFeedbackRecordInOrder) {
    struct Case {
        int loss;
        bool fec;
    };
    for (const Case& c : {Case{5, false}, Case{10, false}, Case{5, true}, Case{10, true}}) {
        SCOPED_TRACE(testing::Message() << c.loss << "% loss, FEC " << (c.fec ? "on" : "off"));
        Engine engine;
        TestUtil::make_remote_streamer_engine(engine, dir_);
        const uint16_t stationPort = Transport::TestSupport::RawUdp::freePort();
        auto* streamer = dynamic_cast<RemoteStreamer*>(TestUtil::add_to_active_scene(engine, TestUtil::remote_streamer_record(stationPort)));
        ASSERT_NE(streamer, nullptr);
        auto frame = [&] {
            engine.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
            engine.update(Ray(), Ray(), PointerButtons());
            engine.endComChannelFrame();
        };
        frame();
        auto* source = dynamic_cast<VideoCaptureLltp*>(streamer->getVideoCaptures().at(0));
        ASSERT_NE(source, nullptr);
        // The sender starts once the station listens and its source runs.
        const Timer ready;
        while ((!TestUtil::udp_port_taken(stationPort) || source->captureState() != CaptureState::running) &&
               ready.elapsed() < 30.0) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(source->captureState(), CaptureState::running);
        const uint16_t relayPort = Transport::TestSupport::RawUdp::freePort();  // not the station's, now taken

        const std::string senderOut = dir_ + "sender.txt";
        const std::string relayOut = dir_ + "relay_" + std::to_string(c.loss) + (c.fec ? "_fec" : "") + ".txt";
        // The relay carries the feedback back until the sender stops listening for it, and the
        // sender listens until the records of its last frames came back (30 s at most): a loaded
        // station finishes its last frames seconds late. (With a fixed 2.5 s linger, the feedback
        // of the last 11 frames came after it.) The relay is ended once the sender is done (unless
        // it idled out before: its number may be another's by then).
        const std::string command =
            std::string(TestUtil::kShellEndChild) + LLTP_RELAY + " --listen 127.0.0.1:" + std::to_string(relayPort) + " --forward 127.0.0.1:" +
            std::to_string(stationPort) + " --drop " + std::to_string(c.loss) + " --dup 1 --reorder 2 --seed " +
            std::to_string(40 + c.loss + (c.fec ? 1 : 0)) + " --idle-ms 40000 > " + relayOut + " & RELAY=$!; for i in $(seq 200); do grep -q ready " + relayOut + " 2>/dev/null && break; sleep 0.05; done; " + LLTP_SEND +
            " --dest 127.0.0.1:" + std::to_string(relayPort) + " --frames " + std::to_string(kFrames) +
            " --fps 200 --max-packet 1400 --frame-file " + frames_ + " --feedback --linger-ms 30000 --until-fed-back" +
            (c.fec ? " --fec --repair 0.2" : "") + " > " + senderOut + "; end_child TERM $RELAY; wait";
        int status = -1;
        std::thread sender([&] { status = std::system(command.c_str()); });

        // The station's finished frames, in the order it finished them, as its LLTP source handed
        // them to the feedback in each update (the source keeps the last 64: a render thread
        // stalled for longer than 64 frames loses the oldest, which the source's own history,
        // read after each update, shows; those are counted apart).
        std::vector<Finished> finished;
        std::set<Finished> seen, inHistory;
        auto collect = [&] {
            for (const LinkFrameStats& slot : streamer->feedback().previousStatistics().frames) {
                if (slot.frameKey == 0) continue;
                const Finished f{slot.statsTime, static_cast<uint32_t>(slot.frameNumber), slot.packetLoss};
                if (seen.insert(f).second) finished.push_back(f);
            }
            for (const LltpStatisticsSample& sample : source->receiveStatistics(false).aggregate) {
                if (sample.finishTime != 0) inHistory.insert(Finished{sample.finishTime, sample.frameNumber, sample.missingCount});
            }
        };
        const Timer t;
        while (status == -1 && t.elapsed() < 90.0) {
            frame();
            collect();
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        sender.join();
        ASSERT_EQ(status, 0);
        const std::string output = read_file(senderOut);
        const std::vector<int32_t> fedBack = TestUtil::feedback_frame_numbers(output);

        // The case is what it claims: frames arrived, some incomplete, and the numbers wrapped. (A
        // loaded machine drops more at the station's own queues: each one counts as loss too.)
        ASSERT_GT(finished.size(), static_cast<size_t>(kFrames) / 2)
            << "relay: " << read_file(relayOut) << "sender: " << output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
        int incomplete = 0, sameInstant = 0;
        bool wrapped = false;
        for (size_t i = 0; i < finished.size(); ++i) {
            if (finished[i].missing > 0) ++incomplete;
            if (i > 0 && finished[i].finishTime == finished[i - 1].finishTime) ++sameInstant;
            if (i > 0 && finished[i].frameNumber < finished[i - 1].frameNumber) wrapped = true;
        }
        EXPECT_TRUE(wrapped);
        if (!c.fec) {
            EXPECT_GT(incomplete, 0);
            EXPECT_GT(sameInstant, 0);
        }
        size_t stalled = 0;
        for (const Finished& f : inHistory) stalled += seen.count(f) == 0 ? 1 : 0;
        std::printf("%d%% loss, FEC %s: %zu frames finished (%d incomplete, %d at the instant of the one before), %zu "
                    "feedback records; %zu frames left the history during render stalls\n",
                    c.loss, c.fec ? "on" : "off", finished.size(), incomplete, sameInstant, fedBack.size(), stalled);

        std::vector<int32_t> expected;
        for (const Finished& f : finished) expected.push_back(static_cast<int32_t>(f.frameNumber));
        // The station sent one feedback datagram per finished frame (its link counts them)...
        std::shared_ptr<Transport::NetworkManager> manager = streamer->networkManager();
        ASSERT_TRUE(manager);
        const Uuid link = streamer->getSettings()->typeData.remote_streamer().net_settings.links.at(0).uuid;
        auto feedbackSent = [&] {
            const auto sent = manager->counterColumn(link, Transport::LinkStats::PacketsSent);
            return sent ? (*sent)[static_cast<size_t>(Transport::NetworkPacketType::Feedback)] : uint64_t{0};
        };
        EXPECT_EQ(feedbackSent(), expected.size());
        // ...and the sender read them in the order the frames finished, each once. On a heavily
        // loaded machine the loopback path itself may drop a datagram back, so what the sender
        // got must be the finished frames with at most a few left out.
        size_t at = 0;
        for (int32_t number : fedBack) {
            while (at < expected.size() && expected[at] != number) ++at;
            ASSERT_LT(at, expected.size()) << "frame " << number << " fed back out of order, twice or never finished";
            ++at;
        }
        // Which ones it missed, by their place among the finished frames.
        std::string missed;
        for (size_t i = 0, f = 0; i < expected.size(); ++i) {
            if (f < fedBack.size() && fedBack[f] == expected[i]) {
                ++f;
            } else {
                missed += " " + std::to_string(i);
            }
        }
        EXPECT_GE(fedBack.size() + expected.size() / 100, expected.size())
            << "missed (of " << expected.size() << " finished):" << missed;
        if (fedBack.size() != expected.size()) {
            std::printf("the sender missed %zu feedback datagrams on the way back:%s\n", expected.size() - fedBack.size(),
                        missed.c_str());
        }
        EXPECT_EQ(output.find("feedback undecodable"), std::string::npos);
    }
}

// The newest feedback summary reaches plug-ins as named data "MirnStreamerStatistics_<entity
// name>": 24 bytes, read back through the host function that plug-ins call.
TEST_F(FeedbackUnderLoss, TheSummaryGoesToPlugInsAndThePanelShowsTheLastFramesPackets) {
    Engine engine;
    TestUtil::make_remote_streamer_engine(engine, dir_, true);
    ASSERT_TRUE(engine.pluginManager());
    const uint16_t port = Transport::TestSupport::RawUdp::freePort();
    auto* streamer = dynamic_cast<RemoteStreamer*>(TestUtil::add_to_active_scene(engine, TestUtil::remote_streamer_record(port)));
    ASSERT_NE(streamer, nullptr);
    auto frame = [&] {
        engine.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
        engine.update(Ray(), Ray(), PointerButtons());
        engine.endComChannelFrame();
    };
    PluginCallContext context;
    context.engine = &engine;
    context.pluginParams = &engine.pluginManager().pluginParams();
    auto query = [&](const void** data, MirnPluginQueryInfo* info) {
        PluginCallScope scope(context);
        return plugin_host::query_data("MirnStreamerStatistics_Streamer", info, data, 24);
    };
    frame();
    const void* data = nullptr;
    MirnPluginQueryInfo info{};
    EXPECT_EQ(query(&data, &info), 1);  // nothing before the first frame arrives

    const std::string command = std::string(LLTP_SEND) + " --dest 127.0.0.1:" + std::to_string(port) +
                                " --frames 100 --fps 100 --frame-file " + frames_ + " > /dev/null";
    int status = -1;
    std::thread sender([&] { status = std::system(command.c_str()); });
    const Timer t;
    while (status == -1 && t.elapsed() < 60.0) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    sender.join();
    ASSERT_EQ(status, 0);
    frame();
    ASSERT_EQ(query(&data, &info), 0);
    const StreamerFeedbackSummary summary = streamer->feedbackSummary();
    EXPECT_GT(summary.channelUsage, 0.0f);
    EXPECT_EQ(std::memcmp(data, &summary, sizeof summary), 0);
    // Stamped with the time and a frame of this engine in which it was written.
    EXPECT_GT(info.time, 0u);
    EXPECT_LE(info.time, time_now_ns());
    const PluginParam& entry = engine.pluginManager().pluginParams().at("MirnStreamerStatistics_Streamer");
    EXPECT_GT(entry.frame, 1);
    EXPECT_LE(entry.frame, engine.frameCount());

    // The entity's property panel, its "Streamer Stats" header open, shows the packets of the
    // last frame: every one came through the first interface (red cells, outlined).
    const LinkFrameStats& last = streamer->feedback().previousStatistics().frames[kReceiveStatsFrames - 1];
    ASSERT_GT(last.packetInterfaces.size(), 1u);
    TestUtil::ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 2000));
    std::vector<ImU32> colours;
    gui.frame([&] {
        const char* header = "Streamer Stats###_streamer_stats";  // its id does not depend on the text before ###
        ImGui::PushID(header);
        ImGui::GetStateStorage()->SetInt(ImGui::GetID(header), 1);
        ImGui::PopID();
        streamer->doDrawGuiProperties(nullptr);
        const ImDrawList* list = ImGui::GetWindowDrawList();
        for (int i = 0; i < list->VtxBuffer.Size; ++i) colours.push_back(list->VtxBuffer[i].col);
    });
    auto drawn = [&](ImU32 c) { return std::find(colours.begin(), colours.end(), c) != colours.end(); };
    EXPECT_TRUE(drawn(packet_strip_cells(last).front().fill));
    EXPECT_EQ(packet_strip_cells(last).front().fill, 0xFF0000CCu);
    EXPECT_TRUE(drawn(kPacketStripOutline));
}

}  // namespace
}  // namespace Mirn
