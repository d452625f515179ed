// The Spinnaker source as the program makes it: the capture factory creates it for a stream of
// kind spinnaker on an engine whose library manager loaded the stand-in wrapper, and its frames
// reach the GPU through the engine's own image transfer.

#include <gtest/gtest.h>

#include "camera_sdk/fake_sdk_library.h"
#include "graphics/texture/texture_factory.h"
#include "modules/video_capture/rendered_source_fixture.h"
#include "modules/video_capture/video_capture_factory.h"
#include "services/sources/library_manager.h"

namespace Mirn {
namespace {

class SpinnakerRendered : public TestUtil::RenderedSourceTest {
protected:
    void SetUp() override {
        RenderedSourceTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it is checked here
        // before engine_ is used.
        if (HasFatalFailure()) return;
        MeshFactory meshes = std::move(engine_.meshFactory());
        ShaderFactory shaders = std::move(engine_.shaderFactory());
        EngineConfig config;
        config.services.cameraRequests = config.services.libraryManager = config.services.deviceLists = true;
        config.placeholderTextures = true;
        config.cameraSdkFolders = {TestUtil::kFakeSpinnakerDir};
        engine_ = Engine::New::createWith(config);
        engine_.meshFactory() = std::move(meshes);
        engine_.shaderFactory() = std::move(shaders);
        // Made new because it belongs to the GL worker of the new engine.
        engine_.textureFactory() = TextureFactory::create(engine_.glAsyncWorker());
    }
};

TEST_F(SpinnakerRendered, TheFactorysSourceShowsTheCamerasPictureOnTheGpu) {
    constexpr int32_t kW = 32;
    constexpr int32_t kH = 16;
    TestUtil::FakeSdkLibrary wrapper(TestUtil::kFakeSpinnakerDir, "libmirn_spinnaker_wrapper.so");
    wrapper.call<void (*)(const char*, const char*, const char*, int64_t, int32_t, int32_t)>(
        "fake_spinnaker_add_camera")("G1", "FLIR", "Grasshopper", 5000, kW, kH);
    // 20000 microseconds are 50 frames per second, far more than the 30 s limit below needs.
    wrapper.call<void (*)(int32_t)>("fake_spinnaker_set_frame_interval_us")(20000);
    Config::PanoramaVideoSettings settings;
    Config::PanoramaVideoStream stream;
    stream.id = 5;
    stream.typeData.video.width = kW;
    stream.typeData.video.height = kH;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::spinnaker;
    // Must equal the serial the camera was added with above, or the source finds no camera.
    stream.typeData.video.capture.implData.spinnaker().uuid = "G1";
    stream.typeData.video.capture.implData.spinnaker().pixel_format = VideoCaptureFormat::mono8;
    settings.streams.push_back(stream);
    std::unique_ptr<VideoCaptureBase> capture = instance_video_capture(engine_, 5, {}, settings);
    ASSERT_NE(capture, nullptr);
    EXPECT_STREQ(capture->name(), "FLIR (Spinnaker)");
    // push_back copied the stream, so from here on the copy in settings, from which the capture
    // was made, is the one to pass on.
    Config::PanoramaVideoStream& s = settings.streams[0];
    // The wrapper's frame k holds k x 7 + x + 3 y at (x, y): the texture shows one whole frame.
    std::string last = "no texture";
    bool shown = false;
    const double end = time_now_s() + 30.0;
    while (!shown && time_now_s() < end) {
        capture->update(frame(0.01), s);
        if (ImageTransferApi* transfer = capture->imageTransfer(s)) {
            ImageTransferSettings transferSettings = stream_transfer_settings(s);
            transferSettings.black_frame_timeout_ms = -1.0f;
            transfer->update(transferSettings, time_now_s());
            const Texture texture = transfer->texture(transferSettings, 0);
            if (texture.valid() && texture.width() == kW && texture.height() == kH) {
                const std::vector<uint8_t> texels = TestUtil::read_texture(texture);
                // Stands for k x 7 of whichever frame is on the texture, reduced to a byte, so the
                // frame's number need not be known.
                const uint8_t base = texels[0];
                shown = base != 0;  // frame 0 at (0, 0) is 0: wait for a later frame
                for (int32_t y = 0; y < kH && shown; ++y) {
                    for (int32_t x = 0; x < kW && shown; ++x) {
                        const uint8_t r = texels[(static_cast<size_t>(y) * kW + x) * 4];
                        // The cast repeats the wrap of the camera's bytes: with base 250, x = 3
                        // and y = 2 the sum 259 becomes 3. One channel is enough, as mono8 has one
                        // byte per pixel.
                        shown = r == static_cast<uint8_t>(base + x + 3 * y);
                        if (!shown) last = "texel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                                           std::to_string(r) + " with base " + std::to_string(base);
                    }
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(shown) << last;
    capture.reset();
}

}  // namespace
}  // namespace Mirn
