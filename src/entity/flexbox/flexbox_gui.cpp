// The property editors of the Flexbox and its groups. Inside a Dear ImGui frame, render thread.

#include <imgui.h>

#include <string>

#include "engine/engine.h"
#include "entity/flexbox/flexbox.h"
#include "entity/panorama/flex_item_gui.h"
#include "generated_settings/entity_settings.h"
#include "gui/gui_parameters.h"
#include "gui/imgui_user.h"
#include "scene/entity_register.h"

namespace Mirn {

// Names and rectangles can coincide and ImGui derives the node's identity from its title, so
// callers wrap this in PushID with a distinct index. Titles longer than the buffer are cut off by
// snprintf.
void Flexbox::drawItemEntry(const FlexboxItem& item) {
    Engine* engine = getEngine();
    if (engine == nullptr || !*engine) return;
    EntityRegister& entities = engine->entityRegister();
    Entity* entity = entities.findEntity(item.uuid);
    const std::string name = entity != nullptr ? entity->getName() : std::string();
    char title[512];
    if (name.empty()) {
        snprintf(title, sizeof title, "Child at %i, %i (%ix%i)", item.x, item.y, item.width, item.height);
    } else {
        snprintf(title, sizeof title, "Child: %s at %i, %i (%ix%i)", name.c_str(), item.x, item.y, item.width, item.height);
    }
    // The same zero-size test with which doUpdate reports a failed layout.
    const bool failed = item.width == 0 || item.height == 0;
    if (failed) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0, 0, 1));
    const bool open = ImGui::TreeNode(title);
    if (failed) {
        // The colour is popped before the node's contents are drawn so that only the title is red.
        // The tooltip must follow the node directly, as it refers to the last widget.
        ImGui::PopStyleColor();
        tooltip_if_last_item_hovered("%s", "Flexbox calculation failed. Try to adjusting the settings");
    }
    // TreePop may be called only for an open node, hence the early return.
    if (!open) return;
    draw_flex_item_gui(entities, entity);
    ImGui::TreePop();
}

void Flexbox::doDrawGuiProperties(GuiParameters*) {
    Config::EntitySettings* s = getSettings();
    if (s == nullptr) return;
    Config::FlexboxSettings& fs = s->typeData.flexbox();
    float padding[4] = {fs.padding.x, fs.padding.y, fs.padding.z, fs.padding.w};
    // The widget edits a plain array, which is written back only when it reports a change. The
    // next doUpdate then notices the new padding and lays out again.
    if (MirnDragFloat4("Padding", padding, 0.1f, 0.0f, 0.0f, "%.0f px")) fs.padding = Vec4{padding[0], padding[1], padding[2], padding[3]};
    // The accessor returns a reference into Impl, so the checkbox changes the flag that doUpdate
    // reads when drawing.
    checkbox("Highlight Layout", &highlightLayout());
    if (highlightLayout() && ImGui::TreeNode("Hightlight Settings")) {
        checkbox("Highlight Bounds", &highlightBounds());
        const ImGuiColorEditFlags flags = ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf;
        MirnColorEdit4("Highlight Color", fs.highlight_color, flags);
        MirnColorEdit4("Text Color", fs.highlight_text_color, flags);
        MirnColorEdit4("Border Color", fs.highlight_border_color, flags);
        MirnDragFloat("Border Thickness", &fs.highlight_border_thickness, 0.1f, 0.0f, 0.0f, "%.0f px");
        ImGui::TreePop();
    }
    int index = 0;
    for (const FlexboxItem& item : getItems()) {
        ImGui::PushID(index++);
        drawItemEntry(item);
        ImGui::PopID();
    }
}

// Shows the group's own flex settings first, then an entry for each direct child, using the
// rectangles stored by the Flexbox above.
void FlexboxGroup::doDrawGuiProperties(GuiParameters*) {
    Flexbox* flexbox = findFlexbox();
    if (flexbox == nullptr) {
        ImGui::TextColored(ImVec4(1, 0, 0, 1), "%s", flexbox_group_orphan_text(getName()).c_str());
        return;
    }
    const Uuid self = getUuid();
    const std::vector<FlexboxItem> items = flexbox->getItems();  // an editor may change the list
    for (const FlexboxItem& item : items) {
        // A group that the walk left out has no item, so its own settings are not shown here.
        if (item.uuid == self && getEngine() != nullptr && *getEngine()) draw_flex_item_gui(getEngine()->entityRegister(), this);
    }
    int index = 0;
    for (const FlexboxItem& item : items) {
        for (const std::unique_ptr<Entity>& child : getChildren()) {
            // Matching by Uuid limits the entries to direct children, listed in layout order; the
            // contents of nested groups do not appear.
            if (child->getUuid() != item.uuid) continue;
            ImGui::PushID(index);
            flexbox->drawItemEntry(item);
            ImGui::PopID();
        }
        // Counts all items and not just the matches, so the ID pushed for a child is its position
        // in the whole list.
        ++index;
    }
}

}  // namespace Mirn
