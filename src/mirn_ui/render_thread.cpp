// The render thread: owns the GL context for the whole run, brings the engine up on its
// thread, runs one pass per frame and shuts the engine's services down before it ends.

#include <algorithm>
#include <clocale>
#include <locale>

#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/global.h"
#include "graphics/target/renderbuffer.h"
#include "graphics/target/target.h"
#include "graphics/texture/texture.h"
#include "init/command_line.h"
#include "mirn_ui/mirn_ui.h"
#include "services/input_sync.h"
#include "services/statistics.h"
#include "utils/log.h"
#include "utils/print_screen.h"
#include "utils/thread.h"
#include "utils/timer.h"
#include "window/window.h"

namespace Mirn {

namespace {
constexpr int32_t kMsaaSamples = 4;

void set_classic_locale() {
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
}

// Stream output starts mono with the first stream type whatever the project file says.
void reset_stream_output(Config::ProjectSettings& project) {
    project.stereo_mode = Config::OutputStereoMode::mono;
    project.stream_settings.type = static_cast<Config::StreamType>(0);
    project.stream_settings.typeData = Config::StreamUnion();
}

// The off-screen target every frame is drawn into: SRGBA colour (4 samples with msaa), the
// RGBA16UI id attachment the screen analysis reads, and a depth-stencil buffer.
Target make_render_target(Vec2i size, bool msaa) {
    size = {std::max(size.x, 1), std::max(size.y, 1)};
    RenderbufferHandle color = RenderbufferHandle::create(size, TextureFormat::SRGBA, msaa ? kMsaaSamples : 0);
    Texture ids = msaa ? Texture::create(size, TextureType::Tex2dMultisample, TextureFormat::RGBA16UI,
                                         TextureFilter::Linear, TextureWrap::ClampToEdge)
                       : Texture::create(size, TextureType::Tex2d, TextureFormat::RGBA16UI, TextureFilter::Linear,
                                         TextureWrap::ClampToEdge);
    Target target = Target::fromRenderbuffer(color, TextureFormat::DepthStencil32F8);
    target.attachColor(ids, 1);
    return target;
}

// One drawing of the frame: the scene through the cameras once scenes exist; for now the
// project's background.
void draw_pass(Engine& engine, Target& target, bool useTarget) {
    Statistics& stats = engine.statistics();
    if (useTarget) target.bind();
    const Vec3 bg = engine.projectSettings().background_color;
    set_viewport_size(engine.window().framebufferSize());
    set_clear_color(Vec4{bg.x, bg.y, bg.z, 1.0f});
    clear_buffers();
    stats.signalDrawDone();
    stats.signalGuiDone();
    if (useTarget) target.unbind();
}
}  // namespace

void render_thread(RenderThreadStart& start) {
    set_classic_locale();
    set_thread_info("Mirn Render", 1);
    Engine& engine = *start.engine;
    Timer frameTimer;
    Window& window = engine.window();
    window.makeContextCurrent();
    if (!engine.initRenderThread()) {
        start.running->exchange(false);
        return;
    }
    const Config::MirnSettingsWindow& ws = engine.settings().window;
    window.setVsync(ws.vsync || ws.use_3d);

    reset_stream_output(engine.projectSettings());
    engine.savedProjectSettings() = engine.projectSettings();
    if (!start.startupProject.empty()) {
        engine.loadProject(start.startupProject);  // a failure is logged and the program runs on
        if (!engine.settings().auto_apply_template_path.empty()) {
            engine.importTemplate(engine.settings().auto_apply_template_path.c_str());
        }
    }

    Target target;
    Statistics& stats = engine.statistics();
    for (;;) {
        stats.signalStartOfFrame();
        engine.projectSettings().stereo_mode = ws.use_3d ? Config::OutputStereoMode::top_bottom
                                                         : Config::OutputStereoMode::mono;
        set_classic_locale();
        if (!engine.isRunning()) break;
        engine.inputSync().waitForFrame(frameTimer);
        stats.signalSyncDone();
        frameTimer.reset();

        const Vec2i size = window.framebufferSize();
        if (target.valid() && target.size() != Vec2i{std::max(size.x, 1), std::max(size.y, 1)}) target = Target();
        if (!target.valid()) target = make_render_target(size, engine.settings().window.msaa);

        engine.processProjectChangeRequest(nullptr, nullptr,
                                           [&engine] { reset_stream_output(engine.projectSettings()); }, false);
        engine.update(Ray(), Ray(), PointerButtons());
        stats.signalUpdateDone();

        // While a screenshot is taken the first drawing goes into the capture target that the
        // update bound; the frame is then drawn again for the screen.
        PrintScreen& printScreen = engine.printScreen();
        const bool capturing = printScreen && printScreen.isCapturing();
        draw_pass(engine, target, target.valid() && !capturing);
        if (printScreen && printScreen.finishCapture()) draw_pass(engine, target, target.valid());

        engine.endComChannelFrame();
        if (target.valid()) target.blitTo(0, target.size(), 0);
        window.swapBuffers();
        stats.signalEndOfFrame(engine);
    }
    target = Target();
    MIRN_LOG_INFO("Render loop ended after %d frames", engine.frameCount());
    engine.shutdown();
    start.running->exchange(false);
}

}  // namespace Mirn
