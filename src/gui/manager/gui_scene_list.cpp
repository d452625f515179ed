// The scene panel: the scenes of the project in their order, the active one marked, with add,
// move, remove and rename.

#include <imgui.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "entity/entity.h"
#include "generated_settings/entity_settings.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "gui/manager/gui_entity_editor.h"
#include "gui/widget_services.h"
#include "math/color.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "window/window.h"

namespace Mirn {

namespace {

// OpenPopup and BeginPopupModal find each other by this text, so both must use the same constant
// at the same id level.
constexpr const char* kRemovePopup = "Remove scene confirmation";

// One channel is enough, alpha included. A channel of 0.5001 against 0.5 is within eps and counts
// as equal; 0.501 against 0.5 counts as different.
bool differs_from_accent(const Vec4& c) {
    const Vec4 a = color_accent();
    const float eps = 0.00011920929f;
    return std::fabs(c.x - a.x) > eps || std::fabs(c.y - a.y) > eps || std::fabs(c.z - a.z) > eps ||
           std::fabs(c.w - a.w) > eps;
}

void draw_remove_button(Engine& engine, SceneManager& scenes) {
    MirnSameLineColumn(gui_scaled(313));
    Scene* active = scenes.getActiveScene();
    // Without a valid active scene there is nothing to confirm either, so the popup is not
    // submitted.
    if (active == nullptr || !active->isValid()) {
        MirnInactiveButton("Remove");
        return;
    }
    if (ImGui::Button("Remove")) ImGui::OpenPopup(kRemovePopup);
    // Called in each frame, not only after the click; it returns true while the popup is open, and
    // EndPopup is due only then.
    if (ImGui::BeginPopupModal(kRemovePopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("Do you really want to remove the selected scene?");
        ImGui::Spacing();
        ImGui::Spacing();
        // Remembers the click so that the scene is removed after EndPopup, when the popup's
        // widgets are finished. The index is read at that moment, so it is the scene active at
        // confirmation that goes.
        bool remove = false;
        if (ImGui::Button("Remove scene")) {
            remove = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        Window& window = engine.window();
        // The window is checked before it is asked for keys. Escape counts only with none of the
        // four modifiers held.
        const bool escape = window.valid() && window.isKeyPressed(kKeyEscape, kModifierNotHeld, kModifierNotHeld,
                                                                  kModifierNotHeld, kModifierNotHeld);
        if (ImGui::Button("Cancel") || escape) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        if (remove) scenes.removeScene(scenes.getActiveSceneIndex().value);
    }
}

void draw_rows(SceneManager& scenes) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // ImGui paints selected and hovered rows with the header colours; they borrow the frame
    // colours here. Both pushes are undone by the single PopStyleColor(2) at the end.
    ImGui::PushStyleColor(ImGuiCol_Header, style.Colors[ImGuiCol_FrameBg]);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, style.Colors[ImGuiCol_FrameBgHovered]);
    // Read once before the loop, so a switch made by a row moves the highlight in the next frame.
    const Scene* active = scenes.getActiveScene();
    // A scene may become active below; the list itself does not change while it is drawn.
    for (const std::unique_ptr<Scene>& scene : scenes.getScenes()) {
        ImGui::PushID(scene.get());
        std::string label = scenes.getSceneName(scene->getIndex(), true);
        if (scene->hasUnsavedChanges()) label += " *";
        // With NoTreePushOnOpen a row leaves nothing on the tree stack, so there is no TreePop in
        // this loop.
        ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_OpenOnArrow |
                                   ImGuiTreeNodeFlags_NoTreePushOnOpen;
        if (scene.get() == active) flags |= ImGuiTreeNodeFlags_Selected;
        // The id is a fixed text under the scene's address, and the label goes in as formatted
        // text. A rename or an added " *" thus leaves the id unchanged, and a press in progress is
        // not lost.
        ImGui::TreeNodeEx("##scene_row", flags, "%s", label.c_str());
        // Must be asked directly after the row, because the status dot below may become the last
        // item.
        const bool rowActive = ImGui::IsItemActive();
        const Entity* root = scene->getRootEntity();
        // The dot marks scenes whose root has its own colour; those with the accent colour get
        // none.
        if (root != nullptr && root->getSettings() != nullptr && differs_from_accent(root->getSettings()->entity_color)) {
            ImGui::SameLine();
            MirnStatusDot(im_color(root->getSettings()->entity_color));
        }
        // The switch happens when the button is released over the row, not at the press.
        if (scene->wasListRowActive() && !rowActive) scenes.setActiveScene(scene->getIndex());
        // Kept in the scene for the comparison in the next frame. Pressed in frame 1 stores true;
        // released in frame 2 finds true before and false now, which triggers the switch, and then
        // stores false.
        scene->setListRowActive(rowActive);
        ImGui::PopID();
    }
    ImGui::PopStyleColor(2);
}

// Edits the name where it is stored, in the settings of each scene's root entity. Scenes without a
// root or settings are passed over and do not use up a number, so the numbers count the rows shown
// and can differ from list positions.
void draw_rename(SceneManager& scenes) {
    if (!ImGui::TreeNode("Rename Scenes")) return;
    int number = 0;
    for (const std::unique_ptr<Scene>& scene : scenes.getScenes()) {
        Entity* root = scene->getRootEntity();
        if (root == nullptr || root->getSettings() == nullptr) continue;
        ImGui::PushID(scene.get());
        const std::string label = "Scene " + std::to_string(++number) + " Name";
        MirnInputText(label.c_str(), root->getSettings()->id);
        ImGui::PopID();
    }
    ImGui::TreePop();
}

// The streamer edition's separate scene for streaming.
void draw_stream_scene_control(SceneManager& scenes) {
    if (!ImGui::TreeNode("Stream-Scene Control")) return;
    // A local copy for the checkbox, so the change goes through the setter. The state is read
    // again below, which lets the controls appear or vanish in the same frame.
    bool enabled = scenes.isStreamSceneEnabled();
    if (checkbox("Enabled", &enabled)) scenes.setStreamSceneEnabled(enabled);
    tooltip_if_last_item_hovered(
        "Use separate scenes for streaming and viewing. This will also change the FPS camera to be perspective "
        "correct.");
    if (scenes.isStreamSceneEnabled()) {
        if (scenes.getStreamSceneIndex() == scenes.getActiveSceneIndex()) {
            ImGui::TextColored(im_color(color_orange()), "Streamer scene selected, rendering as streamed");
        }
        std::vector<std::string> names;
        // Stays -1, with nothing preselected, when no scene has the stream scene's index.
        int chosen = -1;
        for (const std::unique_ptr<Scene>& scene : scenes.getScenes()) {
            if (scene->getIndex() == scenes.getStreamSceneIndex()) chosen = static_cast<int>(names.size());
            // One name per scene and none skipped, so the chosen number is also the position in
            // getScenes(). The scene's own index is passed on, not that position.
            names.push_back(scenes.getSceneName(scene->getIndex(), false));
        }
        if (MirnComboStrings("Stream Scene", &chosen, names) && chosen >= 0 &&
            static_cast<size_t>(chosen) < scenes.getScenes().size()) {
            scenes.setStreamScene(scenes.getScenes()[static_cast<size_t>(chosen)]->getIndex());
        }
    }
    ImGui::TreePop();
}

}  // namespace

void draw_scene_list(Engine& engine, bool inHeader) {
    SceneManager& scenes = engine.sceneManager();
    if (!scenes) return;
    const std::string header = scenes.headerLabel();
    // A closed header returns without the end call. Without a header both this test and the final
    // end call are bypassed.
    if (inHeader && !MirnCollapsingHeader(header.c_str(), nullptr, "scenes.md#scenes-and-entities",
                                          &engine.widgetServices())) {
        return;
    }
    const ApplicationType kind = engine.appKind();
    if (kind == ApplicationType::Player || kind == ApplicationType::Streamer) {
        bool inhibit = scenes.isChangeInhibited();
        if (checkbox("Inhibit Change", &inhibit)) scenes.setChangeInhibited(inhibit);
    }
    // Adding comes before the position and count are read, so the arrows below already take the
    // new scene into account.
    if (ImGui::Button("Add Scene")) scenes.addScene();

    // Move the active scene up or down the list.
    int32_t position = -1;
    // The position is looked up only if there is an active scene, and is used only when the lookup
    // succeeded.
    const bool hasActive = scenes.getActiveScene() != nullptr &&
                           scenes.findScenePosition(scenes.getActiveSceneIndex(), &position);
    const int32_t count = static_cast<int32_t>(scenes.getScenes().size());
    ImGui::SameLine();
    // The first scene cannot go up and the last cannot go down. With three scenes, position 0
    // fails here, and position 2 fails the test below because 2 + 1 is not less than 3.
    if (hasActive && position > 0) {
        if (MirnSquareButton("\xEE\x97\x98")) scenes.moveActiveSceneUp();  // U+E5D8
    } else {
        MirnInactiveSquareButton("\xEE\x97\x98");
    }
    ImGui::SameLine();
    if (hasActive && position + 1 < count) {
        if (MirnSquareButton("\xEE\x97\x9B")) scenes.moveActiveSceneDown();  // U+E5DB
    } else {
        MirnInactiveSquareButton("\xEE\x97\x9B");
    }
    // Removal comes before the rows and the rename fields, which fetch the list themselves and so
    // do not touch a scene removed in this frame.
    draw_remove_button(engine, scenes);
    draw_rows(scenes);
    draw_rename(scenes);
    if (kind == ApplicationType::Streamer) draw_stream_scene_control(scenes);
    if (inHeader) MirnEndCollapsingHeader();
}

}  // namespace Mirn
