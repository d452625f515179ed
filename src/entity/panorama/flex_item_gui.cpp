/*
 * Edits the flexbox properties of one layout item in place. draw_flex_item_gui() finds the item's
 * FlexboxData by entity type and passes it to one shared editor, which swaps a few controls
 * depending on whether the item is a group. Sizes and insets are stored as fractions but shown as
 * percent, and are written back only when a widget reports an edit.
 */
#include "entity/panorama/flex_item_gui.h"

#include <imgui.h>

#include <cmath>

#include "entity/entity.h"
#include "entity/panorama_video_api.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/flexbox_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "scene/entity_register.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

// Fractions up to this size count as zero when choosing the "Auto" label; the stored value is not
// altered.
constexpr float kAutoSize = 0.00011920929f;

// A fraction edited as percent: 1 % per pixel, written back as value x 0.01.
bool percent_drag(const char* label, float* fraction, float max, bool autoWhenZero) {
    // The limit `max` is in percent too, so 1000 allows a fraction of 10. Without an edit the
    // fraction stays untouched, so merely showing it adds no rounding error.
    float percent = *fraction * 100.0f;
    const char* format = autoWhenZero && std::fabs(*fraction) <= kAutoSize ? "Auto" : (autoWhenZero ? "%0.1f %%" : "%.01f %%");
    if (!MirnDragFloat(label, &percent, 1.0f, 0.0f, max, format)) return false;
    *fraction = percent * 0.01f;
    return true;
}

template <typename Enum>
void enum_combo(const char* label, Enum* value, const char* const* names, int count) {
    // The list index is the enum's integer value, so the names must stand in enumerator order
    // starting at 0, and `count` must match their number.
    int current = static_cast<int>(*value);
    if (ImGui::Combo(label, &current, names, count)) *value = static_cast<Enum>(current);
}

void flex_data_editor(Config::FlexboxData& d, bool group, EntityRegister& entities, Config::FlexboxGroupSettings* gs) {
    percent_drag("Width", &d.width, 1000.0f, true);
    percent_drag("Height", &d.height, 1000.0f, true);
    // Equal limits of 0 follow Dear ImGui's convention for a drag without bounds.
    MirnDragFloat("Relative Size", &d.flex_grow, 0.01f, 0.0f, 0.0f, "%.3f");
    tooltip_if_last_item_hovered("%s", "This is called flex-grow in flexbox terminology. It specifies how much of the "
                                       "available space an item is allowed to take up, in relation to its neighbors.");
    if (group) {
        static const char* const kDirections[] = {"Column", "Row"};
        enum_combo("Direction", &d.direction, kDirections, 2);
    } else {
        static const char* const kRotations[] = {"0\xC2\xB0", "90\xC2\xB0", "180\xC2\xB0", "270\xC2\xB0"};
        enum_combo("Rotation", &d.rot, kRotations, 4);
        checkbox("Mirror", &d.mirror);
    }
    // Resets the whole struct, including the advanced fields while their section is closed. The
    // group's aspect ratio settings lie outside it and keep their values.
    if (ImGui::Button("Reset")) d = Config::FlexboxData{};
    // A closed node must not be popped, so this returns before TreePop().
    if (!ImGui::TreeNode("Flexbox Advanced")) return;
    percent_drag("Width Min", &d.min_width, 1000.0f, true);
    percent_drag("Width Max", &d.max_width, 1000.0f, true);
    percent_drag("Height Min", &d.min_height, 1000.0f, true);
    percent_drag("Height Max", &d.max_height, 1000.0f, true);
    MirnDragFloat("Flex Shrink", &d.flex_shrink, 0.01f, 0.0f, 0.0f, "%.3f");
    percent_drag("Gap Width", &d.gap_width, 100.0f, false);
    percent_drag("Gap Height", &d.gap_height, 100.0f, false);
    static const char* const kJustify[] = {"Start", "End", "Center", "Stretch", "SpaceBetween", "SpaceEvenly", "SpaceAround"};
    enum_combo("Justification", &d.justification, kJustify, 7);
    static const char* const kAlign[] = {"Start", "End", "Center", "Baseline", "Stretch"};
    enum_combo("Align Items", &d.align_items, kAlign, 5);
    if (group && gs != nullptr) {
        entities.drawVideoCaptureCombo("Follow Video Aspect Ratio", gs->follow_video_capture_aspect_ratio);
        int ratio[2] = {gs->custom_aspect_ratio.x, gs->custom_aspect_ratio.y};
        if (MirnDragInt2("Override Aspect Ratio", ratio, 0.1f, 0, 200000, "%d")) gs->custom_aspect_ratio = Vec2i{ratio[0], ratio[1]};
        tooltip_if_last_item_hovered("%s", "Specify a custom aspect ratio for Flexbox Group, e.g. 16:9. Will override "
                                           "Follow Video Aspect Ratio if specified.");
    }
    static const char* const kPositions[] = {"Relative", "Absolute"};
    enum_combo("Positioning", &d.position, kPositions, 2);
    // The order is top, right, bottom, left, and the write-back must use the same indices. Editing
    // one value rewrites all four: a top of 0.15 shows as 15.0 % and returns as 15 x 0.01.
    float inset[4] = {d.inset_top * 100, d.inset_right * 100, d.inset_bottom * 100, d.inset_left * 100};
    if (MirnDragFloat4("Inset", inset, 0.01f, 0.0f, 0.0f, "%0.1f %%")) {
        d.inset_top = inset[0] * 0.01f;
        d.inset_right = inset[1] * 0.01f;
        d.inset_bottom = inset[2] * 0.01f;
        d.inset_left = inset[3] * 0.01f;
    }
    checkbox("Highlight Name", &d.highlight_name);
    ImGui::TreePop();
}

}  // namespace

void draw_flex_item_gui(EntityRegister& entities, Entity* entity) {
    if (entity == nullptr || entity->getSettings() == nullptr) return;
    Config::EntitySettings* s = entity->getSettings();
    if (s->type == Config::EntityType::panorama_video) {
        auto* api = dynamic_cast<PanoramaVideoApi*>(entity);
        // A failed cast and missing settings both end as null here, so the check below covers them
        // together with the wrong renderer type.
        Config::PanoramaVideoSettings* ps = api != nullptr ? api->getPanoramaVideoSettings() : nullptr;
        if (ps == nullptr || ps->type != Config::PanoramaVideoType::flat_video_config) return;
        flex_data_editor(ps->typeData.flat_video_config.flexbox_data, false, entities, nullptr);
    } else if (s->type == Config::EntityType::flexbox_group) {
        // Both arguments come from the same group settings: the flexbox data sits inside the
        // object that also holds the aspect ratio choices.
        flex_data_editor(s->typeData.flexbox_group().flexbox_data, true, entities, &s->typeData.flexbox_group());
    } else {
        dump_core_and_abort("Unhandled flexbox child type");
    }
}


bool is_flex_item(const Entity& entity) {
    const Entity* parent = entity.getParent();
    // An entity without a parent, or whose parent has no settings, is not a flex item.
    const Config::EntitySettings* s = parent != nullptr ? parent->getSettings() : nullptr;
    return s != nullptr && (s->type == Config::EntityType::flexbox || s->type == Config::EntityType::flexbox_group);
}

}  // namespace Mirn
