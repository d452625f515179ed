#include "gui/gui_input_queue.h"

#include <imgui.h>

#include <algorithm>

namespace Mirn {

namespace {

constexpr int32_t kRelease = 0;
constexpr int32_t kPress = 1;
// GLFW key codes of the modifier keys.
constexpr int32_t kKeyLeftShift = 340, kKeyLeftControl = 341, kKeyLeftAlt = 342, kKeyLeftSuper = 343;
constexpr int32_t kKeyRightShift = 344, kKeyRightControl = 345, kKeyRightAlt = 346, kKeyRightSuper = 347;
// GLFW numbers the keys that type characters below 256 (space to the world keys); editing,
// navigation and function keys from 256 on.
constexpr int32_t kFirstNonPrintingKey = 256;

bool is_modifier(int32_t key) { return key >= kKeyLeftShift && key <= kKeyRightSuper; }

bool contains(const std::vector<int32_t>& keys, int32_t key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void update_modifiers(ImGuiIO& io) {
    io.KeyCtrl = io.KeysDown[kKeyLeftControl] || io.KeysDown[kKeyRightControl];
    io.KeyShift = io.KeysDown[kKeyLeftShift] || io.KeysDown[kKeyRightShift];
    io.KeyAlt = io.KeysDown[kKeyLeftAlt] || io.KeysDown[kKeyRightAlt];
    io.KeySuper = io.KeysDown[kKeyLeftSuper] || io.KeysDown[kKeyRightSuper];
}

}  // namespace

void GuiInputQueue::key(int32_t key, int32_t action) {
    if (key < 0 || key >= static_cast<int32_t>(sizeof(ImGuiIO::KeysDown) / sizeof(bool))) return;
    if (action != kPress && action != kRelease) return;
    events_.push_back({false, true, key, action, 0});
}

void GuiInputQueue::character(uint32_t c) { events_.push_back({false, false, 0, 0, c}); }

void GuiInputQueue::mousePressed() { events_.push_back({true, false, 0, 0, 0}); }

void GuiInputQueue::applyBeforeFrame(ImGuiIO& io) {
    // The releases of the keys tapped within the last frame, which counted as down in it.
    std::vector<int32_t> released;  // keys down at the last frame and released in this one
    for (int32_t key : releaseNextFrame_) io.KeysDown[key] = false;
    released.swap(releaseNextFrame_);
    update_modifiers(io);

    std::vector<int32_t> pressed;  // keys that went down in this frame
    bool modifierReleaseWaits = false;
    bool editingKeyPressed = false;  // a shortcut or editing key, handled after the characters
    size_t handled = 0;
    for (; handled < events_.size(); ++handled) {
        const Event& e = events_[handled];
        if (e.isMousePress) {
            ++handled;  // the press is in this frame; what came after it waits for the next
            break;
        }
        if (!e.isKey) {
            if (editingKeyPressed) break;
            io.AddInputCharacter(e.character);
            continue;
        }
        if (e.action == kPress) {
            // A second press of a key, a press of a key that was down at the last frame, or any
            // press after a modifier went up within this frame waits: the library would see one
            // press, a key held on, or the new key with the old modifiers.
            if (contains(pressed, e.key) || contains(released, e.key) || modifierReleaseWaits) break;
            io.KeysDown[e.key] = true;
            pressed.push_back(e.key);
            update_modifiers(io);
            if (e.key >= kFirstNonPrintingKey || io.KeyCtrl || io.KeyAlt || io.KeySuper) editingKeyPressed = true;
        } else if (contains(pressed, e.key)) {
            releaseNextFrame_.push_back(e.key);  // down for this frame, up in the next
            if (is_modifier(e.key)) modifierReleaseWaits = true;
        } else if (is_modifier(e.key) && io.KeysDown[e.key] && !pressed.empty()) {
            // A modifier held from an earlier frame and let go after this frame's key: still
            // down for this frame, up in the next (Ctrl down just before a frame began, then the
            // S of Ctrl+S and the release of both within it, is Ctrl+S).
            releaseNextFrame_.push_back(e.key);
            modifierReleaseWaits = true;
        } else {
            if (io.KeysDown[e.key]) released.push_back(e.key);
            io.KeysDown[e.key] = false;
            update_modifiers(io);
        }
    }
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(handled));
}

}  // namespace Mirn
