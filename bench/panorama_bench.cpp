// The video cube's update and draw for 1, 4, 8 and 16 cameras of 1920 x 1080 into a 1920 x 1080
// target, against one plain textured full-screen pass of the same size in the same run: the
// physical floor of a renderer that reads every output pixel's video. With live pictures (the
// third argument) each camera gets a new NV12 picture every frame, converted and uploaded by its
// transfer as a live source's is, and the second anchor is the plain GL program taking the same
// pictures (libyuv, glTexSubImage2D, glGenerateMipmap) before its pass; the counters then split
// both frames into the pictures' uploads and the drawing (cpu_ms_plain_upload_per_picture,
// cpu_ms_cube_transfers, cpu_ms_cube_draw, cpu_ratio_draw_plain). Every timed frame ends
// with glFinish, so the times hold the GPU work; CPU times are the whole process's (llvmpipe's
// threads included), counters the medians of the frames. The counter "rebuilds_per_1000" is the
// number of program builds over 1000 frames (0 expected); "cameras_per_pixel" how many cameras
// see a view pixel on average, the count of pictures BM_PlainPassOfSeveralPictures reads per
// pixel to give the floor of a stitch that reads every camera seeing the pixel. The cube draws its sphere by camera
// footprints (each triangle with the program for the cameras that can see it);
// BM_VideoCubeOneDraw draws the same rigs in one draw with the program for every camera (culling
// cameras per point from five on), BM_VideoCubeEveryCamera in one draw without that culling.
// On a shared machine pin two cores and repeat, interleaved:
// GALLIUM_DRIVER=llvmpipe xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 10,11
//     build/bench/mirn_bench_panorama --benchmark_filter=BM_VideoCube/ --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <glad/gl.h>
#include <libyuv.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity_context.h"
#include "entity/panorama/stream_picture.h"
#include "entity/panorama/video_cube.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/target/target.h"
#include "graphics/shader/shader_factory.h"
#include "math/mat4.h"
#include "modules/video_capture/video_capture.h"
#include "support/gl_test_context.h"
#include "sync/image_transfer_api.h"
#include "utils/thread.h"
#include "bench/bench_picture.h"
#include "bench/bench_timing.h"
#include "bench/full_screen_triangle.h"
#include "bench/still_capture.h"
#include "graphics/gl/tex.h"
#include "utils/chrono.h"

namespace {

using namespace Mirn;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

using BenchUtil::LiveCapture;
using BenchUtil::StillCapture;

struct Setup {
    TestUtil::GlTestContext gl{64, 64};
    Engine engine;
    Texture color;
    Target target;
    std::vector<Texture> pictures;  // one 1080p picture per camera

    Setup() {
        if (!gl.ok()) return;
        set_thread_info("bench render", kThreadRender);
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        config.placeholderTextures = true;
        engine = Engine::New::createWith(config);
        color = Texture::create({kWidth, kHeight}, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Nearest,
                                TextureWrap::ClampToEdge);
        target = Target::fromTexture(color, CubeFace::None, TextureFormat::DepthStencil);
        std::vector<uint8_t> bytes(size_t{kWidth} * kHeight * 4);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
        for (int i = 0; i < 16; ++i) {
            Texture t = Texture::create({kWidth, kHeight}, TextureType::Tex2d, TextureFormat::RGBA,
                                        TextureFilter::Linear, TextureWrap::ClampToEdge);
            t.upload(bytes);
            pictures.push_back(t);
        }
    }
};

Setup* setup() {
    static Setup* instance = new Setup();
    return instance->gl.ok() ? instance : nullptr;
}

Mat4 view_projection() {
    // 90 degrees across, 16:9, looking ahead from the rig centre.
    const float f = 1.0f / std::tan(0.5f * 1.0f);
    Mat4 p;
    p[0] = f / (16.0f / 9.0f);
    p[5] = f;
    p[10] = -1.0f;
    p[11] = -1.0f;
    p[14] = -0.1f;
    return p;
}

// Image streams with ids 1..cameras. Rig 0: the cube lays their views out in a ring (each camera
// sees half the spacing, so the ring leaves the view's top and bottom empty). Rig 1: a ring of
// wide lenses that fills the view, each seeing 0.8 of the spacing from its axis and at least
// 1.2 rad, so that two to six cameras overlap everywhere.
Config::PanoramaVideoSettings rig_settings(int32_t cameras, int64_t rig = 0) {
    Config::PanoramaVideoSettings settings;
    for (int32_t i = 1; i <= cameras; ++i) {
        Config::PanoramaVideoStream stream;
        stream.id = i;
        stream.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::image;
        settings.streams.push_back(stream);
        if (rig != 1) continue;
        Config::CameraRigSettingsView view;
        view.no = i;
        view.max_theta = std::max(0.8f * 2.0f * static_cast<float>(M_PI) / static_cast<float>(cameras), 1.2f);
        view.k = {0.9f / view.max_theta, 0.0f, 0.0f, 0.0f, 0.0f};
        view.rotation = Rotation::fromEulerDegrees(
            Vec3{0.0f, -360.0f * static_cast<float>(i - 1) / static_cast<float>(cameras), 0.0f});
        settings.typeData.panorama_video_config.camera_rig.views.push_back(view);
    }
    return settings;
}

// How many cameras of the rig see a view pixel, on average over the view of view_projection()
// (sampled every 8 pixels): each camera sees the directions within its max_theta of its axis
// (rig 1 only; rig 0's views keep the cube's default of 1 for each direction it covers).
double cameras_per_pixel(const Config::PanoramaVideoSettings& settings) {
    const auto& views = settings.typeData.panorama_video_config.camera_rig.views;
    if (views.empty()) return 1.0;
    const float tanY = std::tan(0.5f), tanX = tanY * 16.0f / 9.0f;
    double seen = 0.0;
    int64_t pixels = 0;
    for (int32_t y = 4; y < kHeight; y += 8) {
        for (int32_t x = 4; x < kWidth; x += 8) {
            const float dx = (2.0f * static_cast<float>(x) / kWidth - 1.0f) * tanX;
            const float dy = (2.0f * static_cast<float>(y) / kHeight - 1.0f) * tanY;
            const float len = std::sqrt(dx * dx + dy * dy + 1.0f);
            for (size_t i = 0; i < views.size(); ++i) {
                // Camera i looks along -z turned about y by its share of the ring.
                const float yaw = 2.0f * static_cast<float>(M_PI) * static_cast<float>(i) / static_cast<float>(views.size());
                const float cosAngle = (dx * -std::sin(yaw) + std::cos(yaw)) / len;
                if (std::acos(std::clamp(cosAngle, -1.0f, 1.0f)) < views[i].max_theta) seen += 1.0;
            }
            ++pixels;
        }
    }
    return seen / static_cast<double>(pixels);
}

// The plain GL program's way of taking a live NV12 picture: libyuv's conversion to RGBA,
// glTexSubImage2D and glGenerateMipmap into a texture of its own.
struct PlainUpload {
    GLuint texture = 0;
    std::vector<uint8_t> rgba = std::vector<uint8_t>(size_t{kWidth} * kHeight * 4);
    PlainUpload() {
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, mip_level_count(kWidth, kHeight, 0), GL_RGBA8, kWidth, kHeight);
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    }
    ~PlainUpload() { glDeleteTextures(1, &texture); }
    PlainUpload(const PlainUpload&) = delete;
    PlainUpload& operator=(const PlainUpload&) = delete;
    void take(const Frame& f) {
        libyuv::NV21ToARGBMatrix(f.planes[0], f.strides[0], f.planes[1], f.strides[1], rgba.data(), kWidth * 4,
                                 &libyuv::kYvuH709Constants, f.width, f.height);
        glTextureSubImage2D(texture, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glGenerateTextureMipmap(texture);
    }
};

// Arguments: cameras, rig (see rig_settings), live (0: pictures already on the GPU; 1: every
// frame each camera's transfer gets a new 1080p NV12 picture, as from a live source, and the
// entity's pump converts and uploads it before the cube draws).
// Each iteration times one frame of the cube and then the anchors, alternating: one plain
// full-screen pass, and with live pictures also the plain program taking the same pictures
// (PlainUpload each) before its pass. The pictures' copies into the transfers belong to the
// capture threads and are not timed.
void BM_VideoCube(benchmark::State& state) {
    Setup* s = setup();
    if (s == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    const int32_t cameras = static_cast<int32_t>(state.range(0));
    const bool live = state.range(2) != 0;
    Config::PanoramaVideoSettings settings = rig_settings(cameras, state.range(1));
    std::vector<std::unique_ptr<VideoCaptureBase>> owned;
    std::vector<LiveCapture*> liveCaptures;
    VideoCaptureList captures;
    for (int32_t i = 1; i <= cameras; ++i) {
        if (live) {
            auto capture = std::make_unique<LiveCapture>(s->engine, i, VideoCaptureFormat::nv12, kWidth, kHeight);
            liveCaptures.push_back(capture.get());
            owned.push_back(std::move(capture));
        } else {
            owned.push_back(std::make_unique<StillCapture>(s->engine, i, s->pictures[i - 1]));
        }
        captures.push_back(owned.back().get());
    }
    const BenchUtil::Picture nv12[2] = {{VideoCaptureFormat::nv12, kWidth, kHeight, 0},
                                        {VideoCaptureFormat::nv12, kWidth, kHeight, 0x55}};
    std::vector<std::unique_ptr<PlainUpload>> plainUploads;
    if (live) {
        for (int32_t i = 0; i < cameras; ++i) plainUploads.push_back(std::make_unique<PlainUpload>());
    }
    VideoCube cube = VideoCube::create(&s->engine, &settings, nullptr, nullptr, true);
    Shader copy = s->engine.shaderFactory().instanceVertFrag("copy");
    Mesh quad = s->engine.meshFactory().instanceVertTex("full_render_quad");
    s->target.bind();
    glViewport(0, 0, kWidth, kHeight);
    UpdateContext update;
    DrawContext context;
    context.stereoMode = StereoPass::everyEye;
    const Mat4 vp = view_projection();
    int64_t frames = 0;
    const auto push = [&] {
        for (size_t i = 0; i < liveCaptures.size(); ++i) liveCaptures[i]->push(nv12[(frames + i) % 2].frame);
    };
    // As the entity does every frame: the transfers pumped once, the pictures handed on. The
    // frame's two parts are timed on their own as well: the transfers (conversion and upload of
    // every camera's picture) and the cube's update and draw.
    BenchUtil::StepTimes cubeTransfers, cubeDraws, plainUploadTimes;
    const auto cubeFrame = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        cubeTransfers.time([&] {
            update.time = time_now_s();
            pump_stream_transfers(captures, &settings, update.time);
            glFinish();
        });
        cubeDraws.time([&] {
            const StreamPictures pictures = collect_stream_pictures(captures, &settings);
            cube.update(&update, mat4_identity(), nullptr, &settings, pictures);
            cube.draw(&context, mat4_identity(), vp, &settings, pictures);
            glFinish();
        });
    };
    const auto plainPass = [&](bool uploads) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (uploads) {
            plainUploadTimes.time([&] {
                for (size_t i = 0; i < plainUploads.size(); ++i) plainUploads[i]->take(nv12[(frames + i) % 2].frame);
                glFinish();
            });
            glBindTextureUnit(0, plainUploads[0]->texture);
            copy.setTexture("tex", Texture::fromExisting({kWidth, kHeight}, plainUploads[0]->texture, TextureType::Tex2d,
                                                         TextureFormat::RGBA, TextureFilter::Mipmap));
        } else {
            copy.setTexture("tex", s->pictures[0]);
        }
        quad.draw(copy);
        glFinish();
    };
    // One frame of each first: llvmpipe compiles a program's code at its first draw.
    push();
    cubeFrame();
    plainPass(false);
    if (live) plainPass(true);
    ++frames;
    const int32_t builds = cube.programBuilds();
    cubeTransfers = cubeDraws = plainUploadTimes = BenchUtil::StepTimes();
    BenchUtil::StepTimes cubeTimes, plainTimes, uploadTimes;
    for (auto _ : state) {
        push();
        if ((frames & 1) == 0) cubeTimes.time(cubeFrame);
        plainTimes.time([&] { plainPass(false); });
        if (live) uploadTimes.time([&] { plainPass(true); });
        if ((frames & 1) == 1) cubeTimes.time(cubeFrame);
        ++frames;
    }
    using BenchUtil::ratio;
    state.counters["cameras_per_pixel"] = cameras_per_pixel(settings);
    state.counters["rebuilds_per_1000"] = ratio(1000.0 * (cube.programBuilds() - builds), static_cast<double>(frames - 1));
    state.counters["ms_cube"] = cubeTimes.wallMs();
    state.counters["cpu_ms_cube"] = cubeTimes.cpuMs();
    state.counters["ms_plain"] = plainTimes.wallMs();
    state.counters["cpu_ms_plain"] = plainTimes.cpuMs();
    state.counters["ratio_plain"] = ratio(cubeTimes.wallMs(), plainTimes.wallMs());
    state.counters["cpu_ratio_plain"] = ratio(cubeTimes.cpuMs(), plainTimes.cpuMs());
    if (live) {
        state.counters["ms_plain_uploads"] = uploadTimes.wallMs();
        state.counters["cpu_ms_plain_uploads"] = uploadTimes.cpuMs();
        state.counters["ratio_uploads"] = ratio(cubeTimes.wallMs(), uploadTimes.wallMs());
        state.counters["cpu_ratio_uploads"] = ratio(cubeTimes.cpuMs(), uploadTimes.cpuMs());
        // Where the frame goes: the plain program's upload of one picture, the cube's transfers
        // of all of them, and the cube's draw alone against the one plain pass.
        state.counters["cpu_ms_plain_upload_per_picture"] = plainUploadTimes.cpuMs() / cameras;
        state.counters["cpu_ms_cube_transfers"] = cubeTransfers.cpuMs();
        state.counters["cpu_ms_cube_draw"] = cubeDraws.cpuMs();
        state.counters["cpu_ratio_draw_plain"] = ratio(cubeDraws.cpuMs(), plainTimes.cpuMs());
    }
}
BENCHMARK(BM_VideoCube)
    ->ArgsProduct({{4, 16}, {1}, {0, 1}})
    ->Args({1, 0, 0})->Args({4, 0, 0})->Args({8, 0, 0})->Args({16, 0, 0})->Args({8, 1, 0})
    ->ArgNames({"cameras", "rig", "live"})
    ->Unit(benchmark::kMillisecond);

// The same rig in one draw with the program for all its cameras: `culling` -1 keeps the
// program's own rule, 0 forces the projection of every point through every camera.
void draw_in_one_pass(benchmark::State& state, int culling) {
    Setup* s = setup();
    if (s == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    const int32_t cameras = static_cast<int32_t>(state.range(0));
    Config::PanoramaVideoSettings settings = rig_settings(cameras, state.range(1));
    std::vector<int32_t> ids;
    for (int32_t i = 1; i <= cameras; ++i) ids.push_back(i);
    VideoCube cube = VideoCube::create(&s->engine, &settings, nullptr, nullptr, true);
    GeometryProvider* sphere = cube.getGeometryProvider(static_cast<int32_t>(settings.typeData.panorama_video_config.geometry));
    std::vector<std::string> defines = VideoCube::programDefines(settings, ids, 0, false, false);
    if (culling >= 0) defines.push_back(shader_define("CAMERA_CULLING", culling));
    Shader program = s->engine.shaderFactory().instanceVertFrag("video_cube_rgb", defines);
    DrawContext context;
    context.stereoMode = StereoPass::everyEye;
    VideoCube::DrawInputs in;
    in.context = &context;
    in.viewProjection = view_projection();
    in.ids = &ids;
    in.textures.assign(s->pictures.begin(), s->pictures.begin() + cameras);
    in.settings = &settings;
    in.everyCamera = culling == 0;
    in.meshes = sphere->getMeshWithTransforms(&settings);
    for (int32_t i = 0; i < cameras; ++i) {
        in.placement.vpIds.push_back(0);
        in.placement.pixelTextures.push_back(s->engine.defaultIdTexture());
        in.placement.pixelTexturesAllocated.push_back(0);
    }
    s->target.bind();
    glViewport(0, 0, kWidth, kHeight);
    VideoCube::setUniforms(program, in);
    glFinish();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        VideoCube::setUniforms(program, in);
        glFinish();
    }
}

void BM_VideoCubeOneDraw(benchmark::State& state) { draw_in_one_pass(state, -1); }
BENCHMARK(BM_VideoCubeOneDraw)
    ->Args({4, 0})->Args({8, 0})->Args({16, 0})->Args({4, 1})->Args({8, 1})->Args({16, 1})
    ->Unit(benchmark::kMillisecond);

void BM_VideoCubeEveryCamera(benchmark::State& state) { draw_in_one_pass(state, 0); }
BENCHMARK(BM_VideoCubeEveryCamera)->Args({4, 0})->Args({8, 0})->Args({16, 0})->Unit(benchmark::kMillisecond);

void BM_PlainFullScreenPass(benchmark::State& state) {
    Setup* s = setup();
    if (s == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    Shader copy = s->engine.shaderFactory().instanceVertFrag("copy");
    Mesh quad = s->engine.meshFactory().instanceVertTex("full_render_quad");
    s->target.bind();
    glViewport(0, 0, kWidth, kHeight);
    copy.setTexture("tex", s->pictures[0]);
    quad.draw(copy);
    glFinish();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        quad.draw(copy);
        glFinish();
    }
}
BENCHMARK(BM_PlainFullScreenPass)->Unit(benchmark::kMillisecond);

// The plain pass that reads as many pictures per pixel as the cube's rig overlaps there (the
// cameras_per_pixel counter of BM_VideoCube): each picture sampled once per pixel and the samples
// averaged, without lens projection or weights. The floor of a renderer that reads the video of
// every camera that sees each pixel.
void BM_PlainPassOfSeveralPictures(benchmark::State& state) {
    Setup* s = setup();
    if (s == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    const int32_t count = static_cast<int32_t>(state.range(0));
    std::string fragment = "#version 450\nin vec2 uv;\nuniform sampler2D tex[" + std::to_string(count) +
                           "];\nout vec4 colour;\nvoid main() {\n    vec4 sum = vec4(0.0);\n";
    for (int32_t i = 0; i < count; ++i) {
        fragment += "    sum += texture(tex[" + std::to_string(i) + "], uv * 0.9 + vec2(" + std::to_string(0.01 * i) +
                    "));\n";
    }
    fragment += "    colour = sum / " + std::to_string(count) + ".0;\n}\n";
    std::string log;
    const GLuint program = TestUtil::GlTestContext::linkProgram(BenchUtil::kFullScreenTriangleVertex, fragment.c_str(), &log);
    if (program == 0) {
        state.SkipWithError(log.c_str());
        return;
    }
    GLuint vao = 0;
    glCreateVertexArrays(1, &vao);
    s->target.bind();
    glViewport(0, 0, kWidth, kHeight);
    glUseProgram(program);
    glBindVertexArray(vao);
    for (int32_t i = 0; i < count; ++i) {
        glBindTextureUnit(static_cast<GLuint>(i), s->pictures[static_cast<size_t>(i)].id());
        glUniform1i(glGetUniformLocation(program, ("tex[" + std::to_string(i) + "]").c_str()), i);
    }
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();
    BenchUtil::StepTimes times;
    for (auto _ : state) {
        times.time([&] {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glFinish();
        });
    }
    state.counters["ms"] = times.wallMs();
    state.counters["cpu_ms"] = times.cpuMs();
    glUseProgram(0);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
}
BENCHMARK(BM_PlainPassOfSeveralPictures)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
