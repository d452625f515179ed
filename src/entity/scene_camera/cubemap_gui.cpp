// The cubemap camera's property panel.

#include <imgui.h>

#include "engine/engine.h"
#include "entity/panorama/only_render_list.h"
#include "entity/scene_camera/cubemap.h"
#include "entity/scene_camera/cubemap_impl.h"
#include "generated_settings/entity_settings.h"
#include "gui/imgui_user.h"
#include "utils/log.h"

namespace Mirn {

// Widgets write straight into the settings. A changed projection or texture size also sets
// rebuildWanted, and the next doUpdate then makes new textures. No path may return between PushID
// and PopID, or the ID stack would stay unbalanced.
void Cubemap::doDrawGuiProperties(GuiParameters*) {
    Config::CubemapSettings* s = cubemapSettings();
    Engine* engine = getEngine();
    if (s == nullptr || engine == nullptr || !*engine) return;
    Impl& m = *impl_;
    // The object's address keeps equal labels in the panels of two cubemap cameras apart.
    ImGui::PushID(this);
    // The position in the list is cast to the enum, so the order of the names must follow the
    // values of StereoEye. The projection and view lists below depend on their enums in the same
    // way.
    static const char* const kEyes[] = {"Both", "Left", "Right", "None"};
    int eye = static_cast<int>(s->render_eye);
    if (MirnComboCStrings("Render Eye", &eye, kEyes, 4)) s->render_eye = static_cast<StereoEye>(eye);
    // Taken once, so the pose fields and the view choice appear together even if an edit in
    // between changes the answer.
    const bool posed = usesCameraPose(*s);
    if (posed) {
        MirnDragFloat3("Camera Position", &s->camera_position.x, 0.001f, 0.0f, 0.0f, "%.3f");
        MirnEulerRotationEdit("Camera Rotation", s->camera_rotation);
    }
    draw_only_render_gui(*engine, m.picked, s->only_render_entities);
    static const char* const kProjections[] = {"Cubemap", "Equirect", "Cylindrical"};
    int projection = static_cast<int>(s->flat_projection);
    if (MirnComboCStrings("Projection", &projection, kProjections, 3)) {
        s->flat_projection = static_cast<Config::CubemapFlatProjection>(projection);
        m.rebuildWanted = true;
    }
    if (MirnDragInt("Cubemap resolution", &s->side_px, 0.01f, 1, 8192, "%d px/side")) m.rebuildWanted = true;
    if (s->flat_projection == Config::CubemapFlatProjection::cylindrical) {
        if (MirnDragInt2("Cylindrical (flat) texture resolution", &s->cylindrical_texture_size.x, 0.01f, 1, 8192,
                         "%d px")) {
            m.rebuildWanted = true;
        }
        // No rebuild is needed: the extent goes to the shader as a parameter in each cylindrical
        // rendering and does not affect the texture size.
        MirnDragFloat2("Cylindrical extent", &s->cylindrical_extent.x, 0.01f, 1.0f, 360.0f, "%.01f\xC2\xB0");
    } else {
        // Shows the size of the existing texture, so a new resolution appears here after the
        // rebuild.
        ImGui::Text("Output (flat) texture resolution: %dx%d px", m.output.width(), m.output.height());
    }
    if (posed) {
        static const char* const kViews[] = {"None", "Flat Projection", "Cube"};
        int view = static_cast<int>(s->view_mode);
        if (MirnComboCStrings("View", &view, kViews, 3)) s->view_mode = static_cast<Config::CubemapViewMode>(view);
    }
    draw_texture_preview(m.output, m.textureWindow);
    PickedPath picked;
    if (MirnSelectSaveFile(engine->widgetServices(), "Save Image", "png", m.saveDialog, picked)) saveImage(picked.path);
    ImGui::Checkbox("Share Via Spout", &s->share_via_spout);
    if (s->share_via_spout) MirnInputText("Spout Share Name", s->spout_share_name);
    ImGui::PopID();
}

}  // namespace Mirn
