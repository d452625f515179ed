#include "modules/video_capture/video_capture_factory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "generated_settings/project_settings.h"
#include "graphics/log_capture.h"
#include "graphics/texture/texture_factory.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture.h"
#include "processing/raw_recorder/raw_file_writer.h"
#include "processing/raw_recorder/raw_test_source.h"
#include "rendered_source_fixture.h"
#include "services/playback_controls.h"
#include "sync/image_transfer_api.h"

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
        engine_.textureFactory() = TextureFactory::create(engine_.glAsyncWorker());
    }

    // Runs the render thread's part of a frame (the capture's update, the transfer's upload, the
    // playback clock) until the capture's picture is `width` x `height` and every texel has
    // the colour; gives the last texels read.
    bool runUntilPicture(VideoCaptureBase& capture, Config::PanoramaVideoStream& stream, int32_t width,
                         int32_t height, const uint8_t rgb[3], std::vector<uint8_t>& texels) {
        const double end = time_now_s() + 30.0;
        while (time_now_s() < end) {
            capture.update(frame(0.01), stream);
            if (engine_.playbackControls()) engine_.playbackControls().update(project_, nullptr);
            ImageTransferApi* transfer = capture.imageTransfer(stream);
            if (transfer != nullptr) {
                ImageTransferSettings settings = stream_transfer_settings(stream);
                settings.black_frame_timeout_ms = -1.0f;  // a slow machine's pause is no lost signal
                transfer->update(settings, time_now_s());
                const Texture texture = transfer->texture(settings, 0);
                if (texture.valid() && texture.width() == width && texture.height() == height) {
                    texels = TestUtil::read_texture(texture);
                    bool all = !texels.empty();
                    for (size_t i = 0; i + 3 < texels.size() && all; i += 4) {
                        all = texels[i] == rgb[0] && texels[i + 1] == rgb[1] && texels[i + 2] == rgb[2];
                    }
                    if (all) return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    Config::ProjectSettings project_;
};

TEST_F(CaptureFactory, EveryKindGivesACaptureAndNoneCrashes) {
    // What this build makes of each kind; the rest is the inert "Unspecified" capture.
    struct Case {
        Kind kind;
        const char* name;
    };
    const Case cases[] = {
        {Kind::unspecified, "Unspecified"},   {Kind::gstreamer, "GStreamer"},
        {Kind::ids, "Unspecified"},           {Kind::ffmpeg, "FFmpeg"},
        {Kind::clone, "Clone"},               {Kind::dshow, "DirectShow"},
        {Kind::ndi, "NDI"},                   {Kind::v4l2, "Unspecified"},
        {Kind::raw_recording, "TRAW"},        {Kind::nvdec, "HW Decode"},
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

// A stream the settings name as a GStreamer pipeline plays it: the test pattern's solid red
// arrives in the capture's transfer at the negotiated size.
TEST_F(CaptureFactory, MakesAGstreamerCaptureThatDeliversItsPipelinesPictures) {
    Config::PanoramaVideoSettings settings;
    settings.streams.push_back(stream_of(2, Kind::gstreamer));
    Config::PanoramaVideoStream& stream = settings.streams[0];
    stream.typeData.video.width = 24;
    stream.typeData.video.height = 12;
    auto& gst = stream.typeData.video.capture.implData.gstreamer;
    gst.pipeline = "videotestsrc is-live=true pattern=red ! video/x-raw,format=RGBA,width=24,height=12,framerate=60/1";
    gst.pixel_format = VideoCaptureFormat::rgba;
    gst.use_nvdec = false;
    gst.use_sync = false;
    int reattached = 0;
    CaptureOwner owner;
    owner.attachFrameCacheManagers = [&reattached] { ++reattached; };
    auto capture = instance_video_capture(engine_, 2, owner, settings);
    ASSERT_NE(capture, nullptr);
    ASSERT_STREQ(capture->name(), "GStreamer");
    const uint8_t red[3] = {255, 0, 0};
    std::vector<uint8_t> texels;
    EXPECT_TRUE(runUntilPicture(*capture, stream, 24, 12, red, texels))
        << "first texel " << (texels.empty() ? -1 : int(texels[0]));
    EXPECT_GE(reattached, 1);  // the start made the transfer it plays into
}

// A stream the settings name as a raw recording plays the file: the recorded pictures (another
// format than the stream's configured one) reach the capture's transfer, and the owner hears of
// the transfer the capture replaced for them.
TEST_F(CaptureFactory, MakesARawPlaybackCaptureThatDeliversTheRecordedPictures) {
    const std::string path = TestUtil::recording_dir("factory") + "/green.traw";
    const int32_t width = 8, height = 4;
    {
        RawStreamWriter writer;
        ASSERT_TRUE(writer.open(path));
        ASSERT_TRUE(writer.writeHeader(RawFileHeader{}));
        std::vector<RawIndexEntry> index;
        std::vector<uint8_t> payload;
        for (int32_t i = 0; i < width * height; ++i) payload.insert(payload.end(), {10, 200, 30});
        for (int64_t n = 1; n <= 200; ++n) {
            RawRecordHeader h;
            h.streamId = 1;
            h.width = width;
            h.height = height;
            h.kind = static_cast<int32_t>(VideoCaptureFormat::rgb);
            h.sourceTimestamp = n;
            h.recordTime = (n - 1) * 20 * 1000000;  // every 20 ms
            h.payloadSize = static_cast<int64_t>(payload.size());
            index.push_back({writer.position(), h.recordTime});
            ASSERT_TRUE(writer.writeRecord(h, payload.data(), nullptr, 0));
        }
        ASSERT_TRUE(writer.writeFooter(index.data(), static_cast<int32_t>(index.size())));
        ASSERT_TRUE(writer.close());
    }
    engine_.playbackControls() = PlaybackControls::New::create();

    Config::PanoramaVideoSettings settings;
    settings.streams.push_back(stream_of(1, Kind::raw_recording));
    Config::PanoramaVideoStream& stream = settings.streams[0];
    stream.typeData.video.width = 16;  // configured as something else than the file holds
    stream.typeData.video.height = 16;
    stream.typeData.video.capture.implData.raw_recording.recoring_path = path;
    int reattached = 0;
    CaptureOwner owner;
    owner.attachFrameCacheManagers = [&reattached] { ++reattached; };
    auto capture = instance_video_capture(engine_, 1, owner, settings);
    ASSERT_NE(capture, nullptr);
    ASSERT_STREQ(capture->name(), "TRAW");
    const uint8_t green[3] = {10, 200, 30};
    std::vector<uint8_t> texels;
    EXPECT_TRUE(runUntilPicture(*capture, stream, width, height, green, texels))
        << "first texel " << (texels.empty() ? -1 : int(texels[0]));
    EXPECT_EQ(stream.typeData.video.width, width);
    EXPECT_EQ(stream.typeData.video.height, height);
    EXPECT_GE(reattached, 1);
    capture.reset();
    engine_.playbackControls() = PlaybackControls();
}

}  // namespace
}  // namespace Mirn
