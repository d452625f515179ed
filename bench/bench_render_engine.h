#pragma once
// The engine of the scene-rendering benchmarks: the calling thread plays the render thread with
// the program's depth conventions (reversed depth, cleared to 0, greater wins, seamless cube
// maps), and the engine holds the mesh and shader factories and the sky background. Call after
// bench_gl_ready() made a context current.

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "graphics/gl/global.h"
#include "graphics/mesh/cubemap_background.h"
#include "utils/thread.h"

inline Mirn::Engine& bench_render_engine() {
    using namespace Mirn;
    static Engine engine = [] {
        set_thread_info("bench render", kThreadRender);
        set_depth_test(true);
        set_seamless_cubemap(true);
        set_clip_control(ClipOrigin::LowerLeft, ClipDepth::ZeroToOne);
        set_clear_depth(0.0f);
        set_depth_func(DepthFunc::Greater);
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = config.services.cubemapBackground = true;
        Engine made = Engine::New::createWith(config);
        made.cubemapBackground().initRenderThread(made.shaderFactory(), made.meshFactory());
        return made;
    }();
    return engine;
}
