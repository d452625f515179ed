/*
 * Tests a worker thread that runs queued jobs in a GL context shared with a window. Jobs may be
 * pushed before or after start(), and they run in order on the worker. Work on windows requested
 * by other threads goes through the main thread's event pump, so the tests wait with pumpUntil
 * instead of blocking. Results come back through atomics or a mutex.
 */
#include "graphics/gl/gl_async_worker.h"

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "graphics/gl/gl_context.h"
#include "graphics/texture/texture.h"
#include "window_fixture.h"

namespace Mirn {
namespace {

using Clock = std::chrono::steady_clock;

class GlWorker : public TestUtil::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
        // Loads the GL functions through GLFW, which needs the context that open() has made
        // current.
        ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
    }
    // Waits (pumping the main thread, as the program does) until `done` holds.
    template <typename Done>
    bool pumpUntil(Done done) {
        const auto start = Clock::now();
        while (!done()) {
            // Gives up after 10 seconds, so a job that never finishes fails the test instead of
            // hanging it.
            if (Clock::now() - start > std::chrono::seconds(10)) return false;
            window_.pumpEvents();
        }
        return true;
    }
};

TEST_F(GlWorker, JobsPushedBeforeStartRunInOrderAfterIt) {
    GlAsyncWorker worker = GlAsyncWorker::create();
    ASSERT_TRUE(worker.valid());
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<bool> onWorker{true};
    for (int i = 0; i < 5; ++i) {
        // i is captured by value because it changes with each turn of the loop; the rest is
        // captured by reference and has to outlive the job.
        worker.push([&, i] {
            if (get_thread_role() != kThreadWorker || !glfwGetCurrentContext()) onWorker = false;
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
    }
    // Gives a job that wrongly ran before start() time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(worker.start(&window_));
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard lock(mutex);
        return order.size() == 5;
    }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(onWorker);
    worker.destroy();
}

TEST_F(GlWorker, TexturesMadeOnTheWorkerAreUsableOnTheWindowContext) {
    GlAsyncWorker worker = GlAsyncWorker::create();
    ASSERT_TRUE(worker.start(&window_));
    Texture made;
    std::atomic<bool> done{false};
    worker.push([&] {
        Texture t = Texture::create({2, 1}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                    TextureWrap::ClampToEdge);
        t.upload(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
        // Completes the upload before the texture is handed over, since the other context does not
        // wait for this one's commands. done is set last, so made is filled in when the main
        // thread sees it.
        glFinish();
        made = t;
        done = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    std::vector<uint8_t> back(8);
    made.download(back);
    EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    worker.destroy();
}

TEST_F(GlWorker, StartedFromTheRenderThreadThroughThePump) {
    GlAsyncWorker worker = GlAsyncWorker::create();
    // The main thread gives up the window's context before another thread starts the worker, and
    // takes it back at the end of the test.
    window_.releaseContext();
    std::atomic<int> started{-1};
    std::thread render([&] {
        set_thread_info("test render", kThreadRender);
        started = worker.start(&window_) ? 1 : 0;
    });
    // Pump first, join second: the render thread waits for the pump inside start(), so joining at
    // once would block both threads. -1 means that start() has not returned yet.
    ASSERT_TRUE(pumpUntil([&] { return started.load() != -1; }));
    render.join();
    EXPECT_EQ(started.load(), 1);
    std::atomic<bool> ran{false};
    worker.push([&] { ran = true; });
    ASSERT_TRUE(pumpUntil([&] { return ran.load(); }));
    // Destroyed from another thread too: the hidden window goes through the pump again.
    std::atomic<bool> destroyed{false};
    std::thread shutdown([&] {
        worker.destroy();
        destroyed = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return destroyed.load(); }));
    shutdown.join();
    window_.makeContextCurrent();
}

TEST_F(GlWorker, QueuedJobsDieUnrunAndIdleWorkersStopQuickly) {
    GlAsyncWorker worker = GlAsyncWorker::create();
    auto capture = std::make_shared<int>(7);
    std::atomic<bool> ran{false};
    worker.push([capture, &ran] { ran = true; });
    // One reference is held here and one by the queued job. Destroying the worker must free the
    // job without running it, which brings the count back to 1.
    EXPECT_EQ(capture.use_count(), 2);
    worker.destroy();  // never started
    EXPECT_FALSE(ran);
    EXPECT_EQ(capture.use_count(), 1);

    GlAsyncWorker idle = GlAsyncWorker::create();
    ASSERT_TRUE(idle.start(&window_));
    // Lets the worker run out of work and go idle, so the time measured is that of waking and
    // stopping it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto start = Clock::now();
    idle.destroy();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(400));
}

TEST_F(GlWorker, NoSharedContextWithoutAWindow) {
    CommandLineSwitches switches;
    switches.headless = true;
    WindowSettings settings = small();
    Window headless(ApplicationType::Player, "headless", settings, switches, nullptr);
    GlAsyncWorker worker = GlAsyncWorker::create();
    // A headless window has no context to share, so start() reports failure, yet the worker object
    // itself remains valid.
    EXPECT_FALSE(worker.start(&headless));
    EXPECT_TRUE(worker.valid());
    EXPECT_FALSE(GlContext::New::create(nullptr).valid());
}

}  // namespace
}  // namespace Mirn
