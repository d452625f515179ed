// glad before anything that may bring in the system's GL header (the window fixture).
#include <glad/gl.h>

#include "hmd_camera_fixture.h"

#include <gtest/gtest.h>

#include "camera/camera.h"
#include "common/scene_events.h"
#include "engine/engine_config.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/global.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/fault_handler.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "utils/thread.h"
#include "window/window.h"

namespace Mirn::TestUtil {

void HmdCameraTest::openEngine(Config::HmdSelection selection, const char* dirName, bool sdl) {
    // The role stays with the thread, so a later test on the same thread skips this.
    if (get_thread_role() != kThreadMain) set_thread_info("test main", kThreadMain);
    dir_ = make_temp_dir(dirName);
    EngineConfig config;
    config.applicationName = "MirnVR";
    config.settingsFilePath = dir_ + "/mirn.conf";
    EngineConfig::Services& s = config.services;
    s.sceneManager = s.cameraRequests = s.meshFactory = s.shaderFactory = s.faultHandler = true;
    s.sdlManager = sdl;
    open();
    // Loading the GL functions needs a current context, so the window is opened first.
    ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
    engine_ = Engine::New::createWith(config);
    ASSERT_TRUE(engine_);
    // The engine owns the window from here until closeEngine() moves it back for
    // WindowTest::TearDown().
    engine_.window() = std::move(window_);
    engine_.connectServices();  // with the window: the scenes' immediate drawing is made
    // With background and grid hidden, an empty scene leaves kClear in the eye images: 0.2 * 255 =
    // 51 for red.
    engine_.projectSettings().background_behaviour = Config::CameraBackgroundBehaviour::hide;
    engine_.projectSettings().grid_behaviour = Config::CameraGridBehaviour::hide;
    engine_.settings().window.hmd_selection = selection;
    set_depth_test(true);
    set_clip_control(ClipOrigin::LowerLeft, ClipDepth::ZeroToOne);
    // Depth is reversed: 0 is farthest, so a fragment at 0.3 passes Greater against the cleared
    // buffer.
    set_clear_depth(0.0f);
    set_depth_func(DepthFunc::Greater);
}

void HmdCameraTest::closeEngine() {
    supervisor_.reset();
    // If openEngine() failed before making the engine, window_ still holds the window.
    if (engine_) window_ = std::move(engine_.window());
    WindowTest::TearDown();
    engine_ = Engine();
}

HmdSupervisor& HmdCameraTest::supervisor() {
    // Made on first use, so retrySeconds_ must be set before; resetting supervisor_ yields a fresh
    // one, still to be opened.
    if (!supervisor_) supervisor_ = std::make_unique<HmdSupervisor>(engine_, HmdSupervisor::runtimeFactories(), retrySeconds_);
    return *supervisor_;
}

void HmdCameraTest::frame() {
    CameraUpdateArgs args;
    args.events = &engine_.sceneManager().getActiveSceneEvents();
    supervisor().update(args);
    supervisor().applyRequestsAndWait();
    // Without a scene only the drawing changes; the update still gets the active scene's events.
    supervisor().draw(withScene_ ? engine_.sceneManager().getActiveScene() : nullptr, kClear);
    // Comes last so that faultActive() sees what this pass raised.
    engine_.faultHandler().update();
}

bool HmdCameraTest::faultActive(int32_t id) {
    for (int32_t code : engine_.faultHandler().list()) {
        if (code == id) return true;
    }
    return false;
}

}  // namespace Mirn::TestUtil
