// The Arena and uEye sources as the program makes them: through the capture factory of an engine
// whose library manager loaded the stand-in SDKs (or found none), their pictures read back from
// the GPU textures of the engine's own image transfers.

#include <gtest/gtest.h>

#include "camera_sdk/sdk_source_support.h"
#include "graphics/texture/texture_factory.h"
#include "gui/imgui_harness.h"
#include "modules/video_capture/drawn_text.h"
#include "modules/video_capture/rendered_source_fixture.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture_factory.h"

namespace Mirn {
namespace {

using Kind = Config::PanoramaVideoStreamCaptureVideoType;

// Drives captures made by instance_video_capture from the test thread and compares what lands on
// the GPU with the pattern the camera sends. Each test first calls makeEngine, which replaces the
// fixture's engine with one looking for SDKs in the given folder, then builds settings with one
// stream and creates the capture from them. The picture tests also open the same library file
// through FakeSdkLibrary to add a camera, so they depend on the engine and that handle reaching
// the same library state. showsPattern then repeats update, upload and readback until a whole
// picture matches.
class SdkSourcesInEngine : public TestUtil::RenderedSourceTest {
protected:
    // Replaces engine_ but keeps the mesh and shader factories the fixture had already set up.
    // They have to be moved out before the assignment below, which gives up the old engine, and
    // are put into the new one afterwards.
    void makeEngine(std::vector<std::string> folders) {
        MeshFactory meshes = std::move(engine_.meshFactory());
        ShaderFactory shaders = std::move(engine_.shaderFactory());
        EngineConfig config;
        config.services.cameraRequests = config.services.libraryManager = config.services.deviceLists = true;
        config.placeholderTextures = true;
        config.cameraSdkFolders = std::move(folders);
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
        engine_.meshFactory() = std::move(meshes);
        engine_.shaderFactory() = std::move(shaders);
        // The texture factory is not carried over like the other two: it is built on the GL worker
        // of the engine it serves, so the new engine needs a new one.
        engine_.textureFactory() = TextureFactory::create(engine_.glAsyncWorker());
    }
    // The id 5 has to match the id the tests hand to instance_video_capture. Fields not set here
    // keep their defaults, and the tests fill in the serial and format before they create the
    // capture.
    static Config::PanoramaVideoSettings settingsOf(Kind kind, int32_t width, int32_t height) {
        Config::PanoramaVideoSettings settings;
        Config::PanoramaVideoStream stream;
        stream.id = 5;
        stream.typeData.video.capture.impl = kind;
        stream.typeData.video.width = width;
        stream.typeData.video.height = height;
        settings.streams.push_back(stream);
        return settings;
    }
    // Runs the capture's update and its transfer's upload until the texture shows one whole
    // picture of the stand-in's pattern with `channels` bytes per pixel (the texels' first
    // channels), for up to 20 s; `last` says what was seen otherwise.
    bool showsPattern(VideoCaptureBase& capture, Config::PanoramaVideoStream& stream, int32_t width, int32_t height,
                      int32_t channels, std::string& last) {
        last = "no texture";
        const double end = time_now_s() + 20.0;
        while (time_now_s() < end) {
            capture.update(frame(0.01), stream);
            // Without a transfer this round is skipped and the loop tries again, as it does for a
            // texture that is invalid or of another size.
            if (ImageTransferApi* transfer = capture.imageTransfer(stream)) {
                ImageTransferSettings transferSettings = stream_transfer_settings(stream);
                transferSettings.black_frame_timeout_ms = -1.0f;
                transfer->update(transferSettings, time_now_s());
                const Texture texture = transfer->texture(transferSettings, 0);
                // The size check also protects the indexing below, which assumes width x height
                // texels of four bytes each.
                if (texture.valid() && texture.width() == width && texture.height() == height) {
                    const std::vector<uint8_t> texels = TestUtil::read_texture(texture);
                    bool whole = true;
                    // The first byte is taken as the picture's number, so any picture may be the
                    // one on the texture. Every further byte must fit that same number, so a
                    // texture mixing two pictures does not pass.
                    const uint32_t seed = texels[0];
                    for (int32_t y = 0; y < height && whole; ++y) {
                        for (int32_t i = 0; i < width * channels && whole; ++i) {
                            // Maps byte i of a camera row to its place in the four-byte texels.
                            // With width 32, 3 channels, y = 1 and i = 7 this is pixel 2, channel
                            // 1: (32 + 2) * 4 + 1 = 137. With 1 channel only the first byte of
                            // each texel is compared.
                            const uint8_t t = texels[(static_cast<size_t>(y) * width + i / channels) * 4 + i % channels];
                            whole = t == TestUtil::fake_pattern(seed, static_cast<size_t>(i), static_cast<size_t>(y));
                            if (!whole) last = "byte " + std::to_string(i) + " of row " + std::to_string(y) + " is " +
                                               std::to_string(t) + " in picture " + std::to_string(seed);
                        }
                    }
                    if (whole) return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(SdkSourcesInEngine, WithoutTheirSdksThePanelsSaySo) {
    makeEngine({TestUtil::kFakeSdkEmptyDir});
    // Starts after makeEngine, so messages from the engine's own search for the SDKs are not part
    // of the count at the end.
    TestUtil::SafeLogCapture log;
    TestUtil::ImGuiHarness gui;
    const struct {
        Kind kind;
        const char* name;
        const char* panel;
    } cases[] = {
        {Kind::lucid, "Lucid (Arena)", "Lucid Arena SDK not found"},
        {Kind::ids, "IDS", "No IDS driver installed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Config::PanoramaVideoSettings settings = settingsOf(c.kind, 64, 48);
        std::unique_ptr<VideoCaptureBase> capture = instance_video_capture(engine_, 5, {}, settings);
        ASSERT_NE(capture, nullptr);
        EXPECT_STREQ(capture->name(), c.name);
        capture->update(frame(0.01), settings.streams[0]);
        gui.frame([&] { capture->drawStreamGui(settings.streams[0]); });
        EXPECT_TRUE(TestUtil::drawn(c.panel)) << TestUtil::all_drawn();
    }
    // A missing SDK is told in the panel alone: creating, updating and drawing both sources must
    // log no warning and no error.
    EXPECT_EQ(log.count("", "error") + log.count("", "warn"), 0) << log.dump();
}

TEST_F(SdkSourcesInEngine, TheFactorysLucidSourceShowsTheCamerasPictureOnTheGpu) {
    makeEngine({TestUtil::kFakeArenaDir});
    TestUtil::FakeSdkLibrary arena(TestUtil::kFakeArenaDir, "libarenac.so");
    // Clears the library's state before the camera is added, so the test does not depend on what
    // ran before it in the process.
    arena.call<void (*)()>("fake_arena_reset")();
    arena.call<int32_t (*)(const char*, const char*, const char*, int64_t, int64_t)>("fake_arena_add_camera")(
        "E1", "TRI032S", "10.1.1.1", 32, 16);
    Config::PanoramaVideoSettings settings = settingsOf(Kind::lucid, 32, 16);
    Config::PanoramaVideoStream& stream = settings.streams[0];
    stream.typeData.video.capture.implData.lucid().serial = "E1";
    // One byte per pixel, which is why showsPattern is called with 1 channel below.
    stream.typeData.video.capture.implData.lucid().pixel_format = VideoCaptureFormat::mono8;
    std::unique_ptr<VideoCaptureBase> capture = instance_video_capture(engine_, 5, {}, settings);
    ASSERT_NE(capture, nullptr);
    std::string last;
    EXPECT_TRUE(showsPattern(*capture, stream, 32, 16, 1, last)) << last;
    // The capture goes first, so it is no longer using the camera when the library's state is
    // cleared.
    capture.reset();
    arena.call<void (*)()>("fake_arena_reset")();
}

TEST_F(SdkSourcesInEngine, TheFactorysUeyeSourceShowsTheCamerasPictureOnTheGpu) {
    makeEngine({TestUtil::kFakeUeyeDir});
    TestUtil::FakeSdkLibrary ueye(TestUtil::kFakeUeyeDir, "libueye_api.so");
    ueye.call<void (*)()>("fake_ueye_reset")();
    // The serial and the 32 x 16 size must agree with the stream settings below; showsPattern
    // accepts no other texture size.
    ueye.call<int32_t (*)(const char*, uint32_t, uint32_t, uint32_t)>("fake_ueye_add_camera")("U1", 9, 32, 16);
    Config::PanoramaVideoSettings settings = settingsOf(Kind::ids, 32, 16);
    Config::PanoramaVideoStream& stream = settings.streams[0];
    stream.typeData.video.capture.implData.ids().serial = "U1";
    stream.typeData.video.capture.implData.ids().capture_rate = 30.0f;
    stream.typeData.video.capture.implData.ids().raw = false;  // RGB: the texture holds the bytes as sent
    std::unique_ptr<VideoCaptureBase> capture = instance_video_capture(engine_, 5, {}, settings);
    ASSERT_NE(capture, nullptr);
    std::string last;
    // Three channels make 96 pattern bytes per row of 32 pixels; the fourth byte of each texel is
    // not compared.
    EXPECT_TRUE(showsPattern(*capture, stream, 32, 16, 3, last)) << last;
    // Same order as in the Arena test: end the capture, then clear the library.
    capture.reset();
    ueye.call<void (*)()>("fake_ueye_reset")();
}

}  // namespace
}  // namespace Mirn
