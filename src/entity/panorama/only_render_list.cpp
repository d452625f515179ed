/*
 * Draws a floating texture window and the editor of an ordered entity list, and turns flexbox
 * enumerators into labels. The list editor runs once per ImGui frame: a combo fills `picked`, the
 * add button moves it into the list, and the arrows on each row reorder entries through the
 * functions in OnlyRenderList. `picked` and the list belong to the caller and are edited in place,
 * so they carry the state from one frame to the next.
 */
#include "entity/panorama/only_render_list.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "engine/engine.h"
#include "graphics/texture/texture.h"
#include "entity/entity.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/flexbox_settings.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "scene/entity_register.h"
#include "utils/mirn_assert.h"

namespace Mirn {

void draw_texture_window(const Texture& texture, bool* open) {
    const float width = gui_sidebar_width();
    // Height follows the texture's proportions: with a sidebar 400 wide, a 1920x1080 texture gives
    // 400 * 1080 / 1920 = 225. The texture's width is the divisor, so it must not be zero.
    const float imageHeight = width * static_cast<float>(texture.height()) / static_cast<float>(texture.width());
    ImGui::SetNextWindowPos(ImVec2(gui_scaled(450), gui_scaled(75)), ImGuiCond_FirstUseEver);
    // Set without a condition, unlike the position, so the window fits the current texture and
    // sidebar in every frame.
    ImGui::SetNextWindowSize(ImVec2(width + gui_icon_size(), imageHeight + gui_scaled(50)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, gui_scaled(4));
    const ImTextureID id = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture.id()));
    if (ImGui::Begin("Texture", open, ImGuiWindowFlags_NoResize)) ImGui::Image(id, ImVec2(width, imageHeight));
    // ImGui wants End() even when Begin() returns false for a collapsed window, and the pop count
    // must match the two style pushes above.
    ImGui::End();
    ImGui::PopStyleVar(2);
}

namespace OnlyRenderList {

bool add(Uuid& picked, std::vector<Uuid>& list) {
    if (picked.isNil()) return false;
    // Duplicates are not looked for here; the combo's filter, offered(), leaves out entities the
    // list already holds.
    list.push_back(picked);
    picked = Uuid();
    return true;
}

bool moveUp(std::vector<Uuid>& list, size_t i) {
    if (i == 0 || i >= list.size()) return false;
    std::swap(list[i], list[i - 1]);
    return true;
}

bool moveDown(std::vector<Uuid>& list, size_t i) {
    // Written as i + 1 because size() - 1 would wrap to a huge value on an empty list: with size 0
    // and i 0, the test 1 >= 0 holds and nothing is swapped.
    if (i + 1 >= list.size()) return false;
    std::swap(list[i], list[i + 1]);
    return true;
}

}  // namespace OnlyRenderList

namespace {

// Entities that draw something and do not render the scene themselves.
bool offered(Entity* entity, const std::vector<Uuid>& list) {
    const Config::EntitySettings* s = entity != nullptr ? entity->getSettings() : nullptr;
    if (s == nullptr) return false;
    // Types not named here are offered, so a new entity type appears in the combo unless it is
    // given a case.
    switch (s->type) {
        case Config::EntityType::entity:
        case Config::EntityType::cubemap:
        case Config::EntityType::virtual_camera:
        case Config::EntityType::persistence_map: return false;
        default: break;
    }
    return std::find(list.begin(), list.end(), entity->getUuid()) == list.end();
}

}  // namespace

void draw_only_render_gui(Engine& engine, Uuid& picked, std::vector<Uuid>& list) {
    if (ImGui::TreeNode("Only render")) {
        if (picked.isNil()) {
            MirnInactiveButton("Add Entity");
        } else if (ImGui::Button("Add Entity")) {
            OnlyRenderList::add(picked, list);
        }
        ImGui::SameLine();
        EntityRegister& reg = engine.entityRegister();
        reg.drawEntityCombo("###_select_entity", picked, [&list](Entity* e) { return offered(e, list); });

        // Erasing inside the loop would shift the later entries under the running index, so a row
        // only notes its index and the erase follows the loop.
        int32_t removed = -1;
        const float right = ImGui::GetWindowContentRegionMax().x;
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string idText = list[i].toString();
            ImGui::PushID(idText.c_str());
            ImGui::TextUnformatted(reg.getCaptureDisplayName(list[i]).c_str());
            ImGui::SameLine(right - gui_scaled(111));
            if (i == 0) {
                MirnInactiveSquareButton("\xee\x97\x98");  // U+E5D8, arrow up
            } else if (MirnSquareButton("\xee\x97\x98")) {
                OnlyRenderList::moveUp(list, i);
            }
            ImGui::SameLine(right - gui_scaled(81));
            if (i + 1 == list.size()) {
                MirnInactiveSquareButton("\xee\x97\x9b");  // U+E5DB, arrow down
            } else if (MirnSquareButton("\xee\x97\x9b")) {
                OnlyRenderList::moveDown(list, i);
            }
            ImGui::SameLine(right - gui_scaled(51));
            if (ImGui::Button("Delete")) removed = static_cast<int32_t>(i);
            ImGui::PopID();
        }
        if (removed >= 0) list.erase(list.begin() + removed);
        ImGui::TreePop();
    }
    tooltip_if_last_item_hovered(
        "Only render referenced objects in the Virtual Cameras output, multiple entities can be selected for each "
        "camera.");
}

// There is no default case, so compilers that check enum switches can report an enumerator without
// a label; a value matching no case falls to the abort after the switch. The three functions below
// work the same way.
const char* flex_justification_display_name(Config::FlexJustification value) {
    switch (value) {
        case Config::FlexJustification::start: return "Start";
        case Config::FlexJustification::end: return "End";
        case Config::FlexJustification::center: return "Center";
        case Config::FlexJustification::stretch: return "Stretch";
        case Config::FlexJustification::space_between: return "SpaceBetween";
        case Config::FlexJustification::space_evenly: return "SpaceEvenly";
        case Config::FlexJustification::space_around: return "SpaceAround";
    }
    dump_core_and_abort("Invalid enum value");
}

const char* flex_align_items_display_name(Config::FlexAlignItems value) {
    switch (value) {
        case Config::FlexAlignItems::start: return "Start";
        case Config::FlexAlignItems::end: return "End";
        case Config::FlexAlignItems::center: return "Center";
        case Config::FlexAlignItems::baseline: return "Baseline";
        case Config::FlexAlignItems::stretch: return "Stretch";
    }
    dump_core_and_abort("Invalid enum value");
}

const char* flex_direction_display_name(Config::FlexDirection value) {
    switch (value) {
        case Config::FlexDirection::column: return "Column";
        case Config::FlexDirection::row: return "Row";
    }
    dump_core_and_abort("Invalid enum value");
}

const char* flex_positioning_display_name(Config::FlexPositioning value) {
    switch (value) {
        case Config::FlexPositioning::relative: return "Relative";
        case Config::FlexPositioning::absolute: return "Absolute";
    }
    dump_core_and_abort("Invalid enum value");
}

}  // namespace Mirn
