#pragma once
// Mirn::HorizonDragTool: turns the whole camera rig of a stitched video with the mouse. While the
// video cube's "Drag To Adjust" is on, a left-button drag in the scene rotates the rig's
// `global_rotation` so that the point first clicked follows the mouse; a right click during the
// drag puts the angles back to where the drag started.
//
// The angles the tool reads and writes are the rig's Euler angles in degrees in the order the rig
// records are rendered with (x acts first: R = Rz Ry Rx, see rotation_matrix in
// config/panorama_video_settings_helpers.h). Keeping that order both ways is what makes the
// clicked point follow the mouse for any starting angles, and what keeps a rig rotation unchanged
// by a round trip through the tool.
//
// Render thread only.

#include <memory>

#include "math/vec.h"

namespace Mirn {

class Engine;
struct GuiParameters;
struct Rotation;
struct UpdateContext;

// The mouse as the tool sees it in one frame.
struct HorizonDragMouse {
    bool leftHeld = false;      // button 0 is down now
    bool leftPressed = false;   // button 0 went down this frame
    bool rightPressed = false;  // button 1 went down this frame
};

// The rig's Euler angles in degrees in the rig's rendering order (stored degrees of an Euler
// rotation as they are; radians converted; a quaternion taken apart). A cleared rotation gives 0.
Vec3 rig_euler_degrees(const Rotation& rotation);

class HorizonDragTool {
public:
    // The engine gives the window whose mouse buttons drive the tool; it may be null (then only
    // the overload with an explicit mouse state does anything).
    static std::unique_ptr<HorizonDragTool> create(Engine* engine);
    explicit HorizonDragTool(Engine* engine) : engine_(engine) {}

    // Copies the GUI's "mouse is over the scene" flag: a drag starts only while it is set.
    void setSceneInput(const GuiParameters& parameters);
    void setSceneInput(bool sceneInput) { sceneInput_ = sceneInput; }

    // One frame with the engine window's mouse. `world` is the panorama's world matrix; `angles`
    // are the rig angles in degrees (read, and written while dragging or on cancel).
    void update(UpdateContext* context, const Mat4& world, Vec3& angles);
    void update(UpdateContext* context, const Mat4& world, Vec3& angles, HorizonDragMouse mouse);

    bool dragging() const { return dragging_; }
    bool sceneInput() const { return sceneInput_; }
    Vec3 savedAngles() const { return savedAngles_; }

private:
    HorizonDragMouse readMouse() const;

    Engine* engine_ = nullptr;
    bool dragging_ = false;
    Vec3 startDirection_;      // mouse ray at the drag start, panorama frame, as given
    Vec3 startDirectionUnit_;  // the same, normalised
    Vec3 savedAngles_;         // the angles at the drag start, restored on cancel
    Quat startOrientation_ = quat_identity();
    bool sceneInput_ = false;
};

}  // namespace Mirn
