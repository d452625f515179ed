/*
 * Checks two sources that show pictures through a texture: OpenVR, which borrows the texture of a
 * headset camera, and Spout, which stays inert here. The fake camera is registered with the engine
 * as the headset device; creating the source takes a request on it, and each update fetches the
 * camera's current frame. The request holds the camera weakly, so either may be destroyed first.
 * Without a frame the transfer falls back to a 1 x 1 texture.
 */
#include <gtest/gtest.h>

#include "graphics/log_capture.h"
#include "modules/video_capture/video_capture_open_vr.h"
#include "modules/video_capture/video_capture_spout.h"
#include "rendered_source_fixture.h"
#include "scene/open_vr_front_camera.h"
#include "sync/image_transfer_settings.h"

namespace Mirn {
namespace {

// A headset camera whose frames are a texture of the test's own. Its requests hold it weakly,
// as the headset layer's requests do; `requests` may outlive it.
class FakeHeadsetCamera final : public OpenVrFrontFacingCameraRequestApi,
                                public OpenVrFrontFacingCameraInternalApi,
                                public std::enable_shared_from_this<FakeHeadsetCamera> {
public:
    // The counter is shared with the test, which can thus still read it after the camera is
    // destroyed.
    explicit FakeHeadsetCamera(std::shared_ptr<int> count) : requests(std::move(count)) {}
    // Needs a camera owned by a shared_ptr: shared_from_this throws std::bad_weak_ptr for one on
    // the stack.
    std::unique_ptr<OpenVrFrontFacingCameraRequest> createRequest() override {
        return std::make_unique<OpenVrFrontFacingCameraRequest>(
            std::weak_ptr<OpenVrFrontFacingCameraInternalApi>(shared_from_this()));
    }
    OpenVrCameraPose getPose() override { return {}; }
    void addRequest() override { ++*requests; }
    void removeRequest() override { --*requests; }
    OpenVrCameraFrame getFrame() override { return frame; }

    std::shared_ptr<int> requests;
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
    // Reads one swizzle parameter of a texture. It needs the GL context current and leaves no 2D
    // texture bound.
    int32_t swizzle(uint32_t name, int32_t which) {
        glBindTexture(GL_TEXTURE_2D, name);
        GLint value = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, which, &value);
        glBindTexture(GL_TEXTURE_2D, 0);
        return value;
    }
};

TEST_F(OpenVrSource, ShowsTheCamerasTextureWithoutOwningIt) {
    auto held = std::make_shared<FakeHeadsetCamera>(std::make_shared<int>(0));
    FakeHeadsetCamera& camera = *held;
    engine_.cameraRequests().setHmdDevice(&camera);
    Texture cameraTexture = TestUtil::pattern_texture(8, 4);
    Config::PanoramaVideoStream stream = open_vr_stream();
    {
        // The inner scope destroys the source before the checks on the request count and on the
        // texture below.
        auto source = VideoCaptureOpenVr::create(&engine_, stream);
        EXPECT_STREQ(source->name(), "OpenVR");
        EXPECT_EQ(*camera.requests, 1);
        ImageTransferApi* transfer = source->imageTransfer(stream);
        EXPECT_STREQ(transfer->displayName(), "OpenVR");
        EXPECT_EQ(transfer->texture({}, 0).size(), (Vec2i{1, 1}));

        camera.frame = {0, cameraTexture.id(), 8, 4, {}};
        source->update(frame(0.01), stream);
        const Texture shown = transfer->texture({}, 0);
        EXPECT_EQ(shown.id(), cameraTexture.id());
        EXPECT_EQ(shown.size(), (Vec2i{8, 4}));
        EXPECT_EQ(swizzle(cameraTexture.id(), GL_TEXTURE_SWIZZLE_R), GL_RED);
        EXPECT_EQ(swizzle(cameraTexture.id(), GL_TEXTURE_SWIZZLE_A), GL_ONE);

        // Monochrome makes red, green and blue all read the alpha channel. The setting is written
        // to the camera's own texture, so turning it off has to restore the usual channels, as the
        // check on green shows.
        stream.typeData.video.capture.implData.open_vr().monochrome = true;
        source->update(frame(0.01), stream);
        for (GLenum channel : {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B}) {
            EXPECT_EQ(swizzle(cameraTexture.id(), static_cast<int32_t>(channel)), GL_ALPHA);
        }
        stream.typeData.video.capture.implData.open_vr().monochrome = false;
        source->update(frame(0.01), stream);
        EXPECT_EQ(swizzle(cameraTexture.id(), GL_TEXTURE_SWIZZLE_G), GL_GREEN);

        // An empty frame must drop the borrowed texture, not keep showing the last one.
        camera.frame = {};
        source->update(frame(0.01), stream);
        EXPECT_EQ(transfer->texture({}, 0).size(), (Vec2i{1, 1}));
        EXPECT_FLOAT_EQ(transfer->frameInterval(0.0), 0.016f);
    }
    EXPECT_EQ(*camera.requests, 0);
    // A deleted texture name would give false here, so this proves the source did not free what it
    // borrowed.
    EXPECT_TRUE(glIsTexture(cameraTexture.id()));  // still the headset layer's
    engine_.cameraRequests().setHmdDevice(nullptr);
}

TEST_F(OpenVrSource, WithoutAHeadsetCameraItStaysInert) {
    TestUtil::CountingLogCapture log;
    Config::PanoramaVideoStream stream = open_vr_stream();
    auto source = VideoCaptureOpenVr::create(&engine_, stream);
    // The factory's result is cast down to reach cameraFound.
    auto* openVr = dynamic_cast<VideoCaptureOpenVr*>(source.get());
    ASSERT_NE(openVr, nullptr);
    EXPECT_FALSE(openVr->cameraFound());
    EXPECT_EQ(log.count("No OpenVR camera found"), 1);
    source->update(frame(0.01), stream);
    ImageTransferApi* transfer = source->imageTransfer(stream);
    EXPECT_EQ(transfer->texture({}, 0).size(), (Vec2i{1, 1}));
    EXPECT_FLOAT_EQ(transfer->frameInterval(0.0), 0.016f);
}

// The headset camera is destroyed (headset lost) while the source keeps its request: no frame
// reaches the source, and neither its updates nor its destruction touch the camera that is gone;
// a camera made later counts only its own requests.
TEST_F(OpenVrSource, AHeadsetLayerGoneBeforeTheSourceIsNotCalled) {
    auto count = std::make_shared<int>(0);
    auto camera = std::make_shared<FakeHeadsetCamera>(count);
    engine_.cameraRequests().setHmdDevice(camera.get());
    Config::PanoramaVideoStream stream = open_vr_stream();
    auto source = VideoCaptureOpenVr::create(&engine_, stream);
    EXPECT_EQ(*count, 1);
    // The test makes no texture of this name. It need not exist: a frame that got through would
    // show as 8 x 8 instead of 1 x 1.
    camera->frame = {0, 12345, 8, 8, {}};
    // The engine was given a bare pointer, so it is cleared before the reset, which drops the last
    // owner and destroys the camera.
    engine_.cameraRequests().setHmdDevice(nullptr);
    camera.reset();
    auto next = std::make_shared<FakeHeadsetCamera>(std::make_shared<int>(0));
    next->frame = {0, 12345, 8, 8, {}};
    engine_.cameraRequests().setHmdDevice(next.get());
    source->update(frame(0.01), stream);
    EXPECT_EQ(source->imageTransfer(stream)->texture({}, 0).size(), (Vec2i{1, 1}));
    source.reset();
    EXPECT_EQ(*count, 1);  // no count lowered on a camera that is gone
    // The source does not move its request to the new camera, and a removal sent there by mistake
    // would show as -1.
    EXPECT_EQ(*next->requests, 0);
    engine_.cameraRequests().setHmdDevice(nullptr);
}

using SpoutSource = TestUtil::RenderedSourceTest;

// Spout reports once on creation that it is unavailable, yet still offers a transfer, so callers
// need no null check. Its frame interval is 0, unlike the 0.016 of OpenVR.
TEST_F(SpoutSource, IsInertWithOneClearMessage) {
    TestUtil::CountingLogCapture log;
    Config::PanoramaVideoStream stream;
    stream.id = 8;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::spout;
    stream.typeData.video.capture.implData.spout().source = "Sender";
    auto source = VideoCaptureSpout::create(&engine_, stream);
    EXPECT_STREQ(source->name(), "Spout");
    EXPECT_EQ(log.count(kSpoutUnavailable), 1);
    source->update(frame(0.01), stream);
    ImageTransferApi* transfer = source->imageTransfer(stream);
    ASSERT_NE(transfer, nullptr);
    EXPECT_STREQ(transfer->displayName(), "Spout");
    EXPECT_EQ(transfer->texture({}, 0).size(), (Vec2i{1, 1}));
    EXPECT_EQ(transfer->frameInterval(0.0), 0.0f);
    EXPECT_EQ(stream.typeData.video.capture.implData.spout().source, "Sender");  // settings kept
}

}  // namespace
}  // namespace Mirn
