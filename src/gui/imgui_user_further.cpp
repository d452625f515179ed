// Further members of the widget set: text with a colour, combos over string lists, the stream
// selector, the IP address field, square icon buttons, the documentation button and the
// optional float.

#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "gui/detail/value_fields.h"
#include "gui/detail/widget_row.h"
#include "gui/imgui_user.h"
#include "utils/ipv4.h"
#include "utils/mirn_assert.h"

namespace {

using Mirn::gui_scaled;
using Mirn::im_color;

// Borrowed view of the caller's vector, passed to the combo as its user data. It lives on the
// stack of MirnComboStrings, so it is good for that one call.
struct StringList {
    const std::string* items;
    int count;
};

// The returned text belongs to the string in the vector, so the list must not change while the
// combo is being drawn.
const char* string_list_item(void* data, int index) {
    const auto* list = static_cast<const StringList*>(data);
    MIRN_ASSERT(index >= 0 && index < list->count);
    return list->items[index].c_str();
}

struct CStringList {
    const char* const* items;
    int count;
};

const char* c_string_list_item(void* data, int index) {
    const auto* list = static_cast<const CStringList*>(data);
    MIRN_ASSERT(index >= 0 && index < list->count);
    return list->items[index];
}

// Signed, because combo indices are int and -1 has to compare as smaller than any valid index.
int list_size(const std::vector<std::string>& items) { return static_cast<int>(items.size()); }

}  // namespace

bool MirnTextAndColorEdit(const char* label, std::string& text, float colour[4]) {
    // Set on every call, not just after an edit, and not reported as a change.
    colour[3] = 1.0f;
    // Has to stay pushed across ColorEdit3, since the picker that a click on the swatch opens is a
    // popup.
    ImGui::PushStyleColor(ImGuiCol_PopupBg, im_color(Mirn::color_darker_grey()));
    ImGui::BeginGroup();
    MirnWidgetLabel(label, im_color(Mirn::color_white()));
    MirnSameLineColumn(Mirn::detail::value_column_x());
    // Whole identifiers: a cut one would let the two fields of a long label share one state.
    const std::string textId = std::string("###_") + label + "_text";
    const std::string colourId = std::string("###_") + label + "_color";
    const ImGuiStyle& style = ImGui::GetStyle();
    // The swatch is a square of one frame height. Taking it and the inner spacing off the text
    // field keeps the right edge of the row in line with other rows.
    ImGui::PushItemWidth(Mirn::detail::value_width() - ImGui::GetFrameHeight() - style.ItemInnerSpacing.x);
    const bool textChanged = ImGui::InputText(textId.c_str(), &text);
    ImGui::PopItemWidth();
    ImGui::SameLine(0, style.ItemInnerSpacing.x);
    // Covers the three colour components only; alpha already holds its fixed 1.
    const bool colourChanged = Mirn::detail::finite_edit<3>(colour, [&] {
        return ImGui::ColorEdit3(colourId.c_str(), colour,
                                 ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoTooltip | ImGuiColorEditFlags_NoLabel);
    });
    ImGui::EndGroup();
    ImGui::PopStyleColor();
    // Both results were stored first, so a change in the text never keeps the swatch from being
    // drawn.
    return textChanged || colourChanged;
}

bool MirnTextAndColorEdit(const char* label, std::string& text, Mirn::Vec4& colour) {
    // Treats the vector as four consecutive floats starting at x, so Vec4 must keep x, y, z, w in
    // that order without gaps.
    return MirnTextAndColorEdit(label, text, &colour.x);
}

bool MirnComboStrings(const char* label, int* index, const std::vector<std::string>& items) {
    StringList list{items.data(), list_size(items)};
    return MirnCombo(label, index, string_list_item, &list, list.count);
}

bool MirnComboCStrings(const char* label, int* index, const char* const* items, int count) {
    CStringList list{items, count};
    return MirnCombo(label, index, c_string_list_item, &list, count);
}

bool MirnComboStringValue(const char* label, std::string& value, const std::vector<std::string>& items) {
    // Stays -1 when the list does not hold the value: the combo then shows no item, and the value
    // is kept until the user picks one.
    int index = -1;
    for (int i = 0; i < list_size(items); ++i) {
        // No break, so the last duplicate wins: "a" in {"a", "b", "a"} gives 2.
        if (items[static_cast<size_t>(i)] == value) index = i;
    }
    if (!MirnComboStrings(label, &index, items)) return false;
    value = items[static_cast<size_t>(index)];
    return true;
}

bool MirnListSelector(const char* label, int32_t* selectedId, const Mirn::Config::PanoramaVideoSettings& settings) {
    // Entry 0 is the extra one, so stream i sits at entry i + 1. With stream ids 7 and 9, a
    // selected 9 gives index 2, and picking entry 1 writes back streams[0].id, which is 7.
    std::vector<std::string> items{"No selection"};
    int index = 0;
    for (const Mirn::Config::PanoramaVideoStream& stream : settings.streams) {
        items.push_back(stream.name.empty() ? std::to_string(stream.id) : stream.name);
        if (stream.id == *selectedId) index = list_size(items) - 1;
    }
    // Without a pick the caller's id is left alone, even one that matched no stream and shows as
    // entry 0.
    if (!MirnComboStrings(label, &index, items)) return false;
    *selectedId = index == 0 ? -1 : settings.streams[static_cast<size_t>(index - 1)].id;
    return true;
}

bool MirnInputIpAddress(const char* label, std::string& text, ImGuiInputTextFlags flags) {
    // Judged before the field handles this frame's input, so the colour follows an edit one frame
    // later.
    const bool address = Mirn::is_ipv4_address(text.c_str());
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(address ? Mirn::color_accent() : Mirn::color_accent_dim()));
    const bool changed = MirnInputText(label, text, flags);
    ImGui::PopStyleColor();
    return changed;
}

bool MirnSquareButton(const char* label) { return ImGui::Button(label, ImVec2(Mirn::gui_icon_size(), Mirn::gui_icon_size())); }

bool MirnInactiveSquareButton(const char* label) {
    return MirnInactiveButton(label, ImVec2(Mirn::gui_icon_size(), Mirn::gui_icon_size()));
}

void MirnDocumentationButton(const Mirn::WidgetServices& services, const char* page) {
    int pushed = 0;
    // Asks about the item before the button, so it must run before anything else is submitted.
    // While that item is hovered the button has no background of its own.
    if (ImGui::IsItemHovered()) {
        const ImVec4 clear = im_color(Mirn::color_transparent());
        for (ImGuiCol slot : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive}) {
            ImGui::PushStyleColor(slot, clear);
            ++pushed;
        }
    }
    ImGui::SameLine();
    // The glyph is the same for each of these buttons; the page name keeps their IDs apart.
    ImGui::PushID(page);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 0.0f));
    Mirn::documentation_button(services, page, "\xEE\xA4\x83", ImVec2(gui_scaled(27), 0));  // U+E903
    ImGui::PopStyleVar();
    ImGui::PopID();
    // Pops three colours or none, matching what the hover test pushed.
    ImGui::PopStyleColor(pushed);
}

bool MirnDragFloatOption(const char* label, Mirn::Option<float>& option, float defaultValue, float speed, float min,
                         float max, const char* format, ImGuiSliderFlags flags) {
    ImGui::BeginGroup();
    // The drag below has a fixed label, so the option's address is what tells two options apart.
    // It must stay the same between frames, or a drag in progress loses its state.
    ImGui::PushID(&option);
    bool on = option.hasValue();
    bool changed = false;
    if (checkbox(label, &on)) {
        // Switching off stores 0, so the edited value is not remembered: switching on again starts
        // from defaultValue.
        option = on ? Mirn::Option<float>::some(defaultValue) : Mirn::Option<float>{1, 0.0f};
        changed = true;
    } else if (on) {
        // The drag starts 28 further right to clear the checkbox and is 28 narrower, so it still
        // ends at 140 + 235 = 375 scaled pixels. It first appears in the frame after the box was
        // ticked.
        MirnSameLineColumn(Mirn::detail::value_column_x() + gui_scaled(28));
        ImGui::PushItemWidth(Mirn::detail::value_width() - gui_scaled(28));
        changed = Mirn::detail::finite_edit<1>(&option.value, [&] {
            return Mirn::detail::drag_scalars("##_mirn_drag_float_option", ImGuiDataType_Float, &option.value, 1, speed,
                                              &min, &max, format, flags);
        });
        ImGui::PopItemWidth();
    }
    ImGui::PopID();
    ImGui::EndGroup();
    return changed;
}
