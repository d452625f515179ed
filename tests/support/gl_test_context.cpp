/*
 * Opens a GLFW window with a current OpenGL context, and reads pixels back and builds shader
 * programs through it. The constructor goes step by step (GLFW, window, GL function loading) and
 * stops at the first failure, leaving a reason in error_ and window_ null. The two helpers are
 * static and act on the context current on the calling thread, so one must have been made
 * successfully first.
 */
#include "support/gl_test_context.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

namespace Mirn::TestUtil {

namespace {

std::string g_lastGlfwError;

void remember_glfw_error(int code, const char* description) {
    g_lastGlfwError = std::to_string(code) + ": " + (description != nullptr ? description : "");
}

}  // namespace

GlTestContext::GlTestContext(int width, int height, bool visible) {
    // A display that is there may still refuse a connection for a moment while the machine is
    // loaded by many test processes at once: try a few times before calling it absent.
    glfwSetErrorCallback(&remember_glfw_error);
    bool initialised = false;
    for (int attempt = 0; attempt < 5 && !initialised; ++attempt) {
        // The wait grows with each attempt: 0, 200, 400, 600 and 800 ms, so an absent display
        // costs 2 s of sleeping.
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
        initialised = glfwInit() == GLFW_TRUE;
    }
    if (!initialised) {
        error_ = "glfwInit failed (no display?): " + g_lastGlfwError;
        return;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, visible ? GLFW_TRUE : GLFW_FALSE);
    window_ = glfwCreateWindow(width, height, "mirn test", nullptr, nullptr);
    if (!window_) {
        error_ = "no OpenGL 4.5 core context";
        return;
    }
    glfwMakeContextCurrent(window_);
    if (!gladLoadGL(glfwGetProcAddress)) {
        error_ = "gladLoadGL failed";
        // ok() looks only at window_, so a window without loaded GL functions is dropped and
        // nulled here; the destructor then skips it.
        glfwDestroyWindow(window_);
        window_ = nullptr;
    }
}

GlTestContext::~GlTestContext() {
    if (window_) {
        glfwMakeContextCurrent(nullptr);
        glfwDestroyWindow(window_);
    }
}

std::vector<uint8_t> GlTestContext::readPixels(int x, int y, int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // Rows must be packed tightly to fit the buffer: under an alignment of 8, rows 3 pixels wide
    // would take 16 bytes instead of 12.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

uint32_t GlTestContext::linkProgram(const char* vertex, const char* fragment, std::string* log) {
    const GLuint program = glCreateProgram();
    GLint ok = GL_TRUE;
    char text[2048] = {};
    for (const auto& [kind, source] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok != GL_TRUE) glGetShaderInfoLog(shader, sizeof text, nullptr, text);
        glAttachShader(program, shader);
        glDeleteShader(shader);  // freed with the program
        // ok carries the failure past the loop, so linking is skipped and text keeps this shader's
        // log.
        if (ok != GL_TRUE) break;
    }
    if (ok == GL_TRUE) {
        glLinkProgram(program);
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) glGetProgramInfoLog(program, sizeof text, nullptr, text);
    }
    if (ok == GL_TRUE) return program;
    if (log != nullptr) *log = text;
    glDeleteProgram(program);
    return 0;
}

}  // namespace Mirn::TestUtil
