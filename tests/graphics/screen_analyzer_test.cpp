#include <gtest/gtest.h>

#include <glad/gl.h>

#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

#include "gl_fixture.h"
#include "graphics/gl/prg.h"
#include "graphics/gl/shd.h"
#include "graphics/screen_analyzer/screen_analyzer.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/target/renderbuffer.h"
#include "graphics/target/target.h"
#include "graphics/texture/texture.h"
#include "log_capture.h"

namespace Mirn {
namespace {

using TestUtil::GlTest;

// A video-placement id image on the CPU, four 16-bit channels per pixel, filled the way the
// video programs write it.
struct IdImage {
    int32_t width = 0, height = 0;
    std::vector<uint16_t> texels;

    IdImage(int32_t w, int32_t h) : width(w), height(h), texels(static_cast<size_t>(w) * h * 4, 0) {}
    uint16_t* at(int32_t x, int32_t y) { return &texels[(static_cast<size_t>(y) * width + x) * 4]; }
    // A pixel where `video` (0..15) of `streamer` is drawn at texture coordinate (u, v).
    void video(int32_t x, int32_t y, uint32_t streamer, uint32_t video, uint32_t u, uint32_t v) {
        uint16_t* t = at(x, y);
        t[0] = static_cast<uint16_t>(0x8000u | (streamer << 4) | video);
        t[1] = static_cast<uint16_t>(u);
        t[2] = static_cast<uint16_t>(v);
        t[3] = static_cast<uint16_t>(t[3] | (1u << video));
    }
    // A pixel that only marks `video` present (a stripe of another video of the streamer).
    void present(int32_t x, int32_t y, uint32_t streamer, uint32_t video) {
        uint16_t* t = at(x, y);
        t[0] = static_cast<uint16_t>(t[0] | (streamer << 4));
        t[3] = static_cast<uint16_t>(t[3] | (1u << video));
    }
    Texture upload() const {
        Texture texture = Texture::create({width, height}, TextureType::Tex2d, TextureFormat::RGBA16UI,
                                          TextureFilter::Nearest, TextureWrap::ClampToEdge);
        const auto* bytes = reinterpret_cast<const uint8_t*>(texels.data());
        texture.upload(Slice<const uint8_t>(bytes, static_cast<int32_t>(texels.size() * 2)));
        return texture;
    }
};

// Two remote streamers over a 200 x 120 screen (not a multiple of the 32 x 32 work groups):
//  - streamer 0, video 0: a 50 x 40 block at (10, 5), u = 3000 + 100 (x - 10), v = 5000 + 200 (y - 5);
//  - streamer 3, videos 2 and 5 striped over one 80 x 50 block at (100, 60): even x + y pixels carry
//    video 2 (u = 20000 + 10 x, v = 30000 + 10 y), odd ones video 5 (u = 40000 + 10 x, v = 50000 + 10 y),
//    and every pixel marks both videos present;
//  - streamer 31, video 15: the screen's last pixel, at u = 65535, v = 0;
//  - a pixel of a 41st streamer, which the records have no room for.
IdImage two_streamers_scene() {
    IdImage image(200, 120);
    for (int32_t y = 5; y < 45; ++y)
        for (int32_t x = 10; x < 60; ++x) image.video(x, y, 0, 0, 3000 + 100 * (x - 10), 5000 + 200 * (y - 5));
    for (int32_t y = 60; y < 110; ++y) {
        for (int32_t x = 100; x < 180; ++x) {
            if ((x + y) % 2 == 0) {
                image.video(x, y, 3, 2, 20000 + 10 * x, 30000 + 10 * y);
                image.present(x, y, 3, 5);
            } else {
                image.video(x, y, 3, 5, 40000 + 10 * x, 50000 + 10 * y);
                image.present(x, y, 3, 2);
            }
        }
    }
    image.video(199, 119, 31, 15, 65535, 0);
    image.video(70, 100, 40, 3, 1234, 1234);
    return image;
}

// What two_streamers_scene must give, worked out from its description: the bounds of each
// video's own coordinates and all pixels where it is present.
std::map<int32_t, ScreenRecord> two_streamers_expected() {
    std::map<int32_t, ScreenRecord> expected;
    expected[screen_record_index(0, 1)] = {3000, 3000 + 100 * 49, 5000, 5000 + 200 * 39, 50 * 40};
    expected[screen_record_index(3, 3)] = {21000, 21790, 30600, 31090, 80 * 50};
    expected[screen_record_index(3, 6)] = {41000, 41790, 50600, 51090, 80 * 50};
    expected[screen_record_index(31, 16)] = {65535, 65535, 0, 0, 1};
    return expected;
}

void expect_records(const ScreenAnalysis& analysis, const std::map<int32_t, ScreenRecord>& expected) {
    const ScreenRecord empty;
    for (int32_t i = 0; i < kScreenRecordCount; ++i) {
        SCOPED_TRACE(testing::Message() << "record " << i);
        const auto it = expected.find(i);
        const ScreenRecord& want = it != expected.end() ? it->second : empty;
        const ScreenRecord& got = analysis.records[static_cast<size_t>(i)];
        EXPECT_EQ(got.xMin, want.xMin);
        EXPECT_EQ(got.xMax, want.xMax);
        EXPECT_EQ(got.yMin, want.yMin);
        EXPECT_EQ(got.yMax, want.yMax);
        EXPECT_EQ(got.pixelCount, want.pixelCount);
    }
}

// Calls analyze as a render loop would until a result arrives (a few seconds at most, for a
// loaded machine); the number of calls it took goes to `calls`.
std::optional<ScreenAnalysis> analyze_until_result(ScreenAnalyzer& analyzer, const Texture& ids, int32_t& calls) {
    calls = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        ++calls;
        if (std::optional<ScreenAnalysis> result = analyzer.analyze(ids)) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

// Copies a single-sampled id texture into sample 0 of a multisampled one and writes a record of
// streamer 5 into the other samples, which the analysis must never see.
void fill_multisampled(const Texture& source, const Texture& target) {
    static const char* kSource = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(rgba16ui, binding = 0) uniform readonly uimage2D src;
layout(rgba16ui, binding = 1) uniform writeonly uimage2DMS dst;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst)))) return;
    imageStore(dst, p, 0, imageLoad(src, p));
    for (int s = 1; s < 4; ++s) imageStore(dst, p, s, uvec4(0x8000u | (5u << 4), 7u, 7u, 1u));
}
)";
    Shd stage(ShaderType::Compute);
    stage.source(kSource);
    ASSERT_TRUE(stage.compile());
    Prg program(false);
    program.attach(stage);
    ASSERT_TRUE(program.link());
    program.use();
    glBindImageTexture(0, source.id(), 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA16UI);
    glBindImageTexture(1, target.id(), 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA16UI);
    glDispatchCompute(static_cast<GLuint>((target.width() + 7) / 8), static_cast<GLuint>((target.height() + 7) / 8), 1);
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    program.unuse();
    program.destroy();
    stage.destroy();
}

class ScreenAnalyzerGl : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        factory = ShaderFactory::New::create();
    }
    ShaderFactory factory;
};

TEST_F(ScreenAnalyzerGl, MeasuresEachVideoInTwoPhases) {
    ScreenAnalyzer analyzer = ScreenAnalyzer::New::create(factory, false);
    ASSERT_TRUE(analyzer);
    const Texture ids = two_streamers_scene().upload();

    EXPECT_FALSE(analyzer.pending());
    EXPECT_FALSE(analyzer.analyze(ids).has_value());  // the dispatch never returns a result
    EXPECT_TRUE(analyzer.pending());
    int32_t calls = 0;
    std::optional<ScreenAnalysis> result = analyze_until_result(analyzer, ids, calls);
    ASSERT_TRUE(result.has_value());
    EXPECT_GE(calls, 1);
    EXPECT_FALSE(analyzer.pending());
    EXPECT_EQ(result->screenPixels, 200.0f * 120.0f);
    expect_records(*result, two_streamers_expected());

    // A result is used before the next pass starts: the following call dispatches again, and
    // the second pass over a cleared screen finds nothing (every record reset, none accumulated).
    const Texture cleared = IdImage(200, 120).upload();
    EXPECT_FALSE(analyzer.analyze(cleared).has_value());
    EXPECT_TRUE(analyzer.pending());
    result = analyze_until_result(analyzer, cleared, calls);
    ASSERT_TRUE(result.has_value());
    expect_records(*result, {});
}

TEST_F(ScreenAnalyzerGl, ReadsSampleZeroOfAMultisampledTexture) {
    const Texture source = two_streamers_scene().upload();
    const Texture ids = Texture::create(source.size(), TextureType::Tex2dMultisample, TextureFormat::RGBA16UI,
                                        TextureFilter::Nearest, TextureWrap::ClampToEdge);
    fill_multisampled(source, ids);
    ScreenAnalyzer analyzer = ScreenAnalyzer::New::create(factory, true);
    EXPECT_FALSE(analyzer.analyze(ids).has_value());
    int32_t calls = 0;
    const std::optional<ScreenAnalysis> result = analyze_until_result(analyzer, ids, calls);
    ASSERT_TRUE(result.has_value());
    expect_records(*result, two_streamers_expected());
}

TEST_F(ScreenAnalyzerGl, TinyTextureCountsAsTheSmallestScreen) {
    IdImage image(20, 10);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x) image.video(x, y, 1, 0, 65535 * x / 19, 65535 * y / 9);
    const Texture ids = image.upload();
    ScreenAnalyzer analyzer = ScreenAnalyzer::New::create(factory, false);
    EXPECT_FALSE(analyzer.analyze(ids).has_value());
    int32_t calls = 0;
    const std::optional<ScreenAnalysis> result = analyze_until_result(analyzer, ids, calls);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->screenPixels, kMinScreenPixels);
    const ScreenRecord& r = result->records[static_cast<size_t>(screen_record_index(1, 1))];
    EXPECT_EQ(r.pixelCount, 200u);
    const ScreenRegion region = screen_region_of(r, true, result->screenPixels);
    EXPECT_EQ(region, (ScreenRegion{0, 65535, 0, 65535, 200.0f / 11776.0f}));
}

TEST_F(ScreenAnalyzerGl, RefusesAnIdTextureOfTheOtherKind) {
    TestUtil::CountingLogCapture log;
    const Texture single = IdImage(40, 40).upload();
    const Texture rgba = Texture::create({40, 40}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                         TextureWrap::ClampToEdge);
    ScreenAnalyzer multisampled = ScreenAnalyzer::New::create(factory, true);
    ScreenAnalyzer plain = ScreenAnalyzer::New::create(factory, false);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(multisampled.analyze(single).has_value());
        EXPECT_FALSE(plain.analyze(rgba).has_value());
        EXPECT_FALSE(plain.analyze(Texture()).has_value());
    }
    EXPECT_FALSE(multisampled.pending());
    EXPECT_FALSE(plain.pending());
    EXPECT_EQ(log.countErrors("Screen analysis needs a multisampled RGBA16UI id texture, got a single-sampled RGBA16UI"), 1);
    EXPECT_EQ(log.countErrors("Screen analysis needs a single-sampled RGBA16UI id texture, got a single-sampled RGBA"), 1);
}

// The render target's id attachment as the render thread makes it: the per-frame clear empties
// it, single- and multisampled, and leaves the pass drawing to colour 0 only.
TEST_F(ScreenAnalyzerGl, RenderTargetClearEmptiesTheIdAttachment) {
    for (const bool msaa : {false, true}) {
        SCOPED_TRACE(msaa ? "multisampled" : "single-sampled");
        const Texture scene = two_streamers_scene().upload();
        Texture ids;
        if (msaa) {
            ids = Texture::create(scene.size(), TextureType::Tex2dMultisample, TextureFormat::RGBA16UI,
                                  TextureFilter::Nearest, TextureWrap::ClampToEdge);
            fill_multisampled(scene, ids);
        } else {
            ids = scene;
        }
        Target target =
            Target::fromRenderbuffer(RenderbufferHandle::create(scene.size(), TextureFormat::SRGBA, msaa ? 4 : 0),
                                     TextureFormat::DepthStencil32F8);
        target.attachColor(ids, 1);
        target.clearColorToZero(1);
        glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);

        ScreenAnalyzer analyzer = ScreenAnalyzer::New::create(factory, msaa);
        EXPECT_FALSE(analyzer.analyze(target.colorTexture(1)).has_value());
        int32_t calls = 0;
        const std::optional<ScreenAnalysis> result = analyze_until_result(analyzer, target.colorTexture(1), calls);
        ASSERT_TRUE(result.has_value());
        expect_records(*result, {});
    }
}

TEST(ScreenRecordIndex, StreamerAndCaptureIndex) {
    struct Case {
        int32_t streamer, capture, index;
    };
    for (const Case& c : std::initializer_list<Case>{
             {0, 1, 0}, {0, 16, 15}, {2, 3, 34}, {31, 16, 511}, {32, 1, -1}, {0, 0, -1}, {0, 17, -1}, {-1, 1, -1}}) {
        SCOPED_TRACE(testing::Message() << c.streamer << " " << c.capture);
        EXPECT_EQ(screen_record_index(c.streamer, c.capture), c.index);
    }
}

TEST(ScreenRegionOf, SnapsCropsScalesAndClamps) {
    struct Case {
        const char* what;
        ScreenRecord record;
        bool crop;
        float screen;
        ScreenRegion region;  // occupation as the count the video is credited with, / screen
        double count;
    };
    const ScreenRecord empty;
    const int32_t m = 65535;
    // Scaled count without crop: the visible pixels over the visible share of each side.
    const double scaled = 5000.0 / ((32000.0 / 65535.0) * (20000.0 / 65535.0));
    for (const Case& c : std::initializer_list<Case>{
             {"empty, cropped", empty, true, 100000, {0, 0, 0, 0}, 0},
             {"empty, whole video", empty, false, 100000, {0, m, 0, m}, 0},
             {"within 1000 of every edge", {999, 64536, 500, 65000, 1000}, true, 100000, {0, m, 0, m}, 1000},
             {"just outside the snap", {1000, 64535, 1000, 64535, 1000}, true, 100000, {1000, 64535, 1000, 64535}, 1000},
             {"a minimum of 65535 is no bound", {65535, 65535, 65535, 65535, 4}, true, 100000, {0, m, 0, m}, 4},
             {"maximum capped at 65535", {20000, 70000, 20000, 30000, 10}, true, 100000, {20000, m, 20000, 30000}, 10},
             {"scaled up without crop", {16000, 48000, 20000, 40000, 5000}, false, 1e6f, {0, m, 0, m}, scaled},
             {"same box cropped", {16000, 48000, 20000, 40000, 5000}, true, 1e6f, {16000, 48000, 20000, 40000}, 5000},
             {"narrower than 5 %: not scaled", {10000, 13000, 10000, 50000, 300}, false, 20000, {0, m, 0, m}, 300},
             {"3276 wide is under 5 %", {10000, 13276, 0, m, 300}, false, 20000, {0, m, 0, m}, 300},
             {"3277 wide is 5 %", {10000, 13277, 0, m, 300}, false, 1e6f, {0, m, 0, m}, 300.0 * 65535.0 / 3277.0},
             {"more than the screen clamps to 1", {0, m, 0, m, 50000}, true, 20000, {0, m, 0, m}, 20000},
             {"tiny screen divides by 11776", {0, m, 0, m, 200}, true, 11776, {0, m, 0, m}, 200},
             {"a smaller screen still divides by 11776", {0, m, 0, m, 200}, true, 200, {0, m, 0, m}, 200},
         }) {
        SCOPED_TRACE(c.what);
        const ScreenRegion got = screen_region_of(c.record, c.crop, c.screen);
        EXPECT_EQ(got.x0, c.region.x0);
        EXPECT_EQ(got.x1, c.region.x1);
        EXPECT_EQ(got.y0, c.region.y0);
        EXPECT_EQ(got.y1, c.region.y1);
        const double screen = std::max(static_cast<double>(c.screen), 11776.0);
        // The credited count is whole pixels: allow one pixel of rounding.
        EXPECT_NEAR(got.occupation, std::min(c.count / screen, 1.0), 1.0 / screen + 1e-6);
    }
}

}  // namespace
}  // namespace Mirn
