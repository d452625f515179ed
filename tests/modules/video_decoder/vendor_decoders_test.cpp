// The vendors' decoders on a machine without their run-time: creation fails with one clear
// reason, and the status texts and colour rules they use.

#include <gtest/gtest.h>

#include "engine/engine_config.h"
#include "modules/video_decoder/msdk/msdk_decoder.h"
#include "modules/video_decoder/nvdec/nvdec.h"
#include "sync/transfer_services.h"
#include "utils/thread.h"

namespace Mirn {
namespace {

// Gives each test a fresh engine with the default configuration, whose transfer services the
// decoders are created with.
class VendorDecoderTest : public testing::Test {
protected:
    void SetUp() override {
        // googletest runs the tests one after another on the same thread, so the role may already
        // be set by an earlier one.
        if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
        engine_ = Engine::New::createWith(EngineConfig());
    }
    Engine engine_;
};

TEST_F(VendorDecoderTest, NvdecWithoutCudaIsNotCreated) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto nvdec = Nvdec::create(engine_.transferServices(), 20, Config::NvdecCodec::h264, TextureFilter::Mipmap, nullptr,
                               nullptr);
    // Joins both streams, so the check holds whichever one the message went to. Reading them also
    // ends the capture, which lets the failure texts of the checks below reach the console.
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(nvdec, nullptr);
    EXPECT_NE(out.find("CUDA not initialized, cannot create NVDEC"), std::string::npos) << out;
}

TEST_F(VendorDecoderTest, TheIntelDecoderWithoutADeviceIsNotCreated) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto intel = MsdkDecoder::create(engine_.transferServices(), Config::NvdecCodec::h265, TextureFilter::Mipmap,
                                     nullptr, nullptr);
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(intel, nullptr);
    EXPECT_NE(out.find("Failed to initialize Intel MSDK decoder: MFX_ERR_NOT_FOUND"), std::string::npos) << out;
}

TEST(MfxStatusText, NamesAndDescribesStatusCodes) {
    EXPECT_EQ(mfx_status_text(-10), "MFX_ERR_MORE_DATA: expect more data at input");
    EXPECT_EQ(mfx_status_text(2), "MFX_WRN_DEVICE_BUSY: the HW acceleration device is busy");
    EXPECT_EQ(mfx_status_text(-10000),
              "MFX_ERR_MORE_DATA_SUBMIT_TASK: return MFX_ERR_MORE_DATA but submit internal asynchronous task");
    // A code without an entry gets the same text whether it lies between known codes, like -19, or
    // far outside them.
    EXPECT_EQ(mfx_status_text(-19), "Unknown Error");
    EXPECT_EQ(mfx_status_text(12345), "Unknown Error");
}

TEST(VendorColorFormats, FollowTheSignalledPrimaries) {
    bool fallback = false;
    EXPECT_EQ(nvdec_color_format(1, true, fallback), ColorFormat::y_cb_cr_hd_full);
    EXPECT_FALSE(fallback);
    EXPECT_EQ(nvdec_color_format(6, false, fallback), ColorFormat::y_cb_cr_sd_reduced);
    // Primaries 5 are not taken as SD here: the result is HD full even though the range argument
    // is false, and fallback reports that the signalled values were not used.
    EXPECT_EQ(nvdec_color_format(5, false, fallback), ColorFormat::y_cb_cr_hd_full);
    EXPECT_TRUE(fallback);
    EXPECT_EQ(msdk_color_format(1, 0), ColorFormat::y_cb_cr_hd_reduced);
    EXPECT_EQ(msdk_color_format(6, 1), ColorFormat::y_cb_cr_sd_full);
    // The second argument is 0 for reduced and 1 for full range. With 7 the primaries are
    // disregarded too: 6 alone would mean SD, yet the result is HD full.
    EXPECT_EQ(msdk_color_format(6, 7), ColorFormat::y_cb_cr_hd_full);
    EXPECT_EQ(msdk_color_format(2, 0), ColorFormat::y_cb_cr_hd_full) << "no colour description";
}

}  // namespace
}  // namespace Mirn
