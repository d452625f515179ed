// What one step of a station frame costs on this renderer, in a plain GL program: clears, one
// full-screen pass (a constant colour, and a texture sampled as the copy programs do, also
// hidden behind the depth buffer everywhere), the multisample resolve blit and the single-sample
// blit to the window, the swap, each at the station's window size, into single-sample and
// 4-sample targets of SRGBA colour with 32F depth and 8-bit stencil, and 4-sample ones with 32F
// depth alone. The last step is a plain player's whole frame, the least a 1080p YUV 4:2:0
// picture needs to reach the window: libyuv's conversion to RGBA, glTexSubImage2D, one textured
// pass over the window and the swap (its frames per second are the floor of a station showing a
// 1080p file). Each step is followed by glFinish and timed in wall and process CPU (llvmpipe's
// rasteriser threads included), medians of the rounds, the steps interleaved round by round so a
// busy moment of a shared machine moves all of them.
//   mirn_bench_llvmpipe_passes [--rounds 15] [--width 1900] [--height 1000]

#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <libyuv.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "full_screen_triangle.h"
#include "support/gl_test_context.h"

namespace {

GLuint program(const char* fragment) {
    std::string log;
    const GLuint p =
        Mirn::TestUtil::GlTestContext::linkProgram(Mirn::BenchUtil::kFullScreenTriangleVertex, fragment, &log);
    if (p == 0) {
        std::fprintf(stderr, "shader: %s\n", log.c_str());
        std::exit(1);
    }
    return p;
}

struct Target {
    GLuint fbo = 0, colour = 0, depth = 0;
};

Target make_target(int w, int h, int samples, GLenum depthFormat = GL_DEPTH32F_STENCIL8) {
    Target t;
    glCreateRenderbuffers(1, &t.colour);
    glNamedRenderbufferStorageMultisample(t.colour, samples, GL_SRGB8_ALPHA8, w, h);
    glCreateRenderbuffers(1, &t.depth);
    glNamedRenderbufferStorageMultisample(t.depth, samples, depthFormat, w, h);
    glCreateFramebuffers(1, &t.fbo);
    glNamedFramebufferRenderbuffer(t.fbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.colour);
    glNamedFramebufferRenderbuffer(t.fbo,
                                   depthFormat == GL_DEPTH32F_STENCIL8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                   GL_RENDERBUFFER, t.depth);
    if (glCheckNamedFramebufferStatus(t.fbo, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        std::fprintf(stderr, "target of %d samples incomplete\n", samples);
        std::exit(1);
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15, width = 1900, height = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
        else if (a == "--width") width = std::atoi(argv[i + 1]);
        else if (a == "--height") height = std::atoi(argv[i + 1]);
    }
    if (rounds < 1 || width < 1 || height < 1) {
        std::fprintf(stderr, "usage: mirn_bench_llvmpipe_passes [--rounds N] [--width W] [--height H]\n");
        return 2;
    }
    // A shown window: the blits to it and its swap are timed too.
    Mirn::TestUtil::GlTestContext gl(width, height, true);
    if (!gl.ok()) {
        std::fprintf(stderr, "%s\n", gl.error().c_str());
        return 1;
    }
    GLFWwindow* window = gl.window();
    glfwSwapInterval(0);

    const GLuint constant = program(R"(#version 450
layout(location = 0) out vec4 colour;
void main() { colour = vec4(0.2, 0.4, 0.6, 1.0); })");
    const GLuint copy = program(R"(#version 450
in vec2 uv;
uniform sampler2D tex;
layout(location = 0) out vec4 colour;
void main() { colour = texture(tex, uv); })");
    GLuint vao = 0;
    glCreateVertexArrays(1, &vao);
    glBindVertexArray(vao);
    GLuint picture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &picture);
    glTextureStorage2D(picture, 1, GL_RGBA8, 1920, 1080);
    std::vector<unsigned char> texels(1920u * 1080u * 4u);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<unsigned char>(i * 7u);
    glTextureSubImage2D(picture, 0, 0, 0, 1920, 1080, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTextureParameteri(picture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTextureUnit(0, picture);
    glProgramUniform1i(copy, glGetUniformLocation(copy, "tex"), 0);
    const Target single = make_target(width, height, 0);
    const Target multi = make_target(width, height, 4);
    const Target multiDepth = make_target(width, height, 4, GL_DEPTH_COMPONENT32F);
    glViewport(0, 0, width, height);

    auto clear = [](const Target& t, GLbitfield mask) {
        return [&t, mask] {
            glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
            glClear(mask);
        };
    };
    auto pass = [&vao](const Target& t, GLuint p) {
        return [&t, p, &vao] {
            glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
            glUseProgram(p);
            glBindVertexArray(vao);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        };
    };
    auto blit = [width, height](const Target& t) {
        return [&t, width, height] {
            glBlitNamedFramebuffer(t.fbo, 0, 0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        };
    };
    const GLbitfield all = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    struct Step {
        const char* name;
        std::function<void()> run;
        Mirn::BenchUtil::StepTimes times;
    };
    std::vector<Step> steps;
    steps.push_back({"clear colour+depth+stencil, 1 sample", clear(single, all), {}});
    steps.push_back({"clear colour+depth+stencil, 4 samples", clear(multi, all), {}});
    steps.push_back({"clear depth+stencil, 4 samples", clear(multi, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT), {}});
    steps.push_back({"clear colour+depth, 4 samples, depth only", clear(multiDepth, all), {}});
    steps.push_back({"clear depth, 4 samples, depth only", clear(multiDepth, GL_DEPTH_BUFFER_BIT), {}});
    steps.push_back({"constant-colour pass, 1 sample", pass(single, constant), {}});
    steps.push_back({"constant-colour pass, 4 samples", pass(multi, constant), {}});
    steps.push_back({"1080p texture pass, 1 sample", pass(single, copy), {}});
    steps.push_back({"1080p texture pass, 4 samples", pass(multi, copy), {}});
    // A pass that fails the depth test everywhere (the depth cleared to 0 by the clears, "greater"
    // wins, the pass at 0): what a background held behind a view-filling video costs.
    glClearDepth(0.0);
    auto hidden = [&pass](const Target& t, GLuint p) {
        return [p, run = pass(t, p)] {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_GREATER);
            glDepthRange(0.0, 0.0);
            run();
            glDepthRange(0.0, 1.0);
            glDisable(GL_DEPTH_TEST);
        };
    };
    steps.push_back({"hidden 1080p texture pass, 1 sample", hidden(single, copy), {}});
    steps.push_back({"hidden 1080p texture pass, 4 samples", hidden(multi, copy), {}});
    steps.push_back({"hidden pass, 4 samples, depth only", hidden(multiDepth, copy), {}});
    steps.push_back({"depth-tested pass, 4 samples, depth only", [&] {
                         glEnable(GL_DEPTH_TEST);
                         glDepthFunc(GL_GREATER);
                         pass(multiDepth, copy)();
                         glDisable(GL_DEPTH_TEST);
                     }, {}});
    steps.push_back({"1080p texture pass, window", [&] {
                         glBindFramebuffer(GL_FRAMEBUFFER, 0);
                         glUseProgram(copy);
                         glDrawArrays(GL_TRIANGLES, 0, 3);
                     }, {}});
    steps.push_back({"blit to window, 1 sample", blit(single), {}});
    steps.push_back({"resolve blit to window, 4 samples", blit(multi), {}});
    steps.push_back({"swap buffers", [window] { glfwSwapBuffers(window); }, {}});
    // The plain player: a 1080p I420 picture (as a decoder hands it over) each frame.
    std::vector<unsigned char> yuv(1920u * 1080u * 3u / 2u);
    for (size_t i = 0; i < yuv.size(); ++i) yuv[i] = static_cast<unsigned char>(i * 13u);
    std::vector<unsigned char> rgba(1920u * 1080u * 4u);
    GLuint shown = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &shown);
    glTextureStorage2D(shown, 1, GL_RGBA8, 1920, 1080);
    glTextureParameteri(shown, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    steps.push_back({"plain player frame (convert, upload, pass, swap)", [&] {
                         const unsigned char* y = yuv.data();
                         const unsigned char* u = y + 1920 * 1080;
                         const unsigned char* v = u + 960 * 540;
                         libyuv::I420ToABGR(y, 1920, u, 960, v, 960, rgba.data(), 1920 * 4, 1920, 1080);
                         glTextureSubImage2D(shown, 0, 0, 0, 1920, 1080, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
                         glBindFramebuffer(GL_FRAMEBUFFER, 0);
                         glBindTextureUnit(0, shown);
                         glUseProgram(copy);
                         glDrawArrays(GL_TRIANGLES, 0, 3);
                         glBindTextureUnit(0, picture);
                         glfwSwapBuffers(window);
                     }, {}});
    for (Step& s : steps) {  // llvmpipe compiles each program's code at its first draw
        s.run();
        glFinish();
    }
    for (int r = 0; r < rounds; ++r) {
        for (Step& s : steps) {
            s.times.time([&s] {
                s.run();
                glFinish();
            });
        }
        glfwPollEvents();
    }
    std::printf("%d x %d, medians of %d rounds\n", width, height, rounds);
    for (const Step& s : steps) {
        std::printf("%-50s wall %7.2f ms  CPU %7.2f ms\n", s.name, s.times.wallMs(), s.times.cpuMs());
    }
    return 0;
}
