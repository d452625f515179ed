// The RTP source with the engine's real decoder transfer: ffmpeg pushes a solid colour as RTP
// (H.264 and MJPEG) to the source's port and the decoded texture shows it; stop empties the
// transfer. Settings the source refuses (no port, a port beyond 16 bits, H.265) are reported
// without a receiver or decoder being made.

#include "modules/video_capture/video_capture_rtp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "graphics/log_capture.h"
#include "graphics/texture/texture_factory.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "rendered_source_fixture.h"
#include "support/media_tools.h"
#include "sync/image_transfer_api.h"
#include "utils/chrono.h"

namespace Mirn {
namespace {

using Kind = Config::PanoramaVideoStreamCaptureVideoType;
using Codec = Config::NvdecCodec;

class RtpSource : public TestUtil::RenderedSourceTest {
protected:
    void SetUp() override {
        RenderedSourceTest::SetUp();
        engine_.textureFactory() = TextureFactory::create(engine_.glAsyncWorker());
    }
    static Config::PanoramaVideoStream stream_with(int32_t port, Codec codec) {
        Config::PanoramaVideoStream stream;
        stream.id = 3;
        stream.typeData.video.capture.impl = Kind::rtp;
        stream.typeData.video.capture.implData.rtp().port = port;
        stream.typeData.video.image_transfer.nvdec_codec = codec;
        return stream;
    }
};

TEST_F(RtpSource, RefusedSettingsAreReportedAndNothingRuns) {
    struct Case {
        const char* what;
        int32_t port;
        Codec codec;
        const char* error;
    };
    const Case cases[] = {
        {"no port", 0, Codec::h264, "RTP receiver port is not set"},
        {"port beyond 16 bits", 70000, Codec::h264, "RTP receiver port 70000 is not a UDP port"},
        {"negative port", -5, Codec::m_j_p_e_g, "RTP receiver port -5 is not a UDP port"},
        {"H.265", 50004, Codec::h265, "RTP input only supports MJPEG and H264"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Config::PanoramaVideoStream stream = stream_with(c.port, c.codec);
        TestUtil::CountingLogCapture log;
        VideoCaptureRtp capture(engine_, stream);
        capture.update(frame(0.01), stream);
        // An update with no port does not try (and says nothing); the others try and report.
        EXPECT_EQ(log.countErrors(c.error), c.port == 0 ? 0 : 1) << log.all();
        EXPECT_FALSE(capture.init(stream));
        EXPECT_EQ(log.countErrors(c.error), c.port == 0 ? 1 : 2) << log.all();
        EXPECT_EQ(capture.captureState(), CaptureState::stopped);
        EXPECT_EQ(capture.imageTransfer(stream), nullptr);
    }
}

TEST_F(RtpSource, ShowsTheSentPictureUntilStopped) {
    struct Case {
        const char* what;
        Codec codec;
        std::vector<std::string> encode;
    };
    const Case cases[] = {
        {"H.264", Codec::h264, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "5", "-x264-params", "repeat-headers=1"}},
        {"MJPEG", Codec::m_j_p_e_g, {"-c:v", "mjpeg", "-huffman", "default", "-pix_fmt", "yuvj420p"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t port = TestUtil::free_port(true);
        Config::PanoramaVideoStream stream = stream_with(port, c.codec);
        VideoCaptureRtp capture(engine_, stream);
        capture.update(frame(0.01), stream);
        ASSERT_EQ(capture.captureState(), CaptureState::running);
        std::vector<std::string> sender{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-f", "lavfi",
                                        "-i", "color=c=0x2060C0:s=64x48:r=25"};
        sender.insert(sender.end(), c.encode.begin(), c.encode.end());
        sender.insert(sender.end(), {"-sdp_file", "/dev/null", "-f", "rtp", "rtp://127.0.0.1:" + std::to_string(port)});
        TestUtil::ChildProcess peer(sender);
        ASSERT_TRUE(peer.started());

        std::string last;
        const bool shown = showsColour(capture, stream, 64, 48, {0x20, 0x60, 0xC0}, last);
        EXPECT_TRUE(shown) << last;
        capture.update(frame(0.01), stream);  // writes the decoded size
        EXPECT_EQ(stream.typeData.video.width, 64);
        EXPECT_EQ(stream.typeData.video.height, 48);

        EXPECT_TRUE(capture.applyCaptureCommand(CaptureCommand::stop));
        EXPECT_EQ(capture.captureState(), CaptureState::stopped);
        EXPECT_EQ(capture.imageTransfer(stream), nullptr);
        EXPECT_TRUE(capture.applyCaptureCommand(CaptureCommand::start));
        capture.update(frame(0.01), stream);
        EXPECT_EQ(capture.captureState(), CaptureState::running) << "started again on the same port";
    }
}

}  // namespace
}  // namespace Mirn
