// The entity tree of the active scene: one node per entity with its context menu, the markers
// of a drag-and-drop, the status icons and the visibility switch; and the tree panel around it.

#include <imgui.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "entity/entity.h"
#include "generated_settings/entity_settings.h"
#include "gui/gui_parameters.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "gui/manager/gui_entity_editor.h"
#include "math/color.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/uuid_string_map.h"

namespace Mirn {

namespace {

// Icon-font glyphs of the tree and its menu.
constexpr const char* kGlyphWarning = "\xEE\x80\x82";      // U+E002
constexpr const char* kGlyphError = "\xEE\x80\x80";        // U+E000
constexpr const char* kGlyphOpenAll = "\xEF\x83\x97";      // U+F0D7
constexpr const char* kGlyphCloseAll = "\xEF\x83\x98";     // U+F0D8
constexpr const char* kGlyphVisible = "\xEF\x81\xAE";      // U+F06E
constexpr const char* kGlyphHidden = "\xEF\x81\xB0";       // U+F070

// The tree node's label: glyph, kind and, for a named entity, ": " and the name.
std::string node_label(const Entity& entity) {
    std::string label = std::string(entity.getIcon()) + entity.getTypeName();
    const Config::EntitySettings* settings = entity.getSettings();
    if (settings != nullptr && !settings->id.empty()) label += ": " + settings->id;
    return label;
}

// One text per line, each ending with a line feed, with "- " before each when there are several.
std::string tooltip_lines(const std::vector<const char*>& texts) {
    std::string out;
    for (const char* t : texts) {
        if (texts.size() > 1) out += "- ";
        out += t;
        out += '\n';
    }
    return out;
}

// A glyph on the node's line at column `x` (from the window's left edge) that reacts to a left
// click; the node lets later items overlap it, so the icon takes the click.
bool node_icon(const char* id, const char* glyph, const ImVec4& colour, float x) {
    ImGui::SameLine(x);
    const ImVec2 size = ImGui::CalcTextSize(glyph);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(size.x > 0 ? size.x : 1, ImGui::GetTextLineHeight()));
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(colour), glyph);
    return clicked;
}

ImVec4 icon_colour(const Config::EntitySettings& settings, bool shownHidden) {
    ImVec4 c = im_color(settings.entity_color);
    if (shownHidden) c.w = 0.5f;
    return c;
}

}  // namespace

void draw_entity_tree_node(Engine& engine, Entity& entity, GuiParameters& gui) {
    Config::EntitySettings* settings = entity.getSettings();
    const std::string label = node_label(entity);
    const bool invalidTarget = gui.dragged != nullptr &&
                               (&entity == gui.dragged || settings == nullptr || gui.dragged->isDescendant(&entity));
    const bool shownHidden = entity.isHiddenInTree();

    ImGui::PushID(&entity);
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleColor(ImGuiCol_Header, style.Colors[ImGuiCol_FrameBg]);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, style.Colors[ImGuiCol_FrameBgHovered]);

    // Errors and warnings of the entity, and of its subtree while its node is closed.
    std::vector<const char*> errors, warnings;
    UuidStringMap& messages = engine.uuidStringMap();
    if (messages && settings != nullptr) {
        messages.collectErrors(entity.getUuid(), &errors, !entity.treeNodeOpen);
        messages.collectWarnings(entity.getUuid(), &warnings, !entity.treeNodeOpen);
    }
    ImVec4 textColour = style.Colors[ImGuiCol_Text];
    if (!errors.empty()) {
        textColour = im_color(color_red());
    } else if (!warnings.empty()) {
        textColour = im_color(color_orange());
    } else if (invalidTarget) {
        textColour = im_color(color_grey());
    } else if (shownHidden) {
        textColour = style.Colors[ImGuiCol_TextDisabled];
    }
    ImGui::PushStyleColor(ImGuiCol_Text, textColour);

    if (entity.getParent() != nullptr && gui.expandRequest != kTreeExpandNone) {
        ImGui::SetNextItemOpen(gui.expandRequest == kTreeExpandAll);
    }
    // The path to the selection stays open.
    if (gui.selected != nullptr && !entity.treeNodeWasActive && entity.isDescendant(gui.selected)) {
        ImGui::SetNextItemOpen(true);
    }
    // Later items (the status icons) may overlap the node.
    ImGuiTreeNodeFlags flags =
        ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_DefaultOpen | ImGuiTreeNodeFlags_AllowItemOverlap;
    if (entity.getChildren().empty()) flags |= ImGuiTreeNodeFlags_Leaf;
    if (gui.selected == &entity) flags |= ImGuiTreeNodeFlags_Selected;
    // The id stays when the entity is renamed, so the node keeps its open state.
    const bool open = ImGui::TreeNodeEx("##entity_node", flags, "%s", label.c_str());
    // The drag preview's copy of a node has an open state of its own.
    if (!gui.drawingDragPreview) entity.treeNodeOpen = open;
    const bool activeNow = ImGui::IsItemActive();
    const float nodeLeft = ImGui::GetItemRectMin().x;
    const bool nodeHovered =
        ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem | ImGuiHoveredFlags_AllowWhenBlockedByPopup |
                             ImGuiHoveredFlags_AllowWhenOverlapped);

    if (!gui.drawingDragPreview) {
        if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) gui.selected = &entity;
        ImGui::PushStyleColor(ImGuiCol_PopupBg, im_color(color_darker_grey()));
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(color_accent()));
        if (ImGui::BeginPopupContextItem(kEntityContextMenuId)) {
            draw_entity_context_menu(engine, entity);
            ImGui::EndPopup();
        }
        ImGui::PopStyleColor(2);
    }
    ImGui::PopStyleColor();  // the label colour

    // Status icons on the node's line, the visibility switch ending at one column.
    if (settings != nullptr) {
        const float column = gui_scaled(358), step = gui_scaled(20);
        const bool isRoot = entity.getParent() == nullptr;
        int before = (errors.empty() ? 0 : 1) + (warnings.empty() ? 0 : 1) + (isRoot ? 1 : 0);
        if (!warnings.empty()) {
            node_icon("##warnings", kGlyphWarning, im_color(color_orange()), column - step * float(before--));
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip_lines(warnings).c_str());
        }
        if (!errors.empty()) {
            node_icon("##errors", kGlyphError, im_color(color_red()), column - step * float(before--));
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip_lines(errors).c_str());
        }
        if (isRoot) {
            gui.finishExpandRequest();
            const char* glyph = gui.expandState == kTreeCollapseAll ? kGlyphOpenAll : kGlyphCloseAll;
            if (node_icon("##open_close", glyph, icon_colour(*settings, shownHidden), column - step * float(before--))) {
                gui.pressExpandButton();
            }
            tooltip_if_last_item_hovered("%s", gui.expandButtonTooltip());
        }
        if (node_icon("##visibility", settings->disabled ? kGlyphHidden : kGlyphVisible,
                      icon_colour(*settings, shownHidden), column)) {
            settings->disabled = !settings->disabled;
        }
    }

    // Drop target: the left strip of a node puts the dragged entity after it, the rest inside.
    bool siblingMarker = false;
    if (nodeHovered && !gui.drawingDragPreview) {
        if (gui.dragged != nullptr && !invalidTarget) {
            if (entity.getParent() != nullptr && ImGui::GetMousePos().x <= nodeLeft + gui_scaled(27)) {
                gui.dropBetween = true;
                siblingMarker = true;
            } else {
                ImGui::TreeNodeEx("##drop_area", ImGuiTreeNodeFlags_Selected | ImGuiTreeNodeFlags_DefaultOpen |
                                                     ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen);
            }
        }
        gui.hovered = &entity;
    }

    if (open) {
        for (const std::unique_ptr<Entity>& child : entity.getChildren()) {
            if (child) draw_entity_tree_node(engine, *child, gui);
        }
        ImGui::TreePop();
    }
    if (siblingMarker) {
        ImGui::TreeNodeEx("##drop_area2", ImGuiTreeNodeFlags_Selected | ImGuiTreeNodeFlags_DefaultOpen |
                                              ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen);
    }
    ImGui::PopStyleColor(2);
    ImGui::PopID();

    // A click that neither opened nor closed the node selects it, or clears the selection when
    // it was selected.
    if (!gui.drawingDragPreview) {
        if (entity.treeNodeWasActive && !activeNow && entity.treeNodeOpen == entity.treeNodeWasOpen) {
            gui.selected = gui.selected == &entity ? nullptr : &entity;
        }
        entity.treeNodeWasOpen = entity.treeNodeOpen;
        entity.treeNodeWasActive = activeNow;
    }
}

void draw_entity_tree(Engine& engine, Scene& scene) {
    GuiParameters& gui = scene.guiParameters();
    Entity* root = scene.getRootEntity();
    if (root == nullptr) {
        ImGui::TextColored(im_color(color_grey()), "No scene loaded");
    } else {
        // The pointer as the GUI context hands it to the library (the window's, in window pixels).
        const ImGuiIO& io = ImGui::GetIO();
        scene.trackTreeDrag(Vec2{io.MousePos.x, io.MousePos.y}, io.MouseDown[0]);

        draw_entity_tree_node(engine, *root, gui);

        if (gui.dragged != nullptr) {
            ImGui::SetNextWindowPos(io.MousePos, ImGuiCond_Always, ImVec2(0, 0));
            ImGui::PushStyleColor(ImGuiCol_WindowBg, im_color(color_dark_grey()));
            const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                           ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs |
                                           ImGuiWindowFlags_NoNav;
            if (ImGui::Begin("Drag Entity", nullptr, flags)) {
                gui.drawingDragPreview = true;
                draw_entity_tree_node(engine, *gui.dragged, gui);
                gui.drawingDragPreview = false;
            }
            ImGui::End();
            ImGui::PopStyleColor();
        }
    }
    ImGui::Separator();
    Entity* selected = scene.getSelectedEntity();
    if (selected != nullptr) {
        draw_entity_add_remove_bar(engine, *selected, gui);
    } else if (root != nullptr) {
        // A first step needs no selection: the new entity goes under the scene's root.
        draw_root_add_bar(engine, *root, gui);
    } else {
        MirnInactiveButton("\xEE\x85\x87 Add Child");
        MirnSameLineColumn(gui_scaled(296));
        MirnInactiveButton("\xEE\x85\x9D Delete");
    }
}

}  // namespace Mirn
