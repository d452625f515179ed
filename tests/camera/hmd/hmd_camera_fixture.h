#pragma once
// The render thread's side of a headset camera test: a real (hidden) window with the render
// thread's GL state (zero-to-one clip depth, greater-than test, depth cleared to 0), an engine with
// the services the headset cameras use, and the supervision of HmdSupervisor with a short retry
// interval so that re-creation tests stay quick. A test sets up its runtime (environment, its own
// handle on the runtime's library) before calling this SetUp.

#include <gtest/gtest.h>

#include <glad/gl.h>

#include <memory>
#include <string>

#include "camera/hmd/hmd_supervisor.h"
#include "common/scene_events.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "graphics/gl/global.h"
#include "graphics/window_fixture.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/fault_handler.h"
#include "support/test_support.h"
#include "utils/thread.h"
#include "window/window.h"

namespace Mirn::TestUtil {

class HmdCameraTest : public WindowTest {
protected:
    static constexpr double kRetrySeconds = 0.3;  // the station waits 10 s between attempts
    static constexpr Vec4 kClear{0.2f, 0.4f, 0.6f, 1.0f};

    // The engine for the runtime selected by `selection`; `sdl` adds the joystick manager.
    void setUpEngine(Config::HmdSelection selection, bool sdl) {
        WindowTest::SetUp();
        if (get_thread_role() != kThreadMain) set_thread_info("test main", kThreadMain);
        dir_ = make_temp_dir("hmd_camera");
        EngineConfig config;
        config.applicationName = "MirnVR";
        config.settingsFilePath = dir_ + "/mirn.conf";
        EngineConfig::Services& s = config.services;
        s.sceneManager = s.cameraRequests = s.meshFactory = s.shaderFactory = s.faultHandler = true;
        s.sdlManager = sdl;
        open();
        ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
        engine_.window() = std::move(window_);
        engine_.connectServices();  // with the window: the scenes' immediate drawing is made
        engine_.projectSettings().background_behaviour = Config::CameraBackgroundBehaviour::hide;
        engine_.projectSettings().grid_behaviour = Config::CameraGridBehaviour::hide;
        engine_.settings().window.hmd_selection = selection;
        set_depth_test(true);
        set_clip_control(ClipOrigin::LowerLeft, ClipDepth::ZeroToOne);
        set_clear_depth(0.0f);
        set_depth_func(DepthFunc::Greater);
    }
    void TearDown() override {
        supervisor_.reset();
        if (engine_) window_ = std::move(engine_.window());
        WindowTest::TearDown();
        engine_ = Engine();
    }

    HmdSupervisor& supervisor() {
        if (!supervisor_) {
            supervisor_ = std::make_unique<HmdSupervisor>(engine_, HmdSupervisor::runtimeFactories(), kRetrySeconds);
        }
        return *supervisor_;
    }
    // One render-loop pass of the headset: update and health, requests and wait, drawing; then
    // the faults of the pass become the active ones.
    void frame() {
        CameraUpdateArgs args;
        args.events = &engine_.sceneManager().getActiveSceneEvents();
        supervisor().update(args);
        supervisor().applyRequestsAndWait();
        supervisor().draw(withScene_ ? engine_.sceneManager().getActiveScene() : nullptr, kClear);
        engine_.faultHandler().update();
    }
    bool faultActive(int32_t id) {
        for (int32_t code : engine_.faultHandler().list()) {
            if (code == id) return true;
        }
        return false;
    }

    std::string dir_;
    Engine engine_;
    std::unique_ptr<HmdSupervisor> supervisor_;
    bool withScene_ = true;
};

}  // namespace Mirn::TestUtil
