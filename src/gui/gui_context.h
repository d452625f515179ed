#pragma once
// Mirn::GuiContext: owns the program's Dear ImGui context with the library's GLFW platform
// back-end and OpenGL 3 renderer back-end, and gives the GUI manager the steps of a GUI frame:
// newFrame, (everybody builds the interface), render, renderDrawData.
//
// It is also the window's GUI input side: created, it registers itself with the window
// (Window::setGuiBackend), which hands it every input event on the render thread; the library's
// own GLFW callbacks are not installed, so input reaches the GUI only through the window
// service (local or from a remote configurator player alike).
//
// The library's layout file, "imgui.ini", lives in the per-user data folder (app_data_dir), not
// in the working directory, which may be read-only or shared between installations.
//
// One instance, made by the GUI manager. Render thread only, with the window's OpenGL context
// current (the monitor notice is the one call the window makes on the main thread; it does
// nothing).

#include <memory>
#include <string>

#include "gui/gui_draw_regions.h"
#include "gui/gui_input_queue.h"
#include "math/vec.h"
#include "window/window.h"

struct ImGuiContext;

namespace Mirn {

class GuiContext final : public WindowGuiBackend {
public:
    // Never fails: a library version or layout mismatch ends the program in the library's own
    // check. Sets the GUI scale factor to the window's content scale.
    static std::unique_ptr<GuiContext> create(Window& window);
    ~GuiContext() override;
    GuiContext(const GuiContext&) = delete;
    GuiContext& operator=(const GuiContext&) = delete;

    // Begins a GUI frame with the sizes the GUI manager worked out (window size in screen
    // coordinates, framebuffer size in pixels). A zero window size keeps the previous
    // framebuffer scale. While `holdInput` the queued input waits (GuiInputQueue).
    void newFrame(Vec2i windowSize, Vec2i framebufferSize, bool holdInput = false);
    // Ends the frame (the draw data is complete).
    void render();
    // Draws the frame's draw data into the current framebuffer, or, while regions are set, with
    // them told where it draws before and after (they may bind a framebuffer of their own).
    void renderDrawData();
    // Not owned; null: none. Set for the frames that use them.
    void setDrawRegions(GuiDrawRegions* regions) { drawRegions_ = regions; }

    // -- WindowGuiBackend: input from the window service --
    void keyCallback(int32_t key, int32_t scancode, int32_t action, int32_t mods) override;
    void modifierKeys(bool shift, bool ctrl, bool alt, bool super) override;
    void mouseButtonCallback(int32_t button, int32_t action, int32_t mods, double timeS) override;
    void scrollCallback(double x, double y) override;
    bool takeWheel(Vec2* turned) override;
    int32_t keyRepeats(int32_t key) override;
    void charCallback(uint32_t c) override;
    void windowFocusCallback(bool focused) override;
    void cursorEnterCallback(bool entered) override;
    void cursorPosCallback(double x, double y) override;
    void monitorCallback() override;
    bool wantsMouse() override;
    int32_t mouseCursor() override;

private:
    explicit GuiContext(Window& window);

    Window& window_;
    ImGuiContext* context_ = nullptr;
    std::string iniPath_;  // the library keeps the pointer: the layout file in the per-user data folder
    bool platformBackend_ = false;  // a window without a GLFW window (headless) has none
    double lastFrameTime_ = 0;
    GuiInputQueue input_;  // keys, characters, buttons, the wheel and pointer moves, handed over in order
    GuiDrawRegions* drawRegions_ = nullptr;
};

// The library's clipboard hooks: the text goes through the window service (which serves the
// system clipboard on the main thread, or the remote player's clipboard).
const char* imgui_get_clipboard_text(void* userData);
void imgui_set_clipboard_text(void* userData, const char* text);

}  // namespace Mirn
