#pragma once
// Mirn::GuiInputQueue: the keyboard and mouse input of the GUI library, queued between frames
// and handed over in the order it was made at the start of the next frames.
//
// The library (Dear ImGui 1.86) reads the input as "which keys and buttons are down, where is the
// pointer" once per frame. A tap shorter than a frame (xdotool taps for about 12 ms; a slow
// output mode draws a frame in half a second) would end before the frame saw it, and Ctrl+A in a
// text field would select nothing. So a key pressed since the last frame counts as down for one
// frame even when its release came first; the release takes effect at the next frame.
//
// Order matters too: within a frame the library inserts the typed characters before it handles
// the editing keys. Characters typed after an editing key or a shortcut (Backspace, an arrow,
// Ctrl+A) therefore wait for the next frame, and so does a key pressed after a modifier was
// released, which would otherwise still see the modifier held (Ctrl+A then x must not be Ctrl+X).
// The other way round, a modifier that was down before the frame and is released after a key
// pressed in it stays down for that frame: a frame that began between Ctrl and A going down would
// otherwise see A without Ctrl.
//
// The mouse and the wheel go through the same queue. Each of these is a frame of its own, after
// the frames of everything queued before it, and what comes after it waits for the next frame: a
// button's press or release, a turn of the wheel (turns one after the other are one), and the
// press of an editing key or a shortcut (Enter, Delete, an arrow, Ctrl+Z, any key with Ctrl, Alt
// or Super). So:
// - a click waits behind the keys typed before it (Enter in one field, then a click into the
//   next: the value goes into the first), and a text field the click activates takes no key in
//   the frame it becomes active;
// - the release of a click has its frame to itself: an edit made on it (a checkbox) is a step
//   of the undo history's before a Ctrl+Z pressed at once reaches it, and the tree row or field
//   the click let go of has given the keyboard back before the Delete or Ctrl+C that follows;
// - the pointer's move after a release waits (a click followed at once by a move elsewhere is
//   still a click where it was made), and the wheel is handed over with the pointer where it was
//   when it turned;
// - Enter that ends a typed value and the Ctrl+Z after it come in frames of their own, with a
//   frame between: the library's keyboard flags lag its active item by a frame (the field left
//   with Enter still "wants text input" in the next), so an editing key or a shortcut waits one
//   frame after a frame in which the active item changed.
// Typed text (characters and the presses of the keys that type them) shares a frame. A release
// after the pointer moved with the button down waits for a frame of its own, so a drag shorter
// than a frame moves what it grabbed.
//
// A held key repeats at the window's rate, whatever the frame rate: the window's repeats are
// queued like presses, and the repeats of an editing key or a shortcut (an arrow, Backspace,
// Ctrl+Z) that came one after the other are taken together in a frame of their own. The library
// sees one repeat of the key in that frame (it takes one per frame), and the others are told by
// repeats(): in the active text field the caret moves and Backspace and Delete delete once per
// repeat (the field's editing state is stepped directly, as the library's own press would), and
// the undo history takes one step per repeat. So at 2 frames a second a held Right arrow moves as
// far as at 60, and nothing is left over when the key goes up: the repeats queued before the
// release were made while it was held, and none comes after it. The library's own repeat (a timer
// over the frames a key is held) is held off (afterNewFrame): it would add repeats of its own at
// 60 frames a second and count at most one per frame at 2. Repeats of a key that types characters
// change nothing: the window sends its characters. Up and Down in a multi-line field, Home and
// End move once per frame of repeats (Home and End need no more).
//
// A double-click is told by the times the window received the two presses, not by the frames that
// take them: at 2 frames a second two presses 150 ms apart come a second apart by the library's
// clock (the frames' steps), which it takes for two clicks.
//
// Ctrl+Z and Ctrl+Shift+Z are taken by the undo history between two frames; while the history is
// still restoring (held), the queue hands nothing over, so an edit made after an undo is never
// taken before it, nor undone by it.
//
// Render thread only.

#include <cstdint>
#include <vector>

#include "math/vec.h"

struct ImGuiIO;

namespace Mirn {

class GuiInputQueue {
public:
    static constexpr int kMouseButtons = 5;

    // GLFW key code and action (0 release, 1 press, 2 repeat).
    void key(int32_t key, int32_t action);
    void character(uint32_t c);
    // GLFW mouse button (0 left) and action (0 release, 1 press); `timeS` when it was made
    // (time_now_s), negative when not known.
    void mouseButton(int32_t button, int32_t action, double timeS = -1);
    // The pointer's position in the window, or (inside false) that it left the window.
    void mouseMove(float x, float y);
    void mouseInside(bool inside);
    // A turn of the wheel (GLFW's offsets: y up is away from the operator).
    void wheel(float x, float y);
    // The wheel handed over to the library since the last call (the scene's share of it is what
    // the library's windows did not take, which the caller tells by their hover).
    Vec2 takeWheel();
    // Hands the queued input over to the library for the frame about to begin, up to the first
    // event that has to wait for the next frame; nothing new while `hold` (the keys tapped in the
    // last frame still go up). Called before ImGui::NewFrame.
    void applyBeforeFrame(ImGuiIO& io, bool hold = false);
    // Right after ImGui::NewFrame: a key repeated in this frame reads as the library's repeat
    // (pressed with repeat, not newly down), and a key held without one reads as held, not yet
    // repeating.
    void afterNewFrame(ImGuiIO& io) const;
    // How many of the window's repeats of `key` the frame about to begin (or begun) holds: 0
    // when none.
    int32_t repeats(int32_t key) const { return key == repeatKey_ ? repeatCount_ : 0; }
    // Queued events not yet handed over.
    size_t pending() const { return events_.size(); }

private:
    enum class Kind : uint8_t { key, character, button, move, inside, wheel };
    struct Event {
        Kind kind = Kind::key;
        int32_t code = 0;    // key, button; inside: 1 or 0
        int32_t action = 0;  // key, button
        uint32_t character = 0;
        float x = 0, y = 0;  // move: the pointer; wheel: the offsets
        double timeS = -1;   // button
    };
    // Sets the library's clock of the last press of `button` so that it tells a double-click by
    // the presses' own times (see the .cpp).
    void timePress(ImGuiIO& io, int32_t button, double timeS);
    // Steps the active text field's editing state by `count` repeats of `key` (beyond the one the
    // library takes in the frame); nothing when no text field is active or the key is no caret
    // or deleting key.
    static void repeatInTextField(const ImGuiIO& io, int32_t key, int32_t count);
    std::vector<Event> events_;
    std::vector<int32_t> releaseNextFrame_;  // keys tapped within the last frame
    // The pointer as the events handed over so far left it.
    float x_ = 0, y_ = 0;
    bool known_ = false;
    bool inside_ = true;
    bool buttonsDown_[kMouseButtons] = {};
    float wheelX_ = 0, wheelY_ = 0;  // handed over since takeWheel
    // An editing key waited a frame for the library's active item to settle: it waits no more
    // (an item that changes every frame does not hold the keys back for ever).
    bool commandWaited_ = false;
    // The key whose repeats this frame holds, and how many (a run of them, in one frame).
    int32_t repeatKey_ = -1;
    int32_t repeatCount_ = 0;
    // The last press of each button handed over: when (negative: not known) and where.
    double pressTimeS_[kMouseButtons] = {-1, -1, -1, -1, -1};
    float pressX_[kMouseButtons] = {}, pressY_[kMouseButtons] = {};
};

}  // namespace Mirn
