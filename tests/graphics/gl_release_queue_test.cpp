/*
 * Checks when GL objects are really deleted once their last reference goes. With a context current
 * on the dropping thread, deletion happens at once; without one, the release is queued until
 * run_queued_gl_releases runs on a thread that has a context. Each test keeps the raw GL name, so
 * it can ask GL whether the object still exists after its owner is gone.
 */
#include "graphics/gl/gl_release_queue.h"

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <functional>
#include <memory>
#include <thread>

#include "gl_fixture.h"
#include "graphics/gl/pbo.h"
#include "graphics/texture/texture.h"

namespace Mirn {
namespace {

using TestUtil::GlTest;

// A GL object made on the render thread, its name, and the object handed to whoever drops it.
struct Made {
    uint32_t name = 0;
    std::shared_ptr<void> object;
    // Lets one test body check textures and buffers alike. It takes the name as an argument, so it
    // stays usable after object is reset.
    GLboolean (*isObject)(GLuint) = nullptr;
};

Made make_texture() {
    auto texture = std::make_shared<Texture>(
        Texture::create({8, 8}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear, TextureWrap::ClampToEdge));
    return {texture->id(), texture, [](GLuint n) { return glIsTexture(n); }};
}

Made make_buffer() {
    auto pbo = std::make_shared<Pbo>(PboType::Unpack, 256);
    return {pbo->id(), pbo, [](GLuint n) { return glIsBuffer(n); }};
}

class GlReleaseQueue : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // Must follow the base SetUp: without a current context the queue is not run.
        run_queued_gl_releases();  // nothing left over from other tests
    }
};

TEST_F(GlReleaseQueue, ObjectsDroppedOnAThreadWithoutContextAreDeletedByTheRenderThreadLater) {
    for (const auto& make : {std::function<Made()>(make_texture), std::function<Made()>(make_buffer)}) {
        Made made = make();
        ASSERT_NE(made.name, 0u);
        ASSERT_TRUE(made.isObject(made.name));
        // Starts as true so that the thread has to change it. A new thread has no current context
        // until one is made current there.
        bool hadContext = true;
        std::thread capture([&made, &hadContext] {
            hadContext = gl_context_current();
            made.object.reset();  // the last reference goes here
        });
        capture.join();
        EXPECT_FALSE(hadContext);
        EXPECT_EQ(made.object, nullptr);
        // Still alive: the releasing thread had nothing to delete it in.
        EXPECT_TRUE(made.isObject(made.name));
        // The return value counts the releases carried out: one here, then none because the queue
        // is empty.
        EXPECT_EQ(run_queued_gl_releases(), 1);
        EXPECT_FALSE(made.isObject(made.name));
        EXPECT_EQ(run_queued_gl_releases(), 0);
    }
}

TEST_F(GlReleaseQueue, ObjectsDroppedWithAContextCurrentAreDeletedAtOnce) {
    for (const auto& make : {std::function<Made()>(make_texture), std::function<Made()>(make_buffer)}) {
        Made made = make();
        ASSERT_TRUE(made.isObject(made.name));
        made.object.reset();
        EXPECT_FALSE(made.isObject(made.name));
        EXPECT_EQ(run_queued_gl_releases(), 0);
    }
}

TEST_F(GlReleaseQueue, WithoutAContextTheQueueWaits) {
    Made made = make_texture();
    std::thread([&made] { made.object.reset(); }).join();
    // Running the queue without a context returns 0 and must keep the entry, which the main thread
    // then deletes.
    std::thread([] { EXPECT_EQ(run_queued_gl_releases(), 0); }).join();
    EXPECT_TRUE(made.isObject(made.name));
    EXPECT_EQ(run_queued_gl_releases(), 1);
    EXPECT_FALSE(made.isObject(made.name));
}

}  // namespace
}  // namespace Mirn
