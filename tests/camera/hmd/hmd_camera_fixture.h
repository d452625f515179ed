#pragma once
// The engine a headset camera test drives: a real hidden window with the render thread's GL
// state (reversed depth, zero-to-one clip range), the services the HMD cameras use, and the
// render loop's headset steps (the supervisor's update, requests, drawing, then the frame's
// faults). The test's runtime is set up by the derived fixture before openEngine().

#include <memory>
#include <string>

#include "camera/hmd/hmd_supervisor.h"
#include "engine/engine.h"
#include "graphics/window_fixture.h"
#include <cstdint>

#include "math/vec.h"

namespace Mirn {
namespace Config {
enum class HmdSelection : int32_t;
}

namespace TestUtil {

class HmdCameraTest : public WindowTest {
protected:
    // The window and engine; `hmd_selection` set to `selection`; `sdl` adds the joystick manager.
    // Ends the test on failure.
    void openEngine(Config::HmdSelection selection, const char* dirName, bool sdl = false);
    // The supervisor (and its camera), then the engine and the window.
    void closeEngine();

    HmdSupervisor& supervisor();
    // One render-loop pass of the headset; the faults raised in it become the active ones.
    void frame();
    bool faultActive(int32_t id);

    static constexpr Vec4 kClear{0.2f, 0.4f, 0.6f, 1.0f};
    std::string dir_;
    Engine engine_;
    std::unique_ptr<HmdSupervisor> supervisor_;
    double retrySeconds_ = 10.0;  // between attempts for OpenVR and OpenXR
    bool withScene_ = true;       // frames with the active scene, or without any
};

}  // namespace TestUtil
}  // namespace Mirn
