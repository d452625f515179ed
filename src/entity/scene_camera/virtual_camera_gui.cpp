// The virtual camera's property panel.

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "entity/panorama/border.h"
#include "entity/panorama/only_render_list.h"
#include "entity/scene_camera/virtual_camera.h"
#include "entity/scene_camera/virtual_camera_impl.h"
#include "generated_settings/entity_settings.h"
#include "gui/gizmo/gizmo_math.h"
#include "gui/imgui_user.h"
#include "math/mat4.h"
#include "math/vec_ops.h"
#include "scene/camera_requests.h"
#include "utils/log.h"
#include "window/window.h"

namespace Mirn {

// Draws the panel and writes edits straight into the settings. Changes to the projection or the
// picture's shape only raise m.modelRebuild; nothing is rebuilt here. The id scope of `this` keeps
// equal labels in two cameras' panels apart. The early return stands before PushID, so push and
// pop stay paired.
void VirtualCamera::doDrawGuiProperties(GuiParameters*) {
    Config::VirtualCameraSettings* s = cameraSettings();
    Engine* engine = getEngine();
    if (s == nullptr || engine == nullptr || !*engine) return;
    Impl& m = *impl_;
    ImGui::PushID(this);
    if (ImGui::Checkbox("Keep Aspect Ratio", &s->keep_aspect_ratio)) {
        // The ratio is frozen when the box is clicked, and later resolution drags use this stored
        // value. A height of 0 gives 1 instead of a division by zero.
        m.aspect = s->height > 0 ? static_cast<float>(s->width) / static_cast<float>(s->height) : 1.0f;
        m.modelRebuild = true;
    }
    int resolution[2] = {s->width, s->height};
    if (MirnDragInt2("Resolution", resolution, 0.05f, 10, 4000, "%d px")) {
        if (s->keep_aspect_ratio && m.aspect > 0.0f) {
            // The drag edits a copy, so the old settings still tell which side moved: an unchanged
            // width means the height was dragged. With 2000 x 1000 locked (aspect 2), a height of
            // 500 gives a width of 1000, and a width of 1000 gives a height of 500.
            if (resolution[0] == s->width) {
                resolution[0] = static_cast<int>(static_cast<float>(resolution[1]) * m.aspect);
            } else {
                resolution[1] = static_cast<int>(static_cast<float>(resolution[0]) / m.aspect);
            }
        }
        s->width = resolution[0];
        s->height = resolution[1];
        m.modelRebuild = true;
    }
    if (MirnDragFloat("Field of View", &s->fov, 0.005f, 3.0f, 150.0f, "%.1f\xC2\xB0")) m.modelRebuild = true;
    // Taken once, before the crop slider can change the crop, so both posed blocks below agree
    // within a frame.
    const bool posed = usesCameraPose(*s);
    if (posed) {
        MirnDragFloat3("Camera Position", &s->camera_position.x, 0.001f, 0.0f, 0.0f, "%.3f");
        MirnEulerRotationEdit("Camera Rotation", s->camera_rotation);
        MirnSliderFloat("Circular Crop", &s->circular_crop, 0.5f, 1.0f, "%.3f");
    }
    MirnColorEdit4("Background", s->clear_color, ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf);
    draw_only_render_gui(*engine, m.picked, s->only_render_entities);
    // While the option is unset the box shows a default: on when the whole scene is rendered, off
    // when entities are listed. Only a click stores a value, and from then on the list no longer
    // decides.
    bool drawImDraw = s->draw_im_draw ? s->draw_im_draw.value : s->only_render_entities.empty();
    if (ImGui::Checkbox("Render ImDraw", &drawImDraw)) s->draw_im_draw = Option<bool>::some(drawImDraw);
    if (drawImDraw) ImGui::Checkbox("Render Global Entities", &s->render_global_entity_im_draw);
    if (posed) {
        ImGui::Checkbox("Show Screen", &s->show_screen);
        if (s->circular_crop != 1.0f) {
            ImGui::TextColored(ImVec4(1.0f, 0.6f, 0.0f, 1.0f), "Border disabled when circular crop is active");
        } else {
            Border::drawGui(&s->border);
        }
    }
    if (ImGui::Checkbox("Orthographic Projection", &s->orthographic_projection)) m.modelRebuild = true;
    if (s->orthographic_projection) {
        if (MirnDragFloat2("Orth. Near/Far", &s->ortho_near_far.x, 0.1f, 0.0f, 0.0f, "%.2f")) m.modelRebuild = true;
        // ortho_size is world size per pixel of width, while the widget shows the whole sensor. At
        // 1000 px and 0.002 it shows 2.0; dragging that to 3.0 stores 0.003. A width of 0 would
        // divide by zero, so it stores nothing.
        float sensor = static_cast<float>(s->width) * s->ortho_size;
        if (MirnDragFloat("Orth. Size", &sensor, 0.0001f, 0.0001f, 10.0f, "%.5f", ImGuiSliderFlags_Logarithmic) &&
            s->width > 0) {
            s->ortho_size = sensor / static_cast<float>(s->width);
            m.modelRebuild = true;
        }
        tooltip_if_last_item_hovered("The world size of the virtual sensor of the orthographic camera.");
    }
    ImGui::Checkbox("Share Via Spout", &s->share_via_spout);
    if (s->share_via_spout) MirnInputText("Spout Share Name", s->spout_share_name);
    draw_texture_preview(m.textureA, m.textureWindow);
    if (m.textureA.valid()) MirnSaveTextureButton(engine->widgetServices(), &m.saveDialog, m.textureA);
    CameraRequests& requests = engine->cameraRequests();
    if (requests && ImGui::Button("\xEE\x95\xA6 Make View Same As Virtual Camera")) {  // U+E566
        const Mat4& t = m.cameraTransform;
        // The camera looks along its negative z axis, so forward is the negated third column of
        // the column-major matrix; elements 12 to 14 are its position.
        const Vec3 forward = normalize(Vec3{-t[8], -t[9], -t[10]});
        requests.setPosition(Vec3{t[12], t[13], t[14]});
        // Forward (0, 0, -1) gives yaw 0 and pitch 0; forward (-1, 0, 0) gives a yaw of 90
        // degrees. The clamp keeps a rounding error just above 1 from turning asin into NaN. Roll
        // is lost, as only yaw and pitch are passed on.
        requests.setYawPitch(std::atan2(-forward.x, -forward.z), std::asin(std::clamp(forward.y, -1.0f, 1.0f)));
        requests.setFieldOfView(s->fov);
    }
    MirnHelpMarker(engine->widgetServices(), "scenes.md#scene-cameras",
                   "Move the FPS camera view to match the virtual camera.");
    if (requests && ImGui::Button("\xEE\xA0\xBD Set To Current View")) {  // U+E83D
        // Where the desktop camera is, in the frame of this entity's parent.
        const Mat4 parent = getParent() != nullptr ? getParent()->getWorldMatrix() : mat4_identity();
        const Vec2 yawPitch = requests.getYawPitch();
        const Mat4 view = mat4_mul(mat4_translation(requests.getPosition()),
                                   mat4_from_quat(quat_from_euler_z_y_x(Vec3{yawPitch.y, yawPitch.x, 0})));
        // Taking the parent out here stops it from being applied twice when the entity is placed
        // under it. With an unrotated parent at x = 5 and the viewer at x = 7, the local x becomes
        // 2.
        const Mat4 local = mat4_mul(mat4_inverse(parent), view);
        getSettings()->position = Vec3{local[12], local[13], local[14]};
        getSettings()->pre_rotation = Rotation::fromQuaternion(quat_from_mat4(local));
        s->fov = requests.getFieldOfView();
        if (s->set_resolution) {
            const Vec2i size = engine->window().localSize();
            // The floor of 32 keeps a window without area from giving an empty picture or a zero
            // divisor in the next step. The stored aspect must follow, or a locked ratio would
            // pull the next drag back to the old shape.
            s->width = std::max(size.x, 32);
            s->height = std::max(size.y, 32);
            m.aspect = static_cast<float>(s->width) / static_cast<float>(s->height);
        }
        m.modelRebuild = true;
    }
    MirnHelpMarker(engine->widgetServices(), "scenes.md#scene-cameras",
                   "Set the virtual camera to be the same as the current view. This include changing the position, "
                   "the FoV, and resolution (if \"Set Resolution\" is selected).");
    ImGui::Checkbox("Match Resolution", &s->set_resolution);
    tooltip_if_last_item_hovered(
        "Set the virtual camera resolution to the viewport resolution when \"Set To Current View\" is clicked");
    ImGui::Checkbox("Draw Camera Model", &m.drawCameraModel);
    tooltip_if_last_item_hovered(
        "Show a wireframe model where the virtual camera is. This can help when positioning the camera");
    if (m.drawCameraModel) MirnColorEdit4("Camera Model Color", s->camera_model_color);
    ImGui::PopID();
}

}  // namespace Mirn
