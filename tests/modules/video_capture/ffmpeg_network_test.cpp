// The ffmpeg source reading live streams that Debian's ffmpeg serves on 127.0.0.1: MPEG-TS over
// TCP (the peer listens, the source connects) and over UDP (the source listens, the peer sends).

#include <gtest/gtest.h>

#include "ffmpeg_source_fixture.h"
#include "support/media_tools.h"

namespace Mirn {
namespace {

using TestUtil::FfmpegPlayer;
using TestUtil::SubmittedFrame;

constexpr int32_t kW = 64;
constexpr int32_t kH = 48;
constexpr size_t kFrameBytes = kW * kH * 3 / 2;  // yuv420p

class FfmpegNetwork : public TestUtil::FfmpegSourceTest {
protected:
    void SetUp() override {
        FfmpegSourceTest::SetUp();
        clip_ = TestUtil::make_temp_dir("network") + "clip.ts";
        // MPEG-2 video, a key frame every 5 pictures: a receiver that joins late starts soon.
        ASSERT_TRUE(TestUtil::ffmpeg_make({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-c:v",
                                           "mpeg2video", "-g", "5", "-q:v", "4", "-f", "mpegts"},
                                          clip_));
        reference_ = TestUtil::ffmpeg_reference_frames(clip_, "yuv420p", kFrameBytes);
        ASSERT_EQ(reference_.size(), 50u);
    }

    // Where each delivered picture sits in the clip; -1 for a picture that is not in it.
    std::vector<int> positions(const std::vector<SubmittedFrame>& frames) const {
        std::vector<int> at;
        for (const SubmittedFrame& f : frames) at.push_back(TestUtil::reference_index(f, reference_));
        return at;
    }

    // A configured stream whose record already matches the peer's video: a live peer that serves
    // one connection must not see the source restart for a format change.
    static Config::PanoramaVideoStream configured(const std::string& url) {
        auto stream = TestUtil::ffmpeg_stream_known(url, kW, kH, 25.0f, VideoCaptureFormat::yuv);
        stream.typeData.video.capture.implData.ffmpeg().input_format = "mpegts";
        return stream;
    }

    std::vector<std::string> peer(const std::string& url) const {
        return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-i", clip_,
                "-c", "copy", "-f", "mpegts", url};
    }

    std::string clip_;
    std::vector<std::vector<uint8_t>> reference_;
};

TEST_F(FfmpegNetwork, ReadsAnMpegTsStreamOverTcp) {
    const uint16_t port = TestUtil::free_port(false);
    TestUtil::ChildProcess server(peer("tcp://127.0.0.1:" + std::to_string(port) + "?listen=1"));
    ASSERT_TRUE(server.started());
    const double end = time_now_s() + 10.0;
    while (!TestUtil::tcp_port_listening(port) && time_now_s() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(TestUtil::tcp_port_listening(port));

    auto stream = configured("tcp://127.0.0.1:" + std::to_string(port));
    stream.typeData.video.capture.implData.ffmpeg().src_open_timeout_s = 5.0f;
    FfmpegPlayer player(&engine_, stream);
    // The peer closes the connection after the clip: the live source then ends by itself.
    ASSERT_TRUE(TestUtil::run_until({&player}, [&] { return player.log->frameCount() >= 50 && !player.impl().running; }, 20.0))
        << player.log->frameCount();
    EXPECT_EQ(player.transfersMade, 1);  // no restart
    EXPECT_EQ(player.impl().codecInfo.lock()->videoCodec, "mpeg2video");
    // TCP loses nothing: every picture, in order.
    const std::vector<int> at = positions(player.log->frames());
    ASSERT_EQ(at.size(), 50u);
    for (size_t i = 0; i < at.size(); ++i) EXPECT_EQ(at[i], static_cast<int>(i)) << i;
}

TEST_F(FfmpegNetwork, ReadsAnMpegTsStreamOverUdp) {
    const uint16_t port = TestUtil::free_port(true);
    auto stream = configured("udp://127.0.0.1:" + std::to_string(port));
    stream.typeData.video.capture.implData.ffmpeg().src_open_timeout_s = 10.0f;
    FfmpegPlayer player(&engine_, stream);
    TestUtil::run_for({&player}, 0.3);  // the source binds its port while it opens
    ASSERT_TRUE(player.impl().running);
    TestUtil::ChildProcess sender(peer("udp://127.0.0.1:" + std::to_string(port) + "?pkt_size=1316"));
    ASSERT_TRUE(sender.started());
    ASSERT_TRUE(TestUtil::run_until({&player}, [&] { return player.log->frameCount() >= 40; }, 20.0))
        << player.log->frameCount();
    EXPECT_EQ(player.transfersMade, 1);
    // Datagrams may be lost in principle; what arrives is the clip's pictures in their order.
    const std::vector<int> at = positions(player.log->frames());
    for (size_t i = 0; i < at.size(); ++i) {
        EXPECT_GE(at[i], 0) << i;
        if (i > 0) {
            EXPECT_GT(at[i], at[i - 1]) << i;
        }
    }
}

}  // namespace
}  // namespace Mirn
