#pragma once
// The messages between the web-view plug-in and webview_child: the commands the plug-in sends
// (WebviewCommand, with the input events of an Events command) and the replies the child sends
// back (WebviewReply). Each is JSON text: an enumeration by its variant's name, a bare name for
// a variant without payload (also {"Name": null}), {"Name": payload} otherwise; records as
// objects in any member order (unknown members skipped) or as arrays of their values in field
// order; integers only where a field is an integer and within its range; nesting at most
// kMessageDepth levels. Replies are written compact, members in field order, 64-bit floats in
// Ryu's layout (1.0, 1.25, 1e16; not finite as null).
//
// Plain records, any thread; the JSON descriptions live in messages.cpp only (a heavy header).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Mirn::Webview {

inline constexpr int kMessageDepth = 127;

// -- Commands -------------------------------------------------------------------------------

// The five shared objects of the frame set (names without the leading "/" of POSIX shared
// memory) and the page size in pixels.
struct Setup {
    std::string image_a;
    std::string image_b;
    std::string image_lock_a;
    std::string image_lock_b;
    std::string image_update_counter;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Setup&) const = default;
};

// The pointer in view pixels (x to the right, y down from the top-left corner).
struct MouseState {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const MouseState&) const = default;
};

// Input events in GLFW's numbering (keys, actions 0 release / 1 press / 2 repeat, modifier bits,
// mouse buttons 0 left, 1 right, 2 middle, 3 back, 4 forward).
struct KeyEvent {
    int32_t key = 0;
    int32_t scancode = 0;
    int32_t actions = 0;
    int32_t mods = 0;
    bool operator==(const KeyEvent&) const = default;
};
struct MouseButtonEvent {
    int32_t key = 0;  // the button
    int32_t actions = 0;
    int32_t mods = 0;
    bool operator==(const MouseButtonEvent&) const = default;
};
struct ScrollEvent {
    double x = 0;  // scroll offsets, in wheel notches
    double y = 0;
    bool operator==(const ScrollEvent&) const = default;
};
struct CharEvent {
    uint32_t c = 0;  // a Unicode code point
    bool operator==(const CharEvent&) const = default;
};
struct FramebufferResizeEvent {
    std::array<int32_t, 2> framebuffer_size{};
    bool operator==(const FramebufferResizeEvent&) const = default;
};
struct WindowResizeEvent {
    std::array<int32_t, 2> window_size{};
    bool operator==(const WindowResizeEvent&) const = default;
};
struct WindowPosEvent {
    std::array<int32_t, 2> window_position{};
    bool operator==(const WindowPosEvent&) const = default;
};
struct WindowFocusEvent {
    bool is_focused = false;
    bool operator==(const WindowFocusEvent&) const = default;
};
struct Press {
    bool operator==(const Press&) const = default;
};
struct Move {
    bool operator==(const Move&) const = default;
};
struct Release {
    bool operator==(const Release&) const = default;
};
using TouchAction = std::variant<Press, Move, Release>;
struct TouchInputEvent {
    int32_t touch_id = 0;
    TouchAction action;
    std::array<float, 2> pos{};
    bool operator==(const TouchInputEvent&) const = default;
};
struct ShutdownEvent {
    bool operator==(const ShutdownEvent&) const = default;
};
using WebviewEvent = std::variant<KeyEvent, MouseButtonEvent, ScrollEvent, CharEvent, FramebufferResizeEvent,
                                  WindowResizeEvent, WindowPosEvent, WindowFocusEvent, TouchInputEvent, ShutdownEvent>;

struct Events {
    std::vector<WebviewEvent> events;  // applied in this order
    bool operator==(const Events&) const = default;
};
struct Navigate {
    std::string address;
    bool operator==(const Navigate&) const = default;
};
struct NavigateBack {
    bool operator==(const NavigateBack&) const = default;
};
struct NavigateForward {
    bool operator==(const NavigateForward&) const = default;
};
struct Refresh {
    bool operator==(const Refresh&) const = default;
};
struct RefreshWithoutCache {
    bool operator==(const RefreshWithoutCache&) const = default;
};
struct Heartbeat {
    bool operator==(const Heartbeat&) const = default;
};
struct Quit {
    bool operator==(const Quit&) const = default;
};
struct ZoomIn {
    bool operator==(const ZoomIn&) const = default;
};
struct ZoomOut {
    bool operator==(const ZoomOut&) const = default;
};
struct ZoomReset {
    bool operator==(const ZoomReset&) const = default;
};
// The focus to give the page; written as the bare value ({"Focused": true}).
struct Focused {
    bool value = false;
    bool operator==(const Focused&) const = default;
};
using WebviewCommand = std::variant<Setup, MouseState, Events, Navigate, NavigateBack, NavigateForward, Refresh,
                                    RefreshWithoutCache, Heartbeat, Quit, ZoomIn, ZoomOut, ZoomReset, Focused>;

// -- Replies --------------------------------------------------------------------------------

// One console message of the page; message and source are valid UTF-8.
struct Log {
    int32_t level = 0;
    std::string message;
    std::string source;
    int32_t line = 0;
    bool operator==(const Log&) const = default;
};
// The page's cursor, in the browser engine's cursor numbering (0 pointer, 1 cross, 2 hand, 3 I-beam...).
struct SetMouseCursor {
    int32_t value = 0;
    bool operator==(const SetMouseCursor&) const = default;
};
// The page's zoom factor.
struct CurrentScale {
    double value = 1.0;
    bool operator==(const CurrentScale&) const = default;
};
// What became of the page's web process: the engine ended it (a crash, or more memory than the
// view's limit), it stopped answering, or the page is shown again (reloaded, or answering once
// more). The child reloads a page whose process ended.
struct PageShown {
    bool operator==(const PageShown&) const = default;
};
struct PageCrashed {
    bool operator==(const PageCrashed&) const = default;
};
struct PageOverMemoryLimit {
    bool operator==(const PageOverMemoryLimit&) const = default;
};
struct PageUnresponsive {
    bool operator==(const PageUnresponsive&) const = default;
};
using PageCondition = std::variant<PageShown, PageCrashed, PageOverMemoryLimit, PageUnresponsive>;
struct PageState {
    PageCondition condition;
    std::string address;  // the page's address as the engine has it (valid UTF-8)
    bool operator==(const PageState&) const = default;
};
// What a page asked for that would have opened a window of the engine's over the station: the
// child answers each itself, with no window (printing and the colour chooser are refused; an
// alert is dismissed; a confirmation, a prompt and the question before leaving the page get the
// answer that keeps the page where it is: Cancel, no text, stay).
struct PrintDialog {
    bool operator==(const PrintDialog&) const = default;
};
struct AlertDialog {
    bool operator==(const AlertDialog&) const = default;
};
struct ConfirmDialog {
    bool operator==(const ConfirmDialog&) const = default;
};
struct PromptDialog {
    bool operator==(const PromptDialog&) const = default;
};
struct BeforeUnloadDialog {
    bool operator==(const BeforeUnloadDialog&) const = default;
};
struct ColorChooser {
    bool operator==(const ColorChooser&) const = default;
};
using PageRequestKind =
    std::variant<PrintDialog, AlertDialog, ConfirmDialog, PromptDialog, BeforeUnloadDialog, ColorChooser>;
// Sent for a page's first request of a kind (repeats 0), and once more when the page is left
// with the number of the same kind that followed it (repeats above 0).
struct PageRequest {
    PageRequestKind kind;
    std::string origin;    // the page's ("scheme://host[:port]", or the scheme of another address; valid UTF-8)
    uint32_t repeats = 0;
    bool operator==(const PageRequest&) const = default;
};
// The browser loop's answer to the Heartbeats it saw since its last pass (one for any number of
// them): the plug-in knows from it that the child still runs its loop.
struct HeartbeatAnswer {
    bool operator==(const HeartbeatAnswer&) const = default;
};
using WebviewReply = std::variant<Log, SetMouseCursor, CurrentScale, PageState, PageRequest, HeartbeatAnswer>;

// -- JSON text ------------------------------------------------------------------------------

// One command; on failure `error` holds the reason and its place (" at line L column C").
std::optional<WebviewCommand> read_command(std::string_view text, std::string* error);
std::string write_command(const WebviewCommand& command);

std::string write_reply(const WebviewReply& reply);
std::optional<WebviewReply> read_reply(std::string_view text, std::string* error);

// The variant's name ("Setup", "Heartbeat"...), for logs.
std::string_view command_name(const WebviewCommand& command);

}  // namespace Mirn::Webview
