// shader_probe --width W --height H [--frames N]
//
// Reads a vertex and a fragment stage from standard input ("<bytes>\n" then the text, for each),
// compiles and links them in an OpenGL 4.5 core context of its own (a hidden window), and draws
// N frames (3 unless given) of W x H pixels into a texture with the uniforms the encoder test's
// Shadertoy generator sets, waiting for each frame to finish. Exit status: 0 when every frame was
// drawn ("drawn N frames of W x H in T ms" on standard output), 1 for bad arguments or input, 2
// when a stage does not compile or the program does not link (the compiler's report on standard
// output), 3 when no OpenGL context could be made. A fragment stage that never finishes keeps
// the probe from exiting: its caller kills it at its time limit. The probe ends with its parent.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <glad/gl.h>
#include <GLFW/glfw3.h>

namespace {

constexpr size_t kMaxInput = size_t{4} << 20;

// One "<bytes>\n<text>" part of the input at `at`; false when the input does not hold one.
bool take_part(const std::string& input, size_t& at, std::string& text) {
    const size_t newline = input.find('\n', at);
    if (newline == std::string::npos || newline == at || newline - at > 9) return false;
    size_t count = 0;
    for (size_t i = at; i < newline; ++i) {
        if (input[i] < '0' || input[i] > '9') return false;
        count = count * 10 + static_cast<size_t>(input[i] - '0');
    }
    if (input.size() - (newline + 1) < count) return false;
    text = input.substr(newline + 1, count);
    at = newline + 1 + count;
    return true;
}

bool compile(GLuint shader, const std::string& text, const char* stage) {
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return true;
    char log[4096] = {};
    glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
    std::printf("the %s stage does not compile: %s\n", stage, log);
    return false;
}

void set_uniforms(GLuint program, int width, int height, int frame) {
    const float time = static_cast<float>(frame) / 60.0f;
    glUniform3f(glGetUniformLocation(program, "iResolution"), static_cast<float>(width), static_cast<float>(height), 0.0f);
    glUniform1f(glGetUniformLocation(program, "iTime"), time);
    glUniform1f(glGetUniformLocation(program, "iTimeDelta"), 1.0f / 60.0f);
    glUniform1i(glGetUniformLocation(program, "iFrame"), frame);
    glUniform4f(glGetUniformLocation(program, "iMouse"), 0.0f, 0.0f, 0.0f, 0.0f);
    glUniform1f(glGetUniformLocation(program, "mirn_picture_height"), static_cast<float>(height));
}

}  // namespace

int main(int argc, char** argv) {
    // Ends with the program that runs it; a backstop beyond any caller's time limit.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    alarm(120);
    int width = 0, height = 0, frames = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--width") width = value;
        else if (name == "--height") height = value;
        else if (name == "--frames") frames = value;
    }
    if (width < 1 || height < 1 || width > 16384 || height > 16384 || frames < 1 || frames > 100) {
        std::printf("usage: shader_probe --width W --height H [--frames N] < stages\n");
        return 1;
    }
    std::string input;
    char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
        input.append(chunk, n);
        if (input.size() > kMaxInput) {
            std::printf("the stages are larger than %zu bytes\n", kMaxInput);
            return 1;
        }
    }
    std::string vertexText, fragmentText;
    size_t at = 0;
    if (!take_part(input, at, vertexText) || !take_part(input, at, fragmentText) || at != input.size()) {
        std::printf("the input is not a vertex and a fragment stage\n");
        return 1;
    }

    if (glfwInit() != GLFW_TRUE) {
        std::printf("no window system for an OpenGL context\n");
        return 3;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(16, 16, "shader probe", nullptr, nullptr);
    if (window == nullptr) {
        std::printf("no OpenGL 4.5 core context\n");
        return 3;
    }
    glfwMakeContextCurrent(window);
    if (!gladLoadGL(glfwGetProcAddress)) {
        std::printf("the OpenGL functions could not be loaded\n");
        return 3;
    }
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width > maxSize || height > maxSize) {
        std::printf("%d x %d is larger than the largest texture (%d)\n", width, height, maxSize);
        return 1;
    }

    const GLuint vertex = glCreateShader(GL_VERTEX_SHADER);
    const GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
    if (!compile(vertex, vertexText, "vertex") || !compile(fragment, fragmentText, "fragment")) return 2;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        char log[4096] = {};
        glGetProgramInfoLog(program, sizeof log - 1, nullptr, log);
        std::printf("the program does not link: %s\n", log);
        return 2;
    }

    // The generator's quad: clip-space positions (location 0) and texture coordinates (1).
    const float quad[] = {-1, -1, 0, 0, 0, 1, -1, 0, 1, 0, -1, 1, 0, 0, 1, 1, 1, 0, 1, 1};
    GLuint vao = 0, vbo = 0, texture = 0, fbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        std::printf("no frame buffer of %d x %d\n", width, height);
        return 3;
    }
    glViewport(0, 0, width, height);
    glUseProgram(program);
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        set_uniforms(program, width, height, frame);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glFinish();  // the frame is drawn, not only queued
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("drawn %d frames of %d x %d in %.0f ms\n", frames, width, height, ms);
    std::fflush(stdout);
    // No clean-up: the process ends here and the driver's threads with it.
    _exit(0);
}
