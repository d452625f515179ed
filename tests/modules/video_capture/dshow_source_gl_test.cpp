// The local-capture source with a coded format (H.264, Motion JPEG): the stream's decoder codec
// is set, the source has no raw transfer, samples go to the engine's decoder (libavcodec here,
// under Xvfb) and to the frame cache, and the decoded pictures show through the decoder transfer.

#include <gtest/gtest.h>

#include <thread>

#include "dshow_source_fixture.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "modules/video_capture/frame_cache_manager.h"
#include "modules/video_capture/video_capture_hw_decode.h"
#include "modules/video_decoder/decoder.h"
#include "modules/video_decoder/support/stream_maker.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

using TestUtil::DshowPlayer;
using TestUtil::fourcc_subtype;

// Takes each coded format from a fake device to a decoded texture: a rebuild starts the graph and
// sets the codec, a second thread delivers encoded packets, and the test's own thread polls the
// transfer until a picture is uploaded. The same packets must also reach the frame cache
// unchanged. The GL context is made before the engine and released after it, because the engine's
// mesh and shader factories and textures depend on it.
class DshowCoded : public testing::Test {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();
        gl_ = std::make_unique<TestUtil::GlTestContext>(64, 64);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        config.placeholderTextures = true;
        engine_ = Engine::New::createWith(config);
        engine_.dshowDeviceList() = DshowDeviceList::New::create(backend_);
    }
    void TearDown() override {
        // Assigning an empty engine drops the old one while the GL context still exists; the
        // context goes next.
        engine_ = Engine();
        gl_.reset();
    }

    // Declared first and so destroyed last, since the engine's device list is created over it.
    TestUtil::FakeCaptureBackend backend_;
    std::unique_ptr<TestUtil::GlTestContext> gl_;
    Engine engine_;
};

TEST_F(DshowCoded, CodedSamplesAreDecodedAndShownThroughTheDecoderTransfer) {
    // `code` gives both the subtype and the device path, `encoder` names the libavcodec encoder
    // that makes the test packets, and `codec` is what the source must derive from the subtype.
    struct Case {
        const char* code;
        const char* encoder;
        Config::NvdecCodec codec;
        Platform::CaptureFormatBlock block;
    } cases[] = {
        {"H264", "libx264", Config::NvdecCodec::h264, Platform::CaptureFormatBlock::uvcH264},
        {"MJPG", "mjpeg", Config::NvdecCodec::m_j_p_e_g, Platform::CaptureFormatBlock::videoInfo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const Platform::Guid subtype = fourcc_subtype(c.code);
        // Both passes plug in a device called "Cam" on the same backend; the path, /dev/H264 or
        // /dev/MJPG, keeps them apart.
        auto cam = backend_.plug("Cam", std::string("/dev/") + c.code);
        Platform::CaptureDeviceCapability capability =
            TestUtil::fake_capability(80, 48, subtype, 400000, 400000, 400000);
        capability.block = c.block;
        // The H.264 format block is tested without a frame interval, so the stream's own intervals
        // are left alone for it below, while MJPG stores the matching 400000.
        if (c.block == Platform::CaptureFormatBlock::uvcH264) capability.minInterval = capability.maxInterval = 0;
        cam->capabilities = {capability};

        auto stream = TestUtil::dshow_stream("Cam", std::string("/dev/") + c.code);
        stream.typeData.video.width = 80;
        stream.typeData.video.height = 48;
        auto& dshow = stream.typeData.video.capture.implData.dshow();
        dshow_store_subtype(subtype, dshow.pixel_format);
        if (c.block != Platform::CaptureFormatBlock::uvcH264) dshow.min_interval = dshow.max_interval = 400000;
        stream.typeData.video.image_transfer.skip_frames = 0;
        DshowPlayer player(&engine_, stream);
        // The player's factory logs each raw transfer it makes; an empty list shows that the coded
        // subtype did not ask for one.
        EXPECT_TRUE(player.transfers.empty());
        EXPECT_EQ(player.capture->imageTransfer(player.stream), nullptr);  // no decoder yet
        player.rebuildNow();
        ASSERT_TRUE(player.running());
        EXPECT_EQ(player.video().image_transfer.nvdec_codec, c.codec);
        EXPECT_EQ(player.capture->imageTransferThreadedApi(), nullptr);
        ImageTransferApi* transfer = player.capture->imageTransfer(player.stream);
        ASSERT_NE(transfer, nullptr);
        EXPECT_STREQ(transfer->displayName(), "libavcodec");

        TestUtil::CountingRecorder recorder;
        // Attached before the first packet is delivered, as the count below expects every packet
        // in the cache.
        player.capture->setFrameCacheManager(
            std::make_shared<FrameCacheManager>(FrameCacheManager::create(&recorder)));
        TestUtil::StreamSpec spec;
        spec.encoder = c.encoder;
        spec.width = 80;
        spec.height = 48;
        spec.frames = 4;
        const auto coded = TestUtil::make_stream(spec);
        ASSERT_TRUE(coded.ok) << coded.error;
        // The cast reaches the decoder behind the general interface, whose readiness has to be
        // awaited before packets are sent.
        auto* hw = dynamic_cast<ImageTransferHwDecoder*>(transfer);
        ASSERT_NE(hw, nullptr);
        ASSERT_TRUE(TestUtil::wait_for([&] { return hw->decoder()->isReady(); }, 10.0)) << "the decoder is not ready after 10 s";
        // Uses the device and the packets by reference, so it has to be joined before either goes
        // out of scope.
        std::thread streaming([&] {  // the device's streaming thread
            for (const auto& packet : coded.packets) {
                EXPECT_TRUE(cam->deliver(packet));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const ImageTransferSettings settings = hw_decoder_transfer_settings(player.stream);
        const Timer timer;
        // Ends at the first uploaded picture or after 5 s, so a decoder that yields nothing fails
        // the test instead of hanging it.
        bool uploaded = false;
        while (!uploaded && timer.elapsedMs() < 5000.0) uploaded = transfer->update(settings, 0.0);
        // Joined ahead of the assertion: a failed ASSERT returns at once, and destroying a thread
        // that is still joinable ends the program. It also means that all packets are delivered
        // before the cache is counted.
        streaming.join();
        ASSERT_TRUE(uploaded);
        const Texture picture = transfer->texture(settings, 0);
        EXPECT_EQ(picture.width(), 80);
        EXPECT_EQ(picture.height(), 48);
        const auto cached = recorder.codedFrames();
        ASSERT_EQ(cached.size(), coded.packets.size());
        EXPECT_EQ(cached[0].bytes, coded.packets[0]);
        EXPECT_EQ(cached[0].codec, static_cast<int32_t>(c.codec));
        // The id that dshow_stream gives its record.
        EXPECT_EQ(cached[0].streamId, 6);
        // The recorder is declared after the player and is destroyed first, so the source lets go
        // of the manager that points to it.
        player.capture->setFrameCacheManager(nullptr);
    }
}

}  // namespace
}  // namespace Mirn
