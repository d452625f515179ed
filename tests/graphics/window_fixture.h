#pragma once
// Windows for the window tests: GLFW initialised once, the test thread named as the main thread
// (the window asserts it), and helpers to feed events the way the GLFW callbacks do.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "init/command_line.h"
#include "support/private_x_server.h"
#include "utils/thread.h"
#include "window/window.h"
#include "window/window_internal.h"

namespace Mirn::TestUtil {

inline void ensure_main_thread() {
    if (get_thread_role() != kThreadMain) set_thread_info("test main", kThreadMain);
}

// Tests that move the X pointer, type keys or own the X clipboard would disturb each other when
// ctest runs them in parallel on one Xvfb. A process whose first GLFW user asks for it gets an
// Xvfb of its own (DISPLAY changes before glfwInit; xdotool follows DISPLAY). When GLFW already
// runs in this process, its tests run one after another anyway and keep the shared display.
inline bool glfw_initialised() {
    glfwGetError(nullptr);
    glfwGetTime();
    return glfwGetError(nullptr) != GLFW_NOT_INITIALIZED;
}

inline void start_private_display() {
    static PrivateXServer server("1920x1080x24");  // ends with the process
    if (!server.display().empty()) setenv("DISPLAY", server.display().c_str(), 1);
}

// The size of the monitor the tests run on (the X server's one screen, whatever size the test
// command gave it). GLFW must be initialised.
inline Vec2i primary_monitor_size() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    return mode != nullptr ? Vec2i{mode->width, mode->height} : Vec2i{};
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        ensure_main_thread();
        if (privateDisplay_ && !glfw_initialised()) start_private_display();
        // A shared X server under load may refuse a connection for a moment: try for two seconds.
        bool initialised = glfwInit() == GLFW_TRUE;
        for (int attempt = 0; !initialised && attempt < 20; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            initialised = glfwInit() == GLFW_TRUE;
        }
        ASSERT_TRUE(initialised) << "no display";
    }
    void TearDown() override {
        if (window_.valid()) {
            window_.releaseContext();
            stopCallbacksFromHere();
        }
        window_.destroy();
    }

    // A hidden 800 x 600 window unless `visible`.
    Window& open(bool visible = false, ConfiguratorServer* server = nullptr, WindowSettings settings = small()) {
        CommandLineSwitches switches;
        switches.windowless = !visible;
        window_ = Window(ApplicationType::Player, "mirn window test", settings, switches, server);
        EXPECT_TRUE(window_.valid());
        return window_;
    }
    static WindowSettings small() {
        WindowSettings s;
        s.width = 800;
        s.height = 600;
        s.msaa = false;
        return s;
    }
    // The path the GLFW callbacks take.
    WindowInternalThreadedApi& api() {
        return *static_cast<Window::Impl*>(glfwGetWindowUserPointer(window_.glfwWindow()));
    }
    void key(int32_t key, int32_t action) { api().pushEvent(WindowEvent::keyEvent(key, 0, action, 0)); }
    // Removes the callbacks as the render thread would, serving its queued call here.
    void stopCallbacksFromHere() {
        std::atomic<bool> done{false};
        std::thread render([&] {
            window_.stopCallbacks();
            done = true;
        });
        while (!done) window_.pumpEvents();
        render.join();
    }
    static bool xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; }

    Window window_;
    bool privateDisplay_ = false;  // set by fixtures that use the pointer, keyboard or clipboard
};

}  // namespace Mirn::TestUtil
