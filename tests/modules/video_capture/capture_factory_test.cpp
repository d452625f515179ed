#include "modules/video_capture/video_capture_factory.h"

#include <gtest/gtest.h>

#include "graphics/log_capture.h"
#include "graphics/texture/texture_factory.h"
#include "modules/video_capture/video_capture.h"
#include "rendered_source_fixture.h"

namespace Mirn {
namespace {

using Kind = Config::PanoramaVideoStreamCaptureVideoType;

Config::PanoramaVideoStream stream_of(int32_t id, Kind kind) {
    Config::PanoramaVideoStream stream;
    stream.id = id;
    stream.typeData.video.capture.impl = kind;
    return stream;
}

class CaptureFactory : public TestUtil::RenderedSourceTest {
protected:
    void SetUp() override {
        RenderedSourceTest::SetUp();
        engine_.textureFactory() = TextureFactory::create();
    }
};

TEST_F(CaptureFactory, EveryKindGivesACaptureAndNoneCrashes) {
    // What this build makes of each kind; the rest is the inert "Unspecified" capture.
    struct Case {
        Kind kind;
        const char* name;
    };
    const Case cases[] = {
        {Kind::unspecified, "Unspecified"},   {Kind::gstreamer, "Unspecified"},
        {Kind::ids, "Unspecified"},           {Kind::ffmpeg, "FFmpeg"},
        {Kind::clone, "Clone"},               {Kind::dshow, "DirectShow"},
        {Kind::ndi, "NDI"},                   {Kind::v4l2, "Unspecified"},
        {Kind::raw_recording, "Unspecified"}, {Kind::nvdec, "HW Decode"},
        {Kind::spinnaker, "Unspecified"},     {Kind::virtual_camera, "Unspecified"},
        {Kind::video_composition, "Unspecified"}, {Kind::image, "Image"},
        {Kind::spout, "Spout"},               {Kind::gig_e, "Unspecified"},
        {Kind::usb3, "Unspecified"},          {Kind::argus, "Unspecified"},
        {Kind::open_vr, "OpenVR"},            {Kind::lltp, "Unspecified"},
        {Kind::plugin, "Unspecified"},        {Kind::encoder_test, "Encoder Test"},
        {Kind::rtsp, "Unspecified"},          {Kind::rtp, "Unspecified"},
        {Kind::lucid, "Unspecified"},         {static_cast<Kind>(99), "Unspecified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind));
        Config::PanoramaVideoSettings settings;
        settings.streams.push_back(stream_of(4, c.kind));
        const Uuid uuid = settings.streams[0].uuid;
        std::unique_ptr<VideoCaptureBase> capture = instance_video_capture(engine_, 4, {}, settings);
        ASSERT_NE(capture, nullptr);
        EXPECT_STREQ(capture->name(), c.name);
        EXPECT_EQ(capture->streamId(), 4);
        EXPECT_EQ(capture->captureId(), uuid);
        UpdateContext context = frame(0.01);
        capture->update(context, settings.streams[0]);
        capture->imageTransfer(settings.streams[0]);
        capture->renderFrame(settings.streams[0]);
    }
}

TEST_F(CaptureFactory, TheInertCaptureHasATransferOfOnePixel) {
    Config::PanoramaVideoSettings settings;
    settings.streams.push_back(stream_of(1, Kind::lltp));
    auto capture = instance_video_capture(engine_, 1, {}, settings);
    ASSERT_NE(capture, nullptr);
    ImageTransferApi* transfer = capture->imageTransfer(settings.streams[0]);
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->width(), 1);
    EXPECT_EQ(transfer->height(), 1);
    EXPECT_NE(capture->imageTransferThreadedApi(), nullptr);
    EXPECT_EQ(capture->imageTransferThreadedApi()->format(), VideoCaptureFormat::rgb);
}

TEST_F(CaptureFactory, AnUnknownIdGivesNothingWithAnError) {
    TestUtil::CountingLogCapture log;
    Config::PanoramaVideoSettings settings;
    settings.streams.push_back(stream_of(1, Kind::encoder_test));
    Config::PanoramaVideoStream notVideo = stream_of(2, Kind::encoder_test);
    notVideo.type = static_cast<Config::PanoramaVideoStreamType>(1);
    settings.streams.push_back(notVideo);
    for (const int32_t id : {3, 2}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(instance_video_capture(engine_, id, {}, settings), nullptr);
        EXPECT_EQ(log.countErrors("Unable to lookup video stream with id: " + std::to_string(id)), 1) << log.all();
    }
}

TEST_F(CaptureFactory, TheFirstOfTwoStreamsWithOneIdWins) {
    Config::PanoramaVideoSettings settings;
    settings.streams.push_back(stream_of(5, Kind::spout));
    settings.streams.push_back(stream_of(5, Kind::encoder_test));
    auto capture = instance_video_capture(engine_, 5, {}, settings);
    ASSERT_NE(capture, nullptr);
    EXPECT_STREQ(capture->name(), "Spout");
    EXPECT_EQ(capture->captureId(), settings.streams[0].uuid);
}

TEST_F(CaptureFactory, DeviceKindsWithoutBackEndAreResetAndArgusIsReportedOnce) {
    struct Case {
        Kind kind;
        const char* message;
        Kind after;
    };
    for (const Case& c : {Case{Kind::v4l2, "V4L2 input not activated in this build", Kind::unspecified},
                          Case{Kind::usb3, "USB3 input not activated in this build", Kind::unspecified},
                          Case{Kind::argus, "Argus input not activated in this build", Kind::argus}}) {
        SCOPED_TRACE(c.message);
        TestUtil::CountingLogCapture log;
        Config::PanoramaVideoSettings settings;
        settings.streams.push_back(stream_of(1, c.kind));
        auto capture = instance_video_capture(engine_, 1, {}, settings);
        ASSERT_NE(capture, nullptr);
        EXPECT_STREQ(capture->name(), "Unspecified");
        EXPECT_EQ(log.count(c.message), 1) << log.all();
        EXPECT_EQ(settings.streams[0].typeData.video.capture.impl, c.after);
    }
}

TEST_F(CaptureFactory, TheEnabledStreamsAreTheVideoStreamsInOrder) {
    Config::PanoramaVideoSettings settings;
    settings.streams.push_back(stream_of(1, Kind::ffmpeg));
    Config::PanoramaVideoStream other = stream_of(2, Kind::ffmpeg);
    other.type = static_cast<Config::PanoramaVideoStreamType>(7);
    settings.streams.push_back(other);
    settings.streams.push_back(stream_of(3, Kind::usb3));
    const auto streams = get_enabled_streams(settings);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0], &settings.streams[0]);
    EXPECT_EQ(streams[1], &settings.streams[2]);
    EXPECT_EQ(streams[1]->typeData.video.capture.impl, Kind::unspecified);
}

}  // namespace
}  // namespace Mirn
