// One frame of the GPU depth geometry (all passes, ending with glFinish so the time holds the GPU
// work) for 2 and 4 cameras of 1920 x 1080 noise pictures, at the "Low" and "Medium" depth-map
// resolutions. The first frame (program builds, GPU objects) runs before timing.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/mirn_bench_gpu_auto

#include <benchmark/benchmark.h>

#include <glad/gl.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/panorama_video_settings.h"
#include "math/mat4.h"
#include "processing/geometry/gpu_auto.h"
#include "support/gl_test_context.h"
#include "utils/thread.h"

namespace {

using namespace Mirn;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

struct Setup {
    // Members are destroyed in reverse order, so the context declared first outlives the engine
    // and the textures, whose GL objects need it.
    TestUtil::GlTestContext gl{64, 64};
    Engine engine;
    std::vector<Texture> pictures;
};

// Built on the first call and shared by every benchmark run after it. A failed context is
// remembered as null too, so later runs skip without trying again.
Setup* setup() {
    static std::unique_ptr<Setup> s = [] {
        auto made = std::make_unique<Setup>();
        if (!made->gl.ok()) return std::unique_ptr<Setup>();
        set_thread_info("bench render", kThreadRender);
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        made->engine = Engine::New::createWith(config);
        // The fixed seed gives the same noise on each run, so timings compare like with like.
        std::mt19937 random(7);
        std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 4);
        // Four pictures cover the largest camera count registered below; a run with more cameras
        // needs more pictures here, since the benchmark copies the first ones without a bounds
        // check.
        for (int32_t i = 0; i < 4; ++i) {
            for (uint8_t& b : bytes) b = uint8_t(random());
            Texture t = Texture::create({kWidth, kHeight}, TextureType::Tex2d, TextureFormat::RGBA,
                                        TextureFilter::Linear, TextureWrap::ClampToEdge);
            t.upload(bytes);
            made->pictures.push_back(t);
        }
        return made;
    }();
    return s.get();
}

void BM_GpuAutoFrame(benchmark::State& state) {
    Setup* s = setup();
    if (s == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    const int32_t cameras = int32_t(state.range(0));
    Config::PanoramaVideoSettings settings;
    settings.type = Config::PanoramaVideoType::panorama_video_config;
    settings.typeData.panorama_video_config.gpu_auto_settings.quality =
        static_cast<Config::GpuAutoQuality>(state.range(1));
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < cameras; ++i) {
        Config::PanoramaVideoStream stream;
        // The stream id, the view number and the entry in ids must agree for one camera: i = 0
        // gives 1 in all three.
        stream.id = i + 1;
        stream.typeData.video.width = kWidth;
        stream.typeData.video.height = kHeight;
        settings.streams.push_back(stream);
        Config::CameraRigSettingsView view;
        view.no = i + 1;
        view.k = {1.2f, 0, 0, 0, 0};
        // Cameras stand in a row along x, 0.1 apart, so the fourth is at 0.3.
        view.position = Vec3{0.1f * float(i), 0, 0};
        settings.typeData.panorama_video_config.camera_rig.views.push_back(view);
        ids.push_back(i + 1);
    }
    GpuAuto provider = GpuAuto::New::create(&s->engine, cameras, &settings, &ids, "GPU Auto");
    const std::vector<Texture> pictures(s->pictures.begin(), s->pictures.begin() + cameras);
    provider.update(nullptr, &settings, mat4_identity(), pictures, nullptr);
    // Waits for the warm-up frame's GPU work, which would otherwise be counted in the first timed
    // iteration.
    glFinish();
    for (auto _ : state) {
        provider.update(nullptr, &settings, mat4_identity(), pictures, nullptr);
        glFinish();
    }
}
// Each pair is camera count, then quality value. The first two runs differ only in cameras, the
// first and third only in quality.
BENCHMARK(BM_GpuAutoFrame)->Args({2, 0})->Args({4, 0})->Args({2, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
