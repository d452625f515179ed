// The entity tree node's context menu: add a child, cut, copy and paste (through the scene
// events the add/delete bar carries out), the transform clipboard, delete, the camera moves,
// the template switch and the entity's information.

#include <imgui.h>

#include <string>

#include "engine/engine.h"
#include "entity/entity.h"
#include "generated_settings/entity_settings.h"
#include "gui/imgui_user.h"
#include "gui/manager/gui_entity_editor.h"
#include "math/mat4.h"
#include "scene/camera_requests.h"
#include "scene/entity_clipboard.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"

namespace Mirn {

namespace {

constexpr const char* kGlyphTemplateOn = "\xEF\x85\x8A";   // U+F14A
constexpr const char* kGlyphTemplateOff = "\xEF\x82\x96";  // U+F096

// "Move Object To View": the entity's origin goes to the camera. The position is stored in the
// parent's frame and the post rotation turns it about the parent's origin, so the camera's world
// position is taken through the inverse of both.
Vec3 position_for_world_point(const Entity& entity, Vec3 world) {
    // Needs a non-null settings record, since the pointer is dereferenced unchecked; the one
    // caller tests it first.
    const Config::EntitySettings& s = *entity.getSettings();
    Mat4 frame = entity.getParent() != nullptr ? entity.getParent()->getWorldMatrix() : mat4_identity();
    // The parent's matrix stands on the left because the stored position is turned by the post
    // rotation first and then carried by the parent. Example: parent moved to (10, 0, 0), post
    // rotation taking +x to +y, camera at (10, 5, 0). Undoing the parent gives (0, 5, 0), undoing
    // the rotation gives (5, 0, 0), and that is stored.
    frame = mat4_mul(frame, mat4_from_quat(s.rotation.toQuaternion(s.rotation_order)));
    return mat4_transform_point(mat4_inverse(frame), world);
}

}  // namespace

// The raised events carry no entity: they act on the selection, which the tree node sets to this
// entity on the right click that opens the popup.
void draw_entity_context_menu(Engine& engine, Entity& entity) {
    Config::EntitySettings* settings = entity.getSettings();
    SceneManager& scenes = engine.sceneManager();
    if (can_take_children(entity)) {
        if (ImGui::BeginMenu("\xEE\x85\x87 Add Child")) {  // U+E147
            // The child is appended at once, not through an event. The tree node draws this menu
            // before it walks the entity's children, so the list grows before that loop starts.
            Entity* made = draw_add_entity_menu(engine, entity, add_entity_menu_item);
            Scene* active = scenes ? scenes.getActiveScene() : nullptr;
            if (made != nullptr && active != nullptr) active->setSelectedEntity(made);
            ImGui::EndMenu();
        }
    } else {
        MirnInactiveMenuItem("\xEE\x85\x87 Add Child");
    }
    ImGui::Separator();
    // The parent test comes first so that the root, which cannot be removed from anything, gets no
    // Cut item at all.
    if (entity.getParent() != nullptr && ImGui::Selectable("\xEE\x85\x8E Cut")) {  // U+E14E
        engine.raiseSceneEvent(kSceneEventCutEntity);
    }
    if (ImGui::Selectable("\xEE\x85\x8D Copy")) engine.raiseSceneEvent(kSceneEventCopyEntity);  // U+E14D
    // Only the clipboard's header is tested here; the text is parsed when the event is handled, so
    // an enabled Paste can still add nothing.
    if (clipboard_has_entity() && can_take_children(entity)) {
        if (ImGui::Selectable("\xEE\x85\x8F Paste")) engine.raiseSceneEvent(kSceneEventPasteEntity);  // U+E14F
    } else {
        MirnInactiveMenuItem("\xEE\x85\x8F Paste");
    }
    if (settings != nullptr) {
        if (ImGui::Selectable("\xEE\x85\x8D Copy Position, Scale and Rotation")) {
            std::string text;
            // When the text cannot be written, the clipboard keeps what it held.
            if (entity_transform_clipboard_text(*settings, &text)) {
                ImGui::SetClipboardText((std::string(kEntityTransformClipboardHeader) + text).c_str());
            }
        }
        if (ImGui::Selectable("\xEE\x85\x8D Paste Position, Scale and Rotation")) {
            const char* clip = ImGui::GetClipboardText();
            Option<Config::EntitySettings> t = read_entity_transform_clipboard_text(clip != nullptr ? clip : "");
            if (t) {
                // Copied field by field so that the entity keeps its own name, colour, eye and
                // template state. The rotation orders travel with the rotations because the same
                // Euler angles mean another orientation under another order.
                settings->position = t.value.position;
                settings->rotation = t.value.rotation;
                settings->rotation_order = t.value.rotation_order;
                settings->pre_rotation = t.value.pre_rotation;
                settings->pre_rotation_order = t.value.pre_rotation_order;
                settings->scale = t.value.scale;
                settings->lock_scale = t.value.lock_scale;
            }
        }
    }
    if (entity.getParent() != nullptr) {
        ImGui::Separator();
        // Removal waits for the event, so the entity is still there for the items below that read
        // it.
        if (ImGui::Selectable("\xEE\x85\x9D Delete")) engine.raiseSceneEvent(kSceneEventDeleteEntity);  // U+E15D
    }
    ImGui::Separator();
    CameraRequests& camera = engine.cameraRequests();
    // The item is tested before the camera so that it is drawn even without one; a click then does
    // nothing.
    if (ImGui::Selectable("\xEE\x95\xA6 Move View Here") && camera) {  // U+E566
        // Elements 12 to 14 hold the matrix's translation, the entity's origin in the world.
        const Mat4& world = entity.getWorldMatrix();
        camera.setPosition(Vec3{world.m[12], world.m[13], world.m[14]});
    }
    if (settings != nullptr && ImGui::Selectable("\xEE\x95\xA6 Move Object To View") && camera) {
        settings->position = position_for_world_point(entity, camera.getPosition());
    }
    if (settings != nullptr) {
        ImGui::Separator();
        const std::string templateLabel =
            std::string(settings->is_template ? kGlyphTemplateOn : kGlyphTemplateOff) + " Template";
        // The popup stays open on a click; the label was built beforehand, so the new glyph shows
        // on the next frame.
        if (ImGui::Selectable(templateLabel.c_str(), false, ImGuiSelectableFlags_DontClosePopups)) {
            if (settings->is_template) {
                if (entity.isTemplateApplied()) entity.toggleTemplate();  // restores the saved values
                settings->is_template = false;
            } else {
                settings->is_template = true;
                // A template applied before comes back.
                if (!entity.isTemplateApplied() && entity.hasSavedTemplate()) entity.toggleTemplate();
            }
        }
    }
    if (ImGui::BeginMenu("\xEE\xA1\xBF Info")) {  // U+E87F
        const std::string uuid = "UUID: " + entity.getUuid().toString();
        // Copies the bare Uuid, without the label's prefix.
        if (ImGui::MenuItem(uuid.c_str())) ImGui::SetClipboardText(entity.getUuid().toString().c_str());
        tooltip_if_last_item_hovered("Press to copy UUID");
        ImGui::Text("Number of children: %i", static_cast<int>(entity.getChildren().size()));
        ImGui::Text("Update Time: %.3f ms", entity.getUpdateTimeMs());
        ImGui::Text("Draw Time: %.3f ms", entity.getDrawTimeMs());
        ImGui::EndMenu();
    }
}


}  // namespace Mirn
