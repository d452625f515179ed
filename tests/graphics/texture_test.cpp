/*
 * Checks the Texture and TextureHandle3d wrappers and the image decoder against a live GL context.
 * Image tests encode small pictures, load them from a file or from memory, and read the storage
 * back through download() or direct GL queries, so a comparison covers decoding, row order and
 * upload together. Refused input is judged by an invalid texture plus the number of logged errors.
 * Wrong buffer sizes are treated differently: they trip an assertion, so the failing calls run in
 * child processes that create their own GL context.
 */
#include "graphics/texture/texture.h"

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <csignal>
#include <cstring>
#include <thread>

#include "gl_fixture.h"
#include "graphics/texture/image_decode.h"
#include "image_files.h"
#include "log_capture.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

using TestUtil::GlTest;

// The buffer is sized exactly before the call: 3 x 2 RGBA gives 3 * 2 * 4 = 24 bytes. The cast
// comes first so that the product is computed in size_t. Passing Texture by value copies a handle,
// not the pixels.
std::vector<uint8_t> download(Texture texture) {
    std::vector<uint8_t> out(static_cast<size_t>(texture.width()) * texture.height() *
                             bytes_per_pixel(texture.format()));
    texture.download(out);
    return out;
}

class TextureGl : public GlTest {
protected:
    std::string dir_ = TestUtil::make_temp_dir("texture");
};

TEST_F(TextureGl, CreationByType) {
    TestUtil::CountingLogCapture log;
    // Values outside the four types created below. The loop expects an invalid texture from each
    // and three logged errors in total.
    for (int type : {0, 2, 6}) {
        SCOPED_TRACE(type);
        Texture t = Texture::create({4, 4}, static_cast<TextureType>(type), TextureFormat::RGBA,
                                    TextureFilter::Linear, TextureWrap::Repeat);
        EXPECT_FALSE(t.valid());
    }
    EXPECT_EQ(log.countErrors("Can't create texture of this type"), 3);
    EXPECT_EQ(texture_size(Texture{}), (Vec2i{0, 0}));

    for (TextureType type : {TextureType::Tex2d, TextureType::CubeMap, TextureType::External,
                             TextureType::Tex2dMultisample}) {
        SCOPED_TRACE(static_cast<int>(type));
        Texture t = Texture::createWithWrapST({8, 8}, type, TextureFormat::RGBA, TextureFilter::Linear,
                                              TextureWrap::Repeat, TextureWrap::Repeat);
        ASSERT_TRUE(t.valid());
        EXPECT_EQ(t.type(), type);
        EXPECT_EQ(texture_size(t), (Vec2i{8, 8}));
        // GL has no external-image target on desktop core profiles: the name stays 0 there.
        if (type != TextureType::External) {
            EXPECT_NE(t.id(), 0u);
        }
    }
}

TEST_F(TextureGl, PlanarYuvStorageIsOneAndAHalfFramesTall) {
    // The rows are the frame height plus half of it, rounded down: 1080 + 540 = 1620 and 1081 +
    // 540 = 1621.
    for (const auto& [height, rows] : {std::pair{1080, 1620}, std::pair{1081, 1621}}) {
        Texture yuv = Texture::createPlanarYuv({1920, height});
        EXPECT_EQ(yuv.size(), (Vec2i{1920, height}));
        EXPECT_EQ(yuv.format(), TextureFormat::Red);
        // size() reports the picture, not the taller storage, so the row count has to come from GL
        // itself.
        GLint storageHeight = 0;
        glGetTextureLevelParameteriv(yuv.id(), 0, GL_TEXTURE_HEIGHT, &storageHeight);
        EXPECT_EQ(storageHeight, rows);
    }
}

TEST_F(TextureGl, MatchingCopyIsIndependent) {
    EXPECT_FALSE(Texture::createMatching(Texture{}).valid());
    Texture source = Texture::create({3, 2}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                     TextureWrap::Repeat);
    const std::vector<uint8_t> image = TestUtil::gradient_rgba(3, 2, 7);
    source.upload(image);
    Texture copy = Texture::createMatching(source);
    ASSERT_TRUE(copy.valid());
    // The source was created with Nearest: contents and size are taken over, the filter is not.
    EXPECT_EQ(copy.filter(), TextureFilter::Linear);
    EXPECT_EQ(download(copy), image);
    // Overwriting the copy shows that it has storage of its own; a shared GL name would change
    // `source` as well.
    copy.upload(std::vector<uint8_t>(3 * 2 * 4, 9));
    EXPECT_EQ(download(source), image);
    Texture shared = source;  // copies share one handle
    EXPECT_EQ(shared.handle(), source.handle());
}

TEST_F(TextureGl, ForeignNamesAreNotDeleted) {
    GLuint name = 0;
    // glCreateTextures makes a real texture object at once. A name from glGenTextures would not
    // satisfy glIsTexture() until it was first bound.
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    { Texture foreign = Texture::fromExisting({2, 2}, name, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear); }
    EXPECT_TRUE(glIsTexture(name));
    glDeleteTextures(1, &name);
    uint32_t owned = 0;
    {
        Texture t = Texture::create({2, 2}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                    TextureWrap::Repeat);
        owned = t.id();
        Texture second = t;
        t = Texture{};
        EXPECT_TRUE(glIsTexture(owned));  // still held by `second`
    }
    EXPECT_FALSE(glIsTexture(owned));
}

TEST_F(TextureGl, GreyPngLoadsAsOpaqueRgbaAndFlipPutsTheTopRowLast) {
    // 2 x 2 grey: top row 10, 20; bottom row 30, 40.
    const std::string path = dir_ + "/grey.png";
    TestUtil::write_bytes(path, TestUtil::encode_png(2, 2, 1, {10, 20, 30, 40}));
    Texture flipped = Texture::loadFromFile(path.c_str(), TextureFilter::Nearest, TextureWrap::Repeat);
    ASSERT_TRUE(flipped.valid());
    EXPECT_EQ(flipped.format(), TextureFormat::RGBA);
    // Row by row: the file's bottom row 30, 40 comes first, and a grey value g becomes g, g, g,
    // 255.
    EXPECT_EQ(download(flipped), (std::vector<uint8_t>{30, 30, 30, 255, 40, 40, 40, 255,  //
                                                       10, 10, 10, 255, 20, 20, 20, 255}));
    Texture upright = Texture::loadFromFile(path.c_str(), TextureFilter::Nearest, TextureWrap::Repeat,
                                            TextureWrap::Repeat, false);
    EXPECT_EQ(download(upright), (std::vector<uint8_t>{10, 10, 10, 255, 20, 20, 20, 255,  //
                                                       30, 30, 30, 255, 40, 40, 40, 255}));
}

TEST_F(TextureGl, MissingFilesAndUndecodableBytes) {
    TestUtil::CountingLogCapture log;
    EXPECT_FALSE(Texture::loadFromFile("", TextureFilter::Linear, TextureWrap::Repeat).valid());
    // An empty path fails silently, whereas a path that can't be read is logged with its name.
    EXPECT_EQ(log.countErrors("Failed to load image"), 0);
    const std::string missing = dir_ + "/missing.png";
    EXPECT_FALSE(Texture::loadFromFile(missing.c_str(), TextureFilter::Linear, TextureWrap::Repeat).valid());
    EXPECT_EQ(log.countErrors("Failed to load image: " + missing), 1);

    const std::vector<uint8_t> garbage = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(Texture::loadPngFromMemory(garbage, TextureFilter::Linear, TextureWrap::Repeat, TextureWrap::Repeat,
                                            true)
                     .valid());
    EXPECT_FALSE(Texture::loadPngFromMemory({}, TextureFilter::Linear, TextureWrap::Repeat, TextureWrap::Repeat, true)
                     .valid());
    // A running total: one for the missing file, one for the garbage and one for the empty buffer.
    EXPECT_EQ(log.countErrors("Failed to load image"), 3);
}

TEST_F(TextureGl, HugeHeadersAreRefusedBeforeDecoding) {
    std::vector<uint8_t> png = TestUtil::encode_png(2, 2, 4, TestUtil::gradient_rgba(2, 2, 0));
    // IHDR width (big-endian, byte 16) claims 20000 pixels: wider than any GL texture.
    png[16] = 0;
    png[17] = 0;
    // 0x4E20 is 78 * 256 + 32 = 20000. The height stays 2, hence the `20000 x 2` expected in the
    // error.
    png[18] = 0x4E;
    png[19] = 0x20;
    DecodedImage image = decode_image_memory(png, false);
    EXPECT_FALSE(image);
    EXPECT_NE(image.error.find("20000 x 2"), std::string::npos) << image.error;
    TestUtil::CountingLogCapture log;
    EXPECT_FALSE(
        Texture::loadPngFromMemory(png, TextureFilter::Linear, TextureWrap::Repeat, TextureWrap::Repeat, false).valid());
    EXPECT_EQ(log.countErrors("Failed to load image"), 1);
}

TEST_F(TextureGl, MemoryDecodeReadsJpegAndMakesMipmaps) {
    // A flat colour survives both JPEG compression and averaging almost unchanged, so the smallest
    // level can be predicted as 200, give or take 2.
    std::vector<uint8_t> grey(8 * 8 * 3, 200);
    Texture jpeg = Texture::loadPngFromMemory(TestUtil::encode_jpg(8, 8, 3, grey), TextureFilter::Mipmap,
                                              TextureWrap::Repeat, TextureWrap::Repeat, true);
    ASSERT_TRUE(jpeg.valid());
    EXPECT_EQ(jpeg.size(), (Vec2i{8, 8}));
    uint8_t smallest[4] = {};
    // Sides halve from 8 to 4, 2 and 1, so level 3 is the last and holds one pixel of 4 bytes.
    // JPEG carries no alpha; the 255 checked below is filled in while loading.
    glGetTextureImage(jpeg.id(), 3, GL_RGBA, GL_UNSIGNED_BYTE, 4, smallest);  // the 1 x 1 level
    EXPECT_NEAR(smallest[0], 200, 2);
    EXPECT_EQ(smallest[3], 255);
}

TEST_F(TextureGl, FlipIsPerThread) {
    // A decode without flip on another thread between this thread's flip setting and its decode
    // must not change this thread's result.
    const std::vector<uint8_t> png = TestUtil::encode_png(1, 2, 1, {10, 90});
    // Whether the two decodes overlap depends on scheduling; twenty rounds make it likelier to
    // happen.
    for (int round = 0; round < 20; ++round) {
        std::thread other([&] { EXPECT_TRUE(decode_image_memory(png, false)); });
        DecodedImage mine = decode_image_memory(png, true);
        // Joined before the ASSERT below, which returns on failure: destroying a joinable
        // std::thread would call std::terminate.
        other.join();
        ASSERT_TRUE(mine);
        // The top pixel is 10 and the bottom one 90, so a flipped decode starts with 90; a lost
        // flip would give 10.
        EXPECT_EQ(mine.pixels.get()[0], 90);
    }
}

TEST_F(TextureGl, FloatUploadAndThreeDimensionalTextures) {
    Texture floats = Texture::create({2, 1}, TextureType::Tex2d, TextureFormat::RGBA32, TextureFilter::Nearest,
                                     TextureWrap::Repeat);
    // Two pixels of four floats. Values below 0 and above 1 would not survive a conversion to
    // normalised or clamped storage.
    const std::vector<float> values = {0.5f, -1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    floats.uploadFloat(values);
    std::vector<uint8_t> back = download(floats);
    std::vector<float> backFloats(8);
    std::memcpy(backFloats.data(), back.data(), 32);
    EXPECT_EQ(backFloats, values);

    TextureHandle3d lut = TextureHandle3d::create(2, 2, 2, TextureFormat::RGBA, TextureFilter::Linear,
                                                  TextureWrap::ClampToEdge, TextureWrap::ClampToEdge);
    ASSERT_TRUE(lut.valid());
    std::vector<uint8_t> volume(2 * 2 * 2 * 4);
    // Every byte is different (0 to 31), so a swapped row or slice would show up.
    for (size_t i = 0; i < volume.size(); ++i) volume[i] = static_cast<uint8_t>(i);
    lut.upload(volume);
    TextureHandle3d copy = TextureHandle3d::create(2, 2, 2, TextureFormat::RGBA, TextureFilter::Linear,
                                                   TextureWrap::ClampToEdge, TextureWrap::ClampToEdge);
    copy.copyFrom(lut);
    std::vector<uint8_t> volumeBack(volume.size());
    glGetTextureImage(copy.tex()->id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(volumeBack.size()),
                      volumeBack.data());
    EXPECT_EQ(volumeBack, volume);
}

// EXPECT_EXIT runs its statement in a child process and matches the signal and the stderr text
// there. This is a plain TEST, so no fixture context exists in the parent, and with_texture()
// creates one for a single call.
TEST(TextureDeath, SizeMismatchesAreProgrammingErrors) {
    auto with_texture = [](auto&& body) {
        TestUtil::GlTestContext gl;
        Texture t = Texture::create({1, 1}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                    TextureWrap::Repeat);
        body(t);
    };
    // The control case: one RGBA pixel is 4 bytes, so 4 is accepted while the 3 and 5 below are
    // not. The size must match exactly, not just suffice.
    with_texture([](Texture& t) { t.upload(std::vector<uint8_t>(4, 1)); });
    EXPECT_EXIT(with_texture([](Texture& t) { t.upload(std::vector<uint8_t>(3, 1)); }),
                testing::KilledBySignal(SIGTRAP), "Assertion failed: src/graphics/texture/texture");
    EXPECT_EXIT(with_texture([](Texture& t) { t.upload(std::vector<uint8_t>(5, 1)); }),
                testing::KilledBySignal(SIGTRAP), "Assertion failed");
    // One float per pixel is too few for RGBA: GL would read four.
    EXPECT_EXIT(with_texture([](Texture& t) { t.uploadFloat(std::vector<float>(1, 1.0f)); }),
                testing::KilledBySignal(SIGTRAP), "Assertion failed");
    EXPECT_EXIT(with_texture([](Texture& t) {
                    Texture other = Texture::create({2, 1}, TextureType::Tex2d, TextureFormat::RGBA,
                                                    TextureFilter::Nearest, TextureWrap::Repeat);
                    t.copyFrom(other);
                }),
                testing::KilledBySignal(SIGTRAP), "Assertion failed");
    // CreationByType makes a cube map with equal wraps; with S and T different the call must
    // assert.
    EXPECT_EXIT(with_texture([](Texture&) {
                    Texture::createWithWrapST({4, 4}, TextureType::CubeMap, TextureFormat::RGBA,
                                              TextureFilter::Linear, TextureWrap::ClampToEdge, TextureWrap::Repeat);
                }),
                testing::KilledBySignal(SIGTRAP), "Assertion failed");
    EXPECT_EXIT(with_texture([](Texture&) {
                    TextureHandle3d lut = TextureHandle3d::create(1, 1, 1, TextureFormat::RGBA, TextureFilter::Linear,
                                                                  TextureWrap::Repeat, TextureWrap::Repeat);
                    lut.uploadFloat(std::vector<float>(1, 0.0f));
                }),
                testing::KilledBySignal(SIGTRAP), "Assertion failed");
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

TEST_F(TextureGl, SamplingProblemsAreNamed) {
    // A mipmapped filter over a texture whose storage holds only level 0 samples as black.
    GLuint onlyLevelZero = 0;
    // glTexImage2D defines storage level by level, which lets a texture have level 0 and nothing
    // more; the glGenTextures name becomes a 2D texture at its first bind.
    glGenTextures(1, &onlyLevelZero);
    glBindTexture(GL_TEXTURE_2D, onlyLevelZero);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLuint allLevels = 0;
    glGenTextures(1, &allLevels);
    glBindTexture(GL_TEXTURE_2D, allLevels);
    // Defines sizes 8, 4, 2 and 1 as levels 0 to 3; then size becomes 0 and the loop ends. These
    // are the 4 levels that `only 1 of 4` counts.
    for (int level = 0, size = 8; size >= 1; ++level, size /= 2) {
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    struct Case {
        const char* name;
        Texture texture;
        const char* problem;  // a part of the reason; null: drawable
    };
    const auto made = [](TextureFilter filter) {
        return Texture::create({8, 4}, TextureType::Tex2d, TextureFormat::RGBA, filter, TextureWrap::ClampToEdge);
    };
    // A linear filter reads level 0 alone, so the same one-level texture is drawable with it and
    // not with the mipmapped filter.
    const Case cases[] = {
        {"linear", made(TextureFilter::Linear), nullptr},
        {"mipmapped storage", made(TextureFilter::Mipmap), nullptr},
        {"empty handle", Texture(), "no texture"},
        {"level 0 only, mipmapped filter",
         Texture::fromExisting({8, 8}, onlyLevelZero, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Mipmap),
         "only 1 of 4"},
        {"level 0 only, linear filter",
         Texture::fromExisting({8, 8}, onlyLevelZero, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear),
         nullptr},
        {"every level defined one by one",
         Texture::fromExisting({8, 8}, allLevels, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Mipmap),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string problem = texture_sampling_problem(c.texture);
        if (c.problem == nullptr) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
    // `cases` still refers to these names, but its fromExisting() textures won't delete them when
    // they go, so the test has to.
    glDeleteTextures(1, &onlyLevelZero);
    glDeleteTextures(1, &allLevels);
}

}  // namespace
}  // namespace Mirn
