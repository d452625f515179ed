// The plain GL program that bench/idle_cpu.sh runs beside the station's test-pattern project:
// a window of the station's size, and every frame the test pattern's plasma drawn by the same
// program text into a texture of the source's default picture size (1920 x 1080), that texture
// drawn over the whole window and the buffers swapped, paced to the given rate, until the time
// is up. It prints the frames it drew.
//   mirn_bench_idle_anchor --fps 60 --seconds 16 [--width 1900] [--height 1000]

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/gl/fbo.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader_factory.h"
#include "utils/thread.h"

int main(int argc, char** argv) {
    using namespace Mirn;
    double fps = 60.0, seconds = 10.0;
    int width = 1900, height = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--fps")
            fps = std::atof(argv[i + 1]);
        else if (a == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (a == "--width")
            width = std::atoi(argv[i + 1]);
        else if (a == "--height")
            height = std::atoi(argv[i + 1]);
    }
    if (fps <= 0.0 || seconds <= 0.0 || width < 1 || height < 1 || !glfwInit()) {
        std::fprintf(stderr, "usage: mirn_bench_idle_anchor --fps N --seconds S [--width W] [--height H]\n");
        return 2;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    GLFWwindow* window = glfwCreateWindow(width, height, "idle anchor", nullptr, nullptr);
    if (window == nullptr) return 1;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);
    if (gladLoadGL(glfwGetProcAddress) == 0) return 1;
    set_thread_info("anchor render", kThreadRender);
    EngineConfig config;
    config.services.meshFactory = config.services.shaderFactory = true;
    Engine engine = Engine::New::createWith(config);
    Shader plasma = engine.shaderFactory().instanceVertFrag("encoder_test_passthrough");
    Shader copy = engine.shaderFactory().instanceVertFrag("copy");
    Mesh quad = engine.meshFactory().instanceVertTex("full_render_quad");
    // The picture the test-pattern source draws with its default settings.
    const Config::PanoramaVideoStreamCaptureVideoEncoderTest source;
    const Vec2i size = source.size_px;
    Texture picture = Texture::create(size, TextureType::Tex2d, TextureFormat::RGB, TextureFilter::Linear,
                                      TextureWrap::ClampToEdge);
    Fbo fbo;
    fbo.attachTexture(TargetAttachment::Color, picture, CubeFace::None, 0);

    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    Clock::time_point next = Clock::now();
    long frames = 0;
    double time = 0.0;
    while (Clock::now() < end && !glfwWindowShouldClose(window)) {
        // The test pattern's values as its source sets them (default settings).
        plasma.setVec2("offset", {0.0f, 0.0f});
        plasma.setFloat("scale", static_cast<float>(size.x) / 1920.0f * source.plasma_scale);
        plasma.setVec2("imageSize", {1.0f, 1.0f});
        plasma.setVec2("screenSize", {static_cast<float>(size.x), static_cast<float>(size.y)});
        plasma.setFloat("time", static_cast<float>(time));
        plasma.setFloat("speed", source.speed / 100.0f);
        plasma.setFloat("noise_amount", source.noise);
        plasma.setFloat("noise_frequency", source.noise_frequency);
        glViewport(0, 0, size.x, size.y);
        fbo.bind(true);
        quad.draw(plasma);
        fbo.unbind();
        glViewport(0, 0, width, height);
        copy.setTexture("tex", picture);
        quad.draw(copy);
        glfwSwapBuffers(window);
        glfwPollEvents();
        ++frames;
        time += 1.0 / fps;
        next += period;
        std::this_thread::sleep_until(next);
    }
    std::printf("frames %ld\n", frames);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
