#include "window/window.h"

#include <chrono>
#include <thread>

#include "platform/x_display_loss.h"
#include "utils/chrono.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"
#include "utils/wake_counter.h"
#include "window/window_internal.h"

namespace Mirn {

// GLFW's standard cursors for our kinds. GLFW 3.3 has no pointing hand by that name nor any
// diagonal resize cursor: its hand cursor is the pointing hand, and the diagonal resizes show
// the arrow, as Dear ImGui's GLFW back-end does on 3.3.
static constexpr int kCursorShapes[7] = {
    GLFW_ARROW_CURSOR,   GLFW_IBEAM_CURSOR,   GLFW_HAND_CURSOR, GLFW_VRESIZE_CURSOR,
    GLFW_HRESIZE_CURSOR, GLFW_ARROW_CURSOR,   GLFW_ARROW_CURSOR,
};

Window::Impl::Impl(const WindowSettings& settings, const CommandLineSwitches& switches, ConfiguratorServer* server,
                   std::string windowTitle)
    : windowSize{settings.width, settings.height},
      scrollMode(settings.scroll_mode),
      mouseInverted(settings.mouse_inverted),
      wakeLock(wakeMutex),
      headless(switches.headless),
      windowless(switches.windowless),
      configuratorSwitch(switches.configurator),
      multipleStreamers(switches.multiple_streamers),
      projectPath(switches.project),
      pluginParams(switches.plugin_params),
      configurator(server),
      title(std::move(windowTitle)) {
    if (!headless) {
        for (size_t i = 0; i < cursors.size(); ++i) cursors[i].reset(glfwCreateStandardCursor(kCursorShapes[i]));
    }
}

Window::Impl::~Impl() { MIRN_ASSERT(!callbacksActive.load()); }

// Every event wakes a render loop that sleeps on an idle station: input must be seen at once.
void Window::Impl::pushEvent(const WindowEvent& event) {
    if (event.kind == WindowEventKind::MouseButtonEvent) {
        buttonEventPositions.lock()->push_back({cursorPositionI(), time_now_s()});
    }
    events.lock()->push_back(event);
    render_wake().notify();
}

void Window::Impl::pushCursorEnterEvent(bool entered) {
    enteredEvents.lock()->push_back(entered);
    render_wake().notify();
}

Window::Window(ApplicationType type, const std::string& title, WindowSettings& settings,
               const CommandLineSwitches& switches, ConfiguratorServer* configurator) {
    if (settings.per_monitor_projections) {
        settings.per_monitor_projections = false;
        settings.rendering_mode = RenderingMode::separate_projections;
    }
    auto impl = std::make_unique<Impl>(settings, switches, configurator, title);
    if (!impl->headless) {
        refresh_monitors(*impl);
        if (!create_window(type, impl->windowSize, impl->framebufferSize, impl->glfwWindow, title, settings,
                           impl->windowless, impl.get())) {
            return;  // logged; an empty window makes engine creation fail
        }
        impl->keepAwake = std::make_unique<KeepDisplayAwake>();
        if (!impl->keepAwake->active()) {
            MIRN_LOG_WARN("The display cannot be kept awake: no X screen-saver extension");
        }
    }
    if (impl->glfwWindow) {
        MIRN_ASSERT_THREAD(kThreadMain);
        glfwGetWindowPos(impl->glfwWindow.get(), &impl->windowPosition.x, &impl->windowPosition.y);
        impl->pumpWaitsOnDisplay = true;
    }
    impl_ = std::move(impl);
}

Window::Window() = default;
Window::~Window() { destroy(); }
Window::Window(Window&&) noexcept = default;

Window& Window::operator=(Window&& other) noexcept {
    if (this != &other) {
        destroy();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

void Window::destroy() { impl_.reset(); }

void Window::runOnMainThread(std::function<void()> call) {
    {
        std::lock_guard lock(impl_->callQueueMutex);
        impl_->callQueue.push_back(std::move(call));
    }
    if (impl_->pumpWaitsOnDisplay) {
        // Ends the pump's wait on the display, or the next one at once: no wake is lost.
        glfwPostEmptyEvent();
        return;
    }
    // Without the wake mutex: a notification that arrives while the pump is busy is lost, and
    // the call then runs after the pump's next wait of at most 5 ms.
    impl_->wake.notify_one();
}

void Window::pumpEvents() {
    MIRN_ASSERT_THREAD(kThreadMain);
    Impl& impl = *impl_;
    // A lost display's connection returns every wait at once: the pump waits for the shutdown's
    // calls instead of spinning through it.
    if (impl.pumpWaitsOnDisplay && !Platform::x_display_lost()) {
        // On the display connection itself: input is taken the moment it arrives, not at the end
        // of a pause (every millisecond of it is latency for whatever the input changes).
        glfwWaitEventsTimeout(0.005);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
        while (impl.wake.wait_until(impl.wakeLock, deadline) == std::cv_status::timeout) {
            if (std::chrono::steady_clock::now() >= deadline) break;
        }
    }
    if (!impl.headless && impl.glfwWindow) {
        GLFWwindow* window = impl.glfwWindow.get();
        impl.leftShiftDown = glfwGetKey(window, GLFW_KEY_LEFT_SHIFT) > 0;
        impl.leftAltDown = glfwGetKey(window, GLFW_KEY_LEFT_ALT) > 0;
        impl.leftCtrlDown = glfwGetKey(window, GLFW_KEY_LEFT_CONTROL) > 0;
        refreshMonitors();
        impl.serveClipboard();
        impl.applyCursorShape();
    }
    impl.runQueuedCalls();
}

void Window::Impl::runQueuedCalls() {
    MIRN_ASSERT_THREAD(kThreadMain);
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(callQueueMutex);
        calls.swap(callQueue);
    }
    for (auto& call : calls) {
        MIRN_ASSERT(call);
        call();
    }
}

void Window::stopCallbacks() {
    Impl* impl = impl_.get();
    runOnMainThread([impl] {
        MIRN_ASSERT_THREAD(kThreadMain);
        if (impl->glfwWindow) remove_window_callbacks(impl->glfwWindow.get());
        impl->callbacksActive.exchange(false);
    });
    while (impl->callbacksActive.load()) std::this_thread::yield();
}

void Window::focusWindow() {
    Impl* impl = impl_.get();
    runOnMainThread([impl] {
        if (impl->glfwWindow) glfwFocusWindow(impl->glfwWindow.get());
    });
}

void Window::setApplicationTitle(const std::string& title) {
    if (impl_->headless) return;
    Impl* impl = impl_.get();
    runOnMainThread([impl, title] {
        if (impl->glfwWindow) glfwSetWindowTitle(impl->glfwWindow.get(), title.c_str());
    });
}

void Window::swapBuffers() {
    if (!impl_->headless) glfwSwapBuffers(impl_->glfwWindow.get());
}

void Window::makeContextCurrent() {
    if (!impl_->headless) glfwMakeContextCurrent(impl_->glfwWindow.get());
}

void Window::releaseContext() {
    if (!impl_->headless) glfwMakeContextCurrent(nullptr);
}

bool Window::shouldClose() {
    if (impl_->headless) return false;
    GLFWwindow* window = impl_->glfwWindow.get();
    const bool requested = glfwWindowShouldClose(window) == 1;
    glfwSetWindowShouldClose(window, 0);
    return requested;
}

bool Window::isHeadless() const { return impl_->headless; }

GLFWwindow* Window::glfwWindow() const { return impl_->glfwWindow.get(); }

void Window::setOwnerData(void* data) { impl_->ownerData = data; }

void* Window::ownerData() const { return impl_->ownerData; }

bool Window::isShutdownRequested() const { return impl_->shutdownRequested; }

void Window::setGuiBackend(WindowGuiBackend* backend) { impl_->gui.store(backend); }

void Window::setVsync(bool enabled) {
    if (!impl_->headless) glfwSwapInterval(enabled ? 1 : 0);
}

bool Window::isMsaaEnabled() const { return impl_->msaaEnabled; }

bool Window::isExclusiveFullscreen() const { return impl_->exclusiveFullscreen; }

}  // namespace Mirn
