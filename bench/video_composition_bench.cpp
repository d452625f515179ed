// A video composition of four 1080p captures into a 3840 x 2160 picture (the entity's whole update:
// the four sources and the hand-over to its capture; with argument 1 a consumer also takes the
// picture with its mipmap chain every frame, which builds the chain) against the plain GPU copy of
// the same four rectangles with glBlitFramebuffer into a texture of the same size, without and
// with the regeneration of that texture's mipmap chain.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_gl.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity_mixins.h"
#include "entity/video_composition/video_composition.h"
#include "generated_settings/entity_settings.h"
#include "graphics/gl/global.h"
#include "graphics/texture/texture.h"
#include "modules/video_capture/video_capture_virtual_camera.h"
#include "scene/entity_register.h"
#include "utils/thread.h"

namespace {

using namespace Mirn;

constexpr Vec2i kSource{1920, 1080};
constexpr Vec2i kOrigins[4] = {{0, 0}, {1920, 0}, {0, 1080}, {1920, 1080}};

Engine make_engine() {
    if (get_thread_role() != kThreadRender) set_thread_info("bench render", kThreadRender);
    EngineConfig config;
    config.services.meshFactory = config.services.shaderFactory = true;
    config.placeholderTextures = true;
    return Engine::New::createWith(config);
}

void BM_VideoCompositionFourFullHdSources(benchmark::State& state) {
    if (!bench_gl_ready()) {
        state.SkipWithError("no OpenGL 4.5 context");
        return;
    }
    Engine engine = make_engine();
    // Four single-colour compositions of 1080p are the sources, each registered as a capture.
    std::vector<Config::EntitySettings> records(5);
    std::vector<std::unique_ptr<VideoComposition>> entities;
    for (int32_t i = 0; i < 4; ++i) {
        Config::EntitySettings& r = records[static_cast<size_t>(i)];
        r.type = Config::EntityType::video_composition;
        r.typeData.video_composition().composition_size_px = kSource;
        r.typeData.video_composition().clear_color = Vec4{0.2f * static_cast<float>(i), 0.5f, 1, 1};
        entities.push_back(std::make_unique<VideoComposition>(&engine, &r));
        const VideoCaptureInfo info = entities.back()->describeVideoCaptures().at(0);
        engine.entityRegister().registerCapture(info.captureId, info.imageTransfer);
        entities.back()->doUpdate(nullptr, nullptr);
    }
    Config::EntitySettings& main = records[4];
    main.type = Config::EntityType::video_composition;
    main.typeData.video_composition().composition_size_px = Vec2i{3840, 2160};
    for (int32_t i = 0; i < 4; ++i) {
        Config::VideoCompositionSource s;
        s.video_src_uuid = records[static_cast<size_t>(i)].typeData.video_composition().capture_uuid;
        s.origin_px = kOrigins[i];
        s.size_px = kSource;
        main.typeData.video_composition().sources.push_back(s);
    }
    VideoComposition composed(&engine, &main);
    composed.doUpdate(nullptr, nullptr);
    gl_finish();
    const bool consumed = state.range(0) != 0;
    for (auto _ : state) {
        composed.doUpdate(nullptr, nullptr);
        if (consumed) benchmark::DoNotOptimize(composed.capture()->picture().id());
        gl_finish();
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_VideoCompositionFourFullHdSources)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The anchor: the same four rectangles copied by glBlitFramebuffer into a 3840 x 2160 texture;
// with argument 1 the texture's mipmap chain is regenerated as well, as the composition does for
// its consumers every frame.
void BM_BlitFramebufferFourFullHdRectangles(benchmark::State& state) {
    if (!bench_gl_ready()) {
        state.SkipWithError("no OpenGL 4.5 context");
        return;
    }
    Engine engine = make_engine();
    std::vector<Texture> sources;
    std::vector<uint32_t> readFbos(4);
    glCreateFramebuffers(4, readFbos.data());
    for (int32_t i = 0; i < 4; ++i) {
        sources.push_back(
            Texture::create(kSource, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear, TextureWrap::ClampToEdge));
        glNamedFramebufferTexture(readFbos[static_cast<size_t>(i)], GL_COLOR_ATTACHMENT0, sources.back().id(), 0);
        const float c[4] = {0.2f * static_cast<float>(i), 0.5f, 1, 1};
        glClearNamedFramebufferfv(readFbos[static_cast<size_t>(i)], GL_COLOR, 0, c);
    }
    const bool mipmaps = state.range(0) != 0;
    Texture output = Texture::create(Vec2i{3840, 2160}, TextureType::Tex2d, TextureFormat::RGBA,
                                     mipmaps ? TextureFilter::Mipmap : TextureFilter::Linear, TextureWrap::ClampToEdge);
    uint32_t drawFbo = 0;
    glCreateFramebuffers(1, &drawFbo);
    glNamedFramebufferTexture(drawFbo, GL_COLOR_ATTACHMENT0, output.id(), 0);
    gl_finish();
    for (auto _ : state) {
        for (int32_t i = 0; i < 4; ++i) {
            const Vec2i o = kOrigins[i];
            glBlitNamedFramebuffer(readFbos[static_cast<size_t>(i)], drawFbo, 0, 0, kSource.x, kSource.y, o.x, o.y,
                                   o.x + kSource.x, o.y + kSource.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        if (mipmaps) output.generateMipmaps();
        gl_finish();
    }
    state.SetItemsProcessed(state.iterations() * 4);
    glDeleteFramebuffers(4, readFbos.data());
    glDeleteFramebuffers(1, &drawFbo);
}
BENCHMARK(BM_BlitFramebufferFourFullHdRectangles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
