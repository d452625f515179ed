#include "modules/video_capture/video_capture_hw_decode.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/engine_config.h"
#include "entity/update_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/video_decoder/decoder.h"
#include "modules/video_decoder/support/stream_maker.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "sync/transfer_fixture.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

class HwDecodeSource : public testing::Test {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();
        gl_ = std::make_unique<TestUtil::GlTestContext>(64, 64);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        config.placeholderTextures = true;
        engine_ = Engine::New::createWith(config);
        stream_.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
        stream_.typeData.video.width = 11;
        stream_.typeData.video.height = 7;
    }
    void TearDown() override {
        engine_ = Engine();
        gl_.reset();
    }
    std::unique_ptr<TestUtil::GlTestContext> gl_;
    Engine engine_;
    Config::PanoramaVideoStream stream_;
};

TEST_F(HwDecodeSource, ShowsWhatIsPushedAndReportsItsSize) {
    VideoCaptureHwDecode source(engine_, stream_);
    EXPECT_STREQ(source.name(), "HW Decode");
    ImageTransferApi* transfer = source.imageTransfer(stream_);
    ASSERT_NE(transfer, nullptr);
    EXPECT_STREQ(transfer->displayName(), "libavcodec");
    const ImageTransferSettings settings = hw_decoder_transfer_settings(stream_);
    // Without pushed frames: the black texture, and the size fields stay as they were.
    const UpdateContext context;
    source.update(context, stream_);
    EXPECT_EQ(transfer->texture(settings, 0).id(), engine_.defaultTexture().id());
    EXPECT_EQ(stream_.typeData.video.width, 11);
    EXPECT_EQ(stream_.typeData.video.height, 7);

    TestUtil::StreamSpec spec;
    spec.width = 80;
    spec.height = 48;
    spec.frames = 3;
    const auto coded = TestUtil::make_stream(spec);
    ASSERT_TRUE(coded.ok) << coded.error;
    auto* hw = dynamic_cast<ImageTransferHwDecoder*>(transfer);
    ASSERT_NE(hw, nullptr);
    ASSERT_TRUE(TestUtil::wait_for([&] { return hw->decoder()->isReady(); }, 10.0)) << "the decoder is not ready after 10 s";
    std::thread producer([&] {
        for (const auto& packet : coded.packets) {
            source.codedFrameInput()->pushCodedFrame(packet.data(), static_cast<int32_t>(packet.size()), {});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const Timer timer;
    bool uploaded = false;
    while (!uploaded && timer.elapsedMs() < 5000.0) uploaded = transfer->update(settings, 0.0);
    producer.join();
    ASSERT_TRUE(uploaded);
    source.update(context, stream_);
    EXPECT_EQ(stream_.typeData.video.width, 80);
    EXPECT_EQ(stream_.typeData.video.height, 48);
}

}  // namespace
}  // namespace Mirn
