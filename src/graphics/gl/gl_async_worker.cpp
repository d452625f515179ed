#include "graphics/gl/gl_async_worker.h"

#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <locale>
#include <mutex>
#include <thread>
#include <vector>

#include "graphics/gl/gl_context.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

namespace Mirn {

struct GlAsyncWorker::Impl {
    GlContext context;
    std::atomic<bool> running{true};
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Job> queue;
    std::thread thread;

    ~Impl() {
        running = false;
        if (thread.joinable()) thread.join();
        queue.clear();      // unrun jobs release their captures here
        context.destroy();  // after the thread made it non-current
    }

    void ioRunner() {
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
        set_thread_info("GlAsyncWorker::ioRunner", kThreadWorker);
        GlContext::Scope current = context.makeCurrent();
        while (running.load()) {
            std::unique_lock lock(mutex);
            if (queue.empty()) {
                wake.wait_for(lock, std::chrono::milliseconds(100));
                continue;
            }
            Job job = std::move(queue.front());
            queue.erase(queue.begin());
            lock.unlock();
            job();
            job = nullptr;  // captures released on this thread, with the context current
        }
    }
};

GlAsyncWorker::GlAsyncWorker() = default;
GlAsyncWorker::~GlAsyncWorker() = default;
GlAsyncWorker::GlAsyncWorker(GlAsyncWorker&&) noexcept = default;
GlAsyncWorker& GlAsyncWorker::operator=(GlAsyncWorker&&) noexcept = default;

GlAsyncWorker GlAsyncWorker::create() {
    GlAsyncWorker worker;
    worker.impl_ = std::make_unique<Impl>();
    return worker;
}

bool GlAsyncWorker::start(Window* window) {
    MIRN_ASSERT(!impl_->thread.joinable());
    GlContext context = GlContext::New::create(window);
    if (!context.valid()) return false;
    impl_->context = std::move(context);
    Impl* impl = impl_.get();
    impl_->thread = std::thread([impl] { impl->ioRunner(); });
    return true;
}

void GlAsyncWorker::push(Job job) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->queue.push_back(std::move(job));
    }
    impl_->wake.notify_one();
}

void GlAsyncWorker::destroy() { impl_.reset(); }

}  // namespace Mirn
