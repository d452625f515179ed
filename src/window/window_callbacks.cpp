// The GLFW callbacks. They all run on the main thread inside glfwPollEvents and turn input into
// WindowEvent records for the render thread.

#include <atomic>

#include "utils/mirn_assert.h"
#include "utils/thread.h"
#include "utils/wake_counter.h"
#include "window/window_internal.h"

namespace Mirn {

namespace {

// The monitor callback is global in GLFW; it reaches the window that installed it.
std::atomic<Window::Impl*> g_monitorWindow{nullptr};

WindowInternalThreadedApi& api_of(GLFWwindow* window) {
    MIRN_ASSERT(window != nullptr);
    auto* api = static_cast<Window::Impl*>(glfwGetWindowUserPointer(window));
    MIRN_ASSERT(api != nullptr);
    return *api;
}

WindowInternalThreadedApi& main_thread_api_of(GLFWwindow* window) {
    MIRN_ASSERT_THREAD(kThreadMain);
    return api_of(window);
}

void key_callback(GLFWwindow* window, int key, int scancode, int action, int mods) {
    main_thread_api_of(window).pushEvent(WindowEvent::keyEvent(key, scancode, action, mods));
}

// GLFW has marked this button pressed already; a press with any other button held is part of a
// drag, whose position the motion events and the edge wrap keep.
bool other_button_held(GLFWwindow* window, int button) {
    for (int b = GLFW_MOUSE_BUTTON_1; b <= GLFW_MOUSE_BUTTON_LAST; ++b) {
        if (b != button && glfwGetMouseButton(window, b) == GLFW_PRESS) return true;
    }
    return false;
}

void mouse_button_callback(GLFWwindow* window, int button, int action, int mods) {
    if (action == GLFW_PRESS && !other_button_held(window, button)) cursor_catch_up_before_press(window);
    main_thread_api_of(window).pushEvent(WindowEvent::mouseButtonEvent(button, action, mods));
}

void scroll_callback(GLFWwindow* window, double x, double y) {
    main_thread_api_of(window).pushEvent(WindowEvent::scrollEvent(x, y));
}

void char_callback(GLFWwindow* window, unsigned int c) {
    main_thread_api_of(window).pushEvent(WindowEvent::charEvent(c));
}

void framebuffer_size_callback(GLFWwindow* window, int width, int height) {
    main_thread_api_of(window).pushEvent(WindowEvent::framebufferResizeEvent(width, height));
}

void window_refresh_callback(GLFWwindow*) {
    MIRN_ASSERT_THREAD(kThreadMain);
    render_wake().notify();  // the window's contents were damaged: draw them again
    glfwPostEmptyEvent();
}

void window_size_callback(GLFWwindow* window, int width, int height) {
    main_thread_api_of(window).pushEvent(WindowEvent::windowResizeEvent(width, height));
}

void window_pos_callback(GLFWwindow* window, int x, int y) {
    main_thread_api_of(window).pushEvent(WindowEvent::windowPosEvent(x, y));
}

// The close flag itself is read by the render loop; this only wakes a loop that sleeps idle.
void window_close_callback(GLFWwindow*) {
    MIRN_ASSERT_THREAD(kThreadMain);
    render_wake().notify();
}

void window_focus_callback(GLFWwindow* window, int focused) {
    main_thread_api_of(window).pushEvent(WindowEvent::windowFocusEvent(focused == 1));
}

void cursor_enter_callback(GLFWwindow* window, int entered) { api_of(window).pushCursorEnterEvent(entered != 0); }

void monitor_callback(GLFWmonitor*, int) {
    if (Window::Impl* impl = g_monitorWindow.load()) {
        if (WindowGuiBackend* gui = impl->gui.load()) gui->monitorCallback();
    }
}

}  // namespace

// GLFW 3.3 has no touch input: no TouchInputEvent is produced here.
void install_window_callbacks(GLFWwindow* window, Window::Impl* impl) {
    glfwSetKeyCallback(window, key_callback);
    glfwSetMouseButtonCallback(window, mouse_button_callback);
    glfwSetScrollCallback(window, scroll_callback);
    glfwSetCharCallback(window, char_callback);
    glfwSetFramebufferSizeCallback(window, framebuffer_size_callback);
    glfwSetWindowRefreshCallback(window, window_refresh_callback);
    glfwSetWindowSizeCallback(window, window_size_callback);
    glfwSetWindowPosCallback(window, window_pos_callback);
    glfwSetWindowFocusCallback(window, window_focus_callback);
    glfwSetWindowCloseCallback(window, window_close_callback);
    glfwSetCursorPosCallback(window, cursor_pos_callback);
    glfwSetCursorEnterCallback(window, cursor_enter_callback);
    g_monitorWindow.store(impl);
    glfwSetMonitorCallback(monitor_callback);
}

void remove_window_callbacks(GLFWwindow* window) {
    glfwSetKeyCallback(window, nullptr);
    glfwSetMouseButtonCallback(window, nullptr);
    glfwSetScrollCallback(window, nullptr);
    glfwSetCharCallback(window, nullptr);
    glfwSetFramebufferSizeCallback(window, nullptr);
    glfwSetWindowRefreshCallback(window, nullptr);
    glfwSetWindowSizeCallback(window, nullptr);
    glfwSetWindowPosCallback(window, nullptr);
    glfwSetWindowFocusCallback(window, nullptr);
    glfwSetWindowCloseCallback(window, nullptr);
    glfwSetCursorPosCallback(window, nullptr);
    glfwSetCursorEnterCallback(window, nullptr);
    glfwSetMonitorCallback(nullptr);
    g_monitorWindow.store(nullptr);
}

}  // namespace Mirn
