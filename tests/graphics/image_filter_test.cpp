/*
 * Runs the image filters on the GPU and compares the pixels read back with reference results
 * computed on the CPU. A test builds an Image from a function of position, the fixture's run()
 * uploads it, applies the filter and downloads the output, and expect_near() compares the two
 * within a few 8-bit steps. The CPU reference rounds to whole bytes after each blur direction,
 * because a reference kept in floats would drift from 8-bit work textures. One filter object
 * serves a whole test, so state left by an earlier run can reach a later one, and some tests rely
 * on that.
 */
#include "graphics/texture/image_filter.h"

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/engine_config.h"
#include "generated_settings/panorama_video_settings.h"
#include "gl_fixture.h"
#include "graphics/gl/global.h"
#include "graphics/shader/shader_factory.h"

namespace Mirn {
namespace {

using Config::BlurKernel;
using Config::FilterSettings;
using Config::FilterType;

// An RGB image on the CPU, values 0..255, rows bottom-up like GL's.
struct Image {
    int w = 0, h = 0;
    std::vector<float> v;  // w * h * 3
    // Texels are row-major with three interleaved channels: in a 16-wide image (2, 1, 0) is
    // element (1 * 16 + 2) * 3 = 54. Neither overload checks bounds, so callers clamp first.
    float& at(int x, int y, int c) { return v[(static_cast<size_t>(y) * w + x) * 3 + c]; }
    float at(int x, int y, int c) const { return v[(static_cast<size_t>(y) * w + x) * 3 + c]; }
};

// Takes a plain function pointer, so a lambda passed here must not capture anything.
Image image_of(int w, int h, float (*f)(int x, int y, int c)) {
    Image im{w, h, std::vector<float>(static_cast<size_t>(w) * h * 3)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) im.at(x, y, c) = f(x, y, c);
    return im;
}

// The filter input is RGBA while Image holds RGB, so an opaque alpha is added. The cast to a byte
// drops fractions and needs values in 0..255; the test images hold whole numbers, so nothing is
// lost.
Texture upload(const Image& im) {
    std::vector<uint8_t> rgba(static_cast<size_t>(im.w) * im.h * 4);
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * im.w + x) * 4];
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(im.at(x, y, c));
            p[3] = 255;
        }
    // Nearest filtering with clamped edges matches the clamped coordinates of blur_direction(); a
    // repeating wrap would give different border pixels.
    Texture t = Texture::create({im.w, im.h}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                TextureWrap::ClampToEdge);
    t.upload(rgba);
    return t;
}

// The output must be RGB, since the buffer is sized for three bytes per texel. The format check
// records a failure but does not stop the download.
Image download(Texture t) {
    EXPECT_EQ(t.format(), TextureFormat::RGB);
    std::vector<uint8_t> rgb(static_cast<size_t>(t.width()) * t.height() * 3);
    t.download(rgb);
    Image im{t.width(), t.height(), std::vector<float>(rgb.begin(), rgb.end())};
    return im;
}

// Rounds to the nearest byte value and clamps, so a sharpened 270 becomes 255 and -12 becomes 0,
// as storing in an 8-bit texture does.
float quantise(float v) { return std::clamp(std::round(v), 0.0f, 255.0f); }

// One direction of the separable kernel with clamp-to-edge, stored as 8 bits like the RGB work
// textures.
Image blur_direction(const Image& in, const std::vector<float>& weights, int dx, int dy) {
    Image out = in;
    const int m = static_cast<int>(weights.size());
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            for (int c = 0; c < 3; ++c) {
                // weights[0] belongs to the centre texel and is added once; weights[i] serves the
                // two texels at distance i. The list therefore holds half of a symmetric kernel.
                float sum = weights[0] * in.at(x, y, c);
                for (int i = 1; i < m; ++i) {
                    // Both coordinates are clamped separately, so at x = 0 the left neighbour is
                    // the border texel itself and counts again.
                    sum += weights[i] * (in.at(std::clamp(x + i * dx, 0, in.w - 1), std::clamp(y + i * dy, 0, in.h - 1), c) +
                                         in.at(std::clamp(x - i * dx, 0, in.w - 1), std::clamp(y - i * dy, 0, in.h - 1), c));
                }
                out.at(x, y, c) = quantise(sum);
            }
    return out;
}

Image blur(const Image& in, const std::vector<float>& weights, int passes) {
    Image out = in;
    // A pass is vertical first, then horizontal. With rounding in between, swapping the two can
    // change results by a step.
    for (int p = 0; p < passes; ++p) out = blur_direction(blur_direction(out, weights, 0, 1), weights, 1, 0);
    return out;
}

// The size check returns from this helper at once, so the loop cannot read past the shorter image.
void expect_near(const Image& actual, const Image& expected, float tolerance) {
    ASSERT_EQ(actual.v.size(), expected.v.size());
    int bad = 0;
    for (size_t i = 0; i < actual.v.size(); ++i) {
        // Every value beyond the tolerance raises the count, but just the first four are printed,
        // which keeps a wholly wrong image from flooding the log.
        if (std::fabs(actual.v[i] - expected.v[i]) > tolerance && ++bad < 5) {
            ADD_FAILURE() << "value " << i << ": " << actual.v[i] << " expected " << expected.v[i];
        }
    }
    EXPECT_EQ(bad, 0);
}

// A repeatable pattern with large jumps between neighbours, so that a wrong tap or weight shows.
// For (1, 2, 0) it gives (73 + 302 + 0 + 14) % 256 = 133.
float noise(int x, int y, int c) { return static_cast<float>((x * 73 + y * 151 + c * 37 + x * y * 7) % 256); }

// Half kernels as blur_direction() expects them: 1/3 + 2 * 1/3 = 1 here, and 0.375 + 2 * (0.25 +
// 0.0625) = 1 for the next.
const std::vector<float> kBox3 = {1.0f / 3, 1.0f / 3};
const std::vector<float> kGauss5 = {0.375f, 0.25f, 0.0625f};

class ImageFilterGl : public TestUtil::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        engine_ = Engine::New::createWith(config);
        // Blending is switched off so that the filter passes replace what their targets hold.
        set_blending(false, BlendFactor::One, BlendFactor::Zero);
        filter_ = ImageFilter::create(engine_.meshFactory(), engine_.shaderFactory());
        ASSERT_TRUE(filter_.valid());
    }
    // Teardown runs in reverse of setup: the filter goes before the engine whose factories it was
    // created with, and both go before the base fixture is torn down.
    void TearDown() override {
        filter_.destroy();
        engine_ = Engine();
        GlTest::TearDown();
    }
    // Returns a CPU copy, so a result stays valid after the next run has overwritten the output
    // texture.
    Image run(FilterSettings settings, const Image& input) {
        filter_.apply(settings, upload(input));
        return download(filter_.outputTexture());
    }
    static FilterSettings settings(FilterType type, int passes, float amount = 2.0f, float cutoff = 0.05f,
                                   BlurKernel kernel = BlurKernel::box3) {
        FilterSettings s;
        s.filter_type = type;
        s.blur_kernel = kernel;
        s.passes = passes;
        s.sharpen_amount = amount;
        s.edge_cutoff = cutoff;
        return s;
    }

    Engine engine_;
    ImageFilter filter_;
};

TEST(BlurKernelLines, WeightsSumToOne) {
    // Ten kernels, 0 to 9; the value 10 is used at the end of the test as the first one out of
    // range.
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        const auto lines = blur_kernel_defines(static_cast<BlurKernel>(k));
        ASSERT_EQ(lines.size(), 2u);
        int m = 0;
        ASSERT_EQ(std::sscanf(lines[0].c_str(), "#define M %d", &m), 1);
        const std::string list = lines[1].substr(lines[1].find("(") + 1);
        std::vector<double> weights;
        // Reads numbers until strtod makes no progress, which happens at the closing bracket. The
        // inner loop skips the float suffix, commas and blanks between them.
        for (const char* p = list.c_str(); *p;) {
            char* end = nullptr;
            const double w = std::strtod(p, &end);
            if (end == p) break;
            weights.push_back(w);
            p = end;
            while (*p == 'f' || *p == ',' || *p == ' ') ++p;
        }
        ASSERT_EQ(static_cast<int>(weights.size()), m);
        // Side weights count twice because they apply on both sides of the centre. A total other
        // than 1 would brighten or darken the image.
        const double total = weights[0] + 2 * std::accumulate(weights.begin() + 1, weights.end(), 0.0);
        EXPECT_NEAR(total, 1.0, 1e-6);
    }
    // Gaussian 15: the binomial row of order 14 over 2^14.
    const auto g15 = blur_kernel_defines(BlurKernel::gaussian15)[1];
    EXPECT_NE(g15.find("0.2094726563"), std::string::npos);  // 3432 / 16384
    EXPECT_TRUE(blur_kernel_defines(static_cast<BlurKernel>(10)).empty());
}

TEST_F(ImageFilterGl, BlurMatchesTheSeparableKernel) {
    const Image input = image_of(16, 12, noise);
    expect_near(run(settings(FilterType::blur, 1), input), blur(input, kBox3, 1), 1.0f);
    // Three passes round more often than one, hence the wider tolerance.
    expect_near(run(settings(FilterType::blur, 3, 2.0f, 0.05f, BlurKernel::gaussian5), input), blur(input, kGauss5, 3),
                2.0f);
}

TEST_F(ImageFilterGl, SharpenWithAmountZeroIsTheInputAndOneDoublesTheDifference) {
    const Image input = image_of(16, 12, noise);
    expect_near(run(settings(FilterType::sharpen, 1, 0.0f), input), input, 1.0f);
    const Image blurred = blur(input, kBox3, 1);
    Image expected = input;
    // Sharpening adds amount * (input - blurred) to the input. With amount 1 and an input of 100
    // over a blur of 80 the result is 2 * 100 - 80 = 120.
    for (size_t i = 0; i < expected.v.size(); ++i) expected.v[i] = quantise(2 * input.v[i] - blurred.v[i]);
    expect_near(run(settings(FilterType::sharpen, 1, 1.0f), input), expected, 1.0f);
}

TEST_F(ImageFilterGl, EdgePreservingBlurTakesTheBlurOnlyInSmoothAreas) {
    const Image input = image_of(16, 12, noise);
    // With a cutoff of 0 no difference is shorter than the cutoff, so the input must come back
    // everywhere.
    expect_near(run(settings(FilterType::blur_with_edges, 1, 1.0f, 0.0f), input), input, 1.0f);
    // Differences are at most sqrt(3) (unit RGB cube): a cutoff of 0.5 in units of 1.0 per
    // channel keeps the blur wherever the difference vector is shorter than half a unit.
    const Image blurred = blur(input, kBox3, 1);
    Image expected = blurred;
    for (int y = 0; y < input.h; ++y)
        for (int x = 0; x < input.w; ++x) {
            float len2 = 0;
            for (int c = 0; c < 3; ++c) len2 += std::pow((input.at(x, y, c) - blurred.at(x, y, c)) / 255.0f, 2.0f);
            // A difference of 100 in all three channels has length sqrt(3) * 100 / 255 = 0.68 and
            // keeps the input; one of 60 has 0.41 and takes the blur.
            if (std::sqrt(len2) >= 0.5f)
                for (int c = 0; c < 3; ++c) expected.at(x, y, c) = input.at(x, y, c);
        }
    expect_near(run(settings(FilterType::blur_with_edges, 1, 1.0f, 0.5f), input), expected, 2.0f);
}

TEST_F(ImageFilterGl, MedianRemovesAOnePixelLine) {
    const Image input = image_of(16, 12, [](int, int y, int) { return y == 5 ? 255.0f : 0.0f; });
    const Image out = run(settings(FilterType::mean, 1), input);
    EXPECT_EQ(*std::max_element(out.v.begin(), out.v.end()), 0.0f);
    // A wide bar (five rows) survives: the median keeps what most taps agree on.
    const Image bar = image_of(16, 12, [](int, int y, int) { return y >= 3 && y <= 7 ? 255.0f : 0.0f; });
    EXPECT_EQ(run(settings(FilterType::mean, 1), bar).at(8, 5, 0), 255.0f);
}

TEST_F(ImageFilterGl, BilateralBlurKeepsStrongEdges) {
    const Image edge = image_of(16, 4, [](int x, int, int) { return x < 8 ? 0.0f : 255.0f; });
    const Image out = run(settings(FilterType::bilateral, 1), edge);
    // Columns 7 and 8 are the two sides of the step, where a plain box blur would give 85 and 170.
    EXPECT_LT(out.at(7, 1, 0), 3.0f);
    EXPECT_GT(out.at(8, 1, 0), 252.0f);
    const Image flat = image_of(16, 4, [](int, int, int c) { return 40.0f + 50.0f * static_cast<float>(c); });
    expect_near(run(settings(FilterType::bilateral, 2), flat), flat, 1.0f);
}

TEST_F(ImageFilterGl, MotionBlurOnAStillPictureIsTheSharpenedPicture) {
    const Image input = image_of(16, 12, noise);
    // The first run stores a blur of this picture, which the second run then finds as the old one.
    // Its own output is ignored.
    run(settings(FilterType::motion_blur, 1, 1.0f), input);
    const Image second = run(settings(FilterType::motion_blur, 1, 1.0f), input);  // old blur == new blur: d = 0
    expect_near(second, run(settings(FilterType::sharpen, 1, 1.0f), input), 1.0f);
}

TEST_F(ImageFilterGl, KernelChangesRebuildTheBlurShaderOnce) {
    const Image input = image_of(8, 8, noise);
    // Counted before the kernel changes, so one added program in five frames shows that later
    // frames reuse it.
    const size_t programs = engine_.shaderFactory().size();
    for (int frame = 0; frame < 5; ++frame) run(settings(FilterType::blur, 1, 2.0f, 0.05f, BlurKernel::gaussian15), input);
    EXPECT_EQ(engine_.shaderFactory().size(), programs + 1);
}

TEST_F(ImageFilterGl, NewSizesMakeNewTexturesWithTheInputsFilter) {
    // Leaves the filter with 8 x 8 textures, so the next call has to replace them.
    run(settings(FilterType::blur, 1), image_of(8, 8, noise));
    Texture mipmapped = Texture::create({16, 16}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Mipmap,
                                        TextureWrap::ClampToEdge);
    mipmapped.upload(std::vector<uint8_t>(16 * 16 * 4, 200));
    filter_.apply(settings(FilterType::blur, 1), mipmapped);
    Texture out = filter_.outputTexture();
    EXPECT_EQ(out.size(), (Vec2i{16, 16}));
    EXPECT_EQ(out.filter(), TextureFilter::Mipmap);
    uint8_t level4[3] = {};
    glGetTextureImage(out.id(), 4, GL_RGB, GL_UNSIGNED_BYTE, 3, level4);  // the 1 x 1 level
    // A blur of a constant image stays constant, so the smallest level holds 200 if the mipmaps
    // were rebuilt from the new output.
    EXPECT_NEAR(level4[0], 200, 1);
}

TEST_F(ImageFilterGl, PassCountsAreClamped) {
    const Image input = image_of(16, 12, noise);
    // Zero passes would leave the output as the last call left it; one pass is the minimum.
    run(settings(FilterType::sharpen, 1, 0.0f), image_of(16, 12, [](int, int, int) { return 0.0f; }));
    expect_near(run(settings(FilterType::blur, 0), input), blur(input, kBox3, 1), 1.0f);
    // The two runs may be evaluated in either order. That does no harm, as each one returns its
    // own CPU copy.
    expect_near(run(settings(FilterType::blur, 100000), input), run(settings(FilterType::blur, kMaxFilterPasses), input),
                0.0f);
}

}  // namespace
}  // namespace Mirn
