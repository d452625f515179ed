// A texture whose last reference a thread without a GL context drops (a capture thread) is
// deleted by the engine's next frame on the render thread, not left behind.

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <thread>

#include "graphics/texture/texture.h"
#include "scene/scene_fixture.h"
#include "support/gl_test_context.h"

namespace Mirn {
namespace {

using EngineGlRelease = TestUtil::EngineFixture;

TEST_F(EngineGlRelease, TextureDroppedOnACaptureThreadGoesAtTheNextFrame) {
    TestUtil::GlTestContext gl(16, 16);
    ASSERT_TRUE(gl.ok()) << gl.error();
    Texture texture = Texture::create({8, 8}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear,
                                      TextureWrap::ClampToEdge);
    const uint32_t name = texture.id();
    ASSERT_TRUE(glIsTexture(name));
    std::thread capture([held = std::move(texture)]() mutable { held = Texture(); });
    capture.join();
    EXPECT_TRUE(glIsTexture(name));
    frame();
    EXPECT_FALSE(glIsTexture(name));
}

}  // namespace
}  // namespace Mirn
