// The keyboard-shortcut editor: a combo of the keys a shortcut may use and four modifier boxes.

#include <imgui.h>

#include <array>
#include <string>
#include <utility>

#include "generated_settings/mirn_settings.h"
#include "gui/detail/widget_row.h"
#include "gui/imgui_user.h"

namespace Mirn {

namespace {

// GLFW key codes with their display names, in the editor's order.
constexpr std::array<ShortcutKeyName, 93> kShortcutKeys{{
    {-1, "[Inactive]"},
    {48, "0"}, {49, "1"}, {50, "2"}, {51, "3"}, {52, "4"}, {53, "5"}, {54, "6"}, {55, "7"}, {56, "8"}, {57, "9"},
    {65, "A"}, {66, "B"}, {67, "C"}, {68, "D"}, {69, "E"}, {70, "F"}, {71, "G"}, {72, "H"}, {73, "I"},
    {74, "J"}, {75, "K"}, {76, "L"}, {77, "M"}, {78, "N"}, {79, "O"}, {80, "P"}, {81, "Q"}, {82, "R"},
    {83, "S"}, {84, "T"}, {85, "U"}, {86, "V"}, {87, "W"}, {88, "X"}, {89, "Y"}, {90, "Z"},
    {32, "Space"}, {39, "Apostrophe"}, {44, "Comma"}, {45, "Minus"}, {46, "Period"}, {47, "Slash"},
    {59, "Semicolon"}, {61, "Equal"}, {91, "LeftBracket"}, {92, "Backslash"}, {93, "RightBracket"},
    {96, "GraveAccent"},
    {256, "Escape"}, {257, "Enter"}, {258, "Tab"}, {259, "Backspace"}, {260, "Insert"}, {261, "Delete"},
    {262, "Right"}, {263, "Left"}, {264, "Down"}, {265, "Up"}, {266, "PageUp"}, {267, "PageDown"},
    {268, "Home"}, {269, "End"}, {283, "PrintScreen"},
    {290, "F1"}, {291, "F2"}, {292, "F3"}, {293, "F4"}, {294, "F5"}, {295, "F6"}, {296, "F7"}, {297, "F8"},
    {298, "F9"}, {299, "F10"}, {300, "F11"}, {301, "F12"},
    {320, "KP_0"}, {321, "KP_1"}, {322, "KP_2"}, {323, "KP_3"}, {324, "KP_4"}, {325, "KP_5"}, {326, "KP_6"},
    {327, "KP_7"}, {328, "KP_8"}, {329, "KP_9"}, {330, "KPDecimal"}, {331, "KPDivide"}, {332, "KPMultiply"},
    {333, "KPSubtract"}, {334, "KPAdd"}, {335, "KPEnter"}, {336, "KPEqual"},
}};

// Callback for ImGui::Combo, which passes row numbers from 0 up to the count it was given.
// MirnKeyboardShortcutEdit passes the table's own size as that count, so the index needs no check
// here. The names are string literals, so the returned pointer stays valid.
bool key_item(void*, int index, const char** text) {
    *text = kShortcutKeys[static_cast<size_t>(index)].name;
    return true;
}

}  // namespace

// A view of the constant table, not a copy. Positions in it are the indices shortcut_key_index
// returns and the combo shows, so reordering the table changes all of them together.
std::span<const ShortcutKeyName> shortcut_key_names() { return kShortcutKeys; }

// Modifiers come in a fixed order, whatever order they were set in: key 83 with shift_down and
// ctrl_down gives "Ctrl+Shift+S".
std::string shortcut_to_text(const Config::KeyboardShortcut& shortcut) {
    const int32_t key = static_cast<int32_t>(shortcut.key);
    // An inactive shortcut has no text at all, even when modifier flags are still set.
    if (key == -1) return {};
    std::string text;
    for (auto [set, name] : {std::pair{shortcut.ctrl_down, "Ctrl+"}, std::pair{shortcut.shift_down, "Shift+"},
                             std::pair{shortcut.alt_down, "Alt+"}, std::pair{shortcut.super_down, "Super+"}}) {
        if (set) text += name;
    }
    return text + kShortcutKeys[static_cast<size_t>(shortcut_key_index(key))].name;
}

// Scans the whole table for the key code: 65 ("A") gives 11, after "[Inactive]" and the ten
// digits. An unknown code gives 0, the "[Inactive]" entry, so the result can always index the
// table.
int shortcut_key_index(int32_t key) {
    int index = 0;
    for (size_t i = 0; i < kShortcutKeys.size(); ++i) {
        if (kShortcutKeys[i].key == key) index = static_cast<int>(i);
    }
    return index;
}

}  // namespace Mirn

void MirnKeyboardShortcutEdit(const char* label, Mirn::Config::KeyboardShortcut& shortcut) {
    using Mirn::gui_scaled;
    // The widget ids below are fixed strings. The shortcut's address in the id stack keeps two
    // editors in one window apart.
    ImGui::PushID(&shortcut);
    MirnWidgetLabel(label, Mirn::im_color(Mirn::color_white()));
    MirnSameLineColumn(Mirn::detail::value_column_x());
    // A key outside the table shows "[Inactive]" but stays until another entry is chosen.
    int index = Mirn::shortcut_key_index(static_cast<int32_t>(shortcut.key));
    ImGui::SetNextItemWidth(gui_scaled(100));
    // The key is written only when the combo reports a choice. Storing index on each frame would
    // overwrite a key outside the table with -1.
    if (ImGui::Combo("###_mirn_keyboard_shortcut_key", &index, Mirn::key_item, nullptr,
                     static_cast<int>(Mirn::shortcut_key_names().size()))) {
        shortcut.key = static_cast<Mirn::Key>(Mirn::shortcut_key_names()[static_cast<size_t>(index)].key);
    }
    // down points into the caller's shortcut, so the checkbox changes the flag directly.
    struct Modifier {
        bool* down;
        const char* id;
        const char* tip;
    };
    const Modifier modifiers[] = {{&shortcut.ctrl_down, "###_mirn_keyboard_shortcut_ctrl", "Ctrl"},
                                  {&shortcut.shift_down, "###_mirn_keyboard_shortcut_shift", "Shift"},
                                  {&shortcut.alt_down, "###_mirn_keyboard_shortcut_alt", "Alt"},
                                  {&shortcut.super_down, "###_mirn_keyboard_shortcut_super", "Super"}};
    for (int k = 0; k < 4; ++k) {
        // The 100 is the combo's width set above. Before scaling, the four boxes start at 249,
        // 283, 317 and 351.
        MirnSameLineColumn(gui_scaled(140) + gui_scaled(100) + gui_scaled(9) + static_cast<float>(k) * gui_scaled(34));
        ImGui::Checkbox(modifiers[k].id, modifiers[k].down);
        tooltip_if_last_item_hovered("%s", modifiers[k].tip);
    }
    ImGui::PopID();
}
