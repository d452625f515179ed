// GigE Vision discovery and the device discovery service over a real network: the simulated
// camera lives in a network namespace of its own behind a veth pair (a private subnet per test),
// and the discovery runs on a thread moved into the other end's namespace, where the only adapter
// is the veth (the loopback address is never an adapter). Needs root for the namespaces; skipped
// otherwise.

#include <gtest/gtest.h>

#include "gige_test_support.h"
#include "support/net_pair.h"
#include "engine/engine.h"
#include "gui/imgui_harness.h"
#include "modules/video_capture/drawn_text.h"
#include "entity/entity_context.h"
#include "modules/video_capture/video_capture_gig_e.h"
#include "modules/genicam/genicam_xml.h"
#include "engine/engine_config.h"
#include "services/sources/device_discover.h"

namespace Mirn {
namespace {

using TestUtil::wait_until;

using TestUtil::NetPair;

std::vector<std::string> sim_args(const std::string& reportIp, const std::string& serial, const std::string& mac) {
    return {GIGE_SIM_CAMERA, "--bind", "0.0.0.0", "--report-ip", reportIp, "--serial", serial, "--mac", mac,
            "--xml", TestUtil::write_sim_description(false)};
}

TEST(GigEDiscoverNet, CamerasAreListedForgottenAndClaimed) {
    NetPair net(1);
    if (!net.ok()) GTEST_SKIP() << "network namespaces need root";
    auto sim = std::make_unique<TestUtil::ReadyProcess>(
        net.inCamera(sim_args(net.cameraIp(), "SIMA", "02:00:00:00:00:0a")), true);
    net.onHost([&] {
        DeviceDiscover service = DeviceDiscover::New::create(nullptr);
        // No interest: no thread, no packets, empty lists.
        EXPECT_EQ(service.passCount(), 0);
        auto ask = [&] {
            service.updateInterest(DeviceDiscover::Interest::GigE);
            return service.gigEDeviceList(false);
        };
        ASSERT_TRUE(wait_until([&] { return ask().size() == 1; }, 5.0));
        GigECameraInfo camera = service.gigEDeviceList(false)[0];
        EXPECT_EQ(camera.ip, net.cameraIp());
        EXPECT_EQ(camera.serial, "SIMA");
        EXPECT_EQ(camera.mac, "02-00-00-00-00-0A");
        EXPECT_EQ(camera.adapterIp, net.hostIp());
        EXPECT_EQ(camera.displayName, net.cameraIp() + " Mirn Test Cameras SimCam");

        // Claimed: left out of the free list at the next pass, still in the full list.
        GigECameraRegistration claim = service.gigEDiscover(camera);
        ASSERT_TRUE(claim);
        ASSERT_TRUE(wait_until([&] { ask(); return service.gigEDeviceList(true).empty(); }, 5.0));
        EXPECT_EQ(service.gigEDeviceList(false).size(), 1u);
        claim = GigECameraRegistration();
        ASSERT_TRUE(wait_until([&] { ask(); return service.gigEDeviceList(true).size() == 1; }, 5.0));

        // A new address under the same MAC address: still one record, with the new address.
        sim->stop();
        sim = std::make_unique<TestUtil::ReadyProcess>(net.inCamera(sim_args("10.200.0.9", "SIMA", "02:00:00:00:00:0a")),
                                                       true);
        ASSERT_TRUE(wait_until([&] {
            const auto list = ask();
            return list.size() == 1 && list[0].ip == "10.200.0.9";
        }, 5.0));

        // Silent: gone at the first pass more than 3 s after the last answer, not before.
        sim->stop();
        const auto silentSince = std::chrono::steady_clock::now();
        ASSERT_TRUE(wait_until([&] { return ask().empty(); }, 6.0));
        EXPECT_GE(std::chrono::steady_clock::now() - silentSince, std::chrono::milliseconds(2800));
    });
}

TEST(GigEDiscoverNet, InterestLastsOnePass) {
    NetPair net(2);
    if (!net.ok()) GTEST_SKIP() << "network namespaces need root";
    net.onHost([&] {
        DeviceDiscover service = DeviceDiscover::New::create(nullptr);
        service.updateInterest(DeviceDiscover::Interest::GigE);
        ASSERT_TRUE(wait_until([&] { return service.passCount() == 1; }, 2.0));
        // A camera that appears after the only pass is not listed: nobody asked again.
        TestUtil::ReadyProcess sim(net.inCamera(sim_args(net.cameraIp(), "SIMB", "02:00:00:00:00:0b")), true);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(service.passCount(), 1);
        EXPECT_TRUE(service.gigEDeviceList(false).empty());
        // Renewed interest: the first pass broadcasts, the acknowledge is listed by the next.
        ASSERT_TRUE(wait_until([&] {
            service.updateInterest(DeviceDiscover::Interest::GigE);
            return service.gigEDeviceList(false).size() == 1;
        }, 5.0));
    });
}

// A camera written by others, with 2 % of its GVSP packets lost: our channel takes it to Streaming
// through its own description (its PayloadSize read on the way), and frames keep coming
// (incomplete ones by the acceptable ratio).
TEST(GigEAravisNet, StreamsFromArvFakeCameraWithLoss) {
    if (std::system("command -v arv-fake-gv-camera-0.8 >/dev/null") != 0) GTEST_SKIP() << "aravis-tools not installed";
    NetPair net(4);
    if (!net.ok()) GTEST_SKIP() << "network namespaces need root";
    TestUtil::ReadyProcess camera(
        net.inCamera({"arv-fake-gv-camera-0.8", "-i", net.cameraInterface(), "-s", "GV42", "-r", "20"}), false);
    net.onHost([&] {
        TestUtil::StreamSink sink(net.cameraIp(), 512, 512, net.hostIp());
        TestUtil::Driver driver(net.cameraIp());
        driver.adapter = net.hostIp();
        driver.streamPort = sink.localPort;
        driver.settings.stream_packet_size = 1400;
        ASSERT_TRUE(driver.runUntil([&] { return driver.channel.state() == GigECommandChannel::ChannelState::Streaming; },
                                    15.0));
        bool loaded = false;
        driver.channel.withDescription([&](GenicamXml* xml) { loaded = xml != nullptr; });
        EXPECT_TRUE(loaded);
        // Its PayloadSize, read through its own description before acquisition started, bounds
        // the leaders: 512 x 512 mono8.
        EXPECT_EQ(driver.channel.payloadSize(), 512 * 512);
        ASSERT_TRUE(driver.runUntil([&] { return sink.log->frameCount() >= 3; }, 15.0))
            << "issued " << sink.shared.stats.lock()->issued << " dropped " << sink.shared.stats.lock()->dropped
            << " incomplete " << sink.shared.stats.lock()->incomplete << " width " << sink.shared.width.load()
            << " frames " << sink.log->frameCount();
        const auto frames = sink.log->frames();
        EXPECT_EQ(frames[0].width, 512);
        const GigEFrameStats stats = *sink.shared.stats.lock();
        EXPECT_GE(stats.issued, 3);
        EXPECT_GT(stats.incomplete + stats.dropped, 0) << "its loss is on";
    });
}

// GVCP answers lost on the wire (nftables drops 1, 5 and 20 % of what the camera sends from port
// 3956 at random): every request goes out again until answered, the channel reaches Streaming and
// the description it fetched is the camera's file byte for byte.
TEST(GigEChannelNet, LostAnswersAreAskedForAgain) {
    if (std::system("command -v nft >/dev/null") != 0) GTEST_SKIP() << "nftables not installed";
    NetPair net(5);
    if (!net.ok()) GTEST_SKIP() << "network namespaces need root";
    const std::string description = TestUtil::write_sim_description(false);
    ASSERT_TRUE(net.inCameraRun("nft add table inet loss"));
    ASSERT_TRUE(net.inCameraRun("nft \'add chain inet loss out { type filter hook output priority 0 ; }\'"));
    for (int percent : {1, 5, 20}) {
        ASSERT_TRUE(net.inCameraRun("nft flush chain inet loss out"));
        ASSERT_TRUE(net.inCameraRun("nft add rule inet loss out udp sport 3956 numgen random mod 100 \\< " +
                                    std::to_string(percent) + " drop"));
        // A fresh camera each time: the last one still holds the privilege of a channel now gone.
        TestUtil::ReadyProcess sim(net.inCamera(sim_args(net.cameraIp(), "SIMD", "02:00:00:00:00:0d")), true);
        net.onHost([&] {
            TestUtil::StreamSink sink(net.cameraIp(), 64, 48, net.hostIp());
            TestUtil::Driver driver(net.cameraIp());
            driver.adapter = net.hostIp();
            driver.streamPort = sink.localPort;
            ASSERT_TRUE(driver.runUntil(
                [&] { return driver.channel.state() == GigECommandChannel::ChannelState::Streaming; }, 30.0))
                << percent;
            EXPECT_EQ(driver.channel.descriptionBytes(), TestUtil::read_text(description)) << percent;
            ASSERT_TRUE(driver.runUntil([&] { return sink.log->frameCount() >= 2; }, 10.0))
                << percent << " issued " << sink.shared.stats.lock()->issued << " dropped "
                << sink.shared.stats.lock()->dropped << " width " << sink.shared.width.load();
        });
    }
}

Config::PanoramaVideoStream gige_stream(const std::string& serial) {
    Config::PanoramaVideoStream stream;
    stream.id = 3;
    stream.typeData.video.width = 64;
    stream.typeData.video.height = 48;
    auto& gige = stream.typeData.video.capture.implData.gig_e();
    gige.serial = serial;
    gige.pixel_format = VideoCaptureFormat::mono8;
    gige.genicam_config.stream_packet_size = 1400;
    return stream;
}

// An engine with its discovery service and transfers that record what the capture hands over;
// the calling thread plays the render thread.
struct CaptureRig {
    CaptureRig() {
        TestUtil::ensure_render_thread();
        EngineConfig config;
        config.services.deviceLists = true;
        engine = Engine::New::createWith(config);
    }
    Engine engine;
    std::shared_ptr<TestUtil::FrameLog> frames = std::make_shared<TestUtil::FrameLog>();
    ImageTransferMaker maker = [log = frames](VideoCaptureFormat format, int32_t w, int32_t h) {
        return std::unique_ptr<ImageTransferApi>(std::make_unique<TestUtil::RecordingTransfer>(format, w, h, log));
    };
};

// The capture source end to end: it finds the camera through the engine's discovery service,
// claims it, takes it to Streaming and hands byte-exact frames to its transfer; when the camera
// falls silent it restarts 2 s after the last frame.
TEST(GigECaptureNet, FindsClaimsStreamsAndRestartsOnStall) {
    NetPair net(6);
    if (!net.ok()) GTEST_SKIP() << "network namespaces need root";
    // A restart opens a new channel while the old privilege lapses: 1 s here keeps the test short.
    std::vector<std::string> args = sim_args(net.cameraIp(), "SIMS", "02:00:00:00:00:0e");
    args.insert(args.end(), {"--heartbeat-ms", "1000"});
    auto sim = std::make_unique<TestUtil::ReadyProcess>(net.inCamera(args), true);
    net.onHost([&] {
        TestUtil::SafeLog log;
        CaptureRig rig;
        ASSERT_TRUE(rig.engine);
        Engine& engine = rig.engine;
        auto& frames = rig.frames;
        ImageTransferMaker& maker = rig.maker;
        Config::PanoramaVideoStream stream = gige_stream("SIMS");
        auto capture = VideoCaptureGigE::create(&engine, stream, {}, maker);
        UpdateContext context;
        auto run = [&](const std::function<bool()>& done, double seconds) {
            return wait_until([&] {
                capture->update(context, stream);
                return done();
            }, seconds);
        };
        ASSERT_TRUE(run([&] { return frames->frameCount() >= 3; }, 15.0)) << log.dump();
        EXPECT_TRUE(capture->cameraClaimed());
        EXPECT_EQ(capture->channelState(), int32_t(GigECommandChannel::ChannelState::Streaming));
        TestUtil::expect_sim_frames(frames->frames(), 64 * 48);
        // Claimed: the free list leaves it out, so a second capture of the same serial keeps looking.
        EXPECT_TRUE(engine.deviceDiscover().gigEDeviceList(true).empty());
        Config::PanoramaVideoStream second = gige_stream("SIMS");
        second.id = 4;
        auto rival = VideoCaptureGigE::create(&engine, second, {}, maker);
        run([&] {
            rival->update(context, second);
            return false;
        }, 0.5);
        EXPECT_FALSE(rival->cameraClaimed());
        EXPECT_TRUE(capture->cameraClaimed());
        rival.reset();

        // Stop: the channel gets no stream port and stops acquisition; Start streams again.
        capture->setStreamEnabled(false);
        ASSERT_TRUE(run([&] { return capture->channelState() == int32_t(GigECommandChannel::ChannelState::Configuring); },
                        5.0));
        capture->setStreamEnabled(true);
        frames->clear();
        ASSERT_TRUE(run([&] { return frames->frameCount() >= 2; }, 10.0)) << log.dump();

        // Another pixel format while frames flow: a new transfer of that format takes the frames.
        stream.typeData.video.capture.implData.gig_e().pixel_format = VideoCaptureFormat::raw;
        frames->clear();
        ASSERT_TRUE(run([&] {
            const auto got = frames->frames();
            return !got.empty() && got.back().format == VideoCaptureFormat::raw;
        }, 10.0));
        // Back and forth while frames keep coming: every frame lands whole in a transfer of the
        // format it was wrapped in, none is refused on the way.
        for (VideoCaptureFormat format : {VideoCaptureFormat::mono8, VideoCaptureFormat::raw, VideoCaptureFormat::mono8}) {
            stream.typeData.video.capture.implData.gig_e().pixel_format = format;
            frames->clear();
            ASSERT_TRUE(run([&] {
                const auto got = frames->frames();
                return got.size() >= 2 && got.back().format == format;
            }, 10.0)) << log.dump();
            TestUtil::expect_sim_frames(frames->frames(), 64 * 48);
        }
        EXPECT_FALSE(log.has("Failed to transfer frame")) << log.dump();
        sim->stop();
        ASSERT_TRUE(run([&] { return log.has("Capture stall detected, restarting GigE camera"); }, 6.0)) << log.dump();
        capture.reset();
    });
}

// Runs a capture of a GigE stream on the calling thread (the render thread) until done.
struct CaptureRun {
    CaptureRig rig;
    Config::PanoramaVideoStream stream;
    std::unique_ptr<VideoCaptureGigE> capture;
    UpdateContext context;
    explicit CaptureRun(const std::string& serial) : stream(gige_stream(serial)) {
        stream.typeData.video.capture.implData.gig_e().restart_on_stall = true;
        capture = VideoCaptureGigE::create(&rig.engine, stream, {}, rig.maker);
    }
    bool until(const std::function<bool()>& done, double seconds) {
        return wait_until([&] {
            capture->update(context, stream);
            return done();
        }, seconds);
    }
};

// A camera that takes its destination when acquisition starts, and whose first acquisition sends
// nothing: the capture restarts when no first frame came 2 s after the start, and the new
// channel stops acquisition before it writes its port and starts it after, so frames come. (A
// channel that only wrote the new port would leave the camera acquiring without a sender.)
TEST(GigECaptureNet, NoFirstFrameRestartsAndTheRestartStopsAcquisitionFirst) {
    NetPair net(11);
    if (!net.ok()) GTEST_SKIP() << "network namespaces need root";
    std::vector<std::string> args = sim_args(net.cameraIp(), "SIMQ", "02:00:00:00:00:11");
    args.insert(args.end(), {"--heartbeat-ms", "1000", "--latch-destination", "--quiet-starts", "1"});
    TestUtil::ReadyProcess sim(net.inCamera(args), true);
    net.onHost([&] {
        TestUtil::SafeLog log;
        CaptureRun run("SIMQ");
        ASSERT_TRUE(run.rig.engine);
        ASSERT_TRUE(run.until([&] { return run.capture->channelState() == int32_t(GigECommandChannel::ChannelState::Streaming); },
                              15.0)) << log.dump();
        ASSERT_TRUE(run.until([&] { return log.has("no first frame"); }, 6.0)) << log.dump();
        EXPECT_EQ(run.rig.frames->frameCount(), 0u);
        ASSERT_TRUE(run.until([&] { return run.rig.frames->frameCount() >= 3; }, 20.0)) << log.dump();
        TestUtil::expect_sim_frames(run.rig.frames->frames(), 64 * 48);
        run.capture.reset();
    });
}

// The same camera hanging for 4 s while it streams (SIGSTOP, then SIGCONT), three times: each
// time the capture restarts on the stall, takes the camera again once its old privilege lapsed,
// and frames come to the new port within 5 s of the camera going on.
TEST(GigECaptureNet, AHungCameraStreamsAgainAfterTheRestart) {
    NetPair net(12);
    if (!net.ok()) GTEST_SKIP() << "network namespaces need root";
    std::vector<std::string> args = sim_args(net.cameraIp(), "SIMH", "02:00:00:00:00:12");
    args.insert(args.end(), {"--heartbeat-ms", "1000", "--latch-destination"});
    TestUtil::ReadyProcess sim(net.inCamera(args), true);
    net.onHost([&] {
        TestUtil::SafeLog log;
        CaptureRun run("SIMH");
        ASSERT_TRUE(run.rig.engine);
        ASSERT_TRUE(run.until([&] { return run.rig.frames->frameCount() >= 3; }, 15.0)) << log.dump();
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            sim.signal(SIGSTOP);
            run.until([] { return false; }, 4.0);
            run.rig.frames->clear();
            sim.signal(SIGCONT);
            ASSERT_TRUE(run.until([&] { return run.rig.frames->frameCount() >= 2; }, 5.0)) << log.dump();
        }
        EXPECT_GE(log.count("Capture stall detected, restarting GigE camera"), 3) << log.dump();
        run.capture.reset();
    });
}

// A leader above the camera's PayloadSize (read over GVCP when streaming starts) is refused
// with one message, however often it comes; nothing is allocated for it, and the camera's own
// frames go on at their size.
TEST(GigECaptureNet, ALeaderAboveThePayloadSizeIsRefused) {
    NetPair net(13);
    if (!net.ok()) GTEST_SKIP() << "network namespaces need root";
    std::vector<std::string> args = sim_args(net.cameraIp(), "SIMB", "02:00:00:00:00:13");
    args.insert(args.end(), {"--fault", "bigleader"});
    TestUtil::ReadyProcess sim(net.inCamera(args), true);
    net.onHost([&] {
        TestUtil::SafeLog log;
        CaptureRun run("SIMB");
        ASSERT_TRUE(run.rig.engine);
        ASSERT_TRUE(run.until([&] { return run.rig.frames->frameCount() >= 2; }, 15.0)) << log.dump();
        const int64_t before = TestUtil::resident_bytes();
        // Frames 10 to 12 each come after a leader of 16000 x 16000.
        ASSERT_TRUE(run.until([&] { return run.rig.frames->frameCount() >= 16; }, 15.0)) << log.dump();
        const int64_t after = TestUtil::resident_bytes();
        EXPECT_EQ(log.count("Leader refused: 16000x16000 is 256000000 bytes, more than the 7"), 1) << log.dump();
        EXPECT_LT(after - before, int64_t{32} << 20) << "resident " << before << " -> " << after;
        for (const auto& frame : run.rig.frames->frames()) EXPECT_EQ(frame.width, 64);
        TestUtil::expect_sim_frames(run.rig.frames->frames(), 64 * 48);
        run.capture.reset();
    });
}

// Monitor mode: another host controls the camera and has it stream to a multicast group; a
// monitor capture takes no control, reads the destination and joins the group, and receives the
// frames byte-exact.
TEST(GigECaptureNet, MonitorCaptureJoinsTheMulticastStream) {
    NetPair net(7);
    if (!net.ok()) GTEST_SKIP() << "network namespaces need root";
    ASSERT_TRUE(net.inCameraRun("ip route add 224.0.0.0/4 dev " + net.cameraInterface()));
    std::vector<std::string> args = sim_args(net.cameraIp(), "SIMM", "02:00:00:00:00:0f");
    args.insert(args.end(), {"--scda", "239.7.7.7"});
    TestUtil::ReadyProcess sim(net.inCamera(args), true);
    net.onHost([&] {
        TestUtil::SafeLog log;
        CaptureRig rig;
        ASSERT_TRUE(rig.engine);
        // The other host: it holds control and sets the stream port; nobody of its own listens there.
        TestUtil::Driver owner(net.cameraIp());
        owner.adapter = net.hostIp();
        owner.streamPort = 45678;
        ASSERT_TRUE(owner.runUntil([&] { return owner.channel.state() == GigECommandChannel::ChannelState::Streaming; },
                                   10.0));
        Config::PanoramaVideoStream stream = gige_stream("SIMM");
        stream.typeData.video.capture.implData.gig_e().access_mode = Config::GigEAccessMode::monitor;
        auto capture = VideoCaptureGigE::create(&rig.engine, stream, {}, rig.maker);
        UpdateContext context;
        ASSERT_TRUE(wait_until([&] {
            owner.update();
            capture->update(context, stream);
            return rig.frames->frameCount() >= 3;
        }, 15.0)) << log.dump();
        TestUtil::expect_sim_frames(rig.frames->frames(), 64 * 48);
        EXPECT_TRUE(log.has("Monitor mode: joined multicast group 239.7.7.7 on port 45678"));
        capture.reset();
    });
}

TEST(GigECaptureNet, MonitorCaptureOfAUnicastStreamSaysWhy) {
    NetPair net(8);
    if (!net.ok()) GTEST_SKIP() << "network namespaces need root";
    TestUtil::ReadyProcess sim(net.inCamera(sim_args(net.cameraIp(), "SIMU", "02:00:00:00:00:10")), true);
    net.onHost([&] {
        TestUtil::SafeLog log;
        CaptureRig rig;
        TestUtil::Driver owner(net.cameraIp());
        owner.adapter = net.hostIp();
        owner.streamPort = 45679;
        ASSERT_TRUE(owner.runUntil([&] { return owner.channel.state() == GigECommandChannel::ChannelState::Streaming; },
                                   10.0));
        Config::PanoramaVideoStream stream = gige_stream("SIMU");
        stream.typeData.video.capture.implData.gig_e().access_mode = Config::GigEAccessMode::monitor;
        auto capture = VideoCaptureGigE::create(&rig.engine, stream, {}, rig.maker);
        UpdateContext context;
        const std::string message = "Monitor mode: stream destination " + net.hostIp() + " is unicast";
        ASSERT_TRUE(wait_until([&] {
            owner.update();
            capture->update(context, stream);
            return log.count(message) >= 2;  // on every update while it lasts
        }, 10.0)) << log.dump();
        EXPECT_EQ(rig.frames->frameCount(), 0u);
        capture.reset();
    });
}

// A camera another host controls refuses us: the capture restarts until the privilege lapses,
// then streams. A camera that comes back with another size: the leader's size reaches the stream
// settings, the transfer is made anew and frames resume at the new size.
TEST(GigECaptureNet, RefusedUntilFreeAndFollowsANewSize) {
    NetPair net(9);
    if (!net.ok()) GTEST_SKIP() << "network namespaces need root";
    auto camera = [&](const char* width, const char* height) {
        std::vector<std::string> args = sim_args(net.cameraIp(), "SIMR", "02:00:00:00:00:11");
        args.insert(args.end(), {"--heartbeat-ms", "1000", "--width", width, "--height", height});
        return std::make_unique<TestUtil::ReadyProcess>(net.inCamera(args), true);
    };
    auto sim = camera("64", "48");
    net.onHost([&] {
        TestUtil::SafeLog log;
        CaptureRig rig;
        auto owner = std::make_unique<TestUtil::Driver>(net.cameraIp());
        owner->adapter = net.hostIp();
        ASSERT_TRUE(owner->runUntil(
            [&] { return owner->channel.state() == GigECommandChannel::ChannelState::Configuring; }, 10.0));
        Config::PanoramaVideoStream stream = gige_stream("SIMR");
        auto capture = VideoCaptureGigE::create(&rig.engine, stream, {}, rig.maker);
        UpdateContext context;
        // Refused: seen between two updates, as the next update restarts with a new channel.
        ASSERT_TRUE(wait_until([&] {
            owner->update();
            if (capture->channelState() == int32_t(GigECommandChannel::ChannelState::AccessDenied)) return true;
            capture->update(context, stream);
            return false;
        }, 10.0));
        // The next update replaces the refused channel: the new one asks for control (or has it
        // already, when the owner's heartbeat, sent only in the wait above, lapsed on a loaded
        // machine).
        capture->update(context, stream);
        EXPECT_NE(capture->channelState(), int32_t(GigECommandChannel::ChannelState::AccessDenied));
        owner.reset();  // its heartbeat stops; the camera frees itself after 1 s
        ASSERT_TRUE(wait_until([&] {
            capture->update(context, stream);
            return rig.frames->frameCount() >= 2;
        }, 15.0)) << log.dump();

        sim->stop();
        sim = camera("80", "40");
        ASSERT_TRUE(wait_until([&] {
            capture->update(context, stream);
            const auto got = rig.frames->frames();
            return !got.empty() && got.back().width == 80;
        }, 15.0)) << log.dump();
        EXPECT_EQ(stream.typeData.video.width, 80);
        EXPECT_EQ(stream.typeData.video.height, 40);
        const auto got = rig.frames->frames();
        TestUtil::expect_sim_frames({got.back()}, 80 * 40);
        capture.reset();
    });
}

ImGuiID panel_id(std::initializer_list<const char*> scopes) {
    return TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, scopes);
}

// The panel without cameras: it says so, edits the layout and shows empty statistics as 0.0 %.
TEST(GigECapturePanel, NoCamerasLayoutAndEmptyStatistics) {
    CaptureRig rig;
    TestUtil::ImGuiHarness gui;
    Config::PanoramaVideoStream stream = gige_stream("NOBODY");
    auto capture = VideoCaptureGigE::create(&rig.engine, stream, {}, rig.maker);
    const auto body = [&] { capture->drawStreamGui(stream); };
    gui.frames(2, body);
    EXPECT_TRUE(TestUtil::drawn("No cameras found")) << TestUtil::all_drawn();
    EXPECT_FALSE(TestUtil::drawn("Selected camera (NOBODY) not found"));  // only said when others are listed
    gui.chooseComboItem(panel_id({"Pixel Format", "##combo"}), 3, "RGB", body);
    EXPECT_EQ(stream.typeData.video.capture.implData.gig_e().pixel_format, VideoCaptureFormat::rgb);
    gui.activate(panel_id({"Network Settings"}), body);
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Issued Frames: 0")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Incomplete Frames: 0 (0.0 %)")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("Dropped Frames: 0 (0.0 %)"));
    capture.reset();
}

// With a camera: its own camera is listed, its info shown, and Stop then Start streams again.
TEST(GigECapturePanelNet, OwnCameraInfoAndStopStart) {
    NetPair net(10);
    if (!net.ok()) GTEST_SKIP() << "network namespaces need root";
    std::vector<std::string> args = sim_args(net.cameraIp(), "SIMP", "02:00:00:00:00:12");
    args.insert(args.end(), {"--heartbeat-ms", "1000"});
    TestUtil::ReadyProcess sim(net.inCamera(args), true);
    net.onHost([&] {
        CaptureRig rig;
        TestUtil::ImGuiHarness gui;
        Config::PanoramaVideoStream stream = gige_stream("SIMP");
        auto capture = VideoCaptureGigE::create(&rig.engine, stream, {}, rig.maker);
        UpdateContext context;
        const auto body = [&] { capture->drawStreamGui(stream); };
        auto run = [&](const std::function<bool()>& done, double seconds) {
            return wait_until([&] {
                capture->update(context, stream);
                gui.frame(body);
                return done();
            }, seconds);
        };
        ASSERT_TRUE(run([&] { return rig.frames->frameCount() >= 1; }, 15.0));
        // The own camera is the combo's choice (its display name, cut to the combo's width).
        EXPECT_NE(TestUtil::all_drawn().find(net.cameraIp() + " Mirn Test Cameras"), std::string::npos)
            << TestUtil::all_drawn();
        gui.activate(panel_id({"Camera Info"}), body);
        gui.frame(body);
        EXPECT_TRUE(TestUtil::drawn("Serial: SIMP")) << TestUtil::all_drawn();
        EXPECT_TRUE(TestUtil::drawn("Adapter Ip: " + net.hostIp()));
        // The camera's features: the editor below the channel's own settings.
        gui.activate(panel_id({"Camera Settings"}), body);
        ASSERT_TRUE(run([&] { return TestUtil::drawn("All Settings"); }, 10.0)) << TestUtil::all_drawn();
        EXPECT_TRUE(TestUtil::drawn("Advanced")) << TestUtil::all_drawn();
        EXPECT_TRUE(TestUtil::drawn("Settings Master")) << TestUtil::all_drawn();
        gui.activate(panel_id({"Camera Settings"}), body);  // closed again
        gui.frame(body);
        gui.activate(panel_id({"Stop"}), body);
        ASSERT_TRUE(run([&] { return TestUtil::drawn("Start"); }, 10.0)) << TestUtil::all_drawn();
        rig.frames->clear();
        gui.activate(panel_id({"Start"}), body);
        ASSERT_TRUE(run([&] { return rig.frames->frameCount() >= 1; }, 15.0));
        capture.reset();
    });
}

TEST(GigECapture, BrightnessTargetGoesIntoTheSettings) {
    CaptureRig rig;
    ASSERT_TRUE(rig.engine);
    Engine& engine = rig.engine;
    ImageTransferMaker& maker = rig.maker;
    Config::PanoramaVideoStream stream = gige_stream("NOBODY");
    Config::GenicamIntegerConfig target;
    target.name = "BrightnessAutoTarget";
    stream.typeData.video.capture.implData.gig_e().genicam_config.integer_configs.push_back(target);
    auto capture = VideoCaptureGigE::create(&engine, stream, {}, maker);
    capture->setCaptureParameter(-5);
    UpdateContext context;
    capture->update(context, stream);
    const auto& config0 = stream.typeData.video.capture.implData.gig_e().genicam_config.integer_configs[0];
    EXPECT_EQ(config0.value_a, -5);
    EXPECT_EQ(config0.value_b, -1);
    EXPECT_STREQ(capture->name(), "GigE");
    EXPECT_FALSE(capture->cameraClaimed());
    capture.reset();
}

// The engine creates the service; a camera on the network is listed through it.
TEST(GigEDiscoverNet, TheEnginesServiceListsCameras) {
    NetPair net(3);
    if (!net.ok()) GTEST_SKIP() << "network namespaces need root";
    TestUtil::ReadyProcess sim(net.inCamera(sim_args(net.cameraIp(), "SIMC", "02:00:00:00:00:0c")), true);
    net.onHost([&] {
        EngineConfig config;
        config.services.deviceLists = true;
        Engine engine = Engine::New::createWith(config);
        ASSERT_TRUE(engine);
        DeviceDiscover& service = engine.deviceDiscover();
        ASSERT_TRUE(service);
        ASSERT_TRUE(wait_until([&] {
            service.updateInterest(DeviceDiscover::Interest::GigE);
            const auto list = service.gigEDeviceList(true);
            return list.size() == 1 && list[0].serial == "SIMC";
        }, 5.0));
        engine = Engine();
    });
}

TEST(GigEDiscover, SpinnakerListComesFromTheWrapper) {
    static std::atomic<int> calls{0};
    calls = 0;
    SpinnakerInterface table;
    table.spinnaker_wrapper_get_cameras = [](SpinnakerCameraInfo* cameras, int32_t capacity, int32_t* count,
                                             bool rescan) -> int32_t {
        ++calls;
        EXPECT_EQ(capacity, 32);
        std::snprintf(cameras[0].serialNumber, 48, "%s", rescan ? "rescanned" : "plain");
        *count = 40;  // more than it may: clamped to 32
        return 0;
    };
    DeviceDiscover service = DeviceDiscover::New::create(&table);
    service.updateInterest(DeviceDiscover::Interest::Spinnaker);
    service.updateInterest(DeviceDiscover::Interest::SpinnakerInterfaces);
    // The discover thread stores the list after the call: wait for the list, not the call.
    const auto rescanned = [&] {
        const auto list = service.spinnakerCameraList();
        return !list.empty() && std::string(list[0].serialNumber) == "rescanned";
    };
    ASSERT_TRUE(wait_until([&] { return calls == 2 && rescanned(); }, 10.0))
        << calls << " calls; the list's first camera: "
        << (service.spinnakerCameraList().empty() ? "none" : service.spinnakerCameraList()[0].serialNumber);
    const auto list = service.spinnakerCameraList();
    ASSERT_EQ(list.size(), 32u);
    EXPECT_STREQ(list[0].serialNumber, "rescanned");  // both ran, the rescan last
    EXPECT_EQ(calls, 2);
    // Without the wrapper the Spinnaker interest changes nothing.
    DeviceDiscover none = DeviceDiscover::New::create(nullptr);
    none.updateInterest(DeviceDiscover::Interest::Spinnaker);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));  // more than two passes of its thread
    EXPECT_TRUE(none.spinnakerCameraList().empty());
    EXPECT_FALSE(none.gigEDiscover(GigECameraInfo{}));  // no GigE interest yet: nothing to claim with
}

}  // namespace
}  // namespace Mirn
