#pragma once
// Mirn::PrintScreen: captures one rendered frame of the window on request. The frame after the
// request is drawn (scene and GUI) into an off-screen target of the framebuffer's size, drawn a
// second time for the screen, read back at the next engine update and released one update
// later. A shortcut capture (mode 1) is saved as a PNG file in the data folder's "screenshots"
// folder, and offered to the clipboard where the window system allows images there; a plug-in
// capture (mode 0) stays in memory for one frame for the plug-in host.
// Render thread only (it holds the GL context).

#include <cstdint>
#include <memory>
#include <string>

#include "graphics/gl/tex.h"
#include "math/vec.h"

namespace Mirn {

class Window;

class PrintScreen {
public:
    enum Mode : uint8_t { kForPlugin = 0, kToClipboard = 1 };

    struct New {
        static PrintScreen create();
    };
    PrintScreen();
    ~PrintScreen();
    PrintScreen(PrintScreen&&) noexcept;
    PrintScreen& operator=(PrintScreen&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    void request(uint8_t mode);
    // Per frame (engine update): releases the last capture, reads back the one drawn in the
    // previous frame, and binds a new capture target when one was requested; a clipboard
    // capture is offered to the window's clipboard.
    void update(Window& window, TextureFormat renderFormat);
    // The same with the framebuffer size and the render format given.
    void update(Vec2i framebufferSize, TextureFormat renderFormat);
    // After the GUI: true when this frame went into the capture target (now unbound); the frame
    // loop then draws the frame again for the screen.
    bool finishCapture();
    bool isCapturing() const;  // the capture target is bound for this frame's drawing
    // RGB rows top first, width * height * 3 bytes, valid during the frame after the capture.
    bool pluginPixels(const uint8_t** data, int32_t* byteCount, int32_t* width, int32_t* height);
    // The file the last shortcut capture was saved to; empty before the first.
    const std::string& lastSavedFile() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "<data folder>/screenshots/" (made when missing by the first save).
std::string screenshot_folder();

}  // namespace Mirn
