#pragma once
// Mirn::HmdControllerOpenVr: one hand controller of the OpenVR headset. It finds the hand's device
// in the runtime, loads the pieces (components) of its render model asynchronously as meshes and
// textures, publishes the controller's buttons, axes and pose each frame as a
// HmdControllerInputState, and draws the loaded pieces at the controller's pose with the glTF
// model shader, unlit.
//
// Loading runs once per frame in update(): enumerate (until the hand's device names its render
// model), loading (each component's model, then its texture; the runtime answers "loading" until
// it has them), then ready or failed, both final. The input state is refreshed only while ready,
// so a controller whose models never load keeps reporting "not tracked".
//
// Render thread only, with the GL context current; the runtime's tables are reached through
// openvr_interfaces().

#include <cstdint>
#include <memory>

#include "camera/hmd/hmd_controller_state.h"
#include "math/vec.h"

namespace Mirn {

class Engine;

enum class HmdControllerHand : int32_t { left = 0, right = 1 };
enum class HmdControllerLoadState : int32_t { enumerate = 0, loading = 1, ready = 2, failed = 3 };

class HmdControllerOpenVr {
public:
    static std::unique_ptr<HmdControllerOpenVr> create(Engine* engine, HmdControllerHand hand);
    ~HmdControllerOpenVr();
    HmdControllerOpenVr(const HmdControllerOpenVr&) = delete;
    HmdControllerOpenVr& operator=(const HmdControllerOpenVr&) = delete;

    // Advances loading and, once ready, refreshes the input state.
    void update();
    HmdControllerInputState inputState() const;
    void drawGui();
    // The ready pieces at the controller's pose; offset is subtracted from tracking-space positions
    // (the fixed head position of the camera).
    void draw(const Mat4& viewProjection, Vec3 offset);

    HmdControllerLoadState loadState() const;
    int32_t componentCount() const;
    int32_t drawnComponents() const;  // pieces drawn by the last draw

    struct Impl;

private:
    explicit HmdControllerOpenVr(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
