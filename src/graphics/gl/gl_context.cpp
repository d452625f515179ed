#include "graphics/gl/gl_context.h"

#include <GLFW/glfw3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "utils/log.h"
#include "utils/thread.h"
#include "window/window.h"

namespace Mirn {
namespace {

// How long a thread waits for the main thread to make or destroy the hidden window.
constexpr auto kMainThreadWait = std::chrono::seconds(5);

GLFWwindow* create_hidden_window(GLFWwindow* share) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    return glfwCreateWindow(1, 1, "Context", nullptr, share);
}

// Runs `work` on the main thread: directly there, else through the window's call queue with a
// bounded wait. When the wait runs out, `abandoned` runs on the main thread instead of the
// caller seeing the result (so nothing made meanwhile is lost).
template <typename Work, typename Abandoned>
bool on_main_thread(Window& window, Work work, Abandoned abandoned) {
    if (get_thread_role() == kThreadMain) {
        work();
        return true;
    }
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool gaveUp = false;
    };
    auto shared = std::make_shared<Shared>();
    window.runOnMainThread([shared, work, abandoned]() mutable {
        work();
        std::lock_guard lock(shared->mutex);
        if (shared->gaveUp) {
            abandoned();
            return;
        }
        shared->finished = true;
        shared->done.notify_one();
    });
    std::unique_lock lock(shared->mutex);
    if (shared->done.wait_for(lock, kMainThreadWait, [&] { return shared->finished; })) return true;
    shared->gaveUp = true;
    return false;
}

}  // namespace

struct GlContext::Impl {
    Window* window = nullptr;
    GLFWwindow* hidden = nullptr;

    ~Impl() {
        if (!hidden) return;
        GLFWwindow* doomed = hidden;
        if (!on_main_thread(*window, [doomed] { glfwDestroyWindow(doomed); }, [] {})) {
            MIRN_LOG_WARN("The main thread did not destroy the shared context's window in time");
        }
    }
};

GlContext::Scope::~Scope() {
    if (impl_) glfwMakeContextCurrent(nullptr);
}

GlContext GlContext::New::create(Window* window) {
    GlContext context;
    if (!window || !window->valid() || window->isHeadless() || !window->glfwWindow()) return context;
    GLFWwindow* share = window->glfwWindow();
    auto made = std::make_shared<GLFWwindow*>(nullptr);
    const bool served = on_main_thread(
        *window, [made, share] { *made = create_hidden_window(share); },
        [made] {
            if (*made) glfwDestroyWindow(*made);
        });
    if (!served || !*made) return context;
    context.impl_ = std::make_unique<Impl>();
    context.impl_->window = window;
    context.impl_->hidden = *made;
    return context;
}

GlContext::GlContext() = default;
GlContext::~GlContext() = default;
GlContext::GlContext(GlContext&&) noexcept = default;
GlContext& GlContext::operator=(GlContext&&) noexcept = default;

GlContext::Scope GlContext::makeCurrent() {
    glfwMakeContextCurrent(impl_->hidden);
    glfwSwapInterval(0);
    return Scope(impl_.get());
}

void GlContext::swapBuffers() { glfwSwapBuffers(impl_->hidden); }

void GlContext::destroy() { impl_.reset(); }

}  // namespace Mirn
