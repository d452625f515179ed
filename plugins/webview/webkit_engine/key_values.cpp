/*
 * Translates virtual-key codes into GDK key values, runs of consecutive codes by arithmetic and
 * the others by a search through a small table. The test for text keys has code ranges of its own
 * and does not consult the table, so a key added to one place may need adding to the other.
 */
#include "plugins/webview/webkit_engine/key_values.h"

#include <gdk/gdkkeysyms.h>

namespace Mirn::Webview {
namespace {

struct KeyPair {
    int32_t virtualKey;
    uint32_t keyValue;
};

// Each code stands here once, so the order of the entries does not matter to the search.
constexpr KeyPair kKeys[] = {
    {8, GDK_KEY_BackSpace},   {9, GDK_KEY_Tab},          {13, GDK_KEY_Return},       {19, GDK_KEY_Pause},
    {20, GDK_KEY_Caps_Lock},  {27, GDK_KEY_Escape},      {32, GDK_KEY_space},        {33, GDK_KEY_Page_Up},
    {34, GDK_KEY_Page_Down},  {35, GDK_KEY_End},         {36, GDK_KEY_Home},         {37, GDK_KEY_Left},
    {38, GDK_KEY_Up},         {39, GDK_KEY_Right},       {40, GDK_KEY_Down},         {44, GDK_KEY_Print},
    {45, GDK_KEY_Insert},     {46, GDK_KEY_Delete},      {91, GDK_KEY_Super_L},      {92, GDK_KEY_Super_R},
    {93, GDK_KEY_Menu},       {106, GDK_KEY_KP_Multiply}, {107, GDK_KEY_KP_Add},     {109, GDK_KEY_KP_Subtract},
    {110, GDK_KEY_KP_Decimal}, {111, GDK_KEY_KP_Divide}, {144, GDK_KEY_Num_Lock},    {145, GDK_KEY_Scroll_Lock},
    {160, GDK_KEY_Shift_L},   {161, GDK_KEY_Shift_R},    {162, GDK_KEY_Control_L},   {163, GDK_KEY_Control_R},
    {18, GDK_KEY_Alt_L},      {186, GDK_KEY_semicolon},  {187, GDK_KEY_equal},       {188, GDK_KEY_comma},
    {189, GDK_KEY_minus},     {190, GDK_KEY_period},     {191, GDK_KEY_slash},       {192, GDK_KEY_grave},
    {219, GDK_KEY_bracketleft}, {220, GDK_KEY_backslash}, {221, GDK_KEY_bracketright}, {222, GDK_KEY_apostrophe},
    {223, GDK_KEY_less},      {226, GDK_KEY_semicolon},
};

}  // namespace

uint32_t key_value_of_virtual_key(int32_t virtualKey) {
    // Both numberings run without gaps in this range and the three below, so an offset is enough:
    // 67 gives GDK_KEY_a + 2, which is GDK_KEY_c.
    if (virtualKey >= 65 && virtualKey <= 90) return GDK_KEY_a + static_cast<uint32_t>(virtualKey - 65);
    if (virtualKey >= 48 && virtualKey <= 57) return GDK_KEY_0 + static_cast<uint32_t>(virtualKey - 48);
    // Keypad digits keep key values of their own: 97 gives GDK_KEY_KP_1, while 49 gives GDK_KEY_1.
    if (virtualKey >= 96 && virtualKey <= 105) return GDK_KEY_KP_0 + static_cast<uint32_t>(virtualKey - 96);
    // The last code, 135, gives GDK_KEY_F1 + 23, which is GDK_KEY_F24.
    if (virtualKey >= 112 && virtualKey <= 135) return GDK_KEY_F1 + static_cast<uint32_t>(virtualKey - 112);
    for (const KeyPair& k : kKeys) {
        if (k.virtualKey == virtualKey) return k.keyValue;
    }
    return 0;
}

// Goes by the code alone, without regard to modifiers: 65 types text whether or not Control is
// held.
bool virtual_key_types_text(int32_t virtualKey) {
    return virtualKey == 32 || (virtualKey >= 48 && virtualKey <= 57) || (virtualKey >= 65 && virtualKey <= 90) ||
           (virtualKey >= 186 && virtualKey <= 192) || (virtualKey >= 219 && virtualKey <= 223) || virtualKey == 226;
}

}  // namespace Mirn::Webview
