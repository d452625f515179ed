#pragma once
// One hidden window with an OpenGL 4.5 core context, current on the calling thread for the whole
// benchmark run (Mesa llvmpipe under Xvfb here). False when there is no display or no 4.5.
// bench_transfer_engine: an engine with the mesh and shader factories on that context, the
// calling thread playing the render thread (the image transfers check it); null without GL.

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "utils/thread.h"

inline bool bench_gl_ready() {
    static const bool ready = [] {
        if (!glfwInit()) return false;
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        GLFWwindow* window = glfwCreateWindow(64, 64, "bench", nullptr, nullptr);
        if (!window) return false;
        glfwMakeContextCurrent(window);
        return gladLoadGL(glfwGetProcAddress) != 0;
    }();
    return ready;
}

inline Mirn::Engine* bench_transfer_engine() {
    static Mirn::Engine* engine = []() -> Mirn::Engine* {
        if (!bench_gl_ready()) return nullptr;
        set_thread_info("bench render", Mirn::kThreadRender);
        Mirn::EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        return new Mirn::Engine(Mirn::Engine::New::createWith(config));
    }();
    return engine;
}
