/*
 * Checks the texture code from pure lookup tables up to real GL objects. The plain tests compare
 * enum, size and mip-level lookups with literal values, the fixture tests create textures, push
 * known bytes in and read them back or query GL for what was set, and the last tests count texture
 * and image units. Round trips draw their input from sample_pixels, which depends on the size
 * lookup that the table test pins down. Two kinds of state outlast a single call and must be put
 * back: GL's pixel-store settings and the counts of units in use.
 */
#include "graphics/gl/tex.h"

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "gl_fixture.h"
#include "graphics/gl/ssbo.h"
#include "graphics/texture/texture.h"

namespace Mirn {
namespace {

using TestUtil::GlTest;

// The five lookups are checked against one row per format, so a format added to the enum needs a
// row here. Invalid maps to zeros throughout: it has a name, but no size and no GL enums.
TEST(TextureFormatTable, NamesSizesAndGlEnums) {
    struct Case {
        TextureFormat format;
        const char* name;
        int32_t bytes;
        GLenum internal, pixel, type;
    };
    // The list type is spelled out because a bare nested brace list gives the loop no type to
    // deduce. The list lives until the loop ends, so holding the rows by reference is fine.
    for (const Case& c : std::initializer_list<Case>{
             {TextureFormat::Invalid, "Invalid", 0, 0, 0, 0},
             {TextureFormat::RGBA, "RGBA", 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
             {TextureFormat::BGRA, "BGRA", 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
             {TextureFormat::RGB, "RGB", 3, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE},
             {TextureFormat::Red, "Red", 1, GL_R8, GL_RED, GL_UNSIGNED_BYTE},
             {TextureFormat::Red16, "Red16", 2, GL_R16, GL_RED, GL_UNSIGNED_SHORT},
             {TextureFormat::Depth, "Depth", 4, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT},
             {TextureFormat::DepthStencil, "DepthStencil", 4, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL,
              GL_UNSIGNED_INT_24_8},
             {TextureFormat::DepthStencil32F8, "DepthStencil32F8", 8, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL,
              GL_FLOAT_32_UNSIGNED_INT_24_8_REV},
             {TextureFormat::SRGBA, "SRGBA", 4, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE},
             {TextureFormat::R32, "R32", 4, GL_R32F, GL_RED, GL_FLOAT},
             {TextureFormat::RGB32, "RGB32", 12, GL_RGB32F, GL_RGB, GL_FLOAT},
             {TextureFormat::RGBA16, "RGBA16", 8, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT},
             {TextureFormat::RGBA32, "RGBA32", 16, GL_RGBA32F, GL_RGBA, GL_FLOAT},
             {TextureFormat::I32, "I32", 4, GL_R32I, GL_RED_INTEGER, GL_INT},
             {TextureFormat::RGBA8UI, "RGBA8UI", 4, GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE},
             {TextureFormat::RGBA16UI, "RGBA16UI", 8, GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(texture_format_name(c.format), c.name);
        EXPECT_EQ(bytes_per_pixel(c.format), c.bytes);
        EXPECT_EQ(get_texture_internal_format_enum(c.format), static_cast<int32_t>(c.internal));
        EXPECT_EQ(get_texture_pixel_format_enum(c.format), c.pixel);
        EXPECT_EQ(get_texture_pixel_type_enum(c.format), c.type);
    }
    // Out-of-range values are treated in two ways: the GL enum lookups answer 0, while the name
    // and size lookups end the process, as the death test below expects.
    EXPECT_EQ(get_texture_internal_format_enum(static_cast<TextureFormat>(17)), 0);
    EXPECT_EQ(get_texture_pixel_type_enum(static_cast<TextureFormat>(-1)), 0u);
}

TEST(TextureFormatTableDeath, ValuesAboveTheTableAreFatal) {
    // EXPECT_EXIT runs the statement in a child process, so the trap does not end the test run.
    // The text is matched against what the child wrote to stderr.
    EXPECT_EXIT(texture_format_name(static_cast<TextureFormat>(17)), testing::KilledBySignal(SIGTRAP),
                "Illegal enum value");
    EXPECT_EXIT(bytes_per_pixel(static_cast<TextureFormat>(17)), testing::KilledBySignal(SIGTRAP),
                "Illegal enum value");
}

TEST(TextureEnums, TargetsWrapsCubeFacesAndMipCounts) {
    EXPECT_EQ(get_texture_target_enum(TextureType::Tex2d), static_cast<uint32_t>(GL_TEXTURE_2D));
    EXPECT_EQ(get_texture_target_enum(TextureType::External), 0x8D65u);
    EXPECT_EQ(get_texture_target_enum(TextureType::Buffer), static_cast<uint32_t>(GL_TEXTURE_BUFFER));
    EXPECT_EQ(get_texture_target_enum(static_cast<TextureType>(7)), 0u);
    EXPECT_EQ(get_wrap_enum(TextureWrap::MirroredRepeat), static_cast<uint32_t>(GL_MIRRORED_REPEAT));
    EXPECT_EQ(get_wrap_enum(static_cast<TextureWrap>(4)), 0u);
    // Layers follow GL's order of the face enums, +X, -X, +Y, -Y, +Z, -Z, as 0 to 5. The rows are
    // in another order, so a lookup that merely passed the position through would fail.
    struct FaceCase {
        CubeFace face;
        GLenum target;
        int32_t layer;
    };
    for (const FaceCase& c : std::initializer_list<FaceCase>{
             {CubeFace::NegativeY, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 3},
             {CubeFace::PositiveY, GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 2},
             {CubeFace::NegativeX, GL_TEXTURE_CUBE_MAP_NEGATIVE_X, 1},
             {CubeFace::PositiveX, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0},
             {CubeFace::PositiveZ, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 4},
             {CubeFace::NegativeZ, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 5},
             {CubeFace::None, 0, 0},
             {static_cast<CubeFace>(7), 0, 0},
         }) {
        SCOPED_TRACE(static_cast<int>(c.face));
        EXPECT_EQ(get_cube_face_target_enum(c.face), c.target);
        // The layer is derived from the GL target, not from the face. A target of 0 also gives
        // layer 0, the same as PositiveX, so a caller cannot recognise a missing face by its
        // layer.
        EXPECT_EQ(get_cube_face_layer(get_cube_face_target_enum(c.face)), c.layer);
    }
    // The largest side decides: 1920 halves, rounding down, through 960, 480, 240, 120, 60, 30,
    // 15, 7 and 3 to 1, which makes 11 levels.
    EXPECT_EQ(mip_level_count(1920, 1080, 0), 11);
    EXPECT_EQ(mip_level_count(256, 256, 0), 9);
    EXPECT_EQ(mip_level_count(1, 1, 0), 1);
    // The third argument is the depth and counts like the other sides: 64 needs seven levels down
    // to 1, where 4 x 4 alone would need three.
    EXPECT_EQ(mip_level_count(4, 4, 64), 7);
}

// Pixel data that survives a round trip in each format: normalised or integer components are
// any bit pattern, float components finite values, depth in [0, 1], the unused bits of the
// packed 32F+8 format zero.
std::vector<uint8_t> sample_pixels(TextureFormat format, int32_t width, int32_t height) {
    const int32_t bpp = bytes_per_pixel(format);
    const size_t count = static_cast<size_t>(width) * height;
    std::vector<uint8_t> bytes(count * bpp);
    // Gives 11, 48, 85 and so on, modulo 256. Because 37 is odd, the sequence repeats only after
    // 256 bytes, so swapped channels or shifted rows show up in a small image.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    auto put_float = [&](size_t at, float v) { std::memcpy(&bytes[at], &v, 4); };
    switch (format) {
        case TextureFormat::Depth:
            // For 15 pixels this runs from 0 to 14/15, so it stays below 1.
            for (size_t p = 0; p < count; ++p) put_float(p * 4, static_cast<float>(p) / static_cast<float>(count));
            break;
        case TextureFormat::DepthStencil32F8:
            for (size_t p = 0; p < count; ++p) {
                // Runs the other way from the Depth case, from 1.0 down to 1/15 for 15 pixels.
                put_float(p * 8, 1.0f - static_cast<float>(p) / static_cast<float>(count));
                // The stencil takes the low 8 bits of the second word. The mask matters from pixel
                // 20 on, where 20 * 13 + 5 = 265 wraps to 9.
                const uint32_t stencil = static_cast<uint32_t>(p * 13 + 5) & 0xFFu;
                std::memcpy(&bytes[p * 8 + 4], &stencil, 4);
            }
            break;
        case TextureFormat::R32:
        case TextureFormat::RGB32:
        case TextureFormat::RGBA32:
            // Starts at -3.0 and rises by 0.37, so negative values and values above 1 show that
            // float formats are stored without clamping.
            for (size_t f = 0; f < bytes.size() / 4; ++f) put_float(f * 4, static_cast<float>(f) * 0.37f - 3.0f);
            break;
        case TextureFormat::RGBA16:
            for (size_t h = 0; h < bytes.size() / 2; ++h) {
                // The 60 halves of a 5 x 3 image end at 0x3D9D. Infinity starts at 0x7C00, which
                // this step passes at h = 2341, so an image of 586 pixels or more would no longer
                // hold finite values only.
                const uint16_t half = static_cast<uint16_t>(0x3C00 + h * 7);  // 1.0 and a bit above: finite
                std::memcpy(&bytes[h * 2], &half, 2);
            }
            break;
        default: break;
    }
    return bytes;
}

// The tests built on this call GL directly, so they need a current context on the test's thread.
class TexGl : public GlTest {};

TEST_F(TexGl, EveryFormatRoundTripsUploadAndReadBack) {
    // 5 x 3 makes odd row lengths for the 1-, 2- and 3-byte formats, so the alignment rule runs.
    const int32_t width = 5, height = 3;
    for (int32_t f = 1; f < kTextureFormatCount; ++f) {
        const auto format = static_cast<TextureFormat>(f);
        SCOPED_TRACE(texture_format_name(format));
        Tex tex;
        tex.create2d(width, height, format, TextureFilter::Nearest, TextureWrap::ClampToEdge,
                     TextureWrap::ClampToEdge);
        const std::vector<uint8_t> pixels = sample_pixels(format, width, height);
        tex.upload(pixels.data(), width, height, 0, 0, 0);
        // The filler makes bytes that the download leaves unwritten differ from the expected
        // pixels.
        std::vector<uint8_t> back(pixels.size(), 0xEE);
        tex.download(back.data(), static_cast<int32_t>(back.size()), width);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(back, pixels);
        // 4 is GL's default. Under it GL would step 16 bytes for a 15-byte RGB row, so tightly
        // packed rows need another setting during the transfer. That setting belongs to the
        // context, and if left changed it would alter later transfers elsewhere.
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 4);
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 4);
    }
}

TEST_F(TexGl, SubRectUploadWithRowLength) {
    Tex tex;
    tex.create2d(4, 2, TextureFormat::RGB, TextureFilter::Nearest, TextureWrap::ClampToEdge, TextureWrap::ClampToEdge);
    std::vector<uint8_t> zero(4 * 2 * 3, 0);
    // New storage has undefined contents, so the texture is cleared first to give the texels
    // around the block a known value.
    tex.upload(zero.data(), 4, 2, 0, 0, 0);
    // A 3-pixel-wide source image of which the 2 x 2 left block goes to (1, 0).
    std::vector<uint8_t> source(3 * 2 * 3);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i + 1);
    // The last argument is the source row length in pixels. Source rows start at bytes 1 and 10,
    // so the block takes 1 to 6 and 10 to 15, and the third pixel of each row, 7 to 9 and 16 to
    // 18, is skipped.
    tex.upload(source.data(), 2, 2, 1, 0, 3);
    std::vector<uint8_t> back(zero.size());
    tex.download(back.data(), static_cast<int32_t>(back.size()), 4);
    const std::vector<uint8_t> expected = {0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0,  //
                                           0, 0, 0, 10, 11, 12, 13, 14, 15, 0, 0, 0};
    EXPECT_EQ(back, expected);
    // Starting at -1 keeps a query that writes nothing from passing as 0, the default that the
    // upload must restore.
    GLint rowLength = -1;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(rowLength, 0);
}

TEST_F(TexGl, UploadFloatConvertsToTheFormat) {
    Tex tex;
    tex.create2d(2, 1, TextureFormat::RGBA, TextureFilter::Nearest, TextureWrap::ClampToEdge,
                 TextureWrap::ClampToEdge);
    const float floats[8] = {0.0f, 1.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 0.25f};
    tex.uploadFloat(floats, 2, 1, 0, 0, 0);
    uint8_t back[8] = {};
    tex.download(back, 8, 2);
    // 0.5 * 255 = 127.5 may land on 127 or 128, and 0.25 * 255 = 63.75 gives 64, hence the
    // tolerance of one step.
    const uint8_t expected[8] = {0, 255, 128, 255, 255, 0, 0, 64};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(back[i], expected[i], 1) << i;
}

TEST_F(TexGl, CreationLevelsAndEmptyStorage) {
    Tex mip;
    mip.create2d(256, 256, TextureFormat::RGBA, TextureFilter::Mipmap, TextureWrap::Repeat, TextureWrap::Repeat);
    GLint levels = 0;
    glGetTextureParameteriv(mip.id(), GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
    EXPECT_EQ(levels, 9);
    GLint minFilter = 0;
    glGetTextureParameteriv(mip.id(), GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(mip.filter(), TextureFilter::Mipmap);

    Tex empty;
    // A zero side still yields a texture name, but no storage is allocated and no parameters are
    // set. Asking GL for zero-sized storage would raise an error, which the check at the end of
    // this test would report.
    empty.create2d(0, 16, TextureFormat::RGBA, TextureFilter::Nearest, TextureWrap::Repeat, TextureWrap::Repeat);
    EXPECT_NE(empty.id(), 0u);
    // Preset to 1 so that the expected 0 has to come from GL.
    GLint immutable = 1;
    glGetTextureParameteriv(empty.id(), GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
    EXPECT_EQ(immutable, 0);
    glGetTextureParameteriv(empty.id(), GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_NEAREST_MIPMAP_LINEAR);  // GL's default: nothing was set

    Tex cube;
    cube.createCubeMap(8, 8, TextureFormat::RGBA, TextureFilter::Linear, TextureWrap::ClampToEdge);
    EXPECT_EQ(cube.type(), TextureType::CubeMap);
    Tex volume;
    volume.create3d(4, 4, 64, TextureFormat::Red, TextureFilter::Mipmap, TextureWrap::Repeat, TextureWrap::Repeat);
    glGetTextureParameteriv(volume.id(), GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
    // The depth of 64 sets the count here, as in the mip_level_count case above.
    EXPECT_EQ(levels, 7);
    Tex multisample;
    multisample.create2dMultisample(16, 16, TextureFormat::RGBA);
    GLint samples = 0;
    glGetTextureLevelParameteriv(multisample.id(), 0, GL_TEXTURE_SAMPLES, &samples);
    EXPECT_EQ(samples, 4);
    // GL keeps an error until it is read, so this one check covers the calls made throughout the
    // test.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TexGl, WrappedTexturesSurviveTheirWrapperAndMovesEmptyTheSource) {
    GLuint name = 0;
    // glCreateTextures makes a real object at once. A name from glGenTextures would not count as a
    // texture until first bound, and the glIsTexture check below would fail.
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    {
        Tex wrapped = Tex::wrap(name, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear);
        EXPECT_FALSE(wrapped.owned());
    }
    EXPECT_TRUE(glIsTexture(name));
    // The wrapper did not own the name, so the test has to delete it.
    glDeleteTextures(1, &name);

    Tex a;
    a.create2d(2, 2, TextureFormat::RGBA, TextureFilter::Nearest, TextureWrap::Repeat, TextureWrap::Repeat);
    const uint32_t id = a.id();
    Tex b = std::move(a);
    EXPECT_EQ(a.id(), 0u);
    // A moved-from Tex reports itself as owning although its name is 0, so owned() alone does not
    // tell whether there is a texture.
    EXPECT_TRUE(a.owned());
    EXPECT_EQ(b.id(), id);
    {
        Tex c;
        c.create2d(2, 2, TextureFormat::RGBA, TextureFilter::Nearest, TextureWrap::Repeat, TextureWrap::Repeat);
        c = std::move(b);  // releases c's own texture first
        EXPECT_EQ(c.id(), id);
    }
    // The name went from a to b to c and was deleted with c. The emptied a and b outlive it and
    // must not delete it again, since GL may hand the same name out anew.
    EXPECT_FALSE(glIsTexture(id));
}

TEST_F(TexGl, ABufferViewSeesTheWholeStoreOfItsBuffer) {
    // The view reads the buffer's own store (no copy); a later re-specification is not followed.
    Ssbo buffer;
    const std::vector<float> floats(12, 2.5f);  // three RGBA32F texels
    // 12 floats of 4 bytes are 48 bytes, and at 16 bytes per RGBA32F texel the view is 3 x 1.
    buffer.uploadStatic(floats.data(), 48);
    Texture view = Texture::viewOfBuffer(buffer, TextureFormat::RGBA32);
    ASSERT_TRUE(view.valid());
    EXPECT_EQ(view.type(), TextureType::Buffer);
    EXPECT_EQ(view.size(), (Vec2i{3, 1}));
    GLint store = 0, bytes = 0, format = 0;
    glGetTextureLevelParameteriv(view.id(), 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING, &store);
    glGetTextureLevelParameteriv(view.id(), 0, GL_TEXTURE_BUFFER_SIZE, &bytes);
    glGetTextureLevelParameteriv(view.id(), 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(static_cast<uint32_t>(store), buffer.id());
    EXPECT_EQ(bytes, 48);
    EXPECT_EQ(format, GL_RGBA32F);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Taken before the view is replaced, because the name cannot be asked for afterwards.
    const uint32_t id = view.id();
    view = Texture();  // the last holder: deleted at once (a context is current)
    EXPECT_FALSE(glIsTexture(id));
}

TEST_F(TexGl, CopyAndSwizzle) {
    Tex source, destination;
    source.create2d(2, 2, TextureFormat::RGBA, TextureFilter::Nearest, TextureWrap::Repeat, TextureWrap::Repeat);
    destination.create2d(2, 2, TextureFormat::RGBA, TextureFilter::Nearest, TextureWrap::Repeat,
                         TextureWrap::Repeat);
    const uint8_t pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    source.upload(pixels, 2, 2, 0, 0, 0);
    destination.copyFrom(source, 2, 2, 0);
    uint8_t back[16] = {};
    destination.download(back, 16, 2);
    EXPECT_EQ(std::memcmp(back, pixels, 16), 0);

    // A swizzle is a texture parameter that GL applies when sampling; the stored bytes stay as
    // they are. Here red reads blue and alpha reads as one.
    destination.setSwizzle(Swizzle::Blue, Swizzle::Green, Swizzle::Red, Swizzle::One);
    GLint swizzle[4] = {};
    glGetTextureParameteriv(destination.id(), GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    EXPECT_EQ(swizzle[0], GL_BLUE);
    EXPECT_EQ(swizzle[3], GL_ONE);
}

TEST(TextureUnits, PerThreadStacks) {
    for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(Tex::allocateTextureUnit(), i);
    // The main thread holds all 32 units at this point, yet a new thread starts at 0, so the count
    // is kept per thread. The unit taken there is not released, and its count ends with the
    // thread.
    std::thread([] { EXPECT_EQ(Tex::allocateTextureUnit(), 0); }).join();
    // Without these releases, later tests on this thread would not start from unit 0.
    for (int32_t i = 0; i < 32; ++i) release_texture_unit();
    EXPECT_EQ(Tex::allocateTextureUnit(), 0);
    release_texture_unit();
    // Image units are counted apart from texture units and have their own limit of 8.
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(Tex::allocateImageUnit(), i);
    for (int32_t i = 0; i < 8; ++i) release_image_unit();
}

// Units are numbered from 0, so the 33rd texture unit and the 9th image unit are the first beyond
// the limits. The allocations happen in child processes and leave this process's counts unchanged.
TEST(TextureUnitsDeath, BeyondTheLimitsIsFatal) {
    EXPECT_EXIT(
        {
            for (int i = 0; i < 33; ++i) Tex::allocateTextureUnit();
        },
        testing::KilledBySignal(SIGTRAP), "Out of texture units");
    EXPECT_EXIT(
        {
            for (int i = 0; i < 9; ++i) Tex::allocateImageUnit();
        },
        testing::KilledBySignal(SIGTRAP), "Exceeded minimum guaranteed number of image units");
    // Releasing with nothing allocated must fail. This relies on earlier tests having returned
    // their units: with one still held, the release would have something to give back.
    EXPECT_EXIT(release_texture_unit(), testing::KilledBySignal(SIGTRAP), "Assertion failed: src/graphics/gl/tex");
    EXPECT_EXIT(release_image_unit(), testing::KilledBySignal(SIGTRAP), "Assertion failed: src/graphics/gl/tex");
}

}  // namespace
}  // namespace Mirn
