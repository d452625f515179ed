#pragma once
// Mirn::Window: the application window with its OpenGL 4.5 core context, made and driven with
// GLFW. Two threads share it:
//  - the main thread constructs it, runs pumpEvents() in a loop, receives every GLFW callback
//    and makes every GLFW call that changes the window, the cursor or the clipboard;
//  - the render thread holds the context, calls update() once per frame, swaps, reads input
//    and asks for main-thread work with runOnMainThread().
// Input crosses from the main to the render thread as WindowEvent records in mutex-guarded
// lists. Each operation says which thread may call it; main-thread operations assert it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/application_type.h"
#include "common/window_event.h"
#include "math/vec.h"
#include "window/window_settings.h"

struct GLFWwindow;

namespace Mirn {

class ConfiguratorServer;
struct CommandLineSwitches;

struct KeyState {
    bool down = false;
    bool released = false;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    bool operator==(const KeyState&) const = default;
};

// One element of the key lists; plug-ins receive the key and the six flags.
struct KeyStateEntry {
    int32_t key = 0;
    KeyState state;
};

// Per modifier (ctrl, shift, alt, super) of the key queries: 1 either state, 2 must be held,
// anything else must not be held.
enum ModifierRequirement : int32_t { kModifierAny = 1, kModifierHeld = 2, kModifierNotHeld = 3 };
// The Escape key's code (GLFW's), which closes dialogs and ends tools.
inline constexpr int32_t kKeyEscape = 256;

struct TouchEvent {
    int32_t touch_id = 0;
    int32_t phase = 0;  // 0 began, 1 moved, 2 ended
    float x = 0;
    float y = 0;
};

// One connected monitor: top-left corner on the desktop and the current video mode's size.
struct MonitorRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const MonitorRect&) const = default;
};

// A desktop rectangle with exclusive x1, y1.
struct WindowRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const WindowRect&) const = default;
};

struct ScrollState {
    Vec2 pan;
    float scroll = 0;
};

// The window's standard cursors (kinds 0..6).
enum class CursorShape : int32_t {
    Arrow = 0,
    TextBeam = 1,
    PointingHand = 2,
    ResizeNS = 3,
    ResizeEW = 4,
    ResizeNESW = 5,
    ResizeNWSE = 6,
};

// Keyboard queries answer nothing for 0.5 s after this time stamp (seconds of the monotonic
// clock, time_now_s); 0, the value at start, means no suppression. Written by the
// streamer-configurator entity, render thread only.
extern double input_suppressed_since;

// The immediate-mode GUI's input side (its GLFW back-end), installed by the GUI manager. The
// window forwards every input event to it on the render thread, and the monitor callback on the
// main thread. The window works without one.
class WindowGuiBackend {
public:
    virtual ~WindowGuiBackend() = default;
    virtual void keyCallback(int32_t key, int32_t scancode, int32_t action, int32_t mods) = 0;
    virtual void modifierKeys(bool shift, bool ctrl, bool alt, bool super) = 0;
    // `timeS`: when the button went down or up (time_now_s), as the window received it; a remote
    // player's at the frame that took it.
    virtual void mouseButtonCallback(int32_t button, int32_t action, int32_t mods, double timeS) = 0;
    virtual void scrollCallback(double x, double y) = 0;
    // The wheel the GUI handed over in its frames since the last call, in the order of the other
    // input: the scene's scroll (Window::scrollState) is made of it, so that a turn made with the
    // pointer over the view after a click in a GUI window zooms the view. False: the back-end
    // does not queue the wheel, and the window takes the turns as they come.
    virtual bool takeWheel(Vec2* /*turned*/) { return false; }
    // How many of the window's repeats of `key` the GUI's current frame takes (a held key's
    // repeats since the last frame): 0 when none, or when the back-end leaves repeats to the GUI.
    virtual int32_t keyRepeats(int32_t /*key*/) { return 0; }
    virtual void charCallback(uint32_t c) = 0;
    virtual void windowFocusCallback(bool focused) = 0;
    virtual void cursorEnterCallback(bool entered) = 0;
    virtual void cursorPosCallback(double x, double y) = 0;
    virtual void monitorCallback() = 0;  // main thread
    virtual bool wantsMouse() = 0;
    // The GUI's wanted cursor as Dear ImGui numbers it (ImGuiMouseCursor).
    virtual int32_t mouseCursor() = 0;
};

// The cursor kind for a Dear ImGui cursor: TextInput 1, Hand 2, ResizeNS 3, ResizeEW 4,
// ResizeNESW 5, ResizeNWSE 6, anything else 0 (arrow).
int32_t cursor_kind_from_gui(int32_t imguiCursor);

// The rectangle of the selected monitor (`fullscreen_monitor` clamped into the list, with the
// warning "Non-valid monitor selected" when clamping changed it). An empty list gives
// {0, 0, 0, 0}.
WindowRect get_fullscreen_params(const WindowSettings& settings, const std::vector<MonitorRect>& monitors);
// The bounding box of all monitors (an empty list gives an inverted, empty box).
WindowRect get_spanning_fullscreen_params(const std::vector<MonitorRect>& monitors);
// The mode a window can take with these monitors: without any monitor there is nothing to
// cover, so every fullscreen mode falls back to windowed (with a warning).
WindowMode usable_window_mode(WindowMode mode, const std::vector<MonitorRect>& monitors);

class Window {
public:
    struct Impl;

    Window();  // empty
    // Main thread. Creates the window and its context, current on the calling thread; an empty
    // (invalid) window when creation failed (logged). May change `settings` (per-monitor
    // projections become separate projections; the alternative-mode rule).
    Window(ApplicationType type, const std::string& title, WindowSettings& settings,
           const CommandLineSwitches& switches, ConfiguratorServer* configurator);
    ~Window();
    Window(Window&&) noexcept;
    Window& operator=(Window&&) noexcept;

    bool valid() const { return impl_ != nullptr; }
    void destroy();  // main thread

    // -- Event pump and call queue -------------------------------------------------------------
    // Main thread: waits at most 5 ms (less when a call is queued), polls window events,
    // refreshes monitors, serves the clipboard and the cursor shape, then runs the queued calls
    // in order. Calls queued while they run wait for the next step.
    void pumpEvents();
    // Any thread: queues a call for the main thread; never waits.
    void runOnMainThread(std::function<void()> call);
    // Render thread: removes the GLFW callbacks on the main thread and waits until that ran.
    void stopCallbacks();
    void focusWindow();                                 // render: queued
    void setApplicationTitle(const std::string& title);  // render: queued; nothing when headless
    void swapBuffers();                                  // render
    void makeContextCurrent();                           // render, at its start
    void releaseContext();                               // main before the render thread, render at its end
    // Render: whether a close was asked for since the last call (the request is cleared).
    bool shouldClose();
    bool isHeadless() const;
    GLFWwindow* glfwWindow() const;
    // Native handles for Windows-only services (force feedback, file dialogs): none here.
    void* win32Handle() const { return nullptr; }
    void* nativeDialogParent() const { return nullptr; }
    void setOwnerData(void* data);  // main
    void* ownerData() const;
    bool isShutdownRequested() const;  // render
    void setGuiBackend(WindowGuiBackend* backend);

    // -- Creation, modes and monitors -------------------------------------------------------
    void refreshMonitors();  // main
    // Render: moves the window to the settings' mode through the call queue (never exclusive).
    void applyFullscreenAndMonitorSettings(WindowSettings settings, WindowMode previous);
    // Render: switches between window_mode and window_mode_alternative.
    void toggleFullscreen(WindowSettings& settings, WindowMode* applied);
    // Render: what the settings panel's "Window Mode" combo does when the user picks `chosen`.
    // `restartNeeded` and `lastApplied` are the caller's; the hint "Restart application to
    // enter or exit fullscreen" is the caller's too.
    void chooseWindowMode(WindowSettings& settings, WindowMode chosen, bool* restartNeeded, WindowMode* lastApplied);
    // Render: the "Monitor" combo of windowed fullscreen picked monitor `index`.
    void chooseFullscreenMonitor(WindowSettings& settings, int32_t index);
    // Items of the "Window Mode" combo: 3, or 4 (with "Spanning Fullscreen") with 2+ monitors.
    int32_t windowModeItemCount() const;
    void setVsync(bool enabled);  // render
    bool isMsaaEnabled() const;
    bool isExclusiveFullscreen() const;
    int32_t monitorCount() const;
    std::vector<MonitorRect> connectedMonitors() const;
    // Seconds between refreshes of the first monitor; 1/60 where the display names no rate or
    // there is no window.
    double refreshPeriod() const;
    WindowRect savedWindowedRect() const;
    // The primary monitor's horizontal content scale at creation: the GUI's scale factor.
    float contentScale() const;

    // -- Input (render thread) --------------------------------------------------------------
    void update();  // once per frame
    bool isKeyDown(int32_t key, int32_t ctrl, int32_t shift, int32_t alt, int32_t super) const;
    bool isKeyPressed(int32_t key, int32_t ctrl, int32_t shift, int32_t alt, int32_t super) const;
    // How often the key was pressed in this frame with those modifiers: two taps of one slow frame
    // are two (isKeyPressed answers once).
    int32_t keyPressCount(int32_t key, int32_t ctrl, int32_t shift, int32_t alt, int32_t super) const;
    // How many of the window's repeats of a held key the GUI's current frame takes (0 without a
    // GUI, or when it took none).
    int32_t guiKeyRepeats(int32_t key) const;
    // The program's own keys are off for now (a streamer configurator's window takes them).
    bool isInputSuppressed() const;
    // The shortcut's key pressed with exactly its modifiers.
    bool isShortcutPressed(KeyboardShortcut shortcut) const;
    KeyState keyState(int32_t key) const;
    std::vector<KeyStateEntry> heldKeys() const;
    std::vector<KeyStateEntry> newlyPressedKeys() const;
    bool isMouseButtonDown(int32_t button) const;
    bool isMouseButtonPressed(int32_t button) const;
    bool isMouseButtonReleased(int32_t button) const;
    // Any thread: a press and a release of the button, handled with the next frame's events.
    void injectMouseClick(int32_t button);
    bool isLeftShiftDown() const;
    bool isLeftAltDown() const;
    bool isLeftCtrlDown() const;
    bool isFocused() const;
    ScrollState scrollState() const;
    const std::vector<TouchEvent>& touchEvents() const;
    std::vector<WindowEvent> lastEvents() const;  // the last frame's local events (any thread)
    // Render: how many presses, scrolls, typed characters and touches the updates have handled so
    // far (a remote player's too); it grows only by an operator's hand.
    uint64_t operatorInputCount() const;
    // Remote control: the player's viewport; else the window size, 1900 x 1000 until valid.
    Vec2i framebufferSize() const;
    Vec2i size() const;       // remote control: the player's viewport; else the framebuffer size
    Vec2i localSize() const;  // the framebuffer size, ignoring remote control
    Vec2i windowPosition() const;
    void setLocalInputEnabled(bool enabled);  // any thread
    void setScrollMode(ScrollMode mode);
    void setMouseInverted(bool inverted);
    // Waits for the pump to read the system clipboard (bounded: after 250 ms the last text).
    std::string getClipboardText();
    // Does not wait: the next pump step writes the system clipboard.
    void setClipboardText(const char* text);

    // -- Cursor ---------------------------------------------------------------------------------
    Vec2 cursorPositionF() const;  // render
    Vec2i cursorPosition() const;  // render: rounded position plus the wrap offset
    // Render: the GUI's kind (fromGui) or a plug-in's override kind; ignored while the GUI
    // wants the mouse.
    void setCursorShape(int32_t kind, bool fromGui);
    void hideCursor();  // main
    void showCursor();  // main

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
