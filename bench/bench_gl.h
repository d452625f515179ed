#pragma once
// One hidden window with an OpenGL 4.5 core context, current on the calling thread for the whole
// benchmark run (Mesa llvmpipe under Xvfb here). False when there is no display or no 4.5.

#include <glad/gl.h>
#include <GLFW/glfw3.h>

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
