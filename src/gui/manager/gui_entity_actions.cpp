// Copy, cut, paste, add and delete of entities: the bar under the entity tree with its keys and
// the scene events that the menus raise, and the entity items of the main menu's Edit menu.

#include <imgui.h>

#include <memory>
#include <string>

#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/entity_factory.h"
#include "generated_settings/entity_settings.h"
#include "gui/gui_parameters.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "gui/manager/gui_entity_editor.h"
#include "math/color.h"
#include "scene/entity_clipboard.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "scene/stream_walks.h"
#include "window/window.h"

namespace Mirn {

namespace {

constexpr int32_t kKeyDelete = 261;  // GLFW_KEY_DELETE

constexpr const char* kAddChildLabel = "\xEE\x85\x87 Add Child";  // U+E147
constexpr const char* kDeleteLabel = "\xEE\x85\x9D Delete";       // U+E15D

std::string clipboard_text() {
    const char* text = ImGui::GetClipboardText();
    return text != nullptr ? text : "";
}

// The program's own keys count only while no text field or other item claims the keyboard. They
// are the interface's, taken in order with the clicks and the undo presses around them (a paste
// after a Ctrl+Z comes after the undo).
struct EditKeys {
    Engine* engine = nullptr;

    explicit EditKeys(Engine& e) {
        if (e.window().valid() && !ImGui::GetIO().WantCaptureKeyboard) engine = &e;
    }
    bool pressed(int32_t key, int32_t ctrl, int32_t shift) const {
        return engine != nullptr && engine->isGuiKeyPressed(key, ctrl, shift);
    }
};

// Cut: the entity's text to the clipboard, then it leaves the tree at its parent's next update.
bool cut_entity(Entity& entity, GuiParameters& gui) {
    Entity* parent = entity.getParent();
    if (parent == nullptr || !copy_entity_to_clipboard(entity)) return false;
    if (gui.selected == &entity) gui.selected = nullptr;
    parent->queueChildRemoval(&entity);
    return true;
}

}  // namespace

bool can_take_children(const Entity& entity) { return entity.getSettings() != nullptr; }

bool clipboard_has_entity() { return has_entity_clipboard_header(clipboard_text()); }

bool copy_entity_to_clipboard(const Entity& entity) {
    const Config::EntitySettings* settings = entity.getSettings();
    std::string text;
    if (settings == nullptr || !entity_clipboard_text(*settings, &text)) return false;
    ImGui::SetClipboardText((std::string(kEntityClipboardHeader) + text).c_str());
    return true;
}

Entity* paste_entity_from_clipboard(Engine& engine, Entity& parent, bool shareRunning) {
    if (!can_take_children(parent)) return nullptr;
    Option<Config::EntitySettings> record = read_entity_clipboard_text(clipboard_text());
    if (!record) return nullptr;
    EntityCopyOptions options;
    options.cloneLiveStreams = options.fillCloneModels = shareRunning;
    // Uuids the project uses already are renewed, and the copy's references follow.
    prepare_entity_copy(engine, &record.value, options);
    std::unique_ptr<Entity> made = instantiate_entity(&engine, &record.value, engine.appKind());
    if (!made) return nullptr;
    parent.addChildWithSettings(std::move(made), std::move(record.value));
    return parent.getChildren().back().get();
}

bool add_entity_menu_item(const char* label, bool enabled) { return ImGui::MenuItem(label, nullptr, false, enabled); }

namespace {

// "Add Child" with its popup of entity kinds; the entity made becomes the selection.
void draw_add_child_button(Engine& engine, Entity& parent, GuiParameters& gui) {
    if (can_take_children(parent)) {
        if (ImGui::Button(kAddChildLabel)) ImGui::OpenPopup(kAddMenuPopupId);
    } else {
        // A root whose record made no entity has nowhere to keep children.
        MirnInactiveButton(kAddChildLabel);
    }
    ImGui::PushStyleColor(ImGuiCol_PopupBg, im_color(color_darker_grey()));
    if (ImGui::BeginPopup(kAddMenuPopupId)) {
        if (Entity* made = draw_add_entity_menu(engine, parent, add_entity_menu_item)) gui.selected = made;
        ImGui::EndPopup();
    }
    ImGui::PopStyleColor();
}

}  // namespace

void draw_root_add_bar(Engine& engine, Entity& root, GuiParameters& gui) {
    draw_add_child_button(engine, root, gui);
    MirnSameLineColumn(gui_scaled(296));
    MirnInactiveButton(kDeleteLabel);
}

void draw_entity_add_remove_bar(Engine& engine, Entity& selected, GuiParameters& gui) {
    draw_add_child_button(engine, selected, gui);

    MirnSameLineColumn(gui_scaled(296));
    Entity* parent = selected.getParent();
    bool remove = false;
    if (parent == nullptr) {
        MirnInactiveButton(kDeleteLabel);  // the root stays
    } else {
        remove = ImGui::Button(kDeleteLabel);
    }
    ImGui::Spacing();

    const EditKeys keys(engine);
    remove = remove || keys.pressed(kKeyDelete, kModifierNotHeld, kModifierNotHeld) ||
             engine.sceneEventRaised(kSceneEventDeleteEntity);
    if (remove && parent != nullptr) {
        if (gui.selected == &selected) gui.selected = nullptr;
        parent->queueChildRemoval(&selected);
    }

    if (engine.sceneEventRaised(kSceneEventCopyEntity) || keys.pressed('C', kModifierHeld, kModifierNotHeld)) {
        if (gui.selected != nullptr) copy_entity_to_clipboard(*gui.selected);
    }
    if (parent != nullptr &&
        (engine.sceneEventRaised(kSceneEventCutEntity) || keys.pressed('X', kModifierHeld, kModifierNotHeld))) {
        if (gui.selected != nullptr && cut_entity(selected, gui)) return;
    }
    // Ctrl+Shift+V pastes the streams as they were; Ctrl+V (and the menus) share what runs.
    const bool keepStreams = keys.pressed('V', kModifierHeld, kModifierHeld);
    if (engine.sceneEventRaised(kSceneEventPasteEntity) || keepStreams ||
        keys.pressed('V', kModifierHeld, kModifierNotHeld)) {
        if (Entity* pasted = paste_entity_from_clipboard(engine, selected, !keepStreams)) gui.selected = pasted;
    }
}

void clear_selections_on_escape(Engine& engine) {
    Window& window = engine.window();
    SceneManager& scenes = engine.sceneManager();
    if (!scenes || !window.valid()) return;
    if (!window.isKeyPressed(kKeyEscape, kModifierNotHeld, kModifierNotHeld, kModifierNotHeld, kModifierNotHeld)) return;
    for (const std::unique_ptr<Scene>& scene : scenes.getScenes()) {
        if (scene && scene->isValid()) scene->clearSelection();
    }
}

void draw_entity_edit_menu_items(Engine& engine) {
    SceneManager& scenes = engine.sceneManager();
    Scene* scene = scenes ? scenes.getActiveScene() : nullptr;
    Entity* selected = scene != nullptr && scene->isValid() ? scene->getSelectedEntity() : nullptr;
    ImGui::Separator();
    if (selected != nullptr && selected->getParent() != nullptr) {
        if (ImGui::MenuItem("Cut Entity", "Ctrl+X")) engine.raiseSceneEvent(kSceneEventCutEntity);
    } else {
        MirnInactiveMenuItem("Cut Entity", "Ctrl+X");
    }
    if (selected != nullptr) {
        if (ImGui::MenuItem("Copy Entity", "Ctrl+C")) engine.raiseSceneEvent(kSceneEventCopyEntity);
    } else {
        MirnInactiveMenuItem("Copy Entity", "Ctrl+C");
    }
    if (selected != nullptr && can_take_children(*selected) && clipboard_has_entity()) {
        if (ImGui::MenuItem("Paste Entity", "Ctrl+V")) engine.raiseSceneEvent(kSceneEventPasteEntity);
    } else {
        MirnInactiveMenuItem("Paste Entity", "Ctrl+V");
    }
    ImGui::Separator();
    if (selected != nullptr && can_take_children(*selected)) {
        if (ImGui::BeginMenu("Add Child Entity")) {
            if (Entity* made = draw_add_entity_menu(engine, *selected, add_entity_menu_item)) {
                scene->setSelectedEntity(made);
            }
            ImGui::EndMenu();
        }
    } else {
        MirnInactiveMenuItem(selected != nullptr ? "Add Child Entity" : "Add New Child Entity");
    }
    if (selected != nullptr) {
        if (ImGui::MenuItem("Delete Entity", "Del")) engine.raiseSceneEvent(kSceneEventDeleteEntity);
    } else {
        MirnInactiveMenuItem("Delete Entity", "Del");
    }
}

}  // namespace Mirn
