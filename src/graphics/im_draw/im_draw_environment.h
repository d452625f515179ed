#pragma once
// Mirn::ImDrawEnvironment: what draw lists read of the program around them while they are
// queried and drawn: the pointer for hover and click tests of pixel-space items, and the
// project's video-packing switch for the video-placement program. The engine gives its drawing
// contexts one over the window, the GUI layout and the project settings; tests give their own.
// Render thread only.

#include <cstdint>

#include "math/vec.h"

namespace Mirn {

class ImDrawEnvironment {
public:
    virtual ~ImDrawEnvironment() = default;

    // The project setting `automatic_video_packing`: video placement ids and textures of draw
    // states are honoured only while it is on.
    virtual bool automaticVideoPacking() const = 0;
    // Cursor in window pixels, y growing downwards.
    virtual Vec2i cursorPosition() const = 0;
    virtual Vec2i framebufferSize() const = 0;
    // Pixels by which the 3D view starts right of the window's left edge: the GUI sidebar width
    // while the GUI is visible and the window setting `shrink_view_when_gui_visible` is on,
    // else 0.
    virtual int32_t viewLeftOffset() const = 0;
    // Button 0 is the left button.
    virtual bool isMouseButtonDown(int32_t button) const = 0;
    // Pressed since the last buffer swap.
    virtual bool wasMouseButtonPressed(int32_t button) const = 0;
};

}  // namespace Mirn
