// Window creation, window modes and the monitor list.

#include <algorithm>
#include <climits>
#include <set>

#include "platform/graphics_platform.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"
#include "window/window_internal.h"

namespace Mirn {

const char* window_mode_name(WindowMode mode) {
    switch (mode) {
        case WindowMode::windowed: return "Windowed";
        case WindowMode::windowed_fullscreen: return "Windowed Fullscreen";
        case WindowMode::fullscreen: return "Fullscreen";
        case WindowMode::spanning_fullscreen: return "Spanning Fullscreen";
        default: dump_core_and_abort("Illegal enum value");
    }
}

void apply_alternative_mode_rule(WindowSettings& settings) {
    if (settings.window_mode_alternative != settings.window_mode) return;
    settings.window_mode_alternative =
        settings.window_mode == WindowMode::windowed ? WindowMode::fullscreen : WindowMode::windowed;
}

WindowRect get_fullscreen_params(const WindowSettings& settings, const std::vector<MonitorRect>& monitors) {
    const int32_t count = MIRN_CAST(int32_t, monitors.size());
    int32_t index = settings.fullscreen_monitor >= 1 ? settings.fullscreen_monitor : 0;
    index = std::min(index, count - 1);
    if (index != settings.fullscreen_monitor) MIRN_LOG_WARN("Non-valid monitor selected");
    if (index < 0) return {};  // no monitor at all: callers fall back to windowed mode
    const MonitorRect& m = monitors[static_cast<size_t>(index)];
    return {m.x, m.y, m.x + m.width, m.y + m.height};
}

WindowRect get_spanning_fullscreen_params(const std::vector<MonitorRect>& monitors) {
    WindowRect box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (const MonitorRect& m : monitors) {
        box.x0 = std::min(box.x0, m.x);
        box.y0 = std::min(box.y0, m.y);
        box.x1 = std::max(box.x1, m.x + m.width);
        box.y1 = std::max(box.y1, m.y + m.height);
    }
    return box;
}

namespace {

bool is_monitor_mode(WindowMode mode) {
    return mode == WindowMode::windowed_fullscreen || mode == WindowMode::fullscreen ||
           mode == WindowMode::spanning_fullscreen;
}

// The rectangle of a mode; windowed keeps {0, 0, size}.
WindowRect mode_rect(WindowMode mode, const WindowSettings& settings, const std::vector<MonitorRect>& monitors,
                     Vec2i size) {
    if (mode == WindowMode::windowed_fullscreen || mode == WindowMode::fullscreen) {
        return get_fullscreen_params(settings, monitors);
    }
    if (mode == WindowMode::spanning_fullscreen) return get_spanning_fullscreen_params(monitors);
    return {0, 0, size.x, size.y};
}

}  // namespace

WindowMode usable_window_mode(WindowMode mode, const std::vector<MonitorRect>& monitors) {
    if (monitors.empty() && is_monitor_mode(mode)) {
        MIRN_LOG_WARN("No monitor connected: %s instead of %s", window_mode_name(WindowMode::windowed),
                      window_mode_name(mode));
        return WindowMode::windowed;
    }
    return mode;
}

void refresh_monitors(Window::Impl& impl) {
    MIRN_ASSERT_THREAD(kThreadMain);
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    if (!monitors) return;
    if (impl.skippedMonitorCount.load() + static_cast<int32_t>(impl.connectedMonitors.lock()->size()) == count) {
        return;  // a monitor swapped for another keeps the old list until the count changes
    }
    const std::vector<std::string> virtualNames = Platform::virtual_display_monitor_names();
    const std::set<std::string> skip(virtualNames.begin(), virtualNames.end());
    std::vector<MonitorRect> list;
    int32_t skipped = 0;
    for (int i = 0; i < count; ++i) {
        const char* name = glfwGetMonitorName(monitors[i]);
        if (name && skip.count(name)) {
            ++skipped;
            continue;
        }
        MonitorRect rect;
        glfwGetMonitorPos(monitors[i], &rect.x, &rect.y);
        if (const GLFWvidmode* mode = glfwGetVideoMode(monitors[i])) {
            rect.width = mode->width;
            rect.height = mode->height;
            if (list.empty()) impl.refreshHz = mode->refreshRate;
        }
        list.push_back(rect);
    }
    *impl.connectedMonitors.lock() = std::move(list);
    impl.skippedMonitorCount = skipped;
}

bool create_window(ApplicationType type, Vec2i& windowSize, Vec2i& framebufferSize,
                   std::unique_ptr<GLFWwindow, GlfwWindowDeleter>& owner, const std::string& title,
                   WindowSettings& settings, bool hidden, Window::Impl* impl) {
    MIRN_ASSERT_THREAD(kThreadMain);
    apply_alternative_mode_rule(settings);

    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    if (hidden) glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RED_BITS, 8);
    glfwWindowHint(GLFW_GREEN_BITS, 8);
    glfwWindowHint(GLFW_BLUE_BITS, 8);
    glfwWindowHint(GLFW_ALPHA_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 8);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    if (settings.use_3d) {
        glfwWindowHint(GLFW_STEREO, GLFW_TRUE);
        glfwWindowHint(GLFW_REFRESH_RATE, 120);
    }
    if (settings.msaa) {
        // The operator application resolves its own multisampled render target; only the
        // streamer edition draws straight into a multisampled default framebuffer.
        if (type != ApplicationType::Player) glfwWindowHint(GLFW_SAMPLES, 4);
        impl->msaaEnabled = true;
    }

    windowSize = {settings.width, settings.height};
    GLFWmonitor* primary = glfwGetPrimaryMonitor();
    if (primary) {
        float xscale = 1.0f, yscale = 1.0f;
        glfwGetMonitorContentScale(primary, &xscale, &yscale);
        impl->contentScale = xscale;
        windowSize = {MIRN_CAST(int32_t, static_cast<float>(settings.width) * xscale),
                      MIRN_CAST(int32_t, static_cast<float>(settings.height) * xscale)};
    }

    const std::vector<MonitorRect> monitors = *impl->connectedMonitors.lock();
    const WindowMode mode = usable_window_mode(settings.window_mode, monitors);
    const WindowRect rect = mode_rect(mode, settings, monitors, windowSize);
    if (mode == WindowMode::spanning_fullscreen || mode == WindowMode::windowed_fullscreen) {
        glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
        glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
        glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
    }
    windowSize = {rect.x1 - rect.x0, rect.y1 - rect.y0};

    GLFWmonitor* monitor = nullptr;
    if ((settings.use_3d || mode == WindowMode::fullscreen) && primary) {
        impl->exclusiveFullscreen = true;
        monitor = primary;
    }
    owner.reset(glfwCreateWindow(windowSize.x, windowSize.y, title.c_str(), monitor, nullptr));
    if (!owner) {
        log_error(MIRN_SOURCE, "create_window", __LINE__, "Failed to open glfw window");
        return false;
    }
    GLFWwindow* window = owner.get();

    if (!settings.use_3d) {
        if (mode == WindowMode::windowed) {
            // Keep the whole window, frame included, inside the desktop's work area.
            int ax = 0, ay = 0, aw = 0, ah = 0;
            if (primary) glfwGetMonitorWorkarea(primary, &ax, &ay, &aw, &ah);
            int left = 0, top = 0, right = 0, bottom = 0;
            glfwGetWindowFrameSize(window, &left, &top, &right, &bottom);
            int w = 0, h = 0;
            glfwGetWindowSize(window, &w, &h);
            if (aw > 0 && ah > 0 && (w + left + right > aw || h + top + bottom > ah)) {
                glfwSetWindowPos(window, ax + left, ay + top);
                glfwSetWindowSize(window, std::max(aw - left - right, 1), std::max(ah - top - bottom, 1));
            }
        } else if (mode == WindowMode::spanning_fullscreen || mode == WindowMode::windowed_fullscreen) {
            glfwSetWindowMonitor(window, nullptr, rect.x0, rect.y0, windowSize.x, windowSize.y, GLFW_DONT_CARE);
        }
    }

    glfwSetWindowUserPointer(window, impl);
    impl->callbacksActive = true;
    install_window_callbacks(window, impl);
    glfwMakeContextCurrent(window);
    glfwGetWindowSize(window, &windowSize.x, &windowSize.y);
    glfwGetFramebufferSize(window, &framebufferSize.x, &framebufferSize.y);
    return true;
}

void Window::refreshMonitors() {
    MIRN_ASSERT_THREAD(kThreadMain);
    if (!impl_->headless) refresh_monitors(*impl_);
}

int32_t Window::monitorCount() const { return MIRN_CAST(int32_t, impl_->connectedMonitors.lock()->size()); }

std::vector<MonitorRect> Window::connectedMonitors() const { return *impl_->connectedMonitors.lock(); }

double Window::refreshPeriod() const {
    constexpr double kDefaultPeriod = 1.0 / 60.0;
    if (!impl_) return kDefaultPeriod;
    const int32_t hz = impl_->refreshHz.load();
    return hz > 0 ? 1.0 / hz : kDefaultPeriod;
}

WindowRect Window::savedWindowedRect() const { return impl_->savedWindowedRect; }

float Window::contentScale() const { return impl_->contentScale; }

int32_t Window::windowModeItemCount() const { return monitorCount() >= 2 ? 4 : 3; }

void Window::applyFullscreenAndMonitorSettings(WindowSettings settings, WindowMode previous) {
    Impl& impl = *impl_;
    const std::vector<MonitorRect> monitors = *impl.connectedMonitors.lock();
    const WindowMode mode = usable_window_mode(settings.window_mode, monitors);
    apply_alternative_mode_rule(settings);
    const Vec2i position = impl.windowPosition;
    const Vec2i size = impl.windowSize;
    if (mode != WindowMode::windowed && previous == WindowMode::windowed) {
        impl.savedWindowedRect = {position.x, position.y, position.x + size.x, position.y + size.y};
    }
    const WindowRect rect = mode_rect(mode, settings, monitors, size);

    WindowRect target;
    bool borderless = false;
    if (mode != WindowMode::windowed || previous == WindowMode::windowed) {
        target = rect;
        borderless = is_monitor_mode(mode);
    } else if (impl.savedWindowedRect.x1 > 0 && impl.savedWindowedRect.y1 > 0) {
        target = impl.savedWindowedRect;
    } else {
        target = {position.x + 200, position.y + 200, std::max(position.x + size.x - 300, 300),
                  std::max(position.y + size.y - 300, 300)};
    }

    Impl* implPtr = &impl;
    runOnMainThread([implPtr, target, borderless] {
        GLFWwindow* window = implPtr->glfwWindow.get();
        if (!window) return;
        glfwSetWindowAttrib(window, GLFW_DECORATED, borderless ? GLFW_FALSE : GLFW_TRUE);
        glfwSetWindowAttrib(window, GLFW_RESIZABLE, borderless ? GLFW_FALSE : GLFW_TRUE);
        glfwSetWindowMonitor(window, nullptr, target.x0, target.y0, target.x1 - target.x0, target.y1 - target.y0,
                             GLFW_DONT_CARE);
        int w = 0, h = 0;
        glfwGetWindowSize(window, &w, &h);
        if (w > 0 && h > 0) implPtr->pushEvent(WindowEvent::windowResizeEvent(w, h));
        glfwGetFramebufferSize(window, &w, &h);
        if (w > 0 && h > 0) implPtr->pushEvent(WindowEvent::framebufferResizeEvent(w, h));
    });
}

void Window::toggleFullscreen(WindowSettings& settings, WindowMode* applied) {
    apply_alternative_mode_rule(settings);
    const WindowMode old = settings.window_mode;
    WindowMode next = WindowMode::windowed;
    if (old != WindowMode::windowed) {
        settings.window_mode_alternative = WindowMode::windowed;
        if (old == WindowMode::fullscreen) return;  // exclusive fullscreen changes only at start
    } else {
        next = settings.window_mode_alternative;
        if (next == WindowMode::fullscreen) return;
    }
    settings.window_mode = next;
    settings.window_mode_alternative = old;
    applyFullscreenAndMonitorSettings(settings, old);
    if (applied) *applied = next;
}

void Window::chooseWindowMode(WindowSettings& settings, WindowMode chosen, bool* restartNeeded,
                              WindowMode* lastApplied) {
    apply_alternative_mode_rule(settings);
    const WindowMode old = settings.window_mode;
    if (chosen == old) return;
    settings.window_mode = chosen;
    settings.window_mode_alternative = old;
    if (impl_->exclusiveFullscreen) {
        *restartNeeded = chosen != WindowMode::fullscreen;
        return;
    }
    *restartNeeded = chosen == WindowMode::fullscreen;
    if (chosen != WindowMode::fullscreen && chosen != *lastApplied) {
        applyFullscreenAndMonitorSettings(settings, *lastApplied);
        *lastApplied = chosen;
    }
}

void Window::chooseFullscreenMonitor(WindowSettings& settings, int32_t index) {
    if (settings.fullscreen_monitor == index) return;
    settings.fullscreen_monitor = index;
    applyFullscreenAndMonitorSettings(settings, WindowMode::windowed_fullscreen);
}

}  // namespace Mirn
