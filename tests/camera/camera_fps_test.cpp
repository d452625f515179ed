// The desktop camera in a real (hidden) window on its own X display, with an engine holding the
// scenes, the mesh and shader factories and the camera requests: what it draws lands on the
// pixels its view and projection say (read back from the window), and input events as the window
// layer receives them (mouse buttons, cursor positions, keys, scroll) fly, turn and orbit it by
// the amounts of its navigation rules.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "camera/camera_fps.h"
#include "common/scene_events.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/environment/environment_fixture.h"
#include "graphics/gl/global.h"
#include "graphics/window_fixture.h"
#include "gui/imgui_harness.h"
#include "math/mat4.h"
#include "math/vec_ops.h"
#include "scene/camera_requests.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

constexpr int32_t kPress = GLFW_PRESS, kRelease = GLFW_RELEASE;

class DesktopCamera : public TestUtil::WindowTest {
protected:
    void SetUp() override {
        privateDisplay_ = true;  // pointer and keys of our own
        WindowTest::SetUp();
        if (get_thread_role() != kThreadMain) set_thread_info("test main", kThreadMain);
        dir_ = TestUtil::make_temp_dir("camera");
        EngineConfig config;
        config.applicationName = "MirnVR";
        config.settingsFilePath = dir_ + "/mirn.conf";
        config.services.sceneManager = config.services.cameraRequests = true;
        config.services.meshFactory = config.services.shaderFactory = true;
        open();
        ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));  // the window's context is current here
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
        engine_.connectServices();
        engine_.settings().window.always_show_mouse = true;
        engine_.window() = std::move(window_);
        engine_.projectSettings().background_behaviour = Config::CameraBackgroundBehaviour::hide;
        engine_.projectSettings().grid_behaviour = Config::CameraGridBehaviour::hide;
        engine_.sceneManager().addScene();
        // The render thread's conventions: reversed depth, cleared to 0, greater wins.
        set_depth_test(true);
        set_clip_control(ClipOrigin::LowerLeft, ClipDepth::ZeroToOne);
        set_clear_depth(0.0f);
        set_depth_func(DepthFunc::Greater);
        program_ = std::make_unique<TestUtil::PaintProgram>();
        camera_ = std::make_unique<CameraFps>(&engine_);
    }
    void TearDown() override {
        camera_.reset();
        program_.reset();
        if (engine_) window_ = std::move(engine_.window());
        WindowTest::TearDown();
        engine_ = Engine();
    }

    WindowInternalThreadedApi& input() {
        return *static_cast<Window::Impl*>(glfwGetWindowUserPointer(engine_.window().glfwWindow()));
    }
    void cursor(float x, float y) {
        CursorSample sample;
        sample.position = {x, y};
        input().setCursorState(sample);
    }
    void button(int32_t b, int32_t action) { input().pushEvent(WindowEvent::mouseButtonEvent(b, action, 0)); }
    void key(int32_t k, int32_t action) { input().pushEvent(WindowEvent::keyEvent(k, 0, action, 0)); }
    // One frame: the window takes its events, the camera its step of `dt` seconds.
    void frame(double dt = 0.0, SceneEventsApi* events = nullptr) {
        engine_.window().update();
        CameraUpdateArgs args;
        args.deltaTime = dt;
        args.events = events;
        args.pointerOverScene = true;
        const Vec2i size = engine_.window().framebufferSize();
        args.width = size.x;
        args.height = size.y;
        camera_->update(args);
    }
    Vec3 position() const {
        const Mat4& t = camera_->getTransform();
        return {t[12], t[13], t[14]};
    }
    Vec3 forward() const {
        const Mat4& t = camera_->getTransform();
        return {-t[8], -t[9], -t[10]};
    }
    Config::CameraState state(Vec3 position, float yaw, float pitch, float fov) {
        Config::CameraState s;
        s.position = position;
        s.yaw = yaw;
        s.pitch = pitch;
        s.fov = fov;
        return s;
    }
    Scene& scene() { return *engine_.sceneManager().getActiveScene(); }

    std::string dir_;
    Engine engine_;
    std::unique_ptr<TestUtil::PaintProgram> program_;
    std::unique_ptr<CameraFps> camera_;
};

// The projection at the camera's place: known world points on the pixels that a pinhole camera
// with the horizontal field of view puts them on.
TEST_F(DesktopCamera, KnownWorldPointsLandOnTheirPixels) {
    // 2 m back from the origin, looking along -z, 90 degrees across: x = +-2 fills the width.
    camera_->setCameraState(state(Vec3{0, 0, 2}, 0, 0, 90));
    frame();
    const Vec2i size = engine_.window().size();
    const float halfW = size.x * 0.5f, halfH = size.y * 0.5f;
    const float aspect = static_cast<float>(size.x) / static_cast<float>(size.y);
    struct Mark {
        Vec3 world;
        Vec3 colour;
    };
    const Mark marks[] = {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{0, 0.6f, 0}, {0, 0, 1}},
                          {{-1.2f, -0.5f, 0}, {1, 1, 0}}};
    Entity* root = scene().getRootEntity();
    ASSERT_NE(root, nullptr);
    for (const Mark& m : marks) {
        root->addChild(std::make_unique<TestUtil::PaintEntity>(&engine_, *program_,
                                                               TestUtil::square_triangles(m.world, 2, 0.04f), m.colour));
    }
    camera_->drawToScreen(engine_.sceneManager().getImDrawContext(), scene(), Vec4{0, 0, 0, 1});
    gl_finish();
    for (const Mark& m : marks) {
        // f = 1 at 90 degrees: NDC x = X / 2, y = aspect * Y / 2 at the distance of 2 m.
        const int px = static_cast<int>(std::lround(halfW + halfW * m.world.x / 2.0f));
        const int py = static_cast<int>(std::lround(halfH + halfH * aspect * m.world.y / 2.0f));
        const std::vector<uint8_t> p = TestUtil::GlTestContext::readPixels(px, py, 1, 1);
        EXPECT_EQ(p[0], m.colour.x * 255) << "world " << m.world.x << "," << m.world.y << " at " << px << "," << py;
        EXPECT_EQ(p[1], m.colour.y * 255);
        EXPECT_EQ(p[2], m.colour.z * 255);
    }
    // Beside the marks: the clear colour.
    const std::vector<uint8_t> empty = TestUtil::GlTestContext::readPixels(static_cast<int>(halfW) + 40,
                                                                           static_cast<int>(halfH) + 40, 1, 1);
    EXPECT_EQ(empty[0] + empty[1] + empty[2], 0);
}

// The orbit camera's ground grid and focus cross add light below the horizon only; hidden, the
// view stays the clear colour.
TEST_F(DesktopCamera, TheOrbitCameraDrawsItsGroundGridAndFocusCross) {
    Config::CameraState orbit;
    orbit.phi = -0.6f;
    orbit.r = 3;
    camera_->setCameraState(orbit);
    camera_->setMode(1);
    frame();
    const Vec2i size = engine_.window().size();
    auto lit = [&](int y0, int y1) {
        const std::vector<uint8_t> p = TestUtil::GlTestContext::readPixels(0, y0, size.x, y1 - y0);
        int count = 0;
        for (size_t i = 0; i < p.size(); i += 4) count += p[i] + p[i + 1] + p[i + 2] > 0 ? 1 : 0;
        return count;
    };
    for (auto grid : {Config::CameraGridBehaviour::only_for_orbit, Config::CameraGridBehaviour::hide}) {
        engine_.projectSettings().grid_behaviour = grid;
        camera_->drawToScreen(engine_.sceneManager().getImDrawContext(), scene(), Vec4{0, 0, 0, 1});
        gl_finish();
        const int below = lit(0, size.y / 2), top = lit(size.y - 20, size.y);
        if (grid == Config::CameraGridBehaviour::hide) {
            // The focus cross alone: a few lines at the centre.
            EXPECT_LT(below, size.x * 4);
        } else {
            EXPECT_GT(below, size.x * 4);
        }
        EXPECT_EQ(top, 0) << "nothing above the horizon";
    }
}

// The ray under the cursor and the forward ray agree with the drawn picture's geometry.
TEST_F(DesktopCamera, TheMouseRayGoesThroughThePixelUnderTheCursor) {
    camera_->setCameraState(state(Vec3{0, 1, 2}, 0, 0, 90));
    const Vec2i size = engine_.window().framebufferSize();
    cursor(size.x * 0.75f, size.y * 0.5f);  // halfway to the right edge, on the horizon
    frame();
    const Ray ray = camera_->screenPointToRay(Vec2{0, 0});
    // At 90 degrees the right edge is 45 degrees off axis: halfway is atan(0.5).
    const Vec3 expected = normalize(Vec3{0.5f, 0, -1});
    EXPECT_NEAR(ray.direction.x, expected.x, 1e-3);
    EXPECT_NEAR(ray.direction.y, expected.y, 1e-3);
    EXPECT_NEAR(ray.direction.z, expected.z, 1e-3);
    // The ray's line passes through the eye.
    const Vec3 toEye = Vec3{0, 1, 2} - ray.origin;
    EXPECT_LT(length(cross(toEye, ray.direction)), 1e-3);
    const Ray forwardRay = camera_->getForwardRay();
    EXPECT_NEAR(forwardRay.origin.y, 1.0f, 1e-6);
    EXPECT_NEAR(forwardRay.direction.z, -1.0f, 1e-6);
}

// Left button down over the scene and a cursor move turn the first-person camera by 0.001 rad per
// pixel; W, with shift ten times as fast, flies it along its view while the button is held.
TEST_F(DesktopCamera, MouseLookAndKeysFlyTheFirstPersonCamera) {
    camera_->setCameraState(state(Vec3{0, 0, 0}, 0, 0, 90));
    cursor(300, 200);
    frame();
    button(0, kPress);
    frame();
    EXPECT_EQ(camera_->getPointerButtons().b[0], 1);
    cursor(250, 180);  // 50 px left, 20 px up
    frame();
    Vec2 angles = camera_->getModeAngles();
    EXPECT_NEAR(angles.x, 0.05f, 1e-5);  // turned left
    EXPECT_NEAR(angles.y, 0.02f, 1e-5);  // and up
    EXPECT_GT(forward().y, 0.0f);
    EXPECT_LT(forward().x, 0.0f);

    camera_->setCameraState(state(Vec3{0, 0, 0}, 0, 0, 90));
    frame();
    key(GLFW_KEY_W, kPress);
    frame(0.5);  // the axes of this frame: straight ahead
    EXPECT_NEAR(position().z, -0.5f, 1e-4);
    key(GLFW_KEY_LEFT_SHIFT, kPress);
    frame(0.5);
    EXPECT_NEAR(position().z, -5.5f, 1e-3);
    key(GLFW_KEY_LEFT_CONTROL, kPress);  // shift and ctrl together: the plain speed
    frame(0.5);
    EXPECT_NEAR(position().z, -6.0f, 1e-3);
    key(GLFW_KEY_LEFT_SHIFT, kRelease);
    key(GLFW_KEY_LEFT_CONTROL, kRelease);
    // Without the button the keys do nothing.
    button(0, kRelease);
    frame(0.5);
    frame(0.5);
    EXPECT_NEAR(position().z, -6.0f, 1e-3);
    key(GLFW_KEY_W, kRelease);
    cursor(100, 100);
    frame();
    EXPECT_NEAR(camera_->getModeAngles().x, 0.0f, 1e-6);  // no look without the button
}

// Scrolling narrows the first-person field of view, clamped to 5 ... 150 degrees; in orbit mode it
// pulls the camera in by 3 % per step, and dragging with the right button pans the orbit point.
TEST_F(DesktopCamera, ScrollZoomsAndTheOrbitCameraSwingsAndPans) {
    camera_->setCameraState(state(Vec3{0, 0, 0}, 0, 0, 90));
    input().pushEvent(WindowEvent::scrollEvent(0, 2));
    frame();
    EXPECT_NEAR(camera_->getFov(), 87.0f, 1e-4);
    input().pushEvent(WindowEvent::scrollEvent(0, -200));
    frame();
    EXPECT_FLOAT_EQ(camera_->getFov(), 150.0f);

    Config::CameraState orbit;
    orbit.theta = 0;
    orbit.phi = -0.5f;
    orbit.r = 4;
    orbit.focus_point = Vec2{1, -2};
    camera_->setCameraState(orbit);
    camera_->setMode(1);
    frame();
    // The camera sits r back from the focus point along its view, above the ground.
    const CameraAxes axes = camera_axes(0, -0.5f);
    const Vec3 expected = Vec3{1, 0, -2} - axes.forward * 4.0f;
    EXPECT_NEAR(position().x, expected.x, 1e-4);
    EXPECT_NEAR(position().y, expected.y, 1e-4);
    EXPECT_NEAR(position().z, expected.z, 1e-4);
    EXPECT_GT(position().y, 0.0f);
    input().pushEvent(WindowEvent::scrollEvent(0, 1));
    frame();
    EXPECT_NEAR(camera_->getCameraState().r, 4.0f * 0.97f, 1e-4);

    cursor(400, 300);
    frame();
    button(1, kPress);
    frame();
    cursor(300, 300);  // 100 px left: the focus point moves 0.1 m to the camera's left
    frame();
    EXPECT_NEAR(camera_->getCameraState().focus_point.x, 0.9f, 1e-4);
    EXPECT_NEAR(camera_->getCameraState().focus_point.y, -2.0f, 1e-4);
    button(1, kRelease);
    frame();
    cursor(200, 300);
    frame();
    EXPECT_NEAR(camera_->getCameraState().focus_point.x, 0.9f, 1e-4);  // released: no pan
}

// The reset-view event returns to the project's default view and its startup mode; the
// navigation-suppressed event keeps the camera still.
TEST_F(DesktopCamera, ResetViewAndSuppressedNavigation) {
    Config::DefaultCameraState& d = engine_.projectSettings().default_camera_state;
    d.state = state(Vec3{3, 1, 0}, 0.4f, 0.1f, 70);
    d.startupCamera = Config::StartupCameraType::orbit;
    camera_->setCameraState(state(Vec3{0, 0, 0}, 0, 0, 90));
    SceneEvents events;
    events.raise(kSceneEventResetView);
    events.endFrame();
    frame(0, &events);
    EXPECT_EQ(camera_->getMode(), 1);
    EXPECT_EQ(camera_->getCameraState().position, (Vec3{3, 1, 0}));
    EXPECT_FLOAT_EQ(camera_->getCameraState().fov, 70.0f);

    camera_->setMode(0);
    SceneEvents still;
    still.raise(1);
    still.endFrame();
    cursor(100, 100);
    frame(0, &still);
    button(0, kPress);
    frame(0, &still);
    cursor(300, 300);
    frame(0, &still);
    EXPECT_FLOAT_EQ(camera_->getModeAngles().x, 0.4f);
}

// A finger dragged across the view turns the first-person camera as the scroll pan does (the
// drag scaled by fov / 180 and 0.03); a short tap is one left click.
TEST_F(DesktopCamera, TouchDragTurnsTheViewAndATapClicks) {
    camera_->setCameraState(state(Vec3{0, 0, 0}, 0, 0, 90));
    auto touch = [&](int32_t id, int32_t phase, float x, float y) {
        input().pushEvent(WindowEvent::touchInputEvent(id, phase, x, y));
    };
    touch(1, 0, 100, 100);
    frame(0.01);
    touch(1, 1, 80, 100);  // 20 px to the left
    frame(0.01);
    const float u = 20.0f * (90.0f / 180.0f) * 0.03f;
    EXPECT_NEAR(camera_->getModeAngles().x, -0.07f * u / std::exp(90.0f / 250.0f), 1e-5);
    touch(1, 2, 80, 100);
    frame(0.01);

    touch(2, 0, 300, 300);
    frame(0.01);
    touch(2, 2, 302, 300);
    frame(0.01);
    engine_.window().update();  // the click is handled with the next frame's events
    EXPECT_TRUE(engine_.window().isMouseButtonPressed(0));
    EXPECT_TRUE(engine_.window().isMouseButtonReleased(0));
    engine_.window().update();
    EXPECT_FALSE(engine_.window().isMouseButtonPressed(0));  // exactly one
}

// The camera's panel: "Set View As Project Default" stores the view and its mode in the project,
// "Save Current State" appends a saved view of the first-person values.
TEST_F(DesktopCamera, ThePanelStoresTheViewInTheProject) {
    TestUtil::ImGuiHarness gui;
    const auto body = [&] { camera_->drawGui(); };
    const auto id = [](std::initializer_list<const char*> scopes) {
        return TestUtil::ImGuiHarness::idInWindow(TestUtil::ImGuiHarness::kWindowName, scopes);
    };
    camera_->setCameraState(state(Vec3{1, 2, 3}, 0.2f, -0.1f, 80));
    camera_->setMode(1);
    gui.frames(2, body);
    gui.activate(id({"Set View As Project Default"}), body);
    const Config::DefaultCameraState& d = engine_.projectSettings().default_camera_state;
    EXPECT_EQ(d.startupCamera, Config::StartupCameraType::orbit);
    EXPECT_EQ(d.state.position, (Vec3{1, 2, 3}));
    EXPECT_FLOAT_EQ(d.state.fov, 80.0f);

    gui.activate(id({"Saved FPS Camera States"}), body);
    gui.activate(id({"Saved FPS Camera States", "Save Current State"}), body);
    const auto& saved = engine_.projectSettings().saved_camera_states;
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].position, (Vec3{1, 2, 3}));
    EXPECT_FLOAT_EQ(saved[0].yaw, 0.2f);
    EXPECT_TRUE(saved[0].override_for_scene.isNil());
}

// Per-scene views: leaving a scene keeps its view, coming back restores it, a first visit keeps
// the current view, and a saved view that overrides a scene wins over all of that.
TEST_F(DesktopCamera, EachSceneKeepsItsViewAndASavedViewOverridesOne) {
    SceneManager& scenes = engine_.sceneManager();
    Scene* first = scenes.getActiveScene();
    ASSERT_NE(first, nullptr);
    const SceneId firstId = first->getIndex();
    scenes.addScene();  // active now
    Scene* second = scenes.getActiveScene();
    ASSERT_NE(second, first);
    const SceneId secondId = second->getIndex();
    engine_.projectSettings().per_scene_camera_states = true;

    scenes.setActiveScene(firstId);
    frame();
    camera_->setCameraState(state(Vec3{1, 0, 0}, 0, 0, 90));
    scenes.setActiveScene(secondId);
    frame();
    EXPECT_EQ(camera_->getCameraState().position, (Vec3{1, 0, 0}));  // a first visit keeps the view
    camera_->setCameraState(state(Vec3{2, 0, 0}, 0, 0, 90));
    scenes.setActiveScene(firstId);
    frame();
    EXPECT_EQ(camera_->getCameraState().position, (Vec3{1, 0, 0}));
    scenes.setActiveScene(secondId);
    frame();
    EXPECT_EQ(camera_->getCameraState().position, (Vec3{2, 0, 0}));

    Config::SavedCameraState saved;
    saved.position = Vec3{5, 5, 5};
    saved.fov = 60;
    saved.override_for_scene = first->getUuid();
    engine_.projectSettings().saved_camera_states.push_back(saved);
    scenes.setActiveScene(firstId);
    frame();
    EXPECT_EQ(camera_->getCameraState().position, (Vec3{5, 5, 5}));
    EXPECT_FLOAT_EQ(camera_->getCameraState().fov, 60.0f);
}

// Requests of plug-ins and shortcuts reach the camera at the loop's point; a field of view out of
// any range is clamped and the projection stays finite.
TEST_F(DesktopCamera, CameraRequestsMoveItAndOutOfRangeValuesAreClamped) {
    CameraRequests& requests = engine_.cameraRequests();
    frame();
    requests.setYawPitch(0.3f, 0.1f);
    requests.setPosition(Vec3{1, 2, 3});
    requests.applyToDesktopCamera(*camera_);
    frame();
    EXPECT_NEAR(camera_->getModeAngles().x, 0.3f, 1e-6);
    EXPECT_NEAR(camera_->getModeAngles().y, 0.1f, 1e-6);
    EXPECT_EQ(position(), (Vec3{1, 2, 3}));
    const CameraAxes axes = camera_axes(0.3f, 0.1f);
    EXPECT_NEAR(forward().x, axes.forward.x, 1e-6);
    EXPECT_EQ(requests.getPosition(), (Vec3{1, 2, 3}));  // published back

    requests.setCameraMode(1);
    requests.applyToDesktopCamera(*camera_);
    EXPECT_EQ(camera_->getMode(), 1);
    camera_->setMode(0);

    for (float fov : {1000.0f, 0.0f, -5.0f, std::nanf("")}) {
        requests.setFieldOfView(fov);
        requests.applyToDesktopCamera(*camera_);
        frame();
        for (float v : camera_->getProjection().m) EXPECT_TRUE(std::isfinite(v)) << "fov " << fov;
        EXPECT_GT(camera_->getProjection()[0], 0.0f) << "fov " << fov;
    }
    Config::CameraState wild;
    wild.fov = 0;
    wild.r = -3;
    wild.pitch = 9;
    wild.yaw = std::nanf("");
    camera_->setCameraState(wild);
    const Config::CameraState kept = camera_->getCameraState();
    EXPECT_GE(kept.fov, 0.5f);
    EXPECT_GE(kept.r, 0.3f);
    EXPECT_LE(kept.pitch, 1.5607964f);
    EXPECT_TRUE(std::isfinite(kept.yaw));
}

}  // namespace
}  // namespace Mirn

namespace Mirn {
namespace {

// The views of separate projections from a monitor list: one per monitor, the grid over the
// monitors' bounds when overridden, and the whole window when no monitor is known.
TEST(SeparateProjectionViewports, MonitorsGridAndNoMonitors) {
    const std::vector<MonitorRect> two = {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    struct Case {
        const char* name;
        std::vector<MonitorRect> monitors;
        bool overrideMonitors;
        Vec2i grid;
        std::vector<Viewport> expected;
    };
    const Case cases[] = {
        {"one per monitor", two, false, {1, 1}, {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}},
        {"three columns over both", two, true, {3, 1}, {{0, 0, 1280, 1080}, {1280, 0, 1280, 1080}, {2560, 0, 1280, 1080}}},
        {"a grid of no rows is one row", two, true, {2, 0}, {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}},
        {"no monitors: the window", {}, true, {3, 1}, {{0, 0, 800, 600}}},
    };
    for (const Case& c : cases) {
        Config::MirnSettingsWindow ws;
        ws.per_monitor_projections_override_monitors = c.overrideMonitors;
        ws.per_monitor_projections_monitors = c.grid;
        EXPECT_EQ(separate_projection_viewports(c.monitors, Vec2i{800, 600}, ws), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace Mirn
