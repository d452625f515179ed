#pragma once
// Mirn::GlAsyncWorker: the engine service that runs OpenGL jobs off the render thread. One
// thread, "GlAsyncWorker::ioRunner", keeps a context of the window's share group current and
// runs the queued jobs one after another, oldest first. The texture factory sends its decodes
// here so that decoding and uploading never stall the render thread.
//
// push() from any thread (the render thread in practice); start() and destroy() from the render
// thread during its start-up and shutdown (the shared context is made through the main thread's
// call queue, which must be pumping).

#include <functional>
#include <memory>

namespace Mirn {

class Window;

class GlAsyncWorker {
public:
    using Job = std::function<void()>;

    GlAsyncWorker();
    ~GlAsyncWorker();
    GlAsyncWorker(GlAsyncWorker&&) noexcept;
    GlAsyncWorker& operator=(GlAsyncWorker&&) noexcept;

    // The worker with an empty queue and no thread yet; jobs pushed now wait for start().
    static GlAsyncWorker create();
    bool valid() const { return impl_ != nullptr; }
    // Makes the shared context and starts the thread; false (nothing started) when there is no
    // context. Starting a running worker is a programming error.
    bool start(Window* window);
    // Queues a job (it owns what it captured; it is destroyed on the worker right after it ran).
    void push(Job job);
    // Stops and joins the thread (the running job ends first; an idle worker notices within
    // 100 ms), drops queued jobs without running them, destroys the context.
    void destroy();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
