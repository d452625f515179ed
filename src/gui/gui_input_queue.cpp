#include "gui/gui_input_queue.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Mirn {

namespace {

constexpr int32_t kRelease = 0;
constexpr int32_t kPress = 1;
constexpr int32_t kRepeat = 2;
// GLFW key codes of the modifier keys.
constexpr int32_t kKeyLeftShift = 340, kKeyLeftControl = 341, kKeyLeftAlt = 342, kKeyLeftSuper = 343;
constexpr int32_t kKeyRightShift = 344, kKeyRightControl = 345, kKeyRightAlt = 346, kKeyRightSuper = 347;
// GLFW numbers the keys that type characters below 256 (space to the world keys); editing,
// navigation and function keys from 256 on.
constexpr int32_t kFirstNonPrintingKey = 256;
constexpr int32_t kKeyRight = 262, kKeyLeft = 263, kKeyBackspace = 259, kKeyDelete = 261;

// The editing keys of the library's text fields (1.86, imgui_widgets.cpp, which keeps them to
// itself; the queue's tests check them against the library's own handling of the keys).
constexpr int kStbLeft = 0x200000, kStbRight = 0x200001, kStbDelete = 0x200008, kStbBackspace = 0x200009;
constexpr int kStbWordLeft = 0x20000C, kStbWordRight = 0x20000D, kStbShift = 0x400000;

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
    if (action != kPress && action != kRelease && action != kRepeat) return;
    events_.push_back({Kind::key, key, action, 0, 0, 0});
}

void GuiInputQueue::character(uint32_t c) { events_.push_back({Kind::character, 0, 0, c, 0, 0}); }

void GuiInputQueue::mouseButton(int32_t button, int32_t action, double timeS) {
    if (button < 0 || button >= kMouseButtons) return;
    if (action != kPress && action != kRelease) return;
    Event e{Kind::button, button, action, 0, 0, 0};
    e.timeS = timeS;
    events_.push_back(e);
}

void GuiInputQueue::timePress(ImGuiIO& io, int32_t button, double timeS) {
    const double last = pressTimeS_[button];
    const float dx = x_ - pressX_[button], dy = y_ - pressY_[button];
    pressTimeS_[button] = timeS;
    pressX_[button] = x_;
    pressY_[button] = y_;
    if (timeS < 0 || last < 0) return;  // the library's own clock decides
    const double gap = timeS - last;
    const float maxDistance = io.MouseDoubleClickMaxDist;
    const bool repeated =
        gap >= 0 && gap < io.MouseDoubleClickTime && dx * dx + dy * dy < maxDistance * maxDistance;
    // The library (1.86) counts a press as one more of a run of clicks (the second: a
    // double-click) when its clock at the coming frame (GetTime() + DeltaTime) is less than
    // MouseDoubleClickTime past the time it kept for the press before: that time is set so that
    // the difference is the presses' own gap, or well past the limit for a press that is none.
    const double frameTime = ImGui::GetTime() + static_cast<double>(io.DeltaTime);
    io.MouseClickedTime[button] = repeated ? frameTime - gap : frameTime - 2.0 * io.MouseDoubleClickTime - 1.0;
}

void GuiInputQueue::mouseMove(float x, float y) {
    // Moves one after the other need no frame each: the last stands for them (a remote player
    // reports the pointer every frame).
    if (!events_.empty() && events_.back().kind == Kind::move) {
        events_.back().x = x;
        events_.back().y = y;
        return;
    }
    events_.push_back({Kind::move, 0, 0, 0, x, y});
}

void GuiInputQueue::wheel(float x, float y) {
    // A remote player's record can carry any number: what is no finite step is dropped.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    // Turns one after the other, with the pointer still, are one frame's.
    if (!events_.empty() && events_.back().kind == Kind::wheel) {
        events_.back().x += x;
        events_.back().y += y;
        return;
    }
    events_.push_back({Kind::wheel, 0, 0, 0, x, y});
}

Vec2 GuiInputQueue::takeWheel() {
    const Vec2 turned{wheelX_, wheelY_};
    wheelX_ = wheelY_ = 0;
    return turned;
}

void GuiInputQueue::mouseInside(bool inside) { events_.push_back({Kind::inside, inside ? 1 : 0, 0, 0, 0, 0}); }

void GuiInputQueue::applyBeforeFrame(ImGuiIO& io, bool hold) {
    // The releases of the keys tapped within the last frame, which counted as down in it.
    std::vector<int32_t> released;  // keys down at the last frame and released in this one
    for (int32_t key : releaseNextFrame_) io.KeysDown[key] = false;
    released.swap(releaseNextFrame_);
    update_modifiers(io);
    repeatKey_ = -1;
    repeatCount_ = 0;
    if (hold) return;

    std::vector<int32_t> pressed;  // keys that went down in this frame
    bool modifierReleaseWaits = false;
    bool frameUsed = false;  // a key, character or button handed over in this frame (not a modifier's press)
    bool movedWithButtonDown = false;
    // The item the library's last frame let go of or took (a field left with Enter, a row whose
    // click ended) still counts in the keyboard flags of the next frame: the library takes
    // WantTextInput from what the last frame's widgets asked for before they saw their keys. An
    // editing key or shortcut waits one frame more, so Ctrl+Z right after Enter is the history's.
    const ImGuiContext* library = ImGui::GetCurrentContext();
    const bool activeItemChanged = library != nullptr && library->ActiveId != library->ActiveIdPreviousFrame;
    size_t handled = 0;
    // Each case either takes its event and goes on, takes it and ends the frame (`++handled` and
    // break), or leaves it for the next frame (break).
    for (; handled < events_.size(); ++handled) {
        const Event& e = events_[handled];
        if (e.kind == Kind::move || e.kind == Kind::inside) {
            if (e.kind == Kind::move) {
                x_ = e.x;
                y_ = e.y;
                known_ = true;
            } else {
                inside_ = e.code != 0;
            }
            for (bool down : buttonsDown_) movedWithButtonDown = movedWithButtonDown || down;
            continue;
        }
        if (e.kind == Kind::wheel) {
            // A frame of its own, where the pointer was when it turned: the window under it
            // scrolls, or the view zooms, never what the pointer left before.
            if (frameUsed) break;
            io.MouseWheelH += e.x;
            io.MouseWheel += e.y;
            wheelX_ += e.x;
            wheelY_ += e.y;
            ++handled;
            break;
        }
        if (e.kind == Kind::button) {
            // A button's change is a frame of its own, after what was typed before it, and after
            // a frame that saw the pointer move with a button down (the drag's motion).
            if (frameUsed || (e.action == kRelease && movedWithButtonDown)) break;
            buttonsDown_[e.code] = e.action == kPress;
            if (e.action == kPress) timePress(io, e.code, e.timeS);
            ++handled;
            break;
        }
        if (e.kind == Kind::character) {
            io.AddInputCharacter(e.character);
            frameUsed = true;
            continue;
        }
        if (e.action == kRepeat) {
            const bool command = e.code >= kFirstNonPrintingKey || io.KeyCtrl || io.KeyAlt || io.KeySuper;
            // A repeat of a key that is not down (its release came first), of a modifier or of a
            // key that types (its characters come on their own) changes nothing.
            if (!io.KeysDown[e.code] || is_modifier(e.code) || !command) continue;
            // After the key's own press or after anything else in this frame: the next frame's.
            if (frameUsed || contains(pressed, e.code)) break;
            int32_t count = 1;
            while (handled + 1 < events_.size() && events_[handled + 1].kind == Kind::key &&
                   events_[handled + 1].code == e.code && events_[handled + 1].action == kRepeat) {
                ++handled;
                ++count;
            }
            repeatKey_ = e.code;
            repeatCount_ = count;
            repeatInTextField(io, e.code, count - 1);
            ++handled;
            break;
        }
        if (e.action == kPress) {
            // A second press of a key, a press of a key that was down at the last frame, or any
            // press after a modifier went up within this frame waits: the library would see one
            // press, a key held on, or the new key with the old modifiers.
            if (contains(pressed, e.code) || contains(released, e.code) || modifierReleaseWaits) break;
            const bool modifier = is_modifier(e.code);
            const bool ctrl = io.KeyCtrl, alt = io.KeyAlt, super = io.KeySuper;
            const bool command = !modifier && (e.code >= kFirstNonPrintingKey || ctrl || alt || super);
            // An editing key or a shortcut is a frame of its own, after the frames of what came
            // before it: the field or row a click or Enter let go of has given the keyboard back
            // by then, and the undo history has closed the step made in that frame.
            if (command && (frameUsed || (activeItemChanged && !commandWaited_))) {
                commandWaited_ = !frameUsed;
                break;
            }
            if (command) commandWaited_ = false;
            io.KeysDown[e.code] = true;
            pressed.push_back(e.code);
            update_modifiers(io);
            if (!modifier) frameUsed = true;
            if (command) {
                ++handled;  // what comes after it waits for the next frame
                break;
            }
        } else if (contains(pressed, e.code)) {
            releaseNextFrame_.push_back(e.code);  // down for this frame, up in the next
            if (is_modifier(e.code)) modifierReleaseWaits = true;
        } else if (is_modifier(e.code) && io.KeysDown[e.code] && !pressed.empty()) {
            // A modifier held from an earlier frame and let go after this frame's key: still
            // down for this frame, up in the next (Ctrl down just before a frame began, then the
            // S of Ctrl+S and the release of both within it, is Ctrl+S).
            releaseNextFrame_.push_back(e.code);
            modifierReleaseWaits = true;
        } else {
            if (io.KeysDown[e.code]) released.push_back(e.code);
            io.KeysDown[e.code] = false;
            update_modifiers(io);
        }
    }
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(handled));
    io.MousePos = known_ && inside_ ? ImVec2(x_, y_) : ImVec2(-FLT_MAX, -FLT_MAX);
    for (int i = 0; i < kMouseButtons; ++i) io.MouseDown[i] = buttonsDown_[i];
}

void GuiInputQueue::afterNewFrame(ImGuiIO& io) const {
    // The library (1.86) takes a held key as pressed again when the time it has been down
    // (KeysDownDuration, which NewFrame has just advanced) passes KeyRepeatDelay within the
    // frame, then once each KeyRepeatRate. A key held without a repeat of the window's stays just
    // short of that; a repeated one is just past it (pressed "with repeat", so what asks for a
    // new press only, IsKeyPressed(key, false), does not take it for one).
    const float delay = io.KeyRepeatDelay;
    for (int32_t key = 0; key < static_cast<int32_t>(sizeof(ImGuiIO::KeysDown) / sizeof(bool)); ++key) {
        if (!io.KeysDown[key] || io.KeysDownDuration[key] <= 0.0f) continue;
        if (key == repeatKey_) {
            io.KeysDownDuration[key] = delay + 0.5f * std::min(io.DeltaTime, io.KeyRepeatRate);
        } else if (io.KeysDownDuration[key] > delay) {
            io.KeysDownDuration[key] = delay;
        }
    }
}

void GuiInputQueue::repeatInTextField(const ImGuiIO& io, int32_t key, int32_t count) {
    ImGuiContext* library = ImGui::GetCurrentContext();
    if (count <= 0 || library == nullptr || library->ActiveId == 0) return;
    ImGuiInputTextState* field = ImGui::GetInputTextState(library->ActiveId);
    if (field == nullptr || io.ConfigMacOSXBehaviors || io.KeyAlt || io.KeySuper) return;
    // As the library maps the keys on this platform: Ctrl moves by words, Shift selects.
    const int shift = io.KeyShift ? kStbShift : 0;
    const bool readOnly = (field->Flags & ImGuiInputTextFlags_ReadOnly) != 0;
    for (int32_t i = 0; i < count; ++i) {
        switch (key) {
            case kKeyLeft: field->OnKeyPressed((io.KeyCtrl ? kStbWordLeft : kStbLeft) | shift); break;
            case kKeyRight: field->OnKeyPressed((io.KeyCtrl ? kStbWordRight : kStbRight) | shift); break;
            case kKeyDelete:
                if (!readOnly) field->OnKeyPressed(kStbDelete | shift);
                break;
            case kKeyBackspace:
                if (readOnly) break;
                // Ctrl+Backspace deletes the word before the caret: selected first, then deleted.
                if (!field->HasSelection() && io.KeyCtrl) field->OnKeyPressed(kStbWordLeft | kStbShift);
                field->OnKeyPressed(kStbBackspace | shift);
                break;
            default: return;
        }
    }
}

}  // namespace Mirn
