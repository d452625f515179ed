// The RTSP source with the engine's real decoder transfer, against GStreamer's RTSP server on
// 127.0.0.1: a solid colour served as H.264 (its parameter sets only in the description) and as
// JPEG shows in the decoded texture; stop empties the transfer and start plays again. Settings
// the source refuses (no URL, H.265) are reported without a receiver or decoder being made.

#include "modules/video_capture/video_capture_rtsp.h"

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

class RtspSource : public TestUtil::RenderedSourceTest {
protected:
    void SetUp() override {
        RenderedSourceTest::SetUp();
        engine_.textureFactory() = TextureFactory::create(engine_.glAsyncWorker());
    }
    static Config::PanoramaVideoStream stream_with(const std::string& url, Codec codec) {
        Config::PanoramaVideoStream stream;
        stream.id = 3;
        stream.typeData.video.capture.impl = Kind::rtsp;
        stream.typeData.video.capture.implData.rtsp().url = url;
        stream.typeData.video.image_transfer.nvdec_codec = codec;
        return stream;
    }
};

TEST_F(RtspSource, RefusedSettingsAreReportedAndNothingRuns) {
    struct Case {
        const char* what;
        const char* url;
        Codec codec;
        const char* error;
    };
    const Case cases[] = {
        {"no URL", "", Codec::h264, "Empty RTSP url"},
        {"H.265", "rtsp://127.0.0.1:1/x", Codec::h265, "RTSP input only supports MJPEG and H264"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Config::PanoramaVideoStream stream = stream_with(c.url, c.codec);
        TestUtil::CountingLogCapture log;
        VideoCaptureRtsp capture(engine_, stream);
        capture.update(frame(0.01), stream);
        const int tried = *c.url == 0 ? 0 : 1;  // an update without a URL does not try
        EXPECT_EQ(log.countErrors(c.error), tried) << log.all();
        EXPECT_FALSE(capture.init(stream));
        EXPECT_EQ(log.countErrors(c.error), tried + 1) << log.all();
        EXPECT_EQ(capture.captureState(), CaptureState::stopped);
        EXPECT_EQ(capture.imageTransfer(stream), nullptr);
    }
}

TEST_F(RtspSource, ShowsTheServedPictureUntilStopped) {
    const uint16_t port = TestUtil::free_port(false);
    const std::string colour =
        "videotestsrc is-live=true pattern=solid-color foreground-color=0xFF2060C0 ! "
        "video/x-raw,width=64,height=48,framerate=25/1,format=I420";
    TestUtil::ChildProcess server({MIRN_RTSP_TEST_SERVER, std::to_string(port), "none", "", "", "0",
                                   "/h264", "( " + colour + " ! x264enc tune=zerolatency key-int-max=10 ! rtph264pay name=pay0 pt=96 )",
                                   "/jpeg", "( " + colour + " ! jpegenc ! rtpjpegpay name=pay0 pt=26 )"});
    for (int i = 0; i < 250 && !TestUtil::tcp_port_listening(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(TestUtil::tcp_port_listening(port));
    struct Case {
        const char* path;
        Codec codec;
    };
    for (const Case& c : {Case{"/h264", Codec::h264}, Case{"/jpeg", Codec::m_j_p_e_g}}) {
        SCOPED_TRACE(c.path);
        Config::PanoramaVideoStream stream = stream_with("127.0.0.1:" + std::to_string(port) + c.path, c.codec);
        VideoCaptureRtsp capture(engine_, stream);
        capture.update(frame(0.01), stream);
        ASSERT_EQ(capture.captureState(), CaptureState::running);
        for (int round = 0; round < 2; ++round) {
            std::string last;
            const bool shown = showsColour(capture, stream, 64, 48, {0x20, 0x60, 0xC0}, last);
            EXPECT_TRUE(shown) << last;
            EXPECT_TRUE(capture.applyCaptureCommand(CaptureCommand::stop));
            EXPECT_EQ(capture.captureState(), CaptureState::stopped);
            EXPECT_EQ(capture.imageTransfer(stream), nullptr);
            EXPECT_TRUE(capture.applyCaptureCommand(CaptureCommand::start));
            capture.update(frame(0.01), stream);
            EXPECT_EQ(capture.captureState(), CaptureState::running) << "a new session after a stop";
        }
    }
}

}  // namespace
}  // namespace Mirn
