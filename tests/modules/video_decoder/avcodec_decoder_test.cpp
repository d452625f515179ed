// The factory's decoder on this machine (libavcodec, in software) against a reference decode of
// the same streams, in a real GL context (Xvfb + llvmpipe in CI).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "common/ffmpeg/ffmpeg_log_source.h"
#include "engine/engine_config.h"
#include "generated_settings/mirn_settings.h"
#include "graphics/gl/global.h"
#include "graphics/log_capture.h"
#include "init/avcodec_log.h"
#include "modules/video_decoder/avcodec/avcodec_decoder.h"
#include "modules/video_decoder/decoder_factory.h"
#include "modules/video_decoder/support/stream_maker.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "sync/transfer_services.h"
#include "utils/own_stall.h"
#include "utils/thread.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

using TestUtil::CodedStream;
using TestUtil::StreamSpec;

class DecoderTest : public testing::Test {
protected:
    void SetUp() override {
        if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
        gl_ = std::make_unique<TestUtil::GlTestContext>(64, 64);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        config.placeholderTextures = true;
        engine_ = Engine::New::createWith(config);
        savedVendor_ = gpu_vendor;
        gpu_vendor = kGpuOther;
    }
    void TearDown() override {
        gpu_vendor = savedVendor_;
        engine_ = Engine();
        gl_.reset();
    }

    // Ready to take frames: one handed over during the set-up could be replaced by the next.
    std::unique_ptr<Decoder> make(Config::NvdecCodec codec) {
        auto decoder =
            instance_decoder(engine_.transferServices(), 20, codec, TextureFilter::Nearest, nullptr, nullptr);
        // The set-up runs on the decoder's own thread.
        EXPECT_TRUE(TestUtil::wait_for([&] { return decoder->isReady(); }, 10.0)) << "not ready after 10 s";
        return decoder;
    }

    // Uploads until a new picture arrives (the first picture also waits for its transfer).
    static bool wait_for_picture(Decoder& decoder) {
        const Timer timer;
        while (timer.elapsedMs() < 5000.0) {
            if (decoder.uploadDecodedImageToGl()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    static void push(Decoder& decoder, const std::vector<uint8_t>& bytes, FrameMetadataOption metadata = {}) {
        CodedFrame frame;
        frame.data = bytes;
        frame.metadata = std::move(metadata);
        decoder.decode(std::move(frame), 1000);
    }

    // A replay faster than the decoder: `packet` handed over 2000 times without a wait, most
    // of them dropped while the one before still waits.
    static void replay_faster_than_it_decodes(Decoder& decoder, const std::vector<uint8_t>& packet) {
        for (int i = 0; i < 2000; ++i) {
            CodedFrame frame;
            frame.data = packet;
            decoder.tryDecode(std::move(frame));
        }
    }

    static std::vector<uint8_t> rgba_of(Texture texture) {
        std::vector<uint8_t> raw(static_cast<size_t>(texture.width()) * texture.height() *
                                 bytes_per_pixel(texture.format()));
        texture.download(raw);
        if (texture.format() == TextureFormat::RGBA) return raw;
        std::vector<uint8_t> rgba(raw.size() / 3 * 4);
        for (size_t i = 0; i < raw.size() / 3; ++i) {
            for (int c = 0; c < 3; ++c) rgba[4 * i + c] = raw[3 * i + c];
            rgba[4 * i + 3] = 255;
        }
        return rgba;
    }

    static int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        if (a.size() != b.size()) return 1000;
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
        return worst;
    }

    std::unique_ptr<TestUtil::GlTestContext> gl_;
    Engine engine_;
    int32_t savedVendor_ = kGpuOther;
};

TEST_F(DecoderTest, FactoryFallsBackToLibavcodecWithoutTheVendorsDecoder) {
    struct Case {
        int32_t vendor;
        Config::PreferredHardwareDecoderApi api;
    };
    using Api = Config::PreferredHardwareDecoderApi;
    for (const Case& c : {Case{kGpuNvidia, Api::native}, Case{kGpuNvidia, Api::d3d11}, Case{kGpuIntel, Api::vaapi},
                          Case{kGpuIntel, Api::default_}, Case{kGpuAmd, Api::native}, Case{kGpuOther, Api::default_}}) {
        SCOPED_TRACE(testing::Message() << "vendor " << c.vendor << " api " << static_cast<int>(c.api));
        gpu_vendor = c.vendor;
        engine_.settings().window.preferred_hwdec_api = c.api;
        auto decoder = make(Config::NvdecCodec::h264);
        ASSERT_NE(decoder, nullptr);
        EXPECT_TRUE(decoder->isValid());
        EXPECT_STREQ(decoder->name(), "libavcodec");
    }
}

TEST_F(DecoderTest, BeforeTheFirstPictureTheTextureIsTheBlackDefault) {
    auto decoder = make(Config::NvdecCodec::h264);
    EXPECT_EQ(decoder->texture().id(), engine_.defaultTexture().id());
    EXPECT_FALSE(decoder->lastFrameMetadata().hasValue());
    EXPECT_FALSE(decoder->uploadDecodedImageToGl());
}

TEST_F(DecoderTest, StreamsDecodeLikeTheReferenceDecoder) {
    struct Case {
        const char* encoder;
        const char* reference;
        Config::NvdecCodec codec;
        AVColorSpace colorspace;
        AVColorRange range;
        int32_t expectedFormat;  // the colour format the stream must be converted with
        const char* formatName;
    };
    const Case cases[] = {
        {"libx264", "h264", Config::NvdecCodec::h264, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, 2,
         "YCbCr HD Reduced (BT.709)"},
        {"libx264", "h264", Config::NvdecCodec::h264, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, 3, "YCbCr HD Full (BT.709)"},
        {"libx264", "h264", Config::NvdecCodec::h264, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, 0,
         "YCbCr SD Reduced (BT.601)"},
        {"libx265", "hevc", Config::NvdecCodec::h265, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, 2,
         "YCbCr HD Reduced (BT.709)"},
        {"libx265", "hevc", Config::NvdecCodec::h265, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 2,
         "YCbCr HD Reduced (BT.709)"},
        {"mjpeg", "mjpeg", Config::NvdecCodec::m_j_p_e_g, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, 1,
         "YCbCr SD Full (BT.601)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.encoder << " colorspace " << c.colorspace << " range " << c.range);
        StreamSpec spec;
        spec.encoder = c.encoder;
        spec.colorspace = c.colorspace;
        spec.range = c.range;
        spec.width = 64;
        spec.height = 48;
        spec.frames = 6;
        const CodedStream stream = TestUtil::make_stream(spec);
        ASSERT_TRUE(stream.ok) << stream.error;
        const auto reference = TestUtil::reference_decode(c.reference, stream);
        ASSERT_EQ(reference.size(), stream.packets.size());

        auto decoder = make(c.codec);
        for (size_t i = 0; i < stream.packets.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "picture " << i);
            FrameMetadata metadata;
            metadata.frameNumber = static_cast<uint16_t>(100 + i);
            push(*decoder, stream.packets[i], FrameMetadataOption::some(metadata));
            ASSERT_TRUE(wait_for_picture(*decoder));
            Texture texture = decoder->texture();
            ASSERT_EQ(texture.width(), spec.width);
            ASSERT_EQ(texture.height(), spec.height);
            EXPECT_LE(max_difference(rgba_of(texture), TestUtil::yuv_to_rgba(reference[i], c.expectedFormat)), 3);
            ASSERT_TRUE(decoder->lastFrameMetadata().hasValue());
            EXPECT_EQ(decoder->lastFrameMetadata().value.frameNumber, 100 + i);
        }
        EXPECT_EQ(decoder->colorFormatName(), c.formatName);
        EXPECT_TRUE(decoder->isReady());
        EXPECT_TRUE(decoder->lastPictureFlag());
    }
}

TEST_F(DecoderTest, BadInputIsDroppedAndTheStreamRecovers) {
    StreamSpec spec;
    spec.frames = 4;
    const CodedStream stream = TestUtil::make_stream(spec);
    ASSERT_TRUE(stream.ok) << stream.error;
    const auto reference = TestUtil::reference_decode("h264", stream);
    auto decoder = make(Config::NvdecCodec::h264);
    auto* avcodec = dynamic_cast<AvcodecDecoder*>(decoder.get());
    ASSERT_NE(avcodec, nullptr);

    std::vector<uint8_t> garbage(4000);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>((i * 7919u) >> 3);
    // Start codes followed by nonsense NAL units, a truncated key frame, one byte.
    std::vector<uint8_t> startCodes = {0, 0, 0, 1, 0x65, 0xFF, 0xFF, 0, 0, 1, 0x67, 0x00, 0x00, 0x00};
    std::vector<uint8_t> truncated(stream.packets[0].begin(), stream.packets[0].begin() + stream.packets[0].size() / 3);
    for (const auto& bad : {garbage, startCodes, truncated, std::vector<uint8_t>{0x00}}) {
        push(*decoder, bad);
    }
    for (const auto& packet : stream.packets) push(*decoder, packet);
    ASSERT_TRUE(wait_for_picture(*decoder));
    // The newest picture wins: the last one of the stream (earlier ones may have been shown).
    const Timer timer;
    while (avcodec->publishedPictures() < static_cast<int64_t>(stream.packets.size()) && timer.elapsedMs() < 5000.0) {
        decoder->uploadDecodedImageToGl();
    }
    decoder->uploadDecodedImageToGl();
    EXPECT_LE(max_difference(rgba_of(decoder->texture()), TestUtil::yuv_to_rgba(reference.back(), 2)), 3);
    EXPECT_TRUE(avcodec->running());
}

// A link at heavy loss: every coded frame but the key frame comes with its second half lost, for
// 3 s, and the decoder complains of each. Its lines (of its context and its slice threads) are
// the one decoder's: the first lines of the run, then a count when the decoder goes, not 10
// lines a second for as long as the loss lasts.
TEST_F(DecoderTest, ALinkAtHeavyLossSaysItsFirstLinesThenACount) {
    StreamSpec spec;
    spec.width = 320;
    spec.height = 240;
    spec.frames = 150;
    spec.gop = 1000;
    const CodedStream stream = TestUtil::make_stream(spec);
    ASSERT_TRUE(stream.ok) << stream.error;
    TestUtil::CountingLogCapture log;
    av_log_set_callback(&avcodec_log);
    auto decoder = make(Config::NvdecCodec::h264);
    const Timer timer;
    for (size_t i = 0; i < stream.packets.size(); ++i) {
        std::vector<uint8_t> bytes = stream.packets[i];
        if (i > 0) std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), bytes.end(), uint8_t{0});
        push(*decoder, bytes);
        // 50 frames a second: 3 s of loss.
        while (timer.elapsedMs() < 20.0 * static_cast<double>(i + 1)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    decoder.reset();
    av_log_set_callback(&av_log_default_callback);
    const int said = log.count("[h264 @ 0x") - log.count("the last: [h264 @ 0x");
    EXPECT_EQ(said, kFfmpegFirstLines) << log.all();
    EXPECT_EQ(log.countWarnings("more lines of FFmpeg's were left out in"), 1) << log.all();
}

// A replay faster than the decoder: frames handed over while the one before still waits are
// dropped, each a warning. They are said as a run: the first lines, then a count (here when the
// decoder goes, before a minute has passed), not one line per dropped frame.
TEST_F(DecoderTest, DropsOfAReplayFasterThanTheDecoderAreSaidAsARun) {
    StreamSpec spec;
    spec.frames = 1;
    const CodedStream stream = TestUtil::make_stream(spec);
    ASSERT_TRUE(stream.ok) << stream.error;
    TestUtil::CountingLogCapture log;
    auto decoder = make(Config::NvdecCodec::h264);
    replay_faster_than_it_decodes(*decoder, stream.packets[0]);
    const uint64_t lost = decoder->framesLost();
    ASSERT_GT(lost, 20u) << "the decoder kept up with the replay";
    EXPECT_LE(log.count("Dropping data in the libavcodec decoder (is the decode load higher"), 10) << log.all();
    EXPECT_EQ(log.count("more frames were dropped"), 0) << log.all();  // within its first minute
    decoder.reset();
    EXPECT_EQ(log.countWarnings("Dropping data in the libavcodec decoder: "), 1) << log.all();
    EXPECT_EQ(log.count("more frames were dropped in"), 1) << log.all();
}

// This process stands still for `seconds` (SIGSTOP), as a station stopped by a debugger or frozen
// by a swap storm does: a child continues it.
void stand_still(double seconds) {
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct timespec wait{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
        ::nanosleep(&wait, nullptr);
        ::kill(parent, SIGCONT);
        ::_exit(0);
    }
    ::raise(SIGSTOP);
    int status = 0;
    ::waitpid(child, &status, 0);
}

// The drops in the catch-up after the program's own stand-still (what piled up meanwhile, here a
// replay faster than the decoder right after it) are its doing, not the decode load: one line for
// each stand-still, naming it, and none that asks about the CPU. Before, each catch-up logged up
// to ten lines asking whether the decode load was higher than the CPU could handle. Drops with no
// stand-still before them are said as the load's, as ever.
TEST_F(DecoderTest, DropsInTheCatchUpOfTheProgramsOwnStandStillAreSaidOnceAsThat) {
    StreamSpec spec;
    spec.frames = 1;
    const CodedStream stream = TestUtil::make_stream(spec);
    ASSERT_TRUE(stream.ok) << stream.error;
    own_stall_watch_start();
    auto decoder = make(Config::NvdecCodec::h264);
    TestUtil::CountingLogCapture log;
    const std::string ofCatchUp = "Dropping data in the libavcodec decoder in the catch-up after a stand-still of ";
    const std::string ofLoad = "Dropping data in the libavcodec decoder (is the decode load higher";
    for (int standStill = 1; standStill <= 2; ++standStill) {
        SCOPED_TRACE(standStill);
        stand_still(3.0);
        const uint64_t lost = decoder->framesLost();
        replay_faster_than_it_decodes(*decoder, stream.packets[0]);
        replay_faster_than_it_decodes(*decoder, stream.packets[0]);
        ASSERT_GT(decoder->framesLost() - lost, 20u) << "the decoder kept up with the replay";
        EXPECT_EQ(log.count(ofCatchUp), standStill) << log.all();
        EXPECT_EQ(log.count(ofCatchUp + "3."), standStill) << log.all();  // its length: 3 s, and what the stop took
        EXPECT_EQ(log.count(ofLoad), 0) << log.all();
        // Past the catch-up: the station runs on.
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    }
    replay_faster_than_it_decodes(*decoder, stream.packets[0]);
    EXPECT_GT(log.count(ofLoad), 0) << log.all();
    EXPECT_EQ(log.count(ofCatchUp), 2) << log.all();
}

// Frames lost at the decoder long ago (a replay faster than it, as a station's stand-still
// leaves) do not make it the cause of a frame refused much later, after a run of frames it kept
// up with: the refusal names no lost frames then.
TEST_F(DecoderTest, ARefusalLongAfterDropsDoesNotBlameTheDecoder) {
    StreamSpec spec;
    spec.frames = 8;
    const CodedStream stream = TestUtil::make_stream(spec);
    ASSERT_TRUE(stream.ok) << stream.error;
    TestUtil::CountingLogCapture log;
    auto decoder = make(Config::NvdecCodec::h264);
    replay_faster_than_it_decodes(*decoder, stream.packets[0]);
    ASSERT_GT(decoder->framesLost(), 0u) << "the decoder kept up with the replay";
    const uint64_t lost = decoder->framesLost();
    // The stream from its key frame, each frame handed over once the one before is done.
    for (const auto& packet : stream.packets) {
        push(*decoder, packet);
        ASSERT_TRUE(wait_for_picture(*decoder));
    }
    EXPECT_EQ(decoder->framesLost(), lost);
    // A frame whose slice is nonsense after a key frame's start code.
    const std::vector<uint8_t> nonsense = {0, 0, 0, 1, 0x65, 0xFF, 0xFF, 0, 0, 1, 0x67, 0x00, 0x00, 0x00};
    push(*decoder, nonsense);
    ASSERT_TRUE(TestUtil::wait_for([&] { return log.count("refused a coded frame as h264") > 0; }, 10)) << log.all();
    EXPECT_EQ(log.count("did not keep up"), 0) << log.all();
}

TEST_F(DecoderTest, AResolutionChangeMidStreamMakesANewTexture) {
    StreamSpec small;
    small.frames = 2;
    StreamSpec large = small;
    large.width = 96;
    large.height = 64;
    const CodedStream a = TestUtil::make_stream(small);
    const CodedStream b = TestUtil::make_stream(large);
    ASSERT_TRUE(a.ok && b.ok);
    const auto reference = TestUtil::reference_decode("h264", b);
    auto decoder = make(Config::NvdecCodec::h264);
    for (const auto& packet : a.packets) {
        push(*decoder, packet);
        ASSERT_TRUE(wait_for_picture(*decoder));
    }
    EXPECT_EQ(decoder->texture().width(), 64);
    for (const auto& packet : b.packets) {
        push(*decoder, packet);
        ASSERT_TRUE(wait_for_picture(*decoder));
    }
    Texture texture = decoder->texture();
    EXPECT_EQ(texture.width(), 96);
    EXPECT_EQ(texture.height(), 64);
    EXPECT_LE(max_difference(rgba_of(texture), TestUtil::yuv_to_rgba(reference.back(), 2)), 3);
}

TEST_F(DecoderTest, AStreamOfAnotherCodecShowsNothing) {
    StreamSpec spec;
    spec.frames = 3;
    const CodedStream stream = TestUtil::make_stream(spec);
    auto decoder = make(Config::NvdecCodec::h265);
    for (const auto& packet : stream.packets) push(*decoder, packet);
    const Timer timer;
    bool uploaded = false;
    while (timer.elapsedMs() < 300.0) uploaded = uploaded || decoder->uploadDecodedImageToGl();
    EXPECT_FALSE(uploaded);
    EXPECT_EQ(decoder->texture().id(), engine_.defaultTexture().id());
}

TEST(AvcodecColorFormat, FollowsTheSignalledMatrixAndRange) {
    struct Case {
        AVColorSpace colorspace;
        AVColorRange range;
        ColorFormat expected;
    };
    for (const Case& c : {Case{AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, ColorFormat::y_cb_cr_hd_reduced},
                          Case{AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, ColorFormat::y_cb_cr_hd_full},
                          Case{AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, ColorFormat::y_cb_cr_sd_reduced},
                          Case{AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG, ColorFormat::y_cb_cr_sd_full},
                          Case{AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, ColorFormat::y_cb_cr_sd_full},
                          Case{AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, ColorFormat::y_cb_cr_hd_reduced},
                          Case{AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_JPEG, ColorFormat::y_cb_cr_hd_reduced}}) {
        SCOPED_TRACE(testing::Message() << c.colorspace << " " << c.range);
        EXPECT_EQ(avcodec_color_format(c.colorspace, c.range), c.expected);
    }
}

}  // namespace
}  // namespace Mirn
