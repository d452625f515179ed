#pragma once
// The editing interface of a scene's entities, drawn by the sidebar for the active scene: the
// entity tree (one node per entity, with its context menu, drag-and-drop markers, status icons
// and visibility switch), the bar under the tree ("Add Child", "Delete") with the copy, cut,
// paste and delete keys and events, the property panel of the selected entity (the common
// editors, then the kind's own doDrawGuiProperties), the add-entity menu and the scene list.
//
// Everything edits the live entity and settings trees in place; saving and undo follow from the
// engine's per-frame settings diff. Structural edits go through the entity tree operations
// (entity/entity.h), so both trees keep one shape.
//
// Render thread only, inside a Dear ImGui frame. The trap: copy, cut, paste and delete chosen
// from a menu raise a scene event and are carried out one frame later by the bar of the
// selected entity, which must therefore be drawn every frame the sidebar is.

#include <cstdint>
#include <functional>

namespace Mirn {

class Engine;
class Entity;
class Scene;
struct GuiParameters;

// The scene events of entity editing (raised on the active scene, seen in the next frame).
enum EntityEditEvent : int32_t {
    kSceneEventCopyEntity = 5,
    kSceneEventCutEntity = 6,
    kSceneEventPasteEntity = 7,
    kSceneEventDeleteEntity = 8,
    kSceneEventShortcutsInhibited = 13,
};

// ---- Tree ---------------------------------------------------------------------------------
// The node of one entity and, while it is open, its children's nodes.
void draw_entity_tree_node(Engine& engine, Entity& entity, GuiParameters& gui);
// The node's right-click menu (the popup is opened by the node).
void draw_entity_context_menu(Engine& engine, Entity& entity);
// The scene's tree panel: the drag bookkeeping, the tree, the floating node of a drag, a
// separator and the add/delete bar of the selected entity (inactive buttons without one).
void draw_entity_tree(Engine& engine, Scene& scene);

// ---- Actions ------------------------------------------------------------------------------
// Whether an entity can take children from the interface (add and paste): it must have a
// settings record to put them in. A scene root whose record made no entity has none.
bool can_take_children(const Entity& entity);
// The add/delete bar of the selected entity and the copy, cut, paste and delete keys and events.
void draw_entity_add_remove_bar(Engine& engine, Entity& selected, GuiParameters& gui);
// The bar with nothing selected: "Add Child" adds under the scene's root (grey when the root
// cannot take children), "Delete" is grey.
void draw_root_add_bar(Engine& engine, Entity& root, GuiParameters& gui);
// The entity's clipboard text to the clipboard; false (clipboard unchanged) when it cannot be
// written.
bool copy_entity_to_clipboard(const Entity& entity);
// The clipboard's entity as the last child of `parent`, with Uuids the project does not use;
// with `shareRunning`, streams of captures that already run become clones of them and glTF
// models reuse their source's model. Null (nothing changed) when the clipboard holds no entity
// or the parent cannot take children.
Entity* paste_entity_from_clipboard(Engine& engine, Entity& parent, bool shareRunning);
// Escape without modifiers clears the selection of every scene (called while the interface is
// shown).
void clear_selections_on_escape(Engine& engine);
// Whether the clipboard holds copied entity settings (the "Paste" items are greyed otherwise).
bool clipboard_has_entity();

// ---- Properties ---------------------------------------------------------------------------
// The common editors of the entity (name and colour, transform, eye), then the kind's own.
void draw_entity_properties(Entity& entity, GuiParameters& gui);
// The property panel of the scene's selected entity ("No entity selected" without one).
// `pointerOutsideGui`: the pointer is over no GUI window (handed to the kinds' editors).
void draw_selected_entity_properties(Scene& scene, bool fillMinimumHeight, bool pointerOutsideGui);

// ---- Add-entity menu ----------------------------------------------------------------------
// Draws one entry: its label and whether it is enabled; true when it was chosen this frame.
using AddEntityItemFunction = std::function<bool(const char* label, bool enabled)>;
// The entity kinds a user can add under `parent`, drawn through `item` inside the caller's menu
// or popup; the chosen one is made with its starting settings and appended as the parent's last
// child, which is returned (null when nothing was chosen). The parent must be able to take
// children (can_take_children).
Entity* draw_add_entity_menu(Engine& engine, Entity& parent, const AddEntityItemFunction& item);
// The item function of every caller: a standard menu item.
bool add_entity_menu_item(const char* label, bool enabled);

// ---- Edit menu and scene list -------------------------------------------------------------
// The entity items of the main menu's Edit menu: Cut, Copy, Paste, Add Child Entity, Delete.
void draw_entity_edit_menu_items(Engine& engine);
// The scene panel: the "Scenes" header with add, move and remove, the scene list, renaming and
// (streamer edition) the stream scene.
void draw_scene_list(Engine& engine, bool inHeader);

// Ids the panels are drawn with, for the tests that look for them.
inline constexpr const char* kEntityContextMenuId = "entity_right_click_context_menu";
inline constexpr const char* kAddMenuPopupId = "Add Menu";
inline constexpr const char* kScenesHeaderId = "###_player_scenes";

}  // namespace Mirn
