/*
 * Runs the pixel buffer, storage buffer and fence wrappers against a live GL context and checks
 * results by reading bytes back or asking GL for its own state. Data makes a round trip: written
 * through a mapping or an upload, copied by GL into a second buffer, then mapped for reading and
 * compared. The death tests at the end construct buffers with bad arguments and expect the process
 * to stop with SIGTRAP and a matching message.
 */
#include <gtest/gtest.h>

#include <glad/gl.h>

#include <csignal>
#include <cstring>

#include "gl_fixture.h"
#include "graphics/gl/pbo.h"
#include "graphics/gl/ssbo.h"
#include "graphics/gl/sync_fence.h"
#include "graphics/texture/texture.h"
#include "log_capture.h"

namespace Mirn {
namespace {

using TestUtil::GlTest;

class BuffersGl : public GlTest {};

TEST_F(BuffersGl, PixelBufferUploadAndFencedReadBack) {
    Texture texture = Texture::create({4, 2}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                      TextureWrap::ClampToEdge);
    // 4 by 2 texels of 4 bytes each make 32 bytes, the count both loops run over.
    Pbo upload(PboType::Unpack, 4 * 2 * 4);
    auto* bytes = static_cast<uint8_t*>(upload.map(PboAccess::Write));
    ASSERT_NE(bytes, nullptr);
    // The largest value is 31 * 3 = 93, so nothing wraps in a byte and the later comparison can
    // use i * 3 directly.
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<uint8_t>(i * 3);
    upload.unmap();
    texture.uploadFromPbo(upload);

    Pbo readBack(PboType::Pack, 4 * 2 * 4);
    texture.downloadToPbo(readBack);
    // Created after the download is issued, so waiting on it covers the copy into readBack before
    // that buffer is mapped.
    SyncFence fence = create_fence_sync();
    EXPECT_TRUE(fence.isValid());
    fence.wait();
    EXPECT_TRUE(fence.isSignaled());
    fence.reset();
    EXPECT_FALSE(fence.isValid());
    const auto* back = static_cast<const uint8_t*>(readBack.map(PboAccess::Read));
    ASSERT_NE(back, nullptr);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(back[i], i * 3) << i;
    readBack.unmap();
}

TEST_F(BuffersGl, MapAccessFlags) {
    EXPECT_EQ(get_pbo_access_enum(PboAccess::Read), static_cast<uint32_t>(GL_MAP_READ_BIT));
    EXPECT_EQ(get_pbo_access_enum(PboAccess::ReadWrite), static_cast<uint32_t>(GL_MAP_READ_BIT | GL_MAP_WRITE_BIT));
    // A value outside the enum gives no access bits instead of stopping the process.
    EXPECT_EQ(get_pbo_access_enum(static_cast<PboAccess>(7)), 0u);
    TestUtil::CountingLogCapture log;
    Pbo pbo(PboType::Pack, 1);  // one byte is a valid buffer
    EXPECT_EQ(pbo.map(PboAccess::None), nullptr);
    EXPECT_EQ(log.countErrors("PBO access invalid"), 1);
    // Takes a GL error the refused map may have left, so it is not met by a later check.
    glGetError();
    ASSERT_NE(pbo.map(PboAccess::ReadWrite), nullptr);
    GLint flags = 0;
    glGetNamedBufferParameteriv(pbo.id(), GL_BUFFER_ACCESS_FLAGS, &flags);
    EXPECT_EQ(flags, GL_MAP_READ_BIT | GL_MAP_WRITE_BIT);
    pbo.unmap();
    ASSERT_NE(pbo.map(PboAccess::Write), nullptr);
    glGetNamedBufferParameteriv(pbo.id(), GL_BUFFER_ACCESS_FLAGS, &flags);
    // Write alone also invalidates the old contents, unlike ReadWrite, so a caller must not count
    // on bytes it leaves unwritten.
    EXPECT_EQ(flags, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    pbo.unmap();
}

TEST_F(BuffersGl, StorageBufferUploadsCopyAndPersistentMapping) {
    Ssbo ssbo;
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ssbo.uploadStatic(data, 8);
    EXPECT_EQ(ssbo.size(), 8);
    Pbo pbo(PboType::Pack, 8);
    ssbo.copyToPbo(pbo, 8);
    const auto* back = static_cast<const uint8_t*>(pbo.map(PboAccess::Read));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back, data, 8), 0);
    pbo.unmap();

    Ssbo sized = Ssbo::createSized(64);
    EXPECT_EQ(sized.size(), 64);
    sized.resize(128);
    GLint64 size = 0;
    // Asks GL for the size, which shows that resize changed the buffer's real storage.
    glGetNamedBufferParameteri64v(sized.id(), GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 128);

    Ssbo persistent;
    auto* mapped = static_cast<uint8_t*>(persistent.allocatePersistent(16));
    ASSERT_NE(mapped, nullptr);
    // Written with no unmap afterwards: the buffer is bound while still mapped, and GL must report
    // no error.
    mapped[3] = 42;
    persistent.bindBase(2);
    GLint bound = 0;
    glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, 2, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), persistent.id());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(BuffersGl, FenceMovesAndEmptyFences) {
    SyncFence empty;
    EXPECT_FALSE(empty.isSignaled());
    SyncFence held = create_fence_sync();
    held = std::move(empty);  // deletes the held fence
    EXPECT_FALSE(held.isValid());
    SyncFence a = create_fence_sync();
    SyncFence b = std::move(a);
    EXPECT_FALSE(a.isValid());
    EXPECT_TRUE(b.isValid());
}

TEST(BuffersDeath, SizesAndTypes) {
    // The context is created inside the statement because that runs in a child process.
    EXPECT_EXIT(
        {
            TestUtil::GlTestContext gl;
            Pbo pbo(PboType::Pack, 0);
        },
        testing::KilledBySignal(SIGTRAP), "Assertion failed: src/graphics/gl/pbo");
    EXPECT_EXIT(
        {
            TestUtil::GlTestContext gl;
            Pbo pbo(PboType::Pack, int64_t{1} << 31);
        },
        testing::KilledBySignal(SIGTRAP), "Unable to cast 2147483648 to i32");
    EXPECT_EXIT(
        {
            TestUtil::GlTestContext gl;
            Pbo pbo(static_cast<PboType>(2), 4);
        },
        testing::KilledBySignal(SIGTRAP), "Invalid enum value");
}

}  // namespace
}  // namespace Mirn
