#pragma once
// Mirn::HmdSupervisor: the render thread's head-mounted display. At start it opens the camera of
// the `hmd_selection` setting (with "any": Oculus, OpenVR, OpenXR in turn), and every frame it
// checks the camera's health and replaces it by the runtime's rules:
// - Oculus: a missing or lost camera is re-created at once, every frame until one opens; no fault.
// - OpenVR: an exit request deletes the camera and restarts the retry timer; a missing or lost
//   camera is re-created once the timer passed the retry interval (10 s); fault 0 while the
//   camera is missing or degraded.
// - OpenXR: as OpenVR for exit and re-creation; fault 0 in every frame the camera is missing or
//   lost.
// The expected kind never changes after start. With `force_hmd_active` a single selected runtime
// that failed to open stays expected, so it is retried by these rules.
//
// Render thread only, with the GL context current (the cameras' runtimes are called there).

#include <functional>
#include <memory>

#include "camera/hmd/camera_hmd.h"
#include "math/ray.h"
#include "utils/timer.h"

namespace Mirn {

class Camera;
class Engine;
struct CameraUpdateArgs;
struct PointerButtons;
class Scene;

class HmdSupervisor {
public:
    using Factory = std::function<std::unique_ptr<Camera>(Engine*)>;
    // The camera factories by kind; the defaults open the real runtimes.
    struct Factories {
        Factory oculus, openVr, openXr;
    };
    static Factories runtimeFactories();

    explicit HmdSupervisor(Engine& engine, Factories factories = runtimeFactories(), double retrySeconds = 10.0);
    ~HmdSupervisor();
    HmdSupervisor(const HmdSupervisor&) = delete;
    HmdSupervisor& operator=(const HmdSupervisor&) = delete;

    // The start-up selection. Nothing with desktop stereo (`use_3d`) or "none". When the single
    // selected runtime fails: "Could not open <runtime> HMD".
    void open();
    // The camera's update with the frame's arguments, then the health rules above.
    void update(const CameraUpdateArgs& args);
    // The plug-ins' pending HMD requests and the publication of the head pose; for an OpenXR
    // camera, the wait for its next frame. Only in frames with a camera.
    void applyRequestsAndWait();
    // Replaces the desktop pointer (buttons and ray) with the headset's while its pressed or held
    // flag is set.
    void overridePointer(PointerButtons& buttons, Ray& ray);
    // Renders and submits the headset's frame; without a scene (none active) an OpenXR frame is
    // still ended, without views.
    void draw(Scene* scene, Vec4 clearColour);
    // Deletes the camera (at shutdown, before the engine's services).
    void close();

    Camera* camera() const { return camera_.get(); }
    CameraHmd* hmd() const;
    HmdKind kind() const { return kind_; }

private:
    std::unique_ptr<Camera> create(HmdKind kind);

    Engine& engine_;
    Factories factories_;
    double retrySeconds_;
    Timer retryTimer_;
    std::unique_ptr<Camera> camera_;
    HmdKind kind_ = HmdKind::none;
};

}  // namespace Mirn
