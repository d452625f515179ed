// The ffmpeg source with the engine's own image transfers: decoded pictures reach a GL texture.

#include <gtest/gtest.h>

#include "entity/update_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "support/media_tools.h"
#include "modules/video_capture/video_capture_ffmpeg.h"
#include "support/test_support.h"
#include "sync/transfer_fixture.h"
#include "utils/chrono.h"

namespace Mirn {
namespace {

class FfmpegSourceGl : public TestUtil::TransferTest {};

TEST_F(FfmpegSourceGl, PicturesReachTheTexture) {
    const std::string path = TestUtil::make_temp_dir("gl") + "red.nut";
    // A solid colour that survives any conversion: RGB (200, 40, 10). Ten frames 100 ms apart, so
    // a slow render loop (a loaded machine, software GL) still uploads several of them.
    ASSERT_TRUE(TestUtil::ffmpeg_make({"-f", "lavfi", "-i", "color=c=0xC8280A:size=32x16:rate=10:duration=1.0", "-c:v",
                                       "rawvideo", "-pix_fmt", "rgb24"},
                                      path));
    Config::PanoramaVideoStream stream;
    auto& video = stream.typeData.video;
    video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::ffmpeg;
    video.capture.implData.ffmpeg().file = path;
    video.capture.implData.ffmpeg().loop = false;
    int changes = 0;
    std::unique_ptr<VideoCaptureBase> capture = VideoCaptureFfmpeg::create(&engine_, stream, [&] { ++changes; });
    ASSERT_STREQ(capture->name(), "FFmpeg");

    ImageTransferSettings settings;
    settings.black_frame_timeout_ms = -1.0f;
    int uploads = 0;
    double last = time_now_s();
    const double end = last + 10.0;
    while (time_now_s() < end && (uploads < 2 || dynamic_cast<HasCaptureState&>(*capture).captureState() != CaptureState::stopped)) {
        UpdateContext context;
        context.time = time_now_s();
        context.deltaTime = context.time - last;
        last = context.time;
        capture->update(context, stream);
        if (ImageTransferApi* transfer = capture->imageTransfer(stream); transfer != nullptr) {
            if (transfer->update(settings, context.time)) ++uploads;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(uploads, 2);  // more than one picture (every frame in order: the tests without GL)
    EXPECT_GE(changes, 1);
    EXPECT_EQ(video.width, 32);
    EXPECT_EQ(video.height, 16);
    EXPECT_EQ(video.capture.implData.ffmpeg().pixel_format, VideoCaptureFormat::rgb);
    ImageTransferApi* transfer = capture->imageTransfer(stream);
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->width(), 32);
    EXPECT_EQ(transfer->height(), 16);
    const std::vector<uint8_t> rgba = read_rgba(transfer->texture(settings, 0));
    ASSERT_GE(rgba.size(), 4u);
    EXPECT_NEAR(rgba[0], 200, 2);
    EXPECT_NEAR(rgba[1], 40, 2);
    EXPECT_NEAR(rgba[2], 10, 2);
}

}  // namespace
}  // namespace Mirn
