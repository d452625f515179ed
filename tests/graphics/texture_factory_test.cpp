/*
 * Runs the texture factory against a live GL context and a working upload worker, then checks
 * murmur_hash64a() against fixed values. A test makes a small PNG, asks for it by path or by
 * bytes, and holds a 1 x 1 placeholder until finishLoads() has drained the worker and called
 * update(); after that the same handle shows the image. PNG is lossless, so pixels read back are
 * compared exactly with gradient_rgba(). The collision test builds two byte strings of equal hash
 * from its own copy of the block mixing.
 */
#include "graphics/texture/texture_factory.h"

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/engine_config.h"
#include "graphics/gl/gl_async_worker.h"
#include "image_files.h"
#include "log_capture.h"
#include "support/test_support.h"
#include "utils/murmur_hash.h"
#include "window_fixture.h"

namespace Mirn {
namespace {

using Clock = std::chrono::steady_clock;

using TestUtil::pixels_of;

class TextureFactoryGl : public TestUtil::WindowTest {
protected:
    // A failed ASSERT_TRUE returns from here; gtest then skips the test body but still runs
    // TearDown(), which therefore has to cope with a half-built fixture.
    void SetUp() override {
        WindowTest::SetUp();
        open();
        ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
        EngineConfig config;
        config.services.glAsyncWorker = config.services.textureFactory = true;
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_.glAsyncWorker().start(&window_));
        engine_.connectServices();
        dir_ = TestUtil::make_temp_dir("factory");
    }
    // The engine is replaced while window_ still exists, because the base TearDown() releases the
    // GL context and destroys the window. Textures held by a test body are locals and are gone
    // before this runs.
    void TearDown() override {
        engine_ = Engine();  // the worker goes before the factory
        WindowTest::TearDown();
    }
    TextureFactory& factory() { return engine_.textureFactory(); }

    // Frames until the worker has finished everything pushed so far and update() ran.
    void finishLoads() {
        std::atomic<bool> marker{false};
        engine_.glAsyncWorker().push([&] { marker = true; });
        // The ten-second limit turns a stuck worker into failed expectations instead of a test run
        // that hangs.
        const auto start = Clock::now();
        while (!marker && Clock::now() - start < std::chrono::seconds(10)) window_.pumpEvents();
        factory().update();
    }
    std::string writePng(const std::string& name, int w, int h, uint8_t seed) {
        const std::string path = dir_ + "/" + name;
        TestUtil::write_bytes(path, TestUtil::encode_png(w, h, 4, TestUtil::gradient_rgba(w, h, seed)));
        return path;
    }
    Texture fromPath(const std::string& path, TextureFilter filter = TextureFilter::Nearest) {
        return factory().instanceFromPath(path, filter, TextureWrap::ClampToEdge, TextureWrap::ClampToEdge, false);
    }
    Texture fromData(const std::vector<uint8_t>& bytes) {
        return factory().instanceFromData(bytes, TextureDataType::EncodedImage, TextureFilter::Nearest,
                                          TextureWrap::ClampToEdge, TextureWrap::ClampToEdge, false);
    }

    Engine engine_;
    std::string dir_;
};

TEST_F(TextureFactoryGl, PlaceholderAtOnceThenTheImageInTheSameHandle) {
    const std::string path = writePng("a.png", 3, 2, 10);
    Texture first = fromPath(path);
    Texture second = fromPath(path);
    ASSERT_TRUE(first.valid());
    EXPECT_EQ(first.handle(), second.handle());  // one texture per path
    EXPECT_EQ(first.size(), (Vec2i{1, 1}));
    EXPECT_EQ(pixels_of(first), (std::vector<uint8_t>{0, 0, 0, 0}));
    finishLoads();
    EXPECT_EQ(first.size(), (Vec2i{3, 2}));
    EXPECT_EQ(pixels_of(second), TestUtil::gradient_rgba(3, 2, 10));
    EXPECT_EQ(fromPath(path).handle(), first.handle());
}

TEST_F(TextureFactoryGl, TheLastHolderFreesTheTextureAndALaterRequestReloads) {
    const std::string path = writePng("b.png", 2, 2, 20);
    uint32_t glName = 0;
    std::weak_ptr<TextureHandle> watch;
    {
        Texture t = fromPath(path);
        finishLoads();
        glName = t.id();
        watch = t.handle();
        EXPECT_TRUE(glIsTexture(glName));
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(glIsTexture(glName));
    Texture again = fromPath(path);
    EXPECT_EQ(again.size(), (Vec2i{1, 1}));  // a new placeholder: loading again
    finishLoads();
    EXPECT_EQ(again.size(), (Vec2i{2, 2}));
}

TEST_F(TextureFactoryGl, ReleasedBeforeTheLoadEndsNothingLeaks) {
    const std::string path = writePng("c.png", 4, 4, 30);
    std::weak_ptr<TextureHandle> watch;
    {
        Texture t = fromPath(path);
        watch = t.handle();
    }
    finishLoads();  // the loaded texture finds its placeholder gone and dies
    EXPECT_TRUE(watch.expired());
    Texture later = fromPath(path);
    finishLoads();
    EXPECT_EQ(later.size(), (Vec2i{4, 4}));
}

TEST_F(TextureFactoryGl, PercentTwentyIsASpaceForTheFileButNotForTheKey) {
    const std::string spaced = writePng("with space.png", 2, 3, 40);
    const std::string encoded = dir_ + "/with%20space.png";
    Texture a = fromPath(encoded);
    Texture b = fromPath(spaced);
    EXPECT_NE(a.handle(), b.handle());
    finishLoads();
    EXPECT_EQ(a.size(), (Vec2i{2, 3}));
    EXPECT_EQ(pixels_of(a), pixels_of(b));
}

TEST_F(TextureFactoryGl, TheFirstRequestsParametersWin) {
    const std::string path = writePng("d.png", 4, 4, 50);
    Texture mip = fromPath(path, TextureFilter::Mipmap);
    // The path already has a texture, held by `mip`, so this request joins it and its Linear
    // filter is ignored.
    Texture linear = fromPath(path, TextureFilter::Linear);
    finishLoads();
    EXPECT_EQ(linear.handle(), mip.handle());
    EXPECT_EQ(linear.filter(), TextureFilter::Mipmap);
}

TEST_F(TextureFactoryGl, MissingFilesStayTransparentAndLogOnce) {
    TestUtil::CountingLogCapture log;
    const std::string missing = dir_ + "/missing.png";
    Texture t = fromPath(missing);
    Texture again = fromPath(missing);
    finishLoads();
    // Asked for after the failure is known: `t` still holds the entry, so the missing file is not
    // reported again and the count below stays at 1.
    Texture third = fromPath(missing);
    finishLoads();
    EXPECT_EQ(t.size(), (Vec2i{1, 1}));
    EXPECT_EQ(pixels_of(third), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(log.countErrors("Failed to load image: " + missing), 1);
    // An empty path yields an invalid texture, unlike empty bytes, which get a placeholder in
    // BytesShareByContent.
    EXPECT_FALSE(fromPath("").valid());
}

TEST_F(TextureFactoryGl, BytesShareByContent) {
    const std::vector<uint8_t> png = TestUtil::encode_png(2, 2, 4, TestUtil::gradient_rgba(2, 2, 60));
    std::vector<uint8_t> copy = png;
    Texture a = fromData(png);
    Texture b = fromData(copy);
    EXPECT_EQ(a.handle(), b.handle());
    copy.back() ^= 1;  // one byte differs (a trailing byte after the image)
    Texture c = fromData(copy);
    EXPECT_NE(c.handle(), a.handle());
    finishLoads();
    EXPECT_EQ(pixels_of(a), TestUtil::gradient_rgba(2, 2, 60));

    TestUtil::CountingLogCapture log;
    Texture empty = fromData({});
    Texture other = factory().instanceFromData({}, static_cast<TextureDataType>(3), TextureFilter::Nearest,
                                               TextureWrap::ClampToEdge, TextureWrap::ClampToEdge, false);
    finishLoads();
    EXPECT_EQ(empty.size(), (Vec2i{1, 1}));
    EXPECT_EQ(log.countErrors("Failed to load image"), 1);  // the unknown kind is not even decoded
}

// MurmurHash64A is not collision-resistant: for any two prefixes of equal length a block can be
// appended to one of them so that both hash alike. The decoder ignores what follows the image.
uint64_t mix(uint64_t k) {
    // Odd, so multiplication by m can be undone modulo 2^64, which unmix() relies on.
    constexpr uint64_t m = 0xc6a4a7935bd1e995ull;
    k *= m;
    k ^= k >> 47;
    return k * m;
}
// Undoes mix() back to front: multiply by the inverse of m, undo the shift, multiply by the
// inverse again.
uint64_t unmix(uint64_t k) {
    constexpr uint64_t m = 0xc6a4a7935bd1e995ull;
    uint64_t inverse = m;  // Newton's iteration for m^-1 mod 2^64
    // An odd m satisfies m * m = 1 mod 8, so m itself is an inverse correct to 3 bits. A round
    // doubles the correct bits: 6, 12, 24, 48, 96. Five rounds cover 64 bits and the sixth changes
    // nothing.
    for (int i = 0; i < 6; ++i) inverse *= 2 - m * inverse;
    k *= inverse;
    k ^= k >> 47;  // its own inverse for shifts above 32
    return k * inverse;
}
// Hash state for seed 0 once the whole 8-byte blocks are consumed; a shorter rest is ignored.
// totalLength is the length of the finished buffer, since the hash mixes it in before the first
// block.
uint64_t state_after_blocks(const std::vector<uint8_t>& bytes, uint32_t totalLength) {
    constexpr uint64_t m = 0xc6a4a7935bd1e995ull;
    uint64_t h = uint64_t{totalLength} * m;
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        uint64_t k = 0;
        std::memcpy(&k, &bytes[i], 8);
        h = (h ^ mix(k)) * m;
    }
    return h;
}

TEST_F(TextureFactoryGl, AHashCollisionNeverServesTheWrongImage) {
    std::vector<uint8_t> a = TestUtil::encode_png(2, 2, 4, TestUtil::gradient_rgba(2, 2, 1));
    std::vector<uint8_t> b = TestUtil::encode_png(2, 2, 4, TestUtil::gradient_rgba(2, 2, 200));
    // Rounds the longer length up to whole blocks: 77 becomes (77 + 7) / 8 * 8 = 80. Both prefixes
    // then have equal length and the appended block starts on a block boundary.
    const size_t prefix = (std::max(a.size(), b.size()) + 7) / 8 * 8;
    a.resize(prefix, 0);
    b.resize(prefix, 0);
    const auto total = static_cast<uint32_t>(prefix + 8);
    const uint64_t x = 0x1234567890abcdefull;
    // The states after the last block agree when stateA ^ mix(x) equals stateB ^ mix(y), hence
    // mix(y) = stateA ^ stateB ^ mix(x). Inverting mix() gives the y to append to b for a freely
    // chosen x.
    const uint64_t y = unmix(state_after_blocks(a, total) ^ state_after_blocks(b, total) ^ mix(x));
    a.resize(total);
    b.resize(total);
    std::memcpy(&a[prefix], &x, 8);
    std::memcpy(&b[prefix], &y, 8);
    ASSERT_NE(a, b);
    // Confirms the collision with the real hash; without it the handle checks below would prove
    // nothing about collisions.
    ASSERT_EQ(murmur_hash64a(a.data(), total, 0), murmur_hash64a(b.data(), total, 0));

    Texture ta = fromData(a);
    Texture tb = fromData(b);
    EXPECT_NE(ta.handle(), tb.handle());
    finishLoads();
    EXPECT_EQ(pixels_of(ta), TestUtil::gradient_rgba(2, 2, 1));
    EXPECT_EQ(pixels_of(tb), TestUtil::gradient_rgba(2, 2, 200));
    // With two entries under one hash, a repeated request must still find the one whose bytes
    // match.
    EXPECT_EQ(fromData(b).handle(), tb.handle());
}

// The inputs reach both parts of the hash: `hello` is shorter than an 8-byte block, while the
// 43-byte sentence is five blocks and a rest of 3 bytes.
TEST(MurmurHash64A, PublishedAlgorithmValues) {
    // Worked out with an independent implementation of the published algorithm.
    struct Case {
        const char* text;
        uint32_t seed;
        uint64_t hash;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"", 0, 0x0ull},
             {"", 42, 0x97037e2d10717c74ull},
             {"a", 0, 0x071717d2d36b6b11ull},
             {"hello", 0, 0x1e68d17c457bf117ull},
             {"The quick brown fox jumps over the lazy dog", 0, 0x5589ca33042a861bull},
             {"The quick brown fox jumps over the lazy dog", 42, 0x91f7f14d8b0732d2ull},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(murmur_hash64a(c.text, static_cast<uint32_t>(std::strlen(c.text)), c.seed), c.hash);
    }
}

}  // namespace
}  // namespace Mirn
