#include <gtest/gtest.h>

#include "graphics/log_capture.h"
#include "modules/video_capture/open_vr_camera_api.h"
#include "modules/video_capture/video_capture_open_vr.h"
#include "modules/video_capture/video_capture_spout.h"
#include "rendered_source_fixture.h"
#include "sync/image_transfer_settings.h"

namespace Mirn {
namespace {

// A headset camera whose frames are a texture of the test's own.
class FakeHeadsetCamera final : public OpenVrFrontFacingCameraRequestApi, public OpenVrFrontFacingCameraInternalApi {
public:
    OpenVrFrontFacingCameraInternalApi* requestCamera() override {
        addRequest();
        return this;
    }
    void addRequest() override { ++requests; }
    void releaseRequest() override { --requests; }
    OpenVrCameraFrame latestFrame() override { return frame; }

    int requests = 0;
    OpenVrCameraFrame frame;
};

Config::PanoramaVideoStream open_vr_stream() {
    Config::PanoramaVideoStream stream;
    stream.id = 5;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::open_vr;
    return stream;
}

class OpenVrSource : public TestUtil::RenderedSourceTest {
protected:
    int32_t swizzle(uint32_t name, int32_t which) {
        glBindTexture(GL_TEXTURE_2D, name);
        GLint value = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, which, &value);
        glBindTexture(GL_TEXTURE_2D, 0);
        return value;
    }
};

TEST_F(OpenVrSource, ShowsTheCamerasTextureWithoutOwningIt) {
    FakeHeadsetCamera camera;
    engine_.cameraRequests().setHmdDevice(&camera);
    Texture cameraTexture = TestUtil::pattern_texture(8, 4);
    Config::PanoramaVideoStream stream = open_vr_stream();
    {
        auto source = VideoCaptureOpenVr::create(&engine_, stream);
        EXPECT_STREQ(source->name(), "OpenVR");
        EXPECT_EQ(camera.requests, 1);
        ImageTransferApi* transfer = source->imageTransfer(stream);
        EXPECT_STREQ(transfer->displayName(), "OpenVR");
        EXPECT_EQ(transfer->texture({}, 0).size(), (Vec2i{1, 1}));

        camera.frame = {0, cameraTexture.id(), 8, 4};
        source->update(frame(0.01), stream);
        const Texture shown = transfer->texture({}, 0);
        EXPECT_EQ(shown.id(), cameraTexture.id());
        EXPECT_EQ(shown.size(), (Vec2i{8, 4}));
        EXPECT_EQ(swizzle(cameraTexture.id(), GL_TEXTURE_SWIZZLE_R), GL_RED);
        EXPECT_EQ(swizzle(cameraTexture.id(), GL_TEXTURE_SWIZZLE_A), GL_ONE);

        stream.typeData.video.capture.implData.open_vr.monochrome = true;
        source->update(frame(0.01), stream);
        for (GLenum channel : {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B}) {
            EXPECT_EQ(swizzle(cameraTexture.id(), static_cast<int32_t>(channel)), GL_ALPHA);
        }
        stream.typeData.video.capture.implData.open_vr.monochrome = false;
        source->update(frame(0.01), stream);
        EXPECT_EQ(swizzle(cameraTexture.id(), GL_TEXTURE_SWIZZLE_G), GL_GREEN);

        camera.frame = {};
        source->update(frame(0.01), stream);
        EXPECT_EQ(transfer->texture({}, 0).size(), (Vec2i{1, 1}));
        EXPECT_FLOAT_EQ(transfer->frameInterval(0.0), 0.016f);
    }
    EXPECT_EQ(camera.requests, 0);
    EXPECT_TRUE(glIsTexture(cameraTexture.id()));  // still the headset layer's
    engine_.cameraRequests().setHmdDevice(nullptr);
}

TEST_F(OpenVrSource, WithoutAHeadsetCameraItStaysInert) {
    TestUtil::CountingLogCapture log;
    Config::PanoramaVideoStream stream = open_vr_stream();
    auto source = VideoCaptureOpenVr::create(&engine_, stream);
    auto* openVr = dynamic_cast<VideoCaptureOpenVr*>(source.get());
    ASSERT_NE(openVr, nullptr);
    EXPECT_FALSE(openVr->cameraFound());
    EXPECT_EQ(log.count("No OpenVR camera found"), 1);
    source->update(frame(0.01), stream);
    ImageTransferApi* transfer = source->imageTransfer(stream);
    EXPECT_EQ(transfer->texture({}, 0).size(), (Vec2i{1, 1}));
    EXPECT_FLOAT_EQ(transfer->frameInterval(0.0), 0.016f);
}

TEST_F(OpenVrSource, AHeadsetLayerGoneBeforeTheSourceIsNotCalled) {
    FakeHeadsetCamera camera;
    engine_.cameraRequests().setHmdDevice(&camera);
    Config::PanoramaVideoStream stream = open_vr_stream();
    auto source = VideoCaptureOpenVr::create(&engine_, stream);
    EXPECT_EQ(camera.requests, 1);
    engine_.cameraRequests().setHmdDevice(nullptr);
    camera.frame = {0, 12345, 8, 8};
    source->update(frame(0.01), stream);
    EXPECT_EQ(source->imageTransfer(stream)->texture({}, 0).size(), (Vec2i{1, 1}));
    source.reset();
    EXPECT_EQ(camera.requests, 1);  // no count lowered on a layer that is gone
}

using SpoutSource = TestUtil::RenderedSourceTest;

TEST_F(SpoutSource, IsInertWithOneClearMessage) {
    TestUtil::CountingLogCapture log;
    Config::PanoramaVideoStream stream;
    stream.id = 8;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::spout;
    stream.typeData.video.capture.implData.spout.source = "Sender";
    auto source = VideoCaptureSpout::create(&engine_, stream);
    EXPECT_STREQ(source->name(), "Spout");
    EXPECT_EQ(log.count(kSpoutUnavailable), 1);
    source->update(frame(0.01), stream);
    ImageTransferApi* transfer = source->imageTransfer(stream);
    ASSERT_NE(transfer, nullptr);
    EXPECT_STREQ(transfer->displayName(), "Spout");
    EXPECT_EQ(transfer->texture({}, 0).size(), (Vec2i{1, 1}));
    EXPECT_EQ(transfer->frameInterval(0.0), 0.0f);
    EXPECT_EQ(stream.typeData.video.capture.implData.spout.source, "Sender");  // settings kept
}

}  // namespace
}  // namespace Mirn
