#pragma once
// Mirn::GuiInputQueue: the keyboard input of the GUI library, queued between frames and handed
// over in order at the start of the next frame.
//
// The library (Dear ImGui 1.86) reads the keyboard as "which keys are down" once per frame. A
// tap shorter than a frame (xdotool taps for about 12 ms; a slow output mode draws a frame in
// half a second) would end before the frame saw it, and Ctrl+A in a text field would select
// nothing. So a key pressed since the last frame counts as down for one frame even when its
// release came first; the release takes effect at the next frame.
//
// Order matters too: within a frame the library inserts the typed characters before it handles
// the editing keys. Characters typed after an editing key or a shortcut (Backspace, an arrow,
// Ctrl+A) therefore wait for the next frame, and so does a key pressed after a modifier was
// released, which would otherwise still see the modifier held (Ctrl+A then x must not be Ctrl+X).
// The other way round, a modifier that was down before the frame and is released after a key
// pressed in it stays down for that frame: a frame that began between Ctrl and A going down would
// otherwise see A without Ctrl.
// Keys after a mouse press wait for the frame after the press's: a text field the click activates
// takes no key in the frame it becomes active, so a click and a quick Ctrl+A within one slow frame
// would leave the text unselected and what is typed next would go in where the click fell.
//
// Render thread only.

#include <cstdint>
#include <vector>

struct ImGuiIO;

namespace Mirn {

class GuiInputQueue {
public:
    // GLFW key code and action (0 release, 1 press, 2 repeat, which changes nothing).
    void key(int32_t key, int32_t action);
    void character(uint32_t c);
    // A mouse button went down (the press itself reaches the library at the next frame).
    void mousePressed();
    // Hands the queued input over to the library for the frame about to begin, up to the first
    // event that has to wait for the next frame. Called before ImGui::NewFrame.
    void applyBeforeFrame(ImGuiIO& io);
    // Queued events not yet handed over.
    size_t pending() const { return events_.size(); }

private:
    struct Event {
        bool isMousePress = false;
        bool isKey = false;
        int32_t key = 0;
        int32_t action = 0;
        uint32_t character = 0;
    };
    std::vector<Event> events_;
    std::vector<int32_t> releaseNextFrame_;  // keys tapped within the last frame
};

}  // namespace Mirn
