#pragma once
// Windows for the window tests: GLFW initialised once, the test thread named as the main thread
// (the window asserts it), and helpers to feed events the way the GLFW callbacks do.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <atomic>
#include <csignal>
#include <spawn.h>
#include <unistd.h>
#include <cstdlib>
#include <thread>
#include <memory>
#include <string>

#include "init/command_line.h"
#include "utils/thread.h"
#include "window/window.h"
#include "window/window_internal.h"

extern char** environ;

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
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                          nullptr};
    static pid_t server = 0;
    if (posix_spawnp(&server, "Xvfb", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    close(fds[1]);
    char number[32] = {};
    const ssize_t n = read(fds[0], number, sizeof number - 1);  // written once the server is ready
    close(fds[0]);
    if (n <= 0) return;
    setenv("DISPLAY", (":" + std::to_string(std::atoi(number))).c_str(), 1);
    std::atexit([] { kill(server, SIGTERM); });
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        ensure_main_thread();
        if (privateDisplay_ && !glfw_initialised()) start_private_display();
        ASSERT_TRUE(glfwInit()) << "no display";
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
