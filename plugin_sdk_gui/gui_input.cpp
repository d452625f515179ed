/*
 * Feeds the host's window events into the input state of the current ImGui context. The key map
 * goes in when a context is made, so that KeysDown can be indexed by GLFW code; each frame's
 * events are then applied in order before the frame begins. The caller's GuiPointerButtons carries
 * held-back button releases from one call to the next.
 */
#include "plugin_sdk_gui/gui_input.h"

#include <imgui.h>

namespace Mirn::Sdk {

namespace {

// GLFW's key codes (the host's window events carry them).
enum GlfwKey : int {
    kKeySpace = 32, kKeyA = 65, kKeyC = 67, kKeyV = 86, kKeyX = 88, kKeyY = 89, kKeyZ = 90,
    kKeyEscape = 256, kKeyEnter = 257, kKeyTab = 258, kKeyBackspace = 259, kKeyInsert = 260, kKeyDelete = 261,
    kKeyRight = 262, kKeyLeft = 263, kKeyDown = 264, kKeyUp = 265, kKeyPageUp = 266, kKeyPageDown = 267,
    kKeyHome = 268, kKeyEnd = 269, kKeyKpEnter = 335,
};
// GLFW's modifier bits.
constexpr int kModShift = 1, kModCtrl = 2, kModAlt = 4, kModSuper = 8;

// Sets all four from the event's bits, so a stale modifier is corrected by the next key or button
// event.
void apply_modifiers(ImGuiIO& io, int mods) {
    io.KeyShift = (mods & kModShift) != 0;
    io.KeyCtrl = (mods & kModCtrl) != 0;
    io.KeyAlt = (mods & kModAlt) != 0;
    io.KeySuper = (mods & kModSuper) != 0;
}

}  // namespace

void set_glfw_key_map() {
    ImGuiIO& io = ImGui::GetIO();
    // The letters serve ImGui's text-editing shortcuts: select all, copy, paste, cut, redo and
    // undo.
    const std::pair<ImGuiKey_, int> map[] = {
        {ImGuiKey_Tab, kKeyTab},         {ImGuiKey_LeftArrow, kKeyLeft},   {ImGuiKey_RightArrow, kKeyRight},
        {ImGuiKey_UpArrow, kKeyUp},      {ImGuiKey_DownArrow, kKeyDown},   {ImGuiKey_PageUp, kKeyPageUp},
        {ImGuiKey_PageDown, kKeyPageDown}, {ImGuiKey_Home, kKeyHome},      {ImGuiKey_End, kKeyEnd},
        {ImGuiKey_Insert, kKeyInsert},   {ImGuiKey_Delete, kKeyDelete},    {ImGuiKey_Backspace, kKeyBackspace},
        {ImGuiKey_Space, kKeySpace},     {ImGuiKey_Enter, kKeyEnter},      {ImGuiKey_Escape, kKeyEscape},
        {ImGuiKey_KeyPadEnter, kKeyKpEnter}, {ImGuiKey_A, kKeyA},          {ImGuiKey_C, kKeyC},
        {ImGuiKey_V, kKeyV},             {ImGuiKey_X, kKeyX},              {ImGuiKey_Y, kKeyY},
        {ImGuiKey_Z, kKeyZ},
    };
    for (const auto& [key, code] : map) io.KeyMap[key] = code;
}

void apply_window_events(std::span<const WindowEvent> events, GuiPointerButtons& buttons) {
    ImGuiIO& io = ImGui::GetIO();
    // Held-back releases are applied before the new events, so a press in this batch can set the
    // button down again.
    for (size_t b = 0; b < buttons.releaseNextFrame.size(); ++b) {
        if (buttons.releaseNextFrame[b]) io.MouseDown[b] = false;
        buttons.releaseNextFrame[b] = false;
    }
    // ImGui samples MouseDown once per frame, so a press and release in one batch would cancel out
    // and lose the click. With down then up in one call, the button stays true for this frame and
    // turns false at the start of the next call.
    std::array<bool, 5> pressedThisFrame{};
    for (const WindowEvent& event : events) {
        switch (event.kind) {
        case WindowEventKind::KeyEvent: {
            // GLFW's release is 0, press 1 and repeat 2, so a nonzero action counts as held.
            const WindowEvent::Key& key = event.payload.key;
            apply_modifiers(io, key.mods);
            // Keys outside the table of named keys mean nothing to the GUI; text comes as characters.
            if (key.key >= 0 && key.key < static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) io.KeysDown[key.key] = key.actions != 0;
            break;
        }
        case WindowEventKind::MouseButtonEvent: {
            const WindowEvent::MouseButton& mouse = event.payload.mouse_button;
            apply_modifiers(io, mouse.mods);
            // Primary, secondary, middle; any other button counts as the primary one.
            const size_t button = mouse.button >= 0 && mouse.button <= 2 ? static_cast<size_t>(mouse.button) : 0;
            if (mouse.action != 0) {
                io.MouseDown[button] = true;
                pressedThisFrame[button] = true;
            } else if (pressedThisFrame[button]) {
                buttons.releaseNextFrame[button] = true;
            } else {
                io.MouseDown[button] = false;
            }
            break;
        }
        case WindowEventKind::ScrollEvent:
            // The host's scroll steps are the GUI's wheel lines.
            io.MouseWheelH += static_cast<float>(event.payload.scroll.x);
            // Added, not assigned: two steps of 1 in one batch scroll by 2. ImGui clears the wheel
            // when the frame ends.
            io.MouseWheel += static_cast<float>(event.payload.scroll.y);
            break;
        case WindowEventKind::CharEvent:
            io.AddInputCharacter(event.payload.character.c);
            break;
        default:
            break;
        }
    }
}

}  // namespace Mirn::Sdk
