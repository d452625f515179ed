// One empty frame of the operator station on this machine's GL (llvmpipe under Xvfb): the
// engine update with its services, a clear of a 1900 x 1000 framebuffer and the present
// (swap interval 0, so the display does not pace it).

#include <benchmark/benchmark.h>
#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <memory>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "graphics/gl/global.h"

namespace {

GLFWwindow* make_window() {
    if (!glfwInit()) return nullptr;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(1900, 1000, "bench", nullptr, nullptr);
    if (window == nullptr) return nullptr;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);
    return gladLoadGL(glfwGetProcAddress) != 0 ? window : nullptr;
}

void BM_EmptyFrame(benchmark::State& state) {
    static GLFWwindow* window = make_window();
    if (window == nullptr) return state.SkipWithError("no OpenGL 4.5 context");
    Mirn::EngineConfig config;
    config.settingsFilePath = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/mirn_bench.conf";
    Mirn::EngineConfig::Services& s = config.services;
    s.faultHandler = s.undoHistory = s.uuidStringMap = s.uuidPriorityTable = s.printScreen = true;
    Mirn::Engine engine = Mirn::Engine::New::createWith(config);
    for (auto _ : state) {
        engine.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
        engine.update(Mirn::Ray(), Mirn::Ray(), Mirn::PointerButtons());
        set_viewport_size({1900, 1000});
        set_clear_color({0.12f, 0.12f, 0.12f, 1.0f});
        clear_buffers();
        glfwSwapBuffers(window);
    }
    glFinish();
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
