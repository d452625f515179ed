#pragma once
// The window's implementation object, shared by the window's source files only.

#include <GLFW/glfw3.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "init/command_line.h"
#include "platform/keep_display_awake.h"
#include "utils/mutex.h"
#include "window/window.h"

namespace Mirn {

// What the cursor callback hands over after a position event (and a possible wrap).
struct CursorSample {
    Vec2 position;
    Vec2i warpDelta;
    bool reset = false;   // no mouse button held: the wrap offset starts again
    bool warped = false;  // this event wrapped the cursor to the opposite edge
};

// Cursor state written by the callback (main thread) and taken once per frame (render thread).
struct CursorTracker {
    Vec2 position;             // last position handed over (after any wrap)
    Vec2i offset;              // sum of all wrap jumps since the last reset, negated
    bool reset = false;        // the last sample asked for a reset
    bool warpedThisFrame = false;
    Vec2i lastWarpPosition;    // where the last wrap put the cursor
    bool warpPending = false;  // a wrap was made and its own event has not arrived yet
};

// How the GLFW callbacks (main thread) reach the window implementation through the GLFW
// window's user pointer.
class WindowInternalThreadedApi {
public:
    virtual ~WindowInternalThreadedApi() = default;
    virtual void pushEvent(const WindowEvent& event) = 0;
    virtual void pushCursorEnterEvent(bool entered) = 0;
    virtual void setCursorState(const CursorSample& sample) = 0;
    virtual bool auxInputFlag() = 0;
    virtual bool isLocalInputEnabled() = 0;
    virtual bool wasCursorWarped() = 0;
    virtual void setLastWarpPosition(Vec2i position) = 0;
    virtual Vec2i lastWarpPosition() = 0;
    virtual void setWarpPending(bool pending) = 0;
    virtual bool isWarpPending() = 0;
    virtual Vec2i cursorPositionI() = 0;
    virtual Vec2 trackedCursorPosition() = 0;  // the last position handed over, before the offset
};

struct MouseCursorKinds {
    int32_t gui = 0;
    int32_t override_ = 0;
};

struct ClipboardState {
    std::string text;
    bool pushPending = false;
};

struct GlfwWindowDeleter {
    void operator()(GLFWwindow* window) const {
        if (window) glfwDestroyWindow(window);
    }
};
struct GlfwCursorDeleter {
    void operator()(GLFWcursor* cursor) const {
        if (cursor) glfwDestroyCursor(cursor);
    }
};

struct Window::Impl final : WindowInternalThreadedApi {
    Impl(const WindowSettings& settings, const CommandLineSwitches& switches, ConfiguratorServer* server,
         std::string windowTitle);
    ~Impl() override;

    // WindowInternalThreadedApi
    void pushEvent(const WindowEvent& event) override;
    void pushCursorEnterEvent(bool entered) override;
    void setCursorState(const CursorSample& sample) override;
    bool auxInputFlag() override { return auxFlag; }
    bool isLocalInputEnabled() override { return localInputEnabled.load(); }
    bool wasCursorWarped() override;
    void setLastWarpPosition(Vec2i position) override;
    Vec2i lastWarpPosition() override;
    void setWarpPending(bool pending) override;
    bool isWarpPending() override;
    Vec2i cursorPositionI() override;
    Vec2 trackedCursorPosition() override;

    // Per-frame steps (render thread).
    void beginFrame();
    void processEvents();
    // `timeS`: when the event was received (a button's press or release; see WindowGuiBackend).
    void handleEvent(const WindowEvent& event, bool local, double timeS);
    void onKeyEvent(int32_t key, int32_t action);
    void onMouseButtonEvent(int32_t button, int32_t action);
    void onScrollEvent(double x, double y);
    void cursorStep();
    void cursorShapeFromGui();
    // Pump steps (main thread).
    void serveClipboard();
    void applyCursorShape();
    void runQueuedCalls();

    bool remoteControlActive() const;
    bool inputSuppressed() const;

    // Render-thread state, in the order of the design table.
    Vec2i windowSize;
    Vec2i framebufferSize;
    Vec2i windowPosition;
    Vec2 cursorPosition;
    Vec2i cursorOffset;
    std::vector<TouchEvent> touches;
    std::unique_ptr<GLFWwindow, GlfwWindowDeleter> glfwWindow;
    std::unordered_map<int32_t, KeyState> keyStates;
    std::unordered_map<int32_t, KeyState> previousKeyStates;
    // The keys pressed by the events of this frame, each with the modifiers in force at its first
    // press: a tap that ends before the frame's poll still counts, once.
    std::unordered_map<int32_t, KeyState> keysPressed;
    std::vector<KeyStateEntry> keyPresses;  // every press of this frame, in order, with its modifiers
    std::unordered_map<int32_t, bool> buttonsPressed;
    std::unordered_map<int32_t, bool> buttonsReleased;
    std::unordered_map<int32_t, bool> buttonsHeld;  // by the events handled so far
    // Presses of keys and buttons, scrolls, typed characters and touches handled so far, local or
    // from a remote player.
    uint64_t operatorInputs = 0;
    Vec2 pan;
    float scroll = 0;
    ScrollMode scrollMode = ScrollMode::mouse;
    bool mouseInverted = false;
    bool focused = true;
    bool msaaEnabled = false;
    bool exclusiveFullscreen = false;
    float contentScale = 1.0f;
    void* ownerData = nullptr;

    // Shared between the threads.
    Mutex<std::vector<WindowEvent>> events{"Window::Impl::events"};
    Mutex<std::vector<WindowEvent>> lastEvents{"Window::Impl::lastEvents"};
    Mutex<std::vector<bool>> enteredEvents{"Window::Impl::enteredEvents"};
    // The pointer's place at each local button event, oldest first, pushed just before the event:
    // the GUI gets a click where it was made, not where the pointer went after it.
    // Where the pointer was and when, for each button event in `events`, in order: a double-click
    // is told by these times, not by the frames that take the presses.
    struct ButtonEventPlace {
        Vec2i at;
        double timeS = 0;  // time_now_s
    };
    Mutex<std::deque<ButtonEventPlace>> buttonEventPositions{"Window::Impl::buttonEventPositions"};
    std::mutex callQueueMutex;
    std::vector<std::function<void()>> callQueue;
    WindowRect savedWindowedRect{-1, -1, -1, -1};
    std::array<std::unique_ptr<GLFWcursor, GlfwCursorDeleter>, 7> cursors;
    Mutex<MouseCursorKinds> mouseCursor{"Window::mouseCursor"};
    Mutex<std::vector<MonitorRect>> connectedMonitors{"Window::connectedMonitors"};
    std::atomic<int32_t> skippedMonitorCount{0};
    std::atomic<int32_t> refreshHz{0};  // the first monitor's; 0 where it names none
    Mutex<ClipboardState> clipboard{"Window::clipboard"};
    std::atomic<bool> clipboardRequest{false};
    std::mutex wakeMutex;
    std::unique_lock<std::mutex> wakeLock;  // held by the main thread except while the pump waits
    std::condition_variable wake;
    // The pump waits on the display's events (a window exists) rather than on `wake`; set once
    // before the pump first runs.
    bool pumpWaitsOnDisplay = false;
    bool headless = false;
    bool windowless = false;
    bool configuratorSwitch = false;
    bool multipleStreamers = false;
    std::string projectPath;
    std::vector<std::pair<std::string, std::string>> pluginParams;
    Mutex<CursorTracker> cursorTracker{"Window::cursorPosTracker"};
    bool shutdownRequested = false;
    bool auxFlag = true;
    std::atomic<bool> localInputEnabled{true};
    ConfiguratorServer* configurator = nullptr;
    std::atomic<bool> leftShiftDown{false};
    std::atomic<bool> leftAltDown{false};
    std::atomic<bool> leftCtrlDown{false};
    std::atomic<bool> callbacksActive{false};
    std::atomic<WindowGuiBackend*> gui{nullptr};
    std::unique_ptr<KeepDisplayAwake> keepAwake;  // released before the window goes
    std::string title;
};

// Creates the GLFW window and context, installs the callbacks and makes the context current
// (main thread). False, with the error logged, when GLFW gives no window.
bool create_window(ApplicationType type, Vec2i& windowSize, Vec2i& framebufferSize,
                   std::unique_ptr<GLFWwindow, GlfwWindowDeleter>& owner, const std::string& title,
                   WindowSettings& settings, bool hidden, Window::Impl* impl);

// Rebuilds the monitor list when GLFW's monitor count changed (main thread).
void refresh_monitors(Window::Impl& impl);

// The GLFW callbacks (main thread, inside glfwPollEvents).
void install_window_callbacks(GLFWwindow* window, Window::Impl* impl);
void remove_window_callbacks(GLFWwindow* window);
// Cursor position callback with the edge wrap (cursor.cpp).
void cursor_pos_callback(GLFWwindow* window, double x, double y);
// Before a press with no other button held: the pointer's position read from the window system
// becomes the cursor's when the motion events left it elsewhere (cursor.cpp).
void cursor_catch_up_before_press(GLFWwindow* window);

}  // namespace Mirn
