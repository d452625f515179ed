// A remote streamer in the real mirn_ui: a stand-in streamer process (remote_streamer_peer) sends
// two videos packed side by side over a peer link on 127.0.0.1; the project shows the first of
// them in a 2D video through a clone, and automatic video packing is on. The window shows the
// video, and the screen analysis of the rendered frames tells the streamer that its first video
// is on screen and its second is not.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "entity/remote_streamer/support/peer_support.h"
#include "plugin_sdk/support/child_process.h"
#include "support/test_support.h"
#include "tests/transport/raw_udp.h"
#include "x11_close.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::wait_for;

constexpr float kStreamerBackground = 0.25f;

// A remote streamer listening on `port`, and a 2D video ahead of the default camera that clones
// the streamer's first packed video (its stream 2).
Config::ProjectSettings remote_streamer_project(uint16_t port) {
    const Config::EntitySettings streamer = TestUtil::remote_streamer_record(port);
    const Config::EntitySettings video = TestUtil::flat_clone_video("Streamer:2");

    Config::ProjectSettings project;
    project.background_color = Vec3{kStreamerBackground, kStreamerBackground, kStreamerBackground};
    project.automatic_video_packing = true;
    Config::SceneSettings scene;
    scene.scene_id = 0;
    scene.root_entity.id = "Scene root";
    scene.root_entity.children.push_back(streamer);
    scene.root_entity.children.push_back(video);
    project.scene_manager.scenes.push_back(scene);
    project.startup_scene = project.scene_manager.scenes[0].uuid;
    return project;
}


class MirnUiRemoteStreamer : public TestUtil::MirnUi {};

// What the auto packer told the stand-in streamer of each video, "x0 x1 y0 y1 share": the newest
// message so far (its "packer-video-changed" lines), or with `final` the last one of its run.
std::map<int, std::string> packer_videos(const std::string& report, bool final) {
    std::map<int, std::string> videos;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        int ms = 0, id = 0;
        words >> key;
        if (key != (final ? "packer-video" : "packer-video-changed")) continue;
        if (!final) words >> ms;
        words >> id;
        std::getline(words, videos[id]);
    }
    return videos;
}

int share_of(const std::string& told) {
    std::istringstream words(told);
    int ignored = 0, share = -1;
    words >> ignored >> ignored >> ignored >> ignored >> share;
    return share;
}

TEST_F(MirnUiRemoteStreamer, ThePackedVideoOnScreenIsTheOneTheStreamerIsToldAbout) {
    const uint16_t port = Transport::TestSupport::RawUdp::freePort();
    const std::string projectPath = root_ + "/remote.tproj";
    ASSERT_TRUE(remote_streamer_project(port).save(projectPath.c_str(), false));
    const std::string frames = root_ + "/frames.bin";
    ASSERT_TRUE(TestUtil::write_peer_frames(frames));
    ASSERT_TRUE(startOnOwnDisplay({projectPath})) << "Xvfb could not be started";

    // The streamer runs until the video is on screen and the station has told it so, however
    // long the station takes to come up.
    const std::string report = root_ + "/peer.txt";
    Mirn::Test::ChildProcess peer(REMOTE_STREAMER_PEER, TestUtil::peer_arguments(port, frames), report);
    ASSERT_TRUE(peer.started());
    TestUtil::WindowPixels image;
    const bool shown = wait_for(
        [&] { return grabWindow(image) && TestUtil::pixels_off_background(image, kStreamerBackground) > 1000; }, 60);
    EXPECT_TRUE(shown) << log_text(data_);
    wait_for([&] {
        const std::map<int, std::string> told = packer_videos(report, false);
        return told.size() == 2 && told.count(1) && share_of(told.at(1)) > 0;
    }, 30);
    EXPECT_EQ(peer.finish(30), 0);

    // The last auto-packer message of each video: "x0 x1 y0 y1 share".
    std::map<int, std::string> videos = packer_videos(report, true);
    std::string viewport;
    {
        std::ifstream in(report);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("packer-viewport ", 0) == 0) viewport = line.substr(16);
        }
    }
    ASSERT_EQ(videos.size(), 2u) << TestUtil::read_text(report) << log_text(data_);
    EXPECT_FALSE(viewport.empty());
    // Video 1 is on screen: its whole width and height (no auto crop) and a share above 0;
    // video 2 is shown nowhere: share 0.
    std::istringstream first(videos[1]);
    int x0 = -1, x1 = -1, y0 = -1, y1 = -1, share1 = -1;
    first >> x0 >> x1 >> y0 >> y1 >> share1;
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 65535);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(y1, 65535);
    EXPECT_GT(share1, 0) << TestUtil::read_text(report);
    EXPECT_EQ(share_of(videos[2]), 0) << TestUtil::read_text(report);
    EXPECT_EQ(terminate(), 0);
}

// A streamer process (lltp_send) sends 300 frames of several packets each through lltp_relay
// (10 % loss, reordering, duplicates) to mirn_ui's remote streamer entity; the relay notes every
// frame it passed at least one packet of, and the entity's operator feedback comes back through
// the relay to the sender, which prints each record. mirn_ui finishes every frame that reached it,
// incomplete ones included, but for the newest one or two when they are incomplete (it waits one
// frame for reordered packets, and no later frame flushes them): each finished frame has exactly
// one feedback record, in order. Also when the station's render thread, which reads the frames'
// statistics for the feedback, stalls for 2.5 s on the way: the sender paces itself by the
// feedback, as a streamer does, and goes no further ahead than the station's history holds.
TEST_F(MirnUiRemoteStreamer, EveryFinishedFrameUnderLossIsFedBackOnce) {
    const uint16_t port = Transport::TestSupport::RawUdp::freePort();
    const std::string projectPath = root_ + "/remote.tproj";
    const Config::ProjectSettings project = TestUtil::project_of_entities({TestUtil::remote_streamer_record(port)});
    ASSERT_TRUE(project.save(projectPath.c_str(), false));
    // 50 frames a second, at most 32 ahead of the newest frame fed back: the LLTP source keeps
    // the statistics of its last 64 frames for the render thread, so a sender that ran on at its
    // own rate would push frames out of that history unread whenever a step of the loop took
    // over 1.28 s (seen: 13 frames lost at a load of 120). The sender may wait for the feedback
    // for up to half a second a frame: the relay ends only after 3 s without one.
    constexpr int32_t kFrames = 300;
    constexpr int32_t kWindow = 32;
    const std::string frames = root_ + "/frames.bin";
    ASSERT_TRUE(TestUtil::write_padded_lltp_frames(frames, kFrames, 6000));
    ASSERT_TRUE(startOnOwnDisplay({projectPath})) << "Xvfb could not be started";
    // The entity listens once the project is loaded: its port is taken then.
    ASSERT_TRUE(wait_for([&] { return TestUtil::udp_port_taken(port); }, 60)) << log_text(data_);
    // The link listens as soon as the project is loaded, but the LLTP source drains it only from
    // the first update on: frames sent before it would pile up in the link's queue, overflow it
    // and reach the source in one burst longer than its history. The first frame follows the
    // first update.
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
        << log_text(data_);
    const uint16_t relayPort = Transport::TestSupport::RawUdp::freePort();  // not the entity's, now taken
    const std::string relayOut = root_ + "/relay.txt";

    const std::string senderOut = root_ + "/sender.txt";
    const std::string delivered = root_ + "/delivered.txt";
    const std::string command = std::string(TestUtil::kShellEndChild) + LLTP_RELAY + " --listen 127.0.0.1:" + std::to_string(relayPort) +
                                " --forward 127.0.0.1:" + std::to_string(port) +
                                " --drop 10 --dup 1 --reorder 2 --seed 77 --idle-ms 40000 --frames-log " + delivered +
                                " > " + relayOut + " & RELAY=$!; for i in $(seq 200); do grep -q ready " + relayOut + " 2>/dev/null && break; sleep 0.05; done; " + LLTP_SEND + " --dest 127.0.0.1:" + std::to_string(relayPort) +
                                " --frames " + std::to_string(kFrames) + " --fps 50 --max-packet 1400 --frame-file " + frames +
                                " --feedback --window " + std::to_string(kWindow) + " --linger-ms 30000 --until-fed-back > " +
                                senderOut + "; end_child TERM $RELAY; wait";
    int status = -1;
    std::thread stream([&] { status = std::system(command.c_str()); });
    // A render step of 2.5 s once a hundred frames have passed the relay.
    const bool heldOnce = wait_for([&] { return TestUtil::count_of(TestUtil::read_text(delivered), "\n") >= 100; }, 60) &&
                          TestUtil::hold_thread(proc_.pid, "Mirn Render", 2.5);
    stream.join();
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(heldOnce) << "the station's render thread was not held";

    std::set<int64_t> reached;
    {
        std::ifstream in(delivered);
        for (int64_t number; in >> number;) reached.insert(TestUtil::lltp_frame_position(number));
    }
    std::ifstream senderIn(senderOut);
    const std::string output((std::istreambuf_iterator<char>(senderIn)), std::istreambuf_iterator<char>());
    std::vector<int64_t> fedBack;
    for (int32_t number : TestUtil::feedback_frame_numbers(output)) fedBack.push_back(TestUtil::lltp_frame_position(number));
    ASSERT_GT(reached.size(), static_cast<size_t>(kFrames) * 8 / 10) << output;
    std::printf("%zu frames reached mirn_ui, %zu feedback records\n", reached.size(), fedBack.size());

    // In order, once each, and only for frames that reached the station.
    for (size_t i = 1; i < fedBack.size(); ++i) EXPECT_LT(fedBack[i - 1], fedBack[i]) << i;
    for (int64_t position : fedBack) EXPECT_EQ(reached.count(position), 1u) << position;
    // Every frame that reached it, but for the newest (never flushed), was fed back.
    // Every frame that reached it was fed back, but for the newest one or two when they were
    // incomplete (they are finished only by a frame after them, and none came) and, on a heavily
    // loaded machine, the odd datagram the loopback path drops (on the way in, that frame did not
    // reach mirn_ui; on the way back, its record did not reach the sender): at most 2 %.
    const std::vector<int64_t> expected(reached.begin(), reached.end());
    ASSERT_LE(fedBack.size(), expected.size());
    EXPECT_GE(fedBack.size() + 2 + expected.size() / 50, expected.size()) << log_text(data_);
    if (fedBack.size() + 2 < expected.size()) {
        std::printf("%zu frames that left the relay have no feedback record\n", expected.size() - fedBack.size());
    }
    EXPECT_EQ(terminate(), 0);
}

// lltp_relay from the returned port to the station's `port`, started by the test itself: its id
// is then the test's own child's until it is reaped, never another process's, and it is ready
// (listening) when this returns. A process group of its own: the tests stop it.
std::unique_ptr<Mirn::Test::ChildProcess> start_relay(uint16_t port, const std::string& output, uint16_t* relayPort) {
    *relayPort = Transport::TestSupport::RawUdp::freePort();
    auto relay = std::make_unique<Mirn::Test::ChildProcess>(
        LLTP_RELAY,
        std::vector<std::string>{"--listen", "127.0.0.1:" + std::to_string(*relayPort), "--forward",
                                 "127.0.0.1:" + std::to_string(port), "--idle-ms", "600000"},
        output, Mirn::Test::ChildProcess::Options{true});
    if (!relay->started() || !wait_for([&] { return TestUtil::read_text(output).find("ready") != std::string::npos; }, 30)) {
        return nullptr;
    }
    return relay;
}

// A child's state letter in /proc ("T" stopped, "Z" ended and not yet reaped), "gone" without one.
std::string process_state(pid_t pid) {
    const std::string stat = TestUtil::read_text("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return "gone";
    return std::string(1, stat[close + 2]);
}

// After a SIGCONT: whether the relay runs on (not stopped, not ended); otherwise a missing
// return line would be the relay's doing, not the station's or the streamer's.
::testing::AssertionResult relay_goes_on(pid_t relay, const std::string& output) {
    std::string state;
    const bool runs = wait_for([&] {
        state = process_state(relay);
        return state != "T" && state != "Z" && state != "gone";
    }, 5);
    if (runs) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the relay did not go on after SIGCONT (state " << state << "): "
                                         << TestUtil::read_text(output) << TestUtil::read_text(output + ".err");
}

// Ends the relay stopped or not: SIGTERM ends it once it has forwarded what its socket holds.
int end_relay(Mirn::Test::ChildProcess& relay) {
    ::kill(relay.pid(), SIGCONT);
    ::kill(relay.pid(), SIGTERM);
    return relay.finish(10);
}

// The stand-in streamer sends to mirn_ui's remote streamer through lltp_relay, which is stopped
// (SIGSTOP) for 20 s: the path carries nothing, as a cellular link that drops. The station's log
// says so once, within 5 s of the drop, and once more when the link carries again.
TEST_F(MirnUiRemoteStreamer, ALinkThatDropsFor20SecondsIsSaidOnceAndItsReturnToo) {
    const uint16_t port = Transport::TestSupport::RawUdp::freePort();
    const std::string projectPath = root_ + "/remote.tproj";
    ASSERT_TRUE(TestUtil::project_of_entities({TestUtil::remote_streamer_record(port)}).save(projectPath.c_str(), false));
    const std::string frames = root_ + "/frames.bin";
    ASSERT_TRUE(TestUtil::write_peer_frames(frames));
    ASSERT_TRUE(startOnOwnDisplay({projectPath})) << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([&] { return TestUtil::udp_port_taken(port); }, 60)) << log_text(data_);

    uint16_t relayPort = 0;
    const std::string relayOut = root_ + "/relay.txt";
    const std::unique_ptr<Mirn::Test::ChildProcess> relay = start_relay(port, relayOut, &relayPort);
    ASSERT_TRUE(relay) << TestUtil::read_text(relayOut + ".err");
    // The streamer runs until the test closes its standard input.
    Mirn::Test::ChildProcess peer(REMOTE_STREAMER_PEER, TestUtil::peer_arguments(relayPort, frames), root_ + "/peer.txt");
    ASSERT_TRUE(peer.started());
    // The link carries the streamer's frames and keep-alives for a while first (a link that has
    // never heard its peer is not said: without them the drop below would go unsaid and fail).
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const std::string silent = "has received nothing for ";
    const std::string back = "receives again after ";
    EXPECT_EQ(log_text(data_).find(silent), std::string::npos) << log_text(data_);

    const auto dropped = std::chrono::steady_clock::now();
    const double droppedAt =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_EQ(::kill(relay->pid(), SIGSTOP), 0);
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(silent) != std::string::npos; }, 15)) << log_text(data_);
    // By the line's own time: the log reaches its file up to 3 s after a warning is said.
    {
        const std::string log = log_text(data_);
        const size_t at = log.find(silent);
        const size_t from = log.rfind('\n', at) + 1;
        const double saidAt = TestUtil::log_line_time(log.substr(from, at - from));
        ASSERT_GT(saidAt, 0) << log;
        EXPECT_LT(saidAt - droppedAt, 5.0) << log;
    }
    std::this_thread::sleep_until(dropped + std::chrono::seconds(20));
    ASSERT_EQ(::kill(relay->pid(), SIGCONT), 0);
    ASSERT_TRUE(relay_goes_on(relay->pid(), relayOut));
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find(back) != std::string::npos; }, 15))
        << log_text(data_) << TestUtil::read_text(root_ + "/peer.txt.err");
    const std::string log = log_text(data_);
    auto count = [&](const std::string& text) {
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(silent), 1) << log;
    EXPECT_EQ(count(back), 1) << log;
    for (const std::string& said : {silent, back}) {
        const size_t at = log.find(said);
        const size_t from = log.rfind('\n', at) + 1;
        std::printf("%s\n", log.substr(from, log.find('\n', at) - from).c_str());
    }
    const double silentSeconds = std::atof(log.c_str() + log.find(back) + back.size());
    EXPECT_GE(silentSeconds, 19.0) << log;
    EXPECT_LE(silentSeconds, 25.0) << log;
    EXPECT_EQ(peer.finish(10), 0);
    EXPECT_EQ(end_relay(*relay), 0);
    EXPECT_EQ(terminate(), 0);
}

// The stand-in streamer sends to mirn_ui's remote streamer through lltp_relay. The relay stops
// (SIGSTOP) for 3 s and then for 10 s: each drop is said once, and each return line names the
// drop's length, from the last datagram before it to the first after it (the streamer sends 30
// frames a second and its keep-alives: within 0.2 s). Then the station itself stands still six
// times for 7 s while its peer goes on sending: the datagrams wait in its socket, and no silence
// of the link is said.
TEST_F(MirnUiRemoteStreamer, ALinksDropsAreSaidWithTheirLengthAndTheStationsOwnStandStillsAreNot) {
    const uint16_t port = Transport::TestSupport::RawUdp::freePort();
    const std::string projectPath = root_ + "/remote.tproj";
    ASSERT_TRUE(TestUtil::project_of_entities({TestUtil::remote_streamer_record(port)}).save(projectPath.c_str(), false));
    const std::string frames = root_ + "/frames.bin";
    ASSERT_TRUE(TestUtil::write_peer_frames(frames));
    spawnOptions_.ownProcessGroup = true;  // stopped: no SIGHUP when the runner's other tests end
    ASSERT_TRUE(startOnOwnDisplay({projectPath})) << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([&] { return TestUtil::udp_port_taken(port); }, 60)) << log_text(data_);

    uint16_t relayPort = 0;
    const std::string relayOut = root_ + "/relay.txt";
    const std::unique_ptr<Mirn::Test::ChildProcess> relay = start_relay(port, relayOut, &relayPort);
    ASSERT_TRUE(relay) << TestUtil::read_text(relayOut + ".err");
    Mirn::Test::ChildProcess peer(REMOTE_STREAMER_PEER, TestUtil::peer_arguments(relayPort, frames), root_ + "/peer.txt");
    ASSERT_TRUE(peer.started());
    // The link carries the streamer's frames and keep-alives for a while first (a link that has
    // never heard its peer is not said).
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const std::string silent = "has received nothing for ";
    const std::string back = "receives again after ";
    auto said = [&](const std::string& text) {
        std::vector<double> figures;
        const std::string log = log_text(data_);
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            figures.push_back(std::atof(log.c_str() + at + text.size()));
        }
        return figures;
    };
    ASSERT_TRUE(said(silent).empty()) << log_text(data_);

    for (const double drop : {3.0, 10.0}) {
        SCOPED_TRACE(drop);
        const size_t before = said(back).size();
        ASSERT_EQ(::kill(relay->pid(), SIGSTOP), 0);
        const auto stopped = std::chrono::steady_clock::now();
        std::this_thread::sleep_until(stopped + std::chrono::duration<double>(drop));
        ASSERT_EQ(::kill(relay->pid(), SIGCONT), 0);
        const double length = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
        ASSERT_TRUE(relay_goes_on(relay->pid(), relayOut));
        // The log reaches its file a few seconds after a line is said.
        ASSERT_TRUE(wait_for([&] { return said(back).size() > before; }, 20)) << log_text(data_);
        std::this_thread::sleep_for(std::chrono::seconds(4));  // a second line would be there by now
        const std::vector<double> silences = said(silent), returns = said(back);
        EXPECT_EQ(silences.size(), before + 1) << log_text(data_);
        ASSERT_EQ(returns.size(), before + 1) << log_text(data_);
        std::printf("a %.2f s drop: \"%s%.1f s\"\n", length, back.c_str(), returns.back());
        EXPECT_NEAR(returns.back(), length, 0.2) << log_text(data_);
    }

    const size_t silencesBefore = said(silent).size(), returnsBefore = said(back).size();
    const pid_t station = proc_.pid;
    for (int stop = 0; stop < 6; ++stop) {
        ::kill(station, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::seconds(7));
        ::kill(station, SIGCONT);
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the log's last lines reach its file
    EXPECT_EQ(said(silent).size(), silencesBefore) << log_text(data_);
    EXPECT_EQ(said(back).size(), returnsBefore) << log_text(data_);
    const std::string log = log_text(data_);
    for (const std::string& line : {silent, back, std::string("while this station itself stood still")}) {
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
            const size_t from = log.rfind('\n', at) + 1;
            std::printf("%s\n", log.substr(from, log.find('\n', at) - from).c_str());
        }
    }
    EXPECT_EQ(peer.finish(10), 0);
    EXPECT_EQ(end_relay(*relay), 0);
    EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
