// The render thread: owns the GL context for the whole run, brings the engine up on its
// thread, runs one pass per frame and shuts the engine's services down before it ends.

#include <algorithm>
#include <clocale>
#include <cstring>
#include <locale>

#include <imgui.h>

#include <memory>
#include <optional>

#include "camera/camera_fps.h"
#include "camera/hmd/hmd_supervisor.h"
#include "common/scene_events.h"
#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/remote_streamer/remote_streamer.h"
#include "entity/remote_streamer/screen_analysis_delivery.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/global.h"
#include "graphics/gl/sample_uniform_view.h"
#include "graphics/screen_analyzer/screen_analyzer.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/target/multisampled_regions.h"
#include "graphics/target/renderbuffer.h"
#include "graphics/target/target.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/texture/texture.h"
#include "gui/gui_context.h"
#include "gui/gui_draw_regions.h"
#include "gui/manager/gui_manager.h"
#include "gui/panels/encoder_panels.h"
#include "gui/gui_scale.h"
#include "init/command_line.h"
#include "math/projection.h"
#include "math/vec_ops.h"
#include "mirn_ui/mirn_ui.h"
#include "renderer/cylindrical_renderer.h"
#include "renderer/dome_renderer.h"
#include "scene/camera_requests.h"
#include "scene/entity_register.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/frame_pacer.h"
#include "services/input_sync.h"
#include "services/print_screen.h"
#include "services/statistics.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/thread.h"
#include "utils/timer.h"
#include "utils/wake_counter.h"
#include "window/window.h"

namespace Mirn {

namespace {
constexpr int32_t kMsaaSamples = 4;
constexpr float kSeparateNearPlane = 0.1f;  // metres, per-monitor projections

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
// RGBA16UI id attachment the screen analysis reads (only while something reads it: at 4 samples
// of 8 bytes it is the largest buffer of the frame), and a depth-stencil buffer. The stencil
// stays although nothing of ours tests one: plug-ins draw into this target with their own GL
// calls (on llvmpipe it costs about 5 ms of the 4-sample clear).
Target make_render_target(Vec2i size, bool msaa, bool ids) {
    size = {std::max(size.x, 1), std::max(size.y, 1)};
    RenderbufferHandle color = RenderbufferHandle::create(size, TextureFormat::SRGBA, msaa ? kMsaaSamples : 0);
    Target target = Target::fromRenderbuffer(color, TextureFormat::DepthStencil32F8);
    if (ids) {
        target.attachColor(msaa ? Texture::create(size, TextureType::Tex2dMultisample, TextureFormat::RGBA16UI,
                                                  TextureFilter::Linear, TextureWrap::ClampToEdge)
                                : Texture::create(size, TextureType::Tex2d, TextureFormat::RGBA16UI,
                                                  TextureFilter::Linear, TextureWrap::ClampToEdge),
                           1);
    }
    return target;
}

// What the cameras of this thread are: the desktop camera, always present after start-up, and
// the head-mounted display's supervisor with its camera (none unless the settings select one).
struct Cameras {
    std::unique_ptr<CameraFps> desktop;
    // The dome and cylindrical outputs: they draw the scene through the desktop camera.
    std::unique_ptr<DomeRenderer> dome;
    std::unique_ptr<CylindricalRenderer> cylinder;
    std::unique_ptr<HmdSupervisor> hmd;
    bool stereoActive = false;
    Camera* headset() const { return hmd ? hmd->camera() : nullptr; }
};

// Opens the cameras the settings ask for: the headset of `hmd_selection` (none with desktop
// stereo), and the desktop camera in any case. With a headset its runtime paces the frames.
void setup_camera(Engine& engine, Cameras& cameras) {
    const Config::MirnSettingsWindow& ws = engine.settings().window;
    cameras.hmd = std::make_unique<HmdSupervisor>(engine);
    cameras.hmd->open();
    cameras.stereoActive = ws.use_3d || cameras.headset() != nullptr;
    if (!cameras.desktop) cameras.desktop = std::make_unique<CameraFps>(&engine);
    cameras.desktop->setCadPuck(engine.cadPuckMotion());  // null without a 3D mouse
    engine.window().setVsync((ws.vsync || ws.use_3d) && cameras.headset() == nullptr);
}

bool gui_shrinks_view(Engine& engine) {
    GuiManager& gui = engine.guiManager();
    return gui && gui.isGuiVisible() && engine.settings().window.shrink_view_when_gui_visible;
}

// Where the 3D view starts in the window while the sidebar (left) and the toolbar (top) take
// their room: minus their sizes, else zero.
Vec2i view_offset(Engine& engine) {
    if (!gui_shrinks_view(engine)) return {};
    return {-MIRN_CAST(int32_t, gui_sidebar_width()), -MIRN_CAST(int32_t, gui_icon_size())};
}

// Whether the mouse is over the scene rather than over a window of the interface (as of the
// interface's last frame).
bool pointer_over_scene() {
    if (ImGui::GetCurrentContext() == nullptr) return true;
    return !ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
}

// The dome output replaces the camera's own view: only in a fullscreen window mode.
bool dome_output_active(Engine& engine, const Cameras& cameras) {
    const Config::MirnSettingsWindow& ws = engine.settings().window;
    return ws.window_mode != Config::WindowMode::windowed && ws.rendering_mode == Config::RenderingMode::dome &&
           cameras.dome;
}

// What every camera's update gets this frame.
CameraUpdateArgs camera_update_args(Engine& engine, const Cameras& cameras) {
    const Vec2i offset = view_offset(engine);
    // On a dome the camera's own view is one projector's size (the GUI monitor's view).
    Vec2i size = engine.window().framebufferSize();
    if (dome_output_active(engine, cameras)) {
        const Vec2i res = engine.settings().window.dome.monitor_res;  // from the settings file
        size = Vec2i{std::clamp(res.x, 1, 16384), std::clamp(res.y, 1, 16384)};
    }
    CameraUpdateArgs args;
    SceneManager& scenes = engine.sceneManager();
    args.deltaTime = scenes ? scenes.getFrameDt() : 0.0;
    args.events = scenes ? &scenes.getActiveSceneEvents() : nullptr;
    args.pointerOverScene = pointer_over_scene();
    args.width = std::max(size.x + offset.x, 1);
    args.height = std::max(size.y + offset.y, 1);
    return args;
}

// The desktop camera's frame: navigation from the window's input, then the requests others
// made of it; with `fps_camera_follow_hmd` it takes the headset's transform. Returns the ray
// under the mouse.
Ray update_desktop_camera(Engine& engine, Cameras& cameras, const CameraUpdateArgs& args) {
    CameraFps& camera = *cameras.desktop;
    const Vec2i offset = view_offset(engine);
    camera.update(args);
    if (CameraRequests& requests = engine.cameraRequests()) requests.applyToDesktopCamera(camera);
    if (Camera* headset = cameras.headset(); headset != nullptr && engine.settings().window.fps_camera_follow_hmd) {
        camera.setTransform(headset->getTransform());
    }
    if (CameraRequests& requests = engine.cameraRequests()) requests.publishCameraMatrix(camera.getTransform());
    const Ray ray = camera.screenPointToRay(Vec2{static_cast<float>(offset.x), static_cast<float>(offset.y)});
    if (cameras.dome) cameras.dome->applyChangedSettings();
    return ray;
}

// The 3D view's rectangle in GL pixels (from the lower left): the whole window, or right of the
// sidebar and below the toolbar while they shrink the view.
Vec4i view_rectangle(Engine& engine, Vec2i size) {
    if (!gui_shrinks_view(engine)) return {0, 0, size.x, size.y};
    const int32_t sidebar = MIRN_CAST(int32_t, gui_sidebar_width());
    const int32_t toolbar = MIRN_CAST(int32_t, gui_icon_size());
    return {sidebar, 0, std::max(size.x - sidebar, 0), std::max(size.y - toolbar, 0)};
}

// Separate projections: one view per monitor (or per cell of the configured grid), each with the
// projection screen its layout gives it, drawn in the window's part that the monitor shows.
void draw_separate_projections(Engine& engine, CameraFps& camera, Scene& scene) {
    const Config::MirnSettingsWindow& ws = engine.settings().window;
    std::vector<Viewport> monitors;
    for (const MonitorRect& m : engine.window().connectedMonitors()) monitors.push_back({m.x, m.y, m.width, m.height});
    if (monitors.empty()) return;
    const ViewportBounds bounds = viewport_list_bounds(monitors);
    const std::vector<Viewport> rects = separate_projection_viewports(engine.window(), ws);
    for (size_t i = 0; i < rects.size(); ++i) {
        const Viewport& rect = rects[i];
        const int32_t index = MIRN_CAST(int32_t, i);
        int32_t letterbox = 0;
        auto horizontal = [&] {
            letterbox = std::max(ws.per_monitor_viewport_horizontal_letterbox, 0);
            return screen_horizontal_layout(rect, bounds, ws.separate_projection_horizontal_fov_deg,
                                            ws.bezel_compensation_horizontal);
        };
        ProjectionScreen screen;
        switch (ws.per_monitor_projection_layout) {
            case Config::SeparateProjectionLayout::horizontal: screen = horizontal(); break;
            case Config::SeparateProjectionLayout::vertical:
            case Config::SeparateProjectionLayout::identical:
                screen = layout_projection_screen(ws, rect, bounds, camera.getFov());
                break;
            case Config::SeparateProjectionLayout::individual:
                camera.applyView(index);
                screen = screen_from_fov(rect, camera.getFov());
                break;
            case Config::SeparateProjectionLayout::custom:
                if (i < ws.custom_monitor_projections.size()) {
                    const Config::CustomMonitorProjection& c = ws.custom_monitor_projections[i];
                    screen = ProjectionScreen{c.lower_left_corner, c.lower_right_corner, c.upper_left_corner};
                } else {
                    screen = horizontal();
                }
                break;
            default: screen = fallback_projection_screen(); break;
        }
        const Mat4 projection = off_axis_projection(screen, ws.per_monitor_projections_offset, kSeparateNearPlane);
        // Corners from a settings file may make no screen at all: that monitor stays clear.
        if (!is_finite(projection)) continue;
        camera.setProjection(projection);
        const Vec4i viewport{std::abs(bounds.min_x) + rect.x + letterbox, bounds.max_y - rect.height - rect.y,
                             std::max(rect.width - 2 * letterbox, 1), rect.height};
        // The target was cleared before the first view; each view clears the depth it leaves.
        camera.drawView(engine.sceneManager().getImDrawContext(), scene, viewport, true);
    }
}

// The interface of a frame whose view was drawn single-sampled into the window: drawn
// multisampled inside the regions it can touch (MultisampledRegions), the rest of the window
// keeping the view.
struct InterfaceRegions final : GuiDrawRegions {
    MultisampledRegions& regions;
    Target& target;
    MultisampledRegions::Picture picture;  // the view's rectangle, the clear colour around it
    InterfaceRegions(MultisampledRegions& r, Target& t, const MultisampledRegions::Picture& p)
        : regions(r), target(t), picture(p) {}
    void beginGui(const std::vector<Vec4i>& where) override { regions.begin(target, picture, where); }
    void endGui() override { regions.end(); }
};

// How a drawing of the frame goes: into the off-screen target (or the window), the frame's first
// drawing (or a screenshot's second), and whether the desktop view may be drawn single-sampled
// into the window with only the interface multisampled (given the means for it).
struct PassRequest {
    bool useTarget = false;
    bool first = true;
    MultisampledRegions* singleSampledView = nullptr;
};

// What the drawing did: whether the desktop view left no edge (its samples all alike, so that a
// single-sampled drawing of it is the same picture; false where it was not watched), and whether
// the window holds the frame already (the view was drawn there).
struct PassResult {
    bool viewUniform = false;
    bool inWindow = false;
};

// One drawing of the frame: the active scene through the desktop camera, or only the
// background colour without a scene; then, with `first`, the headset's frame; then the
// interface over it (so a screenshot shows the interface too, and the statistics time the
// interface when it is drawn). The headset is drawn once per frame even when a screenshot draws
// the window twice: its runtime takes one frame per wait. The interface is built once per frame
// as well: the second drawing shows the same interface frame again.
//
// A view that may be drawn single-sampled goes into the window first; if a draw of it could
// leave an edge after all (the scene changed since the frame that let it), it is drawn again into
// the multisampled target and the frame goes on there, so the picture is the multisampled one
// either way.
PassResult draw_pass(Engine& engine, Cameras& cameras, Target& target, const PassRequest& request) {
    const bool drawHeadset = request.first;
    PassResult result;
    Statistics& stats = engine.statistics();
    bool inWindow = request.useTarget && request.singleSampledView != nullptr;
    bool bound = false;
    if (request.useTarget && !inWindow) {
        target.bind();
        bound = true;
    }
    const Vec3 bg = engine.projectSettings().background_color;
    const Vec4 clearColour{bg.x, bg.y, bg.z, 1.0f};
    const Vec2i size = engine.window().framebufferSize();
    Scene* scene = engine.sceneManager() ? engine.sceneManager().getActiveScene() : nullptr;
    if (scene != nullptr && cameras.desktop) {
        ImDrawContext& imDraw = engine.sceneManager().getImDrawContext();
        const Config::RenderingMode mode = engine.settings().window.rendering_mode;
        const bool separate = mode == Config::RenderingMode::separate_projections;
        const bool dome = !separate && dome_output_active(engine, cameras);
        const bool cylinder = !separate && !dome && mode == Config::RenderingMode::cylindrical && cameras.cylinder;
        const bool plain = !separate && !dome && !cylinder &&
                           (cameras.headset() == nullptr || engine.settings().window.hmd_draw_to_screen);
        // Only the plain view, without a headset's frame drawn after it.
        if (!plain || cameras.headset() != nullptr) inWindow = false;
        if (request.useTarget && !inWindow && !bound) {
            target.bind();
            bound = true;
        }
        if (inWindow) set_viewport_size(size);
        cameras.desktop->clearTarget(clearColour);
        if (separate) {
            draw_separate_projections(engine, *cameras.desktop, *scene);
        } else if (dome) {
            const Vec2i offset = view_offset(engine);
            cameras.dome->draw(*cameras.desktop, imDraw, *scene, Vec2i{-offset.x, -offset.y});
        } else if (cylinder) {
            cameras.cylinder->draw(*cameras.desktop, imDraw, *scene, view_rectangle(engine, size));
        } else if (plain) {
            // The frame's only view: the interface drawn over it tests no depth.
            {
                SampleUniformView watch;
                cameras.desktop->drawView(imDraw, *scene, view_rectangle(engine, size), true, false);
                result.viewUniform = watch.uniform();
            }
            if (inWindow && !result.viewUniform) {
                inWindow = false;
                target.bind();
                bound = true;
                cameras.desktop->clearTarget(clearColour);
                cameras.desktop->drawView(imDraw, *scene, view_rectangle(engine, size), true, false);
            }
        }
        if (drawHeadset && cameras.hmd) cameras.hmd->draw(scene, clearColour);
    } else {
        if (request.useTarget && !bound) {
            target.bind();
            bound = true;
        }
        inWindow = false;
        set_viewport_size(size);
        set_clear_color(clearColour);
        clear_buffers();
        if (drawHeadset && cameras.hmd) cameras.hmd->draw(nullptr, clearColour);
    }
    stats.signalDrawDone();
    if (GuiManager& gui = engine.guiManager()) {
        std::optional<InterfaceRegions> regions;
        GuiContext* context = gui.guiContext();
        if (inWindow && context != nullptr) {
            // The view drew only inside its rectangle; the clear left the rest one colour.
            regions.emplace(*request.singleSampledView, target,
                            MultisampledRegions::Picture{size, view_rectangle(engine, size), clearColour});
            context->setDrawRegions(&*regions);
        }
        if (request.first) {
            gui.setHmdCamera(cameras.headset());  // replaced when its headset was lost
            gui.drawPlayerGui();
        } else {
            gui.redrawLastFrame();
        }
        if (context != nullptr) context->setDrawRegions(nullptr);
    }
    stats.signalGuiDone();
    if (bound) target.unbind();
    result.inWindow = inWindow;
    return result;
}

// Whether anything reads the frame's id attachment: the automatic video packing of remote
// streamer videos.
bool screen_ids_read(Engine& engine) {
    return engine.projectSettings().automatic_video_packing && !remote_streamer_entities(engine.entityRegister()).empty();
}

// With automatic video packing, what the frame shows of each remote streamer video is measured
// from the id attachment (the pass is read back on a later frame) and handed to the videos.
void analyze_screen(Engine& engine, ScreenAnalyzer& analyzer, const Target& target) {
    const Config::ProjectSettings& project = engine.projectSettings();
    if (!analyzer || !screen_ids_read(engine)) return;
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
    Cameras cameras;
    setup_camera(engine, cameras);
    cameras.dome = DomeRenderer::create(engine);
    cameras.cylinder = CylindricalRenderer::create(engine);
    // The editing interface: every frame is a GUI frame drawn over the output.
    GuiManager& gui = engine.guiManager();
    if (gui) gui.initRenderThread(engine);
    if (gui) gui.setDesktopCamera(cameras.desktop.get());
    if (gui) gui.setOutputRenderers(cameras.dome.get(), cameras.cylinder.get());

    reset_stream_output(engine.projectSettings());
    engine.savedProjectSettings() = engine.projectSettings();
    // The start-up project opens as a requested one does (a failure is logged and the program
    // runs on with the empty project), before the first frame: there is no picture yet to keep.
    // A file that is still not read after a few seconds (a stalled share) opens in a later frame.
    if (!start.startupProject.empty()) {
        engine.requestProjectChange(start.startupProject.c_str(), "the command line");
        engine.processProjectChangeRequest(nullptr, nullptr, nullptr, false, Engine::ProjectLoadWait::StartUp);
    }

    Target target;
    ScreenAnalyzer analyzer = ScreenAnalyzer::New::create(engine.shaderFactory(), engine.settings().window.msaa);
    // Only where multisampling costs its samples in every write: a software rasteriser.
    MultisampledRegions singleSampledViews;
    if (gl_renderer_is_software() && engine.shaderFactory().valid()) {
        singleSampledViews = MultisampledRegions::New::create(engine.shaderFactory());
    }
    bool lastViewUniform = false;  // the last frame's desktop view left no edge
    Statistics& stats = engine.statistics();
    FramePacer pacer(render_wake(), [] { return engine_quit_requested(); }, FramePacer::Timing{});
    for (;;) {
        stats.signalStartOfFrame();
        // The output's stereo layout follows the headset each frame: a value derived here, not an
        // edit, so the saved copy follows as well and a running headset leaves the project clean.
        const Config::OutputStereoMode stereo =
            cameras.stereoActive ? Config::OutputStereoMode::top_bottom : Config::OutputStereoMode::mono;
        engine.projectSettings().stereo_mode = stereo;
        engine.savedProjectSettings().stereo_mode = stereo;
        set_classic_locale();
        if (!engine.isRunning()) break;
        engine.inputSync().waitForFrame(frameTimer);
        // A headset needs every frame and its runtime paces them.
        const bool headset = cameras.headset() != nullptr;
        const bool idle = !headset && scene_is_idle(engine);
        pacer.waitBeforeFrame({idle, (ws.vsync || ws.use_3d) && !headset, window.refreshPeriod()});
        stats.signalSyncDone();
        frameTimer.reset();

        // The off-screen target is there for what the window has not: multisampling and the id
        // attachment. Without either a frame is drawn on the window itself, sparing the target's
        // clear and its blit to the window (a sixth of a 1920 x 1080 frame on a software renderer,
        // and each frame's time is latency for whatever it shows).
        const Vec2i size = window.framebufferSize();
        const bool idsRead = screen_ids_read(engine);
        const bool targetNeeded = !idle && (engine.settings().window.msaa || idsRead);
        if (!targetNeeded || (target.valid() && target.size() != Vec2i{std::max(size.x, 1), std::max(size.y, 1)}) ||
            (target.valid() && target.colorTexture(1).valid() != idsRead)) {
            target = Target();
        }
        if (targetNeeded && !target.valid()) target = make_render_target(size, engine.settings().window.msaa, idsRead);

        const CameraUpdateArgs cameraArgs = camera_update_args(engine, cameras);
        const Ray mouseRay = update_desktop_camera(engine, cameras, cameraArgs);
        cameras.hmd->update(cameraArgs);  // and its health: replaced when lost, faults raised
        // A project file asked for is read on the loader's thread; the frames go on with the open
        // project until it is read, however large it is.
        engine.processProjectChangeRequest(nullptr, nullptr,
                                           [&engine] { reset_stream_output(engine.projectSettings()); }, false,
                                           Engine::ProjectLoadWait::Later);
        PointerButtons buttons = cameras.desktop->getPointerButtons();
        Ray pointerRay = cameras.desktop->getForwardRay();
        cameras.hmd->overridePointer(buttons, pointerRay);
        cameras.hmd->applyRequestsAndWait();
        engine.update(mouseRay, pointerRay, buttons);
        stats.signalUpdateDone();

        // While a screenshot is taken the first drawing goes into the capture target that the
        // update bound; the frame is then drawn again for the screen.
        // A scene without entities shows only its background and overlays: it is drawn on the
        // screen itself, sparing the multisampled target's clear and resolve (most of an idle
        // frame's cost on a software renderer).
        PrintScreen& printScreen = engine.printScreen();
        const bool capturing = printScreen && printScreen.isCapturing();
        const bool offscreen = targetNeeded && target.valid();
        // A view that left no edge in the last frame is drawn single-sampled into the window,
        // with only the interface multisampled: on a software rasteriser every sample costs its
        // writes, clears and resolve, and such a view's samples are all alike.
        PassRequest request{offscreen && !capturing, true, nullptr};
        if (request.useTarget && lastViewUniform && singleSampledViews && !idsRead &&
            engine.settings().window.msaa && !ws.use_3d) {
            request.singleSampledView = &singleSampledViews;
        }
        const PassResult pass = draw_pass(engine, cameras, target, request);
        lastViewUniform = pass.viewUniform;
        bool inWindow = pass.inWindow;
        if (printScreen && printScreen.finishCapture()) {
            draw_pass(engine, cameras, target, PassRequest{offscreen, false, nullptr});
            inWindow = false;
        }

        engine.endComChannelFrame();
        if (offscreen) {
            analyze_screen(engine, analyzer, target);
            if (!inWindow) target.blitTo(0, target.size(), 0);
        }
        window.swapBuffers();
        stats.signalEndOfFrame(engine);
        // Start-up time is what operators wait through: say when the first picture is out.
        if (engine.frameCount() == 1) MIRN_LOG_INFO("First frame presented");
    }
    target = Target();
    singleSampledViews = MultisampledRegions();
    analyzer.reset();
    if (gui) gui.setDesktopCamera(nullptr);
    if (gui) gui.setOutputRenderers(nullptr, nullptr);
    if (gui) gui.setHmdCamera(nullptr);
    // The headset goes first: its runtime session ends while the engine's services still exist.
    cameras.hmd.reset();
    cameras = Cameras();
    MIRN_LOG_INFO("Render loop ended after %d frames", engine.frameCount());
    // A signal or the display's loss asks for no save (there is nobody to answer "Really quit"):
    // what the operator did not save is lost, and the log is the only place that can say so.
    if (const std::string cause = engine_stop_cause(); !cause.empty() && engine.hasUnsavedChanges()) {
        const std::string& path = engine.projectPath();
        MIRN_LOG_WARN("Ended by %s with unsaved changes to the project %s: they are dropped", cause.c_str(),
                      path.empty() ? "that was never saved" : ("\"" + path + "\"").c_str());
    }
    engine.shutdown();
    start.running->exchange(false);
}

}  // namespace Mirn
