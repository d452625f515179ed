// The video cube's horizon: the ring and the rig drag in its update, the "Horizon" section of its
// editor.

#include "entity/panorama/video_cube_horizon.h"

#include "entity/panorama/video_cube.h"
#include "entity/update_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/im_draw/im_draw.h"
#include "gui/gui_parameters.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "math/rotation.h"

namespace Mirn {

// Keeps the rig's global rotation under three hands: the angle fields, the mouse drag and the
// horizon calibration. The editor sets the drag switch and hands the tool its scene input, and
// updateHorizon then lets the tool turn the rig. Both the tool and the calibration are used
// without a null check, so create has to leave both filled in. A cube without horizon state skips
// all of this, and its accessors return false or null.
std::unique_ptr<VideoCubeHorizon> VideoCubeHorizon::create(Engine* engine,
                                                           const Config::PanoramaVideoSettings& settings) {
    auto horizon = std::make_unique<VideoCubeHorizon>();
    horizon->tool = HorizonDragTool::create(engine);
    HorizonCalibration::create(horizon->calibration, engine, settings);
    return horizon;
}

void VideoCube::updateHorizon(UpdateContext* context, const Mat4& world, Config::PanoramaVideoSettings* settings,
                              const std::vector<VideoCaptureBase*>& captures) {
    if (!horizon_ || settings == nullptr) return;
    Config::CameraRigSettings& rig = settings->typeData.panorama_video_config.camera_rig;
    // The switch governs only the ring and the drag; the calibration below is updated either way.
    if (horizon_->drag) {
        // A level ring half a metre around the viewer (who stands where the mouse ray starts).
        if (context != nullptr && context->imDraw != nullptr && context->imDraw->isValid()) {
            context->imDraw->addTorus(context->mouseRay.origin, Vec3{0, 1, 0}, 0.5f, 0.0017f,
                                      Vec4{0.98f, 0.98f, 0.98f, 1.0f}, 8, 12);
        }
        // The tool works on Euler degrees, so the rotation is unpacked, changed in place and
        // packed again on every update while the switch is on.
        Vec3 angles = rig_euler_degrees(rig.global_rotation);
        horizon_->tool->update(context, world, angles);
        rig.global_rotation = Rotation::fromEulerDegrees(angles);
    }
    // Comes after the drag, so the calibration sees the rotation of this same update.
    horizon_->calibration->update(context, world, *settings, getCalibration(), captures);
}

void VideoCube::drawHorizonGui(GuiParameters* parameters, Config::PanoramaVideoSettings* settings) {
    if (!horizon_ || settings == nullptr) return;
    if (!ImGui::CollapsingHeader("Horizon")) {
        // The drag never runs while its switch is out of sight.
        horizon_->drag = false;
        return;
    }
    Rotation& rotation = settings->typeData.panorama_video_config.camera_rig.global_rotation;
    Vec3 angles = rig_euler_degrees(rotation);
    // Written only after an edit, which spares the rotation a needless trip through Euler angles
    // each frame.
    if (MirnDragVec3("Angles", &angles, 0.1f, 0.0f, 0.0f, "%.1f°")) rotation = Rotation::fromEulerDegrees(angles);
    if (horizon_->drag) label("Click and drag in the Edit View to adjust horizon");
    if (ImGui::Button("Bake Angles")) horizon_->calibration->bakeAngles(*settings);
    tooltip_if_last_item_hovered(
        "Set horizon as the new camera forward. This make so the horizon angles are baked into the real view.");
    MirnSameLineColumn(gui_scaled(329));
    // Clears only the rig's global rotation, the same value the calibration section shows as "Rig
    // Rotation"; each camera's own rotation stays.
    if (ImGui::Button("Reset")) rotation = Rotation::fromEulerDegrees(Vec3{0, 0, 0});
    checkbox("Drag To Adjust", &horizon_->drag);
    // Placed after the checkbox, so the tool gets its input in the very frame the switch is turned
    // on.
    if (horizon_->drag && parameters != nullptr) horizon_->tool->setSceneInput(*parameters);
    horizon_->calibration->drawGui(*settings);
}

bool VideoCube::horizonDrag() const { return horizon_ && horizon_->drag; }

// Without horizon state the request is dropped. A switch turned on here is turned off again by
// drawHorizonGui if the Horizon header is closed.
void VideoCube::setHorizonDrag(bool on) {
    if (horizon_) horizon_->drag = on;
}

// The cube keeps ownership; the pointer is valid only as long as its horizon state.
HorizonDragTool* VideoCube::horizonDragTool() { return horizon_ ? horizon_->tool.get() : nullptr; }

HorizonCalibration* VideoCube::horizonCalibration() { return horizon_ ? horizon_->calibration.get() : nullptr; }

}  // namespace Mirn
