#include "modules/video_capture/video_capture_encoder_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "graphics/log_capture.h"
#include "rendered_source_fixture.h"
#include "sync/image_transfer_settings.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

using Config::GeneratorType;

Config::PanoramaVideoStream encoder_stream(GeneratorType type, int32_t w, int32_t h) {
    Config::PanoramaVideoStream stream;
    stream.id = 3;
    stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::encoder_test;
    auto& s = stream.typeData.video.capture.implData.encoder_test;
    s.generator_type = type;
    s.size_px = {w, h};
    return stream;
}

// The plasma as the generator defines it, recomputed here for pixel (x, y) (y counted from the
// texture's row 0).
std::array<int, 3> plasma_pixel(int x, int y, int w, float time, float speedPercent, float plasmaScale) {
    const double pi = 3.14159265358979;
    const double scale = w / 1920.0 * plasmaScale;
    const double px = (x + 0.5) / (240.0 * scale);
    const double py = (y + 0.5) / (240.0 * scale);
    const double t = time * speedPercent * 0.01 * 10.0;
    const double v = std::sin(px + t) + std::sin(0.5 * (py + t)) + std::sin(0.5 * (px + py + t)) +
                     std::sin(std::hypot(px - 4.0, py - 4.0) + t);
    std::array<int, 3> rgb{};
    for (int c = 0; c < 3; ++c) {
        rgb[c] = static_cast<int>(std::lround((0.5 + 0.5 * std::sin(pi * v + c * 2.0 * pi / 3.0)) * 255.0));
    }
    return rgb;
}

class EncoderTestSource : public TestUtil::RenderedSourceTest {
protected:
    void expectPlasma(const Texture& texture, float time, float speed, float scale) {
        const std::vector<uint8_t> pixels = TestUtil::read_texture(texture);
        const int w = texture.width();
        for (const auto& [x, y] : std::initializer_list<std::pair<int, int>>{{0, 0}, {5, 7}, {31, 17}, {63, 35}, {40, 2}}) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            const auto expected = plasma_pixel(x, y, w, time, speed, scale);
            const uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], expected[c], 3) << "channel " << c;
        }
    }
};

TEST_F(EncoderTestSource, PlasmaPixelsFollowTheFormulaAndTheGeneratorTime) {
    Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::plasma, 64, 36);
    auto& s = stream.typeData.video.capture.implData.encoder_test;
    s.speed = 20.0f;
    s.plasma_scale = 0.5f;
    auto source = VideoCaptureEncoderTest::create(&engine_, stream, {});
    EXPECT_STREQ(source->name(), "Encoder Test");
    ImageTransferApi* transfer = source->imageTransfer(stream);
    ASSERT_NE(transfer, nullptr);
    EXPECT_STREQ(transfer->displayName(), "Encoder Test");
    const ImageTransferSettings settings;

    source->update(frame(0.5), stream);  // drawn at generator time 0, then the time advances
    Texture texture = transfer->texture(settings, 0);
    ASSERT_TRUE(texture.valid());
    EXPECT_EQ(texture.size(), (Vec2i{64, 36}));
    EXPECT_EQ(stream.typeData.video.width, 64);
    EXPECT_EQ(stream.typeData.video.height, 36);
    expectPlasma(texture, 0.0f, 20.0f, 0.5f);

    source->update(frame(0.25), stream);
    expectPlasma(transfer->texture(settings, 0), 0.5f, 20.0f, 0.5f);
    EXPECT_EQ(source->frameCounter(), 2);
    EXPECT_DOUBLE_EQ(source->generatorTime(), 0.75);
    EXPECT_FALSE(transfer->texture(settings, 1).valid());
    EXPECT_TRUE(transfer->status().hasUploaded);
    EXPECT_EQ(transfer->lastUploadedMetadata().flag, 1u);
    EXPECT_EQ(transfer->gpuDropDetector(), nullptr);
}

TEST_F(EncoderTestSource, ANewSizeMakesANewTextureAtTheNextFrame) {
    Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::plasma, 64, 36);
    auto source = VideoCaptureEncoderTest::create(&engine_, stream, {});
    source->update(frame(0.01), stream);
    stream.typeData.video.capture.implData.encoder_test.size_px = {32, 20};
    EXPECT_EQ(source->imageTransfer(stream)->width(), 64);
    source->update(frame(0.01), stream);
    EXPECT_EQ(source->imageTransfer(stream)->width(), 32);
    EXPECT_EQ(source->imageTransfer(stream)->height(), 20);
    EXPECT_EQ(source->imageTransfer(stream)->packedSize(), pack_frame_size(32, 20));
    EXPECT_EQ(stream.typeData.video.width, 32);
    EXPECT_EQ(stream.typeData.video.height, 20);
}

TEST_F(EncoderTestSource, WarehousePrintsTheFrameNumberWithTheBitmapFont) {
    const int w = 160, h = 90;
    Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::warehouse, w, h);
    stream.typeData.video.capture.implData.encoder_test.warehouse_show_frame_number = true;
    auto source = VideoCaptureEncoderTest::create(&engine_, stream, {});
    const int masks[10] = {31599, 9362, 29671, 29391, 23497, 31183, 31215, 29257, 31727, 31695};
    struct Case {
        int updates;
        std::vector<int> digits;
    };
    int done = 0;
    for (const Case& c : {Case{1, {0}}, Case{13, {1, 2}}, Case{108, {1, 0, 7}}}) {
        SCOPED_TRACE(testing::Message() << "after " << c.updates << " frames");
        for (; done < c.updates; ++done) source->update(frame(1.0 / 60.0), stream);
        const std::vector<uint8_t> pixels = TestUtil::read_texture(source->imageTransfer(stream)->texture({}, 0));
        for (size_t k = 0; k < c.digits.size(); ++k) {
            for (int row = 0; row < 5; ++row) {
                for (int column = 0; column < 4; ++column) {
                    const int x = 8 + static_cast<int>(k) * 24 + column * 6 + 3;
                    const int y = 8 + (4 - row) * 6 + 3;  // texture row 0 is the picture's top
                    const bool lit = column < 3 && ((masks[c.digits[k]] >> ((2 - column) + 3 * row)) & 1) != 0;
                    const uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
                    EXPECT_EQ(p[0], lit ? 255 : 0) << "digit " << k << " row " << row << " column " << column;
                    EXPECT_EQ(p[1], lit ? 255 : 0);
                }
            }
        }
    }
}

TEST_F(EncoderTestSource, ShadertoyCodeIsFetchedOffTheRenderThreadAndDrawn) {
    const int w = 40, h = 20;
    Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::shadertoy, w, h);
    stream.typeData.video.capture.implData.encoder_test.shadertoy_id = "abc123";
    std::atomic<bool> onRenderThread{false};
    std::string askedId;
    VideoCaptureEncoderTest::Options options;
    options.download = [&](const std::string& id, std::string& code) {
        onRenderThread = get_thread_role() == kThreadRender;
        askedId = id;
        code = "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
               "    fragColor = vec4(fragCoord.x / iResolution.x, fragCoord.y / iResolution.y, 1.0, 1.0);\n}";
        return true;
    };
    TestUtil::CountingLogCapture log;
    auto source = VideoCaptureEncoderTest::create(&engine_, stream, options);
    const Timer timer;
    while (!source->generatorReady() && timer.elapsed() < 5.0) {
        source->update(frame(0.01), stream);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(source->generatorReady());
    EXPECT_FALSE(onRenderThread);
    EXPECT_EQ(askedId, "abc123");
    source->update(frame(0.01), stream);
    const std::vector<uint8_t> pixels = TestUtil::read_texture(source->imageTransfer(stream)->texture({}, 0));
    // The site's fragCoord runs up from the bottom left; the picture's top row is texture row 0.
    for (const auto& [x, y] : std::initializer_list<std::pair<int, int>>{{0, 0}, {9, 5}, {39, 19}, {20, 10}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
        EXPECT_NEAR(p[0], (x + 0.5) / w * 255.0, 2.0);
        EXPECT_NEAR(p[1], (h - y - 0.5) / h * 255.0, 2.0);
        EXPECT_EQ(p[2], 255);
    }
    // Uniforms the code does not name are never set, so none is reported missing.
    EXPECT_EQ(log.count("iTimeDelta"), 0) << log.all();
    EXPECT_EQ(log.count("iFrame"), 0) << log.all();
}

TEST_F(EncoderTestSource, ShadertoyCodeThatDoesNotBuildLeavesNoProgramAndNoCrash) {
    Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::shadertoy, 16, 16);
    VideoCaptureEncoderTest::Options options;
    options.download = [](const std::string&, std::string& code) {
        code = "this is not a shader";
        return true;
    };
    TestUtil::CountingLogCapture log;
    auto source = VideoCaptureEncoderTest::create(&engine_, stream, options);
    const Timer timer;
    while (source->downloadPending() && timer.elapsed() < 5.0) {
        source->update(frame(0.01), stream);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    source->update(frame(0.01), stream);
    EXPECT_FALSE(source->generatorReady());
    EXPECT_EQ(source->frameCounter(), 0);
    EXPECT_GE(log.count("does not compile"), 1) << log.all();
}

TEST_F(EncoderTestSource, AnEmptyIdOrAFailedDownloadDrawsNothing) {
    for (const bool emptyId : {true, false}) {
        SCOPED_TRACE(emptyId);
        Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::shadertoy, 16, 16);
        if (emptyId) stream.typeData.video.capture.implData.encoder_test.shadertoy_id.clear();
        auto source = VideoCaptureEncoderTest::create(&engine_, stream, {});  // the build's download fails
        const Timer timer;
        while (source->downloadPending() && timer.elapsed() < 5.0) {
            source->update(frame(0.01), stream);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        source->update(frame(0.01), stream);
        EXPECT_FALSE(source->generatorReady());
        EXPECT_EQ(source->frameCounter(), 0);
        EXPECT_EQ(stream.typeData.video.width, 16);  // the size is reported all the same
    }
}

TEST_F(EncoderTestSource, ADownloadThatHangsIsGivenUpWithoutStallingTheFrames) {
    Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::shadertoy, 16, 16);
    VideoCaptureEncoderTest::Options options;
    options.downloadTimeoutS = 0.2;
    options.download = [](const std::string&, std::string& code) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        code = "void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0); }";
        return true;
    };
    TestUtil::CountingLogCapture log;
    auto source = VideoCaptureEncoderTest::create(&engine_, stream, options);
    double slowest = 0.0;
    const Timer timer;
    while (source->downloadPending() && timer.elapsed() < 5.0) {
        Timer one;
        source->update(frame(0.01), stream);
        slowest = std::max(slowest, one.elapsed());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(source->downloadPending());
    EXPECT_LT(timer.elapsed(), 1.0);
    EXPECT_LT(slowest, 0.1);
    EXPECT_FALSE(source->generatorReady());
    EXPECT_EQ(log.count("no answer within"), 1) << log.all();
}

TEST_F(EncoderTestSource, ThePacingThreadAnnouncesFramesAtTheSyncRate) {
    Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::plasma, 16, 16);
    auto& s = stream.typeData.video.capture.implData.encoder_test;
    s.enable_sync = true;
    s.sync_framerate = 30.0f;
    auto source = VideoCaptureEncoderTest::create(&engine_, stream, {});
    ImageTransferApi* transfer = source->imageTransfer(stream);
    source->update(frame(0.011), stream);
    EXPECT_TRUE(source->pacingThreadRunning());
    transfer->takeNewFrameFlag();
    const Timer timer;
    while (timer.elapsed() < 1.0) {  // about 90 render frames per second
        source->update(frame(0.011), stream);
        std::this_thread::sleep_for(std::chrono::milliseconds(11));
    }
    const int32_t announced = transfer->takeNewFrameFlag();
    EXPECT_GE(announced, 24);
    EXPECT_LE(announced, 36);
    s.enable_sync = false;
    source->update(frame(0.011), stream);
    EXPECT_FALSE(source->pacingThreadRunning());
}

TEST_F(EncoderTestSource, ARateOfZeroOrBelowNeverDividesByZero) {
    Config::PanoramaVideoStream stream = encoder_stream(GeneratorType::plasma, 8, 8);
    auto& s = stream.typeData.video.capture.implData.encoder_test;
    s.enable_sync = true;
    for (const float rate : {0.0f, -5.0f}) {
        SCOPED_TRACE(rate);
        s.sync_framerate = rate;
        auto source = VideoCaptureEncoderTest::create(&engine_, stream, {});
        source->update(frame(0.01), stream);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(source->imageTransfer(stream)->takeNewFrameFlag(), 0);  // the slowest rate: no tick yet
    }
}

TEST(EncoderTestYaw, TakenModulo360) {
    struct Case {
        float in, out;
    };
    for (const Case& c : {Case{400.0f, 40.0f}, Case{-30.0f, 330.0f}, Case{360.0f, 0.0f}, Case{720.5f, 0.5f},
                          Case{12.0f, 12.0f}}) {
        SCOPED_TRACE(c.in);
        EXPECT_NEAR(wrap_yaw_degrees(c.in), c.out, 1e-4f);
    }
}

}  // namespace
}  // namespace Mirn
