// The render thread: owns the GL context for the whole run, brings the engine up on its
// thread, runs one pass per frame and shuts the engine's services down before it ends.

#include <algorithm>
#include <clocale>
#include <locale>

#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/remote_streamer/remote_streamer.h"
#include "entity/remote_streamer/screen_analysis_delivery.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/global.h"
#include "graphics/screen_analyzer/screen_analyzer.h"
#include "graphics/target/renderbuffer.h"
#include "graphics/target/target.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/texture/texture.h"
#include "gui/gizmo/gizmo.h"
#include "gui/manager/gui_manager.h"
#include "gui/panels/encoder_panels.h"
#include "init/command_line.h"
#include "math/mat4.h"
#include "math/projection.h"
#include "math/quat.h"
#include "mirn_ui/mirn_ui.h"
#include "scene/entity_register.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/frame_pacer.h"
#include "services/input_sync.h"
#include "services/print_screen.h"
#include "services/statistics.h"
#include "utils/log.h"
#include "utils/thread.h"
#include "utils/timer.h"
#include "utils/wake_counter.h"
#include "window/window.h"

namespace Mirn {

namespace {
constexpr int32_t kMsaaSamples = 4;

void set_classic_locale() {
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
}

// Stream output starts mono with the first stream type and the station's encoder settings,
// whatever the project file says.
void reset_stream_output(Config::ProjectSettings& project) {
    project.stereo_mode = Config::OutputStereoMode::mono;
    project.stream_settings.type = static_cast<Config::StreamType>(0);
    project.stream_settings.typeData = Config::StreamUnion();
    project.stream_settings.typeData.realtime_nvenc_gstreamer.encoder_settings = default_video_encoder_settings();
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

// Until the cameras exist the active scene is seen from the project's default camera state: at
// its position, turned by yaw about Y and pitch about X (radians), with its field of view
// (degrees), reversed depth without a far plane.
Mat4 standin_view_projection(const Config::CameraState& state, Vec2i size) {
    Mat4 camera = mat4_identity();
    camera.m[12] = state.position.x;
    camera.m[13] = state.position.y;
    camera.m[14] = state.position.z;
    camera = mat4_mul(camera, mat4_from_quat(quat_from_angle_axis(state.yaw, Vec3{0, 1, 0})));
    camera = mat4_mul(camera, mat4_from_quat(quat_from_angle_axis(state.pitch, Vec3{1, 0, 0})));
    const Viewport viewport{0, 0, size.x, size.y};
    const Mat4 projection = off_axis_projection(screen_from_fov(viewport, state.fov), Vec3{}, 0.1f);
    return mat4_mul(projection, mat4_inverse(camera));
}

// The active scene's entity tree, its draw list and the gizmo's list.
void draw_scene(Engine& engine, Scene& scene, Vec2i size) {
    const Mat4 viewProjection = standin_view_projection(engine.projectSettings().default_camera_state.state, size);
    DrawContext context;
    context.targetSize = size;
    context.viewport = Vec4i{0, 0, size.x, size.y};
    if (Entity* root = scene.getRootEntity()) root->drawRecursive(&context, mat4_identity(), viewProjection);
    ImDrawContext& drawContext = engine.sceneManager().getImDrawContext();
    if (!drawContext.valid()) return;
    const ImDrawViewport viewport{0, 0, 0, size.x, size.y};
    if (scene.getImDraw().isValid()) scene.getImDraw().draw(drawContext, viewProjection, viewport);
    if (Gizmo* gizmo = scene.getGizmo(); gizmo != nullptr && gizmo->getImDraw().isValid()) {
        gizmo->getImDraw().draw(drawContext, viewProjection, viewport);
        gizmo->clearImDraw();
    }
}

// One drawing of the frame: the background, then the active scene.
void draw_pass(Engine& engine, Target& target, bool useTarget) {
    Statistics& stats = engine.statistics();
    if (useTarget) target.bind();
    const Vec3 bg = engine.projectSettings().background_color;
    const Vec2i size = engine.window().framebufferSize();
    set_viewport_size(size);
    set_clear_color(Vec4{bg.x, bg.y, bg.z, 1.0f});
    const bool packing = useTarget && engine.projectSettings().automatic_video_packing;
    // The pass draws to colour 0 only (video programs select the id attachment themselves: any
    // other program would leave undefined values there); the video-placement ids that the screen
    // analysis reads start each frame at zero, meaning no video.
    if (packing) set_draw_buffers(0x1);
    clear_buffers();
    if (packing) target.clearColorToZero(1);
    if (Scene* scene = engine.sceneManager() ? engine.sceneManager().getActiveScene() : nullptr) {
        draw_scene(engine, *scene, size);
    }
    stats.signalDrawDone();
    stats.signalGuiDone();
    if (useTarget) target.unbind();
}

// With automatic video packing, what the frame shows of each remote streamer video is measured
// from the id attachment (the pass is read back on a later frame) and handed to the videos.
void analyze_screen(Engine& engine, ScreenAnalyzer& analyzer, const Target& target) {
    const Config::ProjectSettings& project = engine.projectSettings();
    if (!analyzer || !project.automatic_video_packing) return;
    if (remote_streamer_entities(engine.entityRegister()).empty()) return;
    if (std::optional<ScreenAnalysis> analysis = analyzer.analyze(target.colorTexture(1))) {
        deliver_screen_analysis(engine.entityRegister(), *analysis, project.automatic_video_packing_apply_crop);
    }
}

// Nothing in the active scene can change on its own: no entity at all.
bool scene_is_idle(Engine& engine) {
    Scene* scene = engine.sceneManager() ? engine.sceneManager().getActiveScene() : nullptr;
    if (scene == nullptr) return true;
    const Entity* root = scene->getRootEntity();
    return root == nullptr || root->getChildren().empty();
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
    // The editing interface: every frame is a GUI frame drawn over the output.
    GuiManager& gui = engine.guiManager();
    if (gui) gui.initRenderThread(engine);

    reset_stream_output(engine.projectSettings());
    engine.savedProjectSettings() = engine.projectSettings();
    // The start-up project opens as a requested one does (a failure is logged and the program
    // runs on with the empty project).
    if (!start.startupProject.empty()) {
        engine.requestProjectChange(start.startupProject.c_str());
        engine.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
    }

    Target target;
    ScreenAnalyzer analyzer = ScreenAnalyzer::New::create(engine.shaderFactory(), engine.settings().window.msaa);
    Statistics& stats = engine.statistics();
    FramePacer pacer(render_wake(), [] { return engine_quit_requested(); }, FramePacer::Timing{});
    for (;;) {
        stats.signalStartOfFrame();
        engine.projectSettings().stereo_mode = ws.use_3d ? Config::OutputStereoMode::top_bottom
                                                         : Config::OutputStereoMode::mono;
        set_classic_locale();
        if (!engine.isRunning()) break;
        engine.inputSync().waitForFrame(frameTimer);
        const bool idle = scene_is_idle(engine);
        pacer.waitBeforeFrame({idle, ws.vsync || ws.use_3d, window.refreshPeriod()});
        stats.signalSyncDone();
        frameTimer.reset();

        const Vec2i size = window.framebufferSize();
        if (target.valid() && target.size() != Vec2i{std::max(size.x, 1), std::max(size.y, 1)}) target = Target();
        if (!target.valid()) target = make_render_target(size, engine.settings().window.msaa);

        engine.processProjectChangeRequest(nullptr, nullptr,
                                           [&engine] { reset_stream_output(engine.projectSettings()); }, false);
        // No cameras yet: no mouse or pointer ray, no pointer buttons.
        engine.update(Ray(), Ray(), PointerButtons());
        stats.signalUpdateDone();

        // While a screenshot is taken the first drawing goes into the capture target that the
        // update bound; the frame is then drawn again for the screen.
        // An empty scene is only the background: it is cleared on the screen itself, sparing the
        // multisampled target's clear and resolve (most of an idle frame's cost on a software
        // renderer).
        PrintScreen& printScreen = engine.printScreen();
        const bool capturing = printScreen && printScreen.isCapturing();
        const bool offscreen = target.valid() && !idle;
        draw_pass(engine, target, offscreen && !capturing);
        if (printScreen && printScreen.finishCapture()) draw_pass(engine, target, offscreen);

        if (offscreen) target.blitTo(0, target.size(), 0);
        if (gui) gui.drawPlayerGui();
        if (offscreen) analyze_screen(engine, analyzer, target);
        engine.endComChannelFrame();
        window.swapBuffers();
        stats.signalEndOfFrame(engine);
        // Start-up time is what operators wait through: say when the first picture is out.
        if (engine.frameCount() == 1) MIRN_LOG_INFO("First frame presented");
    }
    target = Target();
    analyzer.reset();
    MIRN_LOG_INFO("Render loop ended after %d frames", engine.frameCount());
    engine.shutdown();
    start.running->exchange(false);
}

}  // namespace Mirn
