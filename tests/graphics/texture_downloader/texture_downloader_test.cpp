// Read-back of rendered textures through the worker thread's shared context and five pixel
// buffers, in every download format.

#include "graphics/texture_downloader/texture_downloader.h"

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/engine_config.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/window_fixture.h"
#include "types/frame/frame_to_rgba.h"

namespace Mirn {
namespace {

using F = DownloadFormat;

class Downloader : public testing::Test {
protected:
    void SetUp() override {
        TestUtil::ensure_main_thread();
        ASSERT_TRUE(glfwInit()) << "no display";
        CommandLineSwitches switches;
        switches.windowless = true;
        WindowSettings settings;
        settings.width = 320;
        settings.height = 240;
        settings.msaa = false;
        Window window(ApplicationType::Player, "mirn downloader test", settings, switches, nullptr);
        ASSERT_TRUE(window.valid());
        ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        engine_ = Engine::New::createWith(config);
        engine_.window() = std::move(window);
    }
    void TearDown() override {
        Window& window = engine_.window();
        engine_.meshFactory().destroy();
        engine_.shaderFactory().destroy();
        window.releaseContext();
        std::atomic<bool> done{false};
        std::thread render([&] {
            window.stopCallbacks();
            done = true;
        });
        while (!done) window.pumpEvents();
        render.join();
        window.destroy();
        engine_ = Engine();
    }

    // An RGBA8 texture whose uploaded row r (OpenGL's row r from the bottom) holds pixel(x, r).
    template <typename Pixel>
    static Texture texture_of(int32_t w, int32_t h, Pixel pixel) {
        std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 4);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const std::array<uint8_t, 4> p = pixel(x, y);
                std::memcpy(&bytes[(static_cast<size_t>(y) * w + x) * 4], p.data(), 4);
            }
        Texture t = Texture::create({w, h}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                    TextureWrap::ClampToEdge);
        t.upload(bytes);
        return t;
    }

    // Updates until an image is published; returns how many updates that took (0: none within
    // 10 s). An image waits for the worker thread and the rasteriser, which a loaded machine holds
    // up, so the wait is a time, not a count of updates.
    static int publish(TextureDownloader& d, const Texture& t, F format, ColorFormat colour = ColorFormat::y_cb_cr_hd_full) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int i = 1; std::chrono::steady_clock::now() < deadline; ++i) {
            if (d.update(t, format, colour)) return i;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return 0;
    }

    Engine engine_;
};

std::array<uint8_t, 4> pattern(int32_t x, int32_t y) {
    return {static_cast<uint8_t>(x * 16 + 1), static_cast<uint8_t>(y * 40 + 2), static_cast<uint8_t>(x + y * 3),
            static_cast<uint8_t>(200 + x)};
}

TEST_F(Downloader, EveryByteFormatReadsBackTheImage) {
    constexpr int32_t kW = 8, kH = 5;
    const Texture input = texture_of(kW, kH, pattern);
    struct Case {
        F format;
        int32_t bytesPerPixel;
        bool topFirst;
        int order[4];  // output byte i is input component order[i]
    };
    const Case cases[] = {
        {F::same, 4, true, {0, 1, 2, 3}},  {F::rgba, 4, true, {0, 1, 2, 3}}, {F::rgb, 3, true, {0, 1, 2, -1}},
        {F::argb, 4, true, {3, 0, 1, 2}},  {F::bgra, 4, true, {2, 1, 0, 3}}, {F::rgb_unflipped, 3, false, {0, 1, 2, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        TextureDownloader downloader = TextureDownloader::create(engine_.window(), engine_.shaderFactory(), engine_.meshFactory());
        EXPECT_EQ(downloader.latestImage().data, nullptr);
        const int updates = publish(downloader, input, c.format);
        // Five downloads are only counted; the sixth maps the first image that may be shown.
        ASSERT_GE(updates, 7);
        EXPECT_EQ(downloader.size(), (uint64_t{kH} << 32) | kW);
        const DownloadedImage image = downloader.latestImage();
        ASSERT_EQ(image.size, kW * kH * c.bytesPerPixel);
        for (int32_t row = 0; row < kH; ++row)
            for (int32_t x = 0; x < kW; ++x) {
                const int32_t uploadedRow = c.topFirst ? kH - 1 - row : row;
                const std::array<uint8_t, 4> expected = pattern(x, uploadedRow);
                for (int b = 0; b < c.bytesPerPixel; ++b) {
                    ASSERT_EQ(image.data[(row * kW + x) * c.bytesPerPixel + b], expected[c.order[b]])
                        << x << "," << row << " byte " << b;
                }
            }
    }
}

TEST_F(Downloader, UyvyAndV210DecodeBackToTheImage) {
    // Pairs of equal pixels, so 4:2:2 loses nothing but rounding.
    constexpr int32_t kW = 96, kH = 4;
    const auto pixel = [](int32_t x, int32_t y) -> std::array<uint8_t, 4> {
        const int32_t pair = x / 2;
        return {static_cast<uint8_t>(40 + pair * 4), static_cast<uint8_t>(200 - pair * 3), static_cast<uint8_t>(60 + y * 30), 255};
    };
    const Texture input = texture_of(kW, kH, pixel);
    struct Case {
        F format;
        VideoCaptureFormat decodeAs;
        ColorFormat colour;
        int32_t tolerance;
    };
    for (const Case& c : {Case{F::uyvy, VideoCaptureFormat::uyvy, ColorFormat::y_cb_cr_hd_full, 3},
                          Case{F::uyvy, VideoCaptureFormat::uyvy, ColorFormat::y_cb_cr_sd_reduced, 3},
                          Case{F::v210, VideoCaptureFormat::v210, ColorFormat::y_cb_cr_hd_full, 3},
                          Case{F::v210, VideoCaptureFormat::v210, ColorFormat::y_cb_cr_sd_reduced, 3}}) {
        SCOPED_TRACE(static_cast<int>(c.format) * 10 + static_cast<int>(c.colour));
        TextureDownloader downloader = TextureDownloader::create(engine_.window(), engine_.shaderFactory(), engine_.meshFactory());
        ASSERT_GT(publish(downloader, input, c.format, c.colour), 0);
        const DownloadedImage image = downloader.latestImage();
        ASSERT_EQ(image.size, static_cast<int32_t>(frame_byte_size(c.decodeAs, kW, kH)));
        Frame frame;
        frame.format = c.decodeAs;
        frame.width = kW;
        frame.height = kH;
        frame.planes[0] = const_cast<uint8_t*>(image.data);
        frame.strides[0] = image.size / kH;
        frame.planeSizes[0] = image.size;
        FrameConversion k;
        k.colorFormat = static_cast<int32_t>(c.colour);
        std::vector<uint8_t> back(kW * kH * 4);
        ASSERT_TRUE(frame_to_rgba(frame, k, back.data(), kW * 4));
        int32_t worst = 0;
        for (int32_t row = 0; row < kH; ++row)
            for (int32_t x = 0; x < kW; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const int32_t d = std::abs(back[(row * kW + x) * 4 + ch] - pixel(x, kH - 1 - row)[ch]);
                    worst = std::max(worst, d);
                }
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST_F(Downloader, CopiedAndDrawnConversionsGiveTheSameBytes) {
    // 8-bit RGBA and RGB pictures are copied and reordered by the worker; a half-float picture and
    // a swizzled one still go through the drawn conversion. Every path gives the same image.
    constexpr int32_t kW = 12, kH = 70;  // more than two of the worker's bands of rows
    const Texture rgba = texture_of(kW, kH, pattern);
    std::vector<float> floats;
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const std::array<uint8_t, 4> p = pattern(x, y);
            for (int c = 0; c < 4; ++c) floats.push_back(static_cast<float>(p[c]) / 255.0f);
            for (int c = 0; c < 3; ++c) rgb.push_back(p[c]);
        }
    Texture half = Texture::create({kW, kH}, TextureType::Tex2d, TextureFormat::RGBA16, TextureFilter::Nearest,
                                   TextureWrap::ClampToEdge);
    half.uploadFloat(floats);
    Texture rgbInput = Texture::create({kW, kH}, TextureType::Tex2d, TextureFormat::RGB, TextureFilter::Nearest,
                                       TextureWrap::ClampToEdge);
    rgbInput.upload(rgb);
    // Stored as B, G, R, A and swizzled back: sampling sees the pattern, a plain copy would not.
    Texture swizzled = texture_of(kW, kH, [](int32_t x, int32_t y) {
        const std::array<uint8_t, 4> p = pattern(x, y);
        return std::array<uint8_t, 4>{p[2], p[1], p[0], p[3]};
    });
    swizzled.setSwizzle(Swizzle::Blue, Swizzle::Green, Swizzle::Red, Swizzle::Alpha);
    for (F format : {F::rgb, F::rgb_unflipped, F::rgba, F::argb, F::bgra}) {
        SCOPED_TRACE(static_cast<int>(format));
        std::vector<std::vector<uint8_t>> images;
        for (const Texture* input : std::initializer_list<const Texture*>{&rgba, &half, &swizzled, &rgbInput}) {
            if (input == &rgbInput && format != F::rgb && format != F::rgb_unflipped) continue;  // alpha differs
            TextureDownloader downloader =
                TextureDownloader::create(engine_.window(), engine_.shaderFactory(), engine_.meshFactory());
            ASSERT_GT(publish(downloader, *input, format), 0);
            const DownloadedImage image = downloader.latestImage();
            images.emplace_back(image.data, image.data + image.size);
        }
        for (size_t i = 1; i < images.size(); ++i) {
            ASSERT_EQ(images[i].size(), images[0].size()) << i;
            for (size_t b = 0; b < images[0].size(); ++b) {
                ASSERT_LE(std::abs(images[i][b] - images[0][b]), 1) << "input " << i << " byte " << b;
            }
        }
    }
}

TEST_F(Downloader, OutputSizesOfThePackedFormats) {
    struct Case {
        F format;
        int32_t width, texels;
    };
    for (const Case& c : {Case{F::uyvy, 1921, 960}, Case{F::v210, 1920, 1280}, Case{F::v210, 1921, 1312},
                          Case{F::rgb, 1921, 1921}}) {
        EXPECT_EQ(download_output_size(c.format, {c.width, 2}), (Vec2i{c.texels, 2}));
    }
    TextureDownloader downloader = TextureDownloader::create(engine_.window(), engine_.shaderFactory(), engine_.meshFactory());
    const Texture wide = texture_of(1921, 2, pattern);
    downloader.update(wide, F::uyvy, ColorFormat::y_cb_cr_hd_full);
    EXPECT_EQ(downloader.size(), (uint64_t{2} << 32) | 960);
    // One pixel wide: no UYVY texel at all; nothing happens.
    const Texture narrow = texture_of(1, 2, pattern);
    EXPECT_FALSE(downloader.update(narrow, F::uyvy, ColorFormat::y_cb_cr_hd_full));
    EXPECT_EQ(downloader.size(), (uint64_t{2} << 32) | 960);
}

TEST_F(Downloader, RestartAndReleaseWithholdImagesUntilFiveNewDownloads) {
    TextureDownloader downloader = TextureDownloader::create(engine_.window(), engine_.shaderFactory(), engine_.meshFactory());
    const Texture small = texture_of(4, 4, pattern);
    ASSERT_GT(publish(downloader, small, F::rgba), 0);
    // After a release nothing is published until five more downloads have completed.
    downloader.releaseImage();
    EXPECT_EQ(downloader.latestImage().data, nullptr);
    EXPECT_GE(publish(downloader, small, F::rgba), 6);
    // A new size restarts the worker: the same wait again, then images of the new size.
    const Texture bigger = texture_of(6, 4, pattern);
    EXPECT_GE(publish(downloader, bigger, F::rgba), 7);
    EXPECT_EQ(downloader.latestImage().size, 6 * 4 * 4);
    // An empty downloader and an empty texture do nothing.
    TextureDownloader empty;
    EXPECT_FALSE(empty.update(small, F::rgba, ColorFormat::y_cb_cr_hd_full));
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_FALSE(downloader.update(Texture(), F::rgba, ColorFormat::y_cb_cr_hd_full));
}

}  // namespace
}  // namespace Mirn
