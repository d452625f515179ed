// The property panel of the selected entity: the editors every entity has (name and colour,
// position, scale, rotations, eye), then the kind's own editors.

#include <imgui.h>

#include <vector>

#include "entity/entity.h"
#include "generated_settings/entity_settings.h"
#include "gui/gui_parameters.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "gui/manager/gui_entity_editor.h"
#include "math/color.h"
#include "scene/scene.h"

namespace Mirn {

namespace {

constexpr const char* kEyeNames[] = {"Both", "Left", "Right", "None"};

void reset_all(Config::EntitySettings& s) {
    s.entity_color = color_accent();
    s.position = Vec3{0, 0, 0};
    s.scale = Vec3{1, 1, 1};
    s.lock_scale = true;
    s.pre_rotation = Rotation::identity();
    s.rotation = Rotation::identity();
}

// Whether any of the first three stored values of the rotation is not zero (the identity
// quaternion stores w = 1 first, zero Euler angles store nothing but zeros).
bool has_post_rotation(const Rotation& r) { return r.values[0] != 0 || r.values[1] != 0 || r.values[2] != 0; }

// The Uuids of the entities of the tree that holds `entity` (its root's and every descendant's).
std::vector<Uuid> tree_uuids(const Entity& entity) {
    const Entity* root = &entity;
    while (root->getParent() != nullptr) root = root->getParent();
    std::vector<Uuid> ids = root->visitRecursive();
    ids.push_back(root->getUuid());
    return ids;
}

}  // namespace

void draw_entity_properties(Entity& entity, GuiParameters& gui) {
    // The entity's own id scopes its editors and keeps their open sections, never its address:
    // an entity made where a deleted one lived would take over its sections.
    const Uuid id = entity.getUuid();
    if (id.isNil()) {
        ImGui::PushID(&entity);
    } else {
        ImGui::PushID(id.toString().c_str());
    }
    const ScopedStateStorage sections(gui.sections.storageOf(id, [&entity] { return tree_uuids(entity); }));
    if (Config::EntitySettings* sp = entity.getSettings()) {
        Config::EntitySettings& s = *sp;
        auto resetAll = [&s] { reset_all(s); };
        MirnTextAndColorEdit("Name##_entity", s.id, s.entity_color);
        Entity::drawPropertyResetPopup("Reset color to default", [&s] { s.entity_color = color_accent(); }, resetAll);
        if (!entity.isTransformLocked()) {
            MirnDragVec3("Position", &s.position, 0.001f, 0.0f, 0.0f, "%.3f");
            Entity::drawPropertyResetPopup("Reset position to zero", [&s] { s.position = Vec3{0, 0, 0}; }, resetAll);
            MirnDragFloat3Uniform("Scale", &s.scale, &s.lock_scale, 0.001f, 0.0f, 0.0f, "%.3f");
            Entity::drawPropertyResetPopup(
                "Reset scale",
                [&s] {
                    s.scale = Vec3{1, 1, 1};
                    s.lock_scale = true;
                },
                resetAll);
            MirnEulerRotationEdit("Rotation", s.pre_rotation, &s.pre_rotation_order);
            Entity::drawPropertyResetPopup("Reset rotation", [&s] { s.pre_rotation = Rotation::identity(); }, resetAll);
            if (entity.usesPostRotation() || has_post_rotation(s.rotation)) {
                MirnEulerRotationEdit("Post Rotation", s.rotation, &s.rotation_order);
                Entity::drawPropertyResetPopup("Reset post rotation", [&s] { s.rotation = Rotation::identity(); },
                                               resetAll);
            }
        }
        if (!entity.isEyeVisibilityLocked()) {
            int eye = static_cast<int>(s.eye);
            if (MirnComboCStrings("Visible In Eye", &eye, kEyeNames, 4)) s.eye = static_cast<StereoEye>(eye);
        }
    }
    // Layout owners lock these again every frame they need it.
    entity.lockTransform(false);
    entity.lockEyeVisibility(false);
    entity.doDrawGuiProperties(&gui);
    ImGui::PopID();
}

void draw_selected_entity_properties(Scene& scene, bool fillMinimumHeight, bool pointerOutsideGui) {
    GuiParameters& gui = scene.guiParameters();
    gui.viewHovered = pointerOutsideGui;
    if (Entity* selected = scene.getSelectedEntity()) {
        Entity* parent = selected->getParent();
        draw_entity_properties(*selected, gui);
        // An entity deleted from its own panel leaves the tree at once.
        if (parent != nullptr) parent->processChildRemovals(nullptr);
    } else {
        ImGui::TextColored(im_color(color_grey()), "No entity selected");
    }
    if (fillMinimumHeight && ImGui::GetContentRegionAvail().y < gui_scaled(200)) {
        ImGui::InvisibleButton("Fill", ImVec2(1, gui_scaled(200)));
    }
}

}  // namespace Mirn
