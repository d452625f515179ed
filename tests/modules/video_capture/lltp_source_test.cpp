// The LLTP source end to end: a streamer process (lltp_send) sends H.264 access units as LLTP
// frames over UDP to the peer link of its owner entity's network manager, which the engine makes
// from the owner's network settings; the source's depayloader rebuilds the frames,
// the decoder shows them and the texture read back equals an independent decode of the stream.
// A second streamer process restarts the frame numbers: the source resets and keeps showing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "entity/entity.h"
#include "entity/entity_factory.h"
#include "generated_settings/entity_settings.h"
#include "modules/video_capture/rendered_source_fixture.h"
#include "modules/video_capture/video_capture_hw_decode.h"
#include "modules/video_capture/video_capture_lltp.h"
#include "modules/video_decoder/support/stream_maker.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "support/link_station.h"
#include "support/test_support.h"
#include "tests/transport/raw_udp.h"
#include "transport/link_datagram.h"
#include "transport/lltp_packet.h"
#include "transport/network_managers.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

class LltpSourceTest : public testing::Test {
protected:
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

    void SetUp() override {
        TestUtil::ensure_render_thread();
        gl_ = std::make_unique<TestUtil::GlTestContext>(64, 64);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        dir_ = TestUtil::make_temp_dir("lltp_source");
        if (dir_.back() != '/') dir_ += '/';
        TestUtil::make_link_station_engine(engine_, dir_);
    }
    void TearDown() override {
        engine_ = Engine();
        gl_.reset();
    }
    void frame() { TestUtil::link_station_frame(engine_); }
    Entity* addOwnerEntity(uint16_t port, Config::NetworkManagerSettings& net) {
        return TestUtil::add_link_owner_entity(engine_, port, net);
    }
    // A 96 x 64 H.264 stream of `frames` access units, a key frame every `gop`.
    static TestUtil::CodedStream coded_stream(int32_t frames, int32_t gop) {
        TestUtil::StreamSpec spec;
        spec.width = 96;
        spec.height = 64;
        spec.frames = frames;
        spec.gop = gop;
        return TestUtil::make_stream(spec);
    }
    // Writes the access units as the frame file of lltp_send and runs it.
    static int send(const std::string& file, const TestUtil::CodedStream& coded, uint16_t port, uint16_t fromPort = 0) {
        std::ofstream out(file, std::ios::binary);
        for (const auto& packet : coded.packets) {
            const uint32_t n = static_cast<uint32_t>(packet.size());
            const uint8_t length[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                                       static_cast<uint8_t>(n >> 24)};
            out.write(reinterpret_cast<const char*>(length), 4);
            out.write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
        }
        out.close();
        const std::string command = std::string(LLTP_SEND) + " --dest 127.0.0.1:" + std::to_string(port) +
                                    " --bind 0.0.0.0:" + std::to_string(fromPort) +
                                    " --fps 50 --max-packet 600 --frame-file " + file + " > /dev/null";
        return std::system(command.c_str());
    }

    std::unique_ptr<TestUtil::GlTestContext> gl_;
    std::string dir_;
    Engine engine_;
};

TEST_F(LltpSourceTest, StreamerFramesDecodeIntoTheTextureAndARestartResets) {
    const uint16_t port = Transport::TestSupport::RawUdp::freePort();
    Config::NetworkManagerSettings net;
    Entity* owner = addOwnerEntity(port, net);
    ASSERT_NE(owner, nullptr);
    frame();  // registers the entity

    auto manager = engine_.networkManagers().acquire(owner->getUuid(), net);
    ASSERT_TRUE(manager);
    EXPECT_EQ(engine_.networkManagers().find(owner->getUuid()), manager);

    Config::PanoramaVideoStream stream;
    stream.id = 1;
    stream.uuid = Uuid::generate();
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::lltp;
    stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
    // The picture is read back well after the last frame: no "No Signal" picture meanwhile.
    stream.typeData.video.image_transfer.black_frame_timeout_ms = 60000.0f;
    // A restarted streamer's first packets look stale: a few of them are enough to reset.
    stream.typeData.video.capture.implData.lltp().max_invalid_packets_in_a_row = 3;
    VideoCaptureLltp source(engine_, owner->getUuid(), manager, stream);
    EXPECT_EQ(source.captureState(), CaptureState::stopped);
    const UpdateContext context;
    source.update(context, stream);
    ASSERT_EQ(source.captureState(), CaptureState::running);
    // The card and the panel say so until the streamer's first picture.
    EXPECT_EQ(source.sourceStatus().kind, SourceStatus::Kind::connecting);
    ImageTransferApi* transfer = source.imageTransfer(stream);
    ASSERT_NE(transfer, nullptr);
    const auto frames_lost = [&] { return transfer->status().framesLost; };
    const ImageTransferSettings transferSettings = hw_decoder_transfer_settings(stream);

    const TestUtil::CodedStream coded = coded_stream(30, 10);
    ASSERT_TRUE(coded.ok) << coded.error;
    const auto reference = TestUtil::reference_decode("h264", coded);
    ASSERT_EQ(reference.size(), coded.packets.size());
    ASSERT_TRUE([&] {
        const Timer t;
        while (manager->linkCount() != 1 && t.elapsedMs() < 5000.0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return manager->linkCount() == 1;
    }());

    // Upload on the render thread while the streamer sends; the last picture stays.
    int uploads = 0;
    auto run_sender = [&](uint64_t expectAtLeast) {
        int status = -1;
        std::thread streamer([&] { status = send(dir_ + "frames.bin", coded, port); });
        const Timer t;
        while (t.elapsedMs() < 15000.0) {
            if (transfer->update(transferSettings, time_now_s())) ++uploads;
            if (status != -1 && source.framesReceived() >= expectAtLeast) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        streamer.join();
        EXPECT_EQ(status, 0);
        // Half a second more of frames: the decoder goes on with what came.
        const Timer settle;
        while (settle.elapsedMs() < 500.0) {
            if (transfer->update(transferSettings, time_now_s())) ++uploads;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    // Loopback loses nothing: every frame arrives. A decoder that falls behind (a busy machine
    // starves its thread) drops coded frames by design, and the pictures after a drop are damaged
    // up to the next key frame: the stream is sent again until a run went through the decoder
    // whole. A run after the first restarts the frame numbers, and the few packets that reset the
    // depayloader are not counted as frames.
    int runs = 0;
    uint64_t lostBefore = 0;
    do {
        lostBefore = frames_lost();
        const uint64_t received = source.framesReceived();
        const uint64_t atLeast = received + coded.packets.size() - (runs == 0 ? 0 : 5);
        ++runs;
        run_sender(atLeast);
        if (runs == 1) {
            ASSERT_EQ(source.framesReceived(), coded.packets.size());
        }
        ASSERT_GE(source.framesReceived(), atLeast);
        if (frames_lost() != lostBefore) {
            std::printf("run %d: the decoder dropped %llu frames\n", runs,
                        static_cast<unsigned long long>(frames_lost() - lostBefore));
        }
    } while (frames_lost() != lostBefore && runs < 5);
    ASSERT_EQ(frames_lost(), lostBefore) << "the decoder dropped frames in each of " << runs << " runs";
    EXPECT_GT(uploads, 0);
    source.update(context, stream);
    EXPECT_EQ(source.sourceStatus().kind, SourceStatus::Kind::none);
    EXPECT_EQ(stream.typeData.video.width, 96);
    EXPECT_EQ(stream.typeData.video.height, 64);
    ASSERT_EQ(transfer->texture(transferSettings, 0).width(), 96);
    // The decoder's thread may still be on an earlier frame (a loaded machine): uploads until the
    // last picture is shown, as it must be in the end.
    const std::vector<uint8_t> expected = TestUtil::yuv_to_rgba(reference.back(), 2);
    int worst = 255;
    const auto lastShown = [&] {
        if (transfer->update(transferSettings, time_now_s())) ++uploads;
        const std::vector<uint8_t> pixels = rgba_of(transfer->texture(transferSettings, 0));
        if (pixels.size() != expected.size()) return false;
        worst = 0;
        for (size_t i = 0; i < pixels.size(); ++i) worst = std::max(worst, std::abs(pixels[i] - expected[i]));
        return worst <= 4;
    };
    EXPECT_TRUE(TestUtil::wait_for(lastShown, 15.0)) << "the picture shown differs by up to " << worst;

    LltpReceiveStatistics stats = source.receiveStatistics(false);
    if (runs == 1) {
        EXPECT_FALSE(stats.reset);
    }
    ASSERT_EQ(stats.senders.size(), 1u);
    EXPECT_EQ(stats.senders[0].ipv4, 0x0100007Fu);  // 127.0.0.1
    EXPECT_NE(stats.aggregate.back().finishTime, 0u);
    EXPECT_EQ(source.allowedSources(), std::vector<uint32_t>{0x0100007Fu});
    const auto received = manager->counterColumn(net.links[0].uuid,
                                                 Transport::LinkStats::PacketsReceived);
    ASSERT_TRUE(received);
    EXPECT_GE((*received)[0], coded.packets.size());

    // The streamer restarts: its frame numbers begin again, the depayloader resets and the new
    // frames are shown.
    source.receiveStatistics(true);
    EXPECT_FALSE(source.receiveStatistics(false).reset);
    const uint64_t before = source.framesReceived();
    run_sender(before + coded.packets.size() - 5);
    EXPECT_GE(source.framesReceived(), before + coded.packets.size() - 5);
    stats = source.receiveStatistics(true);
    EXPECT_TRUE(stats.reset);
    EXPECT_FALSE(source.receiveStatistics(false).reset);

    EXPECT_TRUE(source.applyCaptureCommand(CaptureCommand::stop));
    EXPECT_EQ(source.captureState(), CaptureState::stopped);
    EXPECT_EQ(source.imageTransfer(stream), nullptr);
    EXPECT_FALSE(source.applyCaptureCommand(CaptureCommand::pause));
    EXPECT_TRUE(source.applyCaptureCommand(CaptureCommand::start));
    source.update(context, stream);
    EXPECT_EQ(source.captureState(), CaptureState::running);
}

// A forger beside the streamer on the vehicle's network (another address): once the stream
// runs, it sends complete one-packet frames numbered far ahead of the stream, three numbers in
// turn, 20 a second, to the station's link. The link takes frames from the streamer it learned
// first: every real frame is handed over whole, no forged one.
TEST_F(LltpSourceTest, AForgerBesideTheStreamerNeitherStopsNorJoinsTheStream) {
    const uint16_t port = Transport::TestSupport::RawUdp::freePort();
    Config::NetworkManagerSettings net;
    Entity* owner = addOwnerEntity(port, net);
    ASSERT_NE(owner, nullptr);
    frame();
    auto manager = engine_.networkManagers().acquire(owner->getUuid(), net);
    ASSERT_TRUE(manager);

    Config::PanoramaVideoStream stream;
    stream.id = 1;
    stream.uuid = Uuid::generate();
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::lltp;
    stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
    VideoCaptureLltp source(engine_, owner->getUuid(), manager, stream);
    source.update(UpdateContext(), stream);
    ASSERT_EQ(source.captureState(), CaptureState::running);
    ASSERT_TRUE(TestUtil::wait_for([&] { return manager->linkCount() == 1; }, 5.0));

    const TestUtil::CodedStream coded = coded_stream(300, 30);
    ASSERT_TRUE(coded.ok) << coded.error;

    const uint16_t streamerPort = Transport::TestSupport::RawUdp::freePort();
    std::atomic<bool> streaming{true};
    int status = -1;
    std::thread streamer([&] {
        status = send(dir_ + "frames.bin", coded, port, streamerPort);
        streaming = false;
    });
    Transport::TestSupport::RawUdp forger(0, 0x7F000002);
    ASSERT_TRUE(forger.bound());
    const Transport::SocketAddress station = Transport::SocketAddress::ipv4(0x7F000001, port);
    ASSERT_TRUE(TestUtil::wait_for([&] { return source.framesReceived() >= 1 || !streaming; }, 15.0));
    int forged = 0;
    for (uint16_t n = 0; streaming; ++n) {
        const uint16_t numbers[] = {10000, 30000, 50000};
        std::vector<uint8_t> datagram(8 + 1000, 0xEE);
        Transport::LltpHeader header;
        header.frameNo = static_cast<uint16_t>(Transport::kLltpFirstFrameNumber + numbers[n % 3]);
        header.bufferCount = 1;
        Transport::write_lltp_header(header, datagram.data());
        datagram.push_back(static_cast<uint8_t>(Transport::NetworkPacketType::Lltp));
        forger.send(station, datagram);
        ++forged;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    streamer.join();
    ASSERT_EQ(status, 0);
    EXPECT_GT(forged, 50);
    ASSERT_TRUE(TestUtil::wait_for([&] { return source.framesReceived() >= coded.packets.size(); }, 5.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // anything more would come now
    EXPECT_EQ(source.framesReceived(), coded.packets.size());

    const LltpReceiveStatistics stats = source.receiveStatistics(false);
    EXPECT_FALSE(stats.reset);
    ASSERT_EQ(stats.senders.size(), 1u);
    EXPECT_EQ(stats.senders[0].port, streamerPort);
    int whole = 0;
    for (const LltpStatisticsSample& sample : stats.aggregate) {
        if (sample.frameKey == 0) continue;
        EXPECT_EQ(sample.missingCount, 0) << sample.frameNumber;
        EXPECT_LT(Transport::compare_frame_numbers(sample.frameNumber, static_cast<uint16_t>(Transport::kLltpFirstFrameNumber + 10000)), 0) << sample.frameNumber;
        ++whole;
    }
    EXPECT_EQ(whole, static_cast<int>(LltpReceiveStatistics::kHistory));
}

}  // namespace
}  // namespace Mirn
