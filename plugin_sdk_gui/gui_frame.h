#pragma once
// A plug-in's own Dear ImGui inside the host's frame: the context (the plug-in image's own copy
// of the library, its own globals; the host's GUI context is never touched), its input taken
// from the update record and its painter on the host's graphics context.
//
//     gui = Sdk::PluginGui::New::create(init);              // init callback
//     Sdk::run_frame(gui, update, [&] { ImGui::Begin(...); ... });   // update callback
//     Sdk::paint_frame(gui, draw);                           // draw callback
//
// A frame is built in the update callback and painted once in the draw callback that follows;
// a draw without a frame built since the last paint paints nothing, so the GUI vanishes as soon
// as frames stop being built.
//
// Screen area: the host's scene view. While the host's editing interface is shown it lies beside
// the host's sidebar and below its menu bar: the GUI's coordinates then start at (400, 24) GUI
// units, the pointer is placed in the same frame of reference, and painting maps that origin
// onto the view's corner.
//
// Threads: the host's render thread (the callbacks), one call at a time.

#include <memory>
#include <type_traits>

#include "plugin_sdk/params.h"

struct ImGuiContext;

namespace Mirn::Sdk {

class PluginGui {
public:
    struct New {
        // With its painter on the host's OpenGL context (the init record's gl_loader must give
        // one). Empty, reason logged, when no graphics context is there (no gl_loader, or it
        // answers none) or the painter fails.
        static PluginGui create(const InitParams& init);
        // Frames are built but nothing is painted: for tests and measurements without a display.
        static PluginGui createWithoutPainter();
    };
    PluginGui();
    PluginGui(PluginGui&&) noexcept;
    PluginGui& operator=(PluginGui&&) noexcept;
    ~PluginGui();  // with the graphics context current when it has a painter
    explicit operator bool() const { return impl_ != nullptr; }

    ImGuiContext* context() const;
    bool hasPainter() const;
    // Whether a frame was built since the last paint.
    bool frameReady() const;

    struct Impl;
    Impl* impl() const { return impl_.get(); }

private:
    explicit PluginGui(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Makes the GUI's context current for its lifetime, then restores the caller's.
class PluginGuiScope {
public:
    explicit PluginGuiScope(const PluginGui& gui);
    ~PluginGuiScope();
    PluginGuiScope(const PluginGuiScope&) = delete;
    PluginGuiScope& operator=(const PluginGuiScope&) = delete;

private:
    ImGuiContext* previous_;
};

using GuiFrameFn = void (*)(void* user);

// One frame: input from the update record, the frame's drawing (`draw(user)`, inside the
// GUI's context), the output kept for paint_frame.
void run_frame(PluginGui& gui, const UpdateParams& update, GuiFrameFn draw, void* user);

template <typename F>
    requires std::is_invocable_v<F&>
void run_frame(PluginGui& gui, const UpdateParams& update, F&& draw) {
    using Body = std::remove_reference_t<F>;
    run_frame(gui, update, [](void* user) { (*static_cast<Body*>(user))(); }, const_cast<void*>(static_cast<const void*>(&draw)));
}

// The GUI's screen area of the frame being built (GUI units): the host's scene view.
struct GuiArea {
    float x = 0, y = 0, width = 0, height = 0;
};
GuiArea gui_area(const PluginGui& gui);

// Paints the frame built since the last paint; false when there was none (or no painter).
bool paint_frame(PluginGui& gui, const DrawParams& draw);

}  // namespace Mirn::Sdk
