#pragma once
// The host's window events as input of a plug-in's Dear ImGui 1.86 (whose input is state, not a
// queue): keys by GLFW code into io.KeysDown with the key map, pointer buttons, scroll and text.
// A press and release of one button within one host frame would cancel out in that state, so
// the release is held back to the next frame and the click is seen.
//
// Threads: the caller's, with the GUI's context current.

#include <array>
#include <span>

#include "common/window_event.h"

namespace Mirn::Sdk {

struct GuiPointerButtons {
    std::array<bool, 5> releaseNextFrame{};  // a press and its release came in one frame
};

// The key map of a new context (GLFW key codes).
void set_glfw_key_map();
// Releases held back from the previous frame, then this frame's events into the current context.
void apply_window_events(std::span<const WindowEvent> events, GuiPointerButtons& buttons);

}  // namespace Mirn::Sdk
