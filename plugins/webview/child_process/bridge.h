#pragma once
// The state that the two halves of webview_child share, and the bridge functions through which
// they reach it. The browser half (process entry, browser loop, the engine's callbacks) runs on
// the main thread; the link half (connection, frame reader, reply writer) on the link thread;
// the watchdog on its own. Between them: bounded queues (pointer positions, event batches,
// replies; 128 items each, an item dropped when full), single values under their own mutexes
// (pending address, frame set, last heartbeat, current scale) and atomic flags (running, the
// requests, repaint, frame token, focus) taken by exchange. No bridge function waits for the
// link, and none holds two of the mutexes at once.
//
// One Bridge per process (Bridge::process(), made on first use, never torn down); tests make
// their own. The free functions in child_process:: act on the process's bridge.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/window_event.h"
#include "plugins/webview/child_process/bounded_queue.h"
#include "plugins/webview/child_process/frame_set.h"
#include "plugins/webview/ipc_message/messages.h"
#include "utils/mutex.h"

namespace Mirn::Webview {

inline constexpr size_t kQueueCapacity = 128;
// A console line's text and source as sent: a page may log megabytes in one call.
inline constexpr size_t kLogMessageBytes = 4096;
inline constexpr size_t kLogSourceBytes = 1024;

// A pointer position as the link received it, numbered in the order of the link's input.
struct PointerPosition {
    MouseState state;
    uint64_t order = 0;
};
// An event batch with the pointer position the link had received before it: the two travel in
// queues of their own, and a press must land where the pointer was moved just before it, even
// when the browser loop took the pointer queue a moment before that move arrived.
struct EventBatch {
    std::vector<WebviewEvent> events;
    std::optional<PointerPosition> pointer;
};
using MouseQueue = BoundedQueue<PointerPosition>;
using EventQueue = BoundedQueue<EventBatch>;
using ReplyQueue = BoundedQueue<WebviewReply>;

// What the link made when it started, for the link's own use.
struct LinkQueues {
    std::shared_ptr<MouseQueue> mouse;
    std::shared_ptr<EventQueue> events;
    std::shared_ptr<ReplyQueue> replies;
};

class Bridge {
public:
    static Bridge& process();
    Bridge() = default;
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // ---- The link's side ----
    // Makes the three queues (capacity 128; `onReply` runs after each accepted reply) and
    // publishes them in place of an earlier link's.
    LinkQueues publishQueues(std::function<void()> onReply);
    // What a received command does on the bridge; Setup goes through applySetup.
    void apply(const WebviewCommand& command);
    // Replaces the frame set unless `setup` equals the current one in all seven fields (opening
    // happens outside the frame-set mutex). A set larger than the child draws (frame_set.h) or
    // whose images cannot hold a frame of its size is refused with a line on standard error: the
    // set becomes none. A new set that can take frames raises the repaint flag; none (refused, or
    // an object missing) and one with a side below 1 ask for no repaint. True when it changed.
    bool applySetup(const Setup& setup);
    // Clearing the flag (Quit, the watchdog, shutdown) also notes when the process began to end.
    void setRunning(bool running);
    void touchHeartbeat() { *lastHeartbeat_.lock() = std::chrono::steady_clock::now(); }
    std::chrono::steady_clock::time_point lastHeartbeat() { return *lastHeartbeat_.lock(); }
    double currentScale() { return *currentScale_.lock(); }

    // ---- The browser's side ----
    bool isRunning() const { return running_.load(); }
    // The oldest pending pointer position not yet passed on with an event batch.
    bool takeMouseState(int32_t xy[2]);
    // The oldest pending batch as records (the 24-byte window event records) into `records`,
    // whose capacity *count holds; *count becomes the number of events. A batch larger than the
    // capacity is dropped whole (count unchanged, false); with none pending count is 0, false.
    // With `pointer`, the position the pointer must be moved to before the batch, when the link
    // received one the browser side has not taken yet (set to none otherwise).
    bool takeInputEvent(WindowEvent* records, int32_t* count, std::optional<MouseState>* pointer = nullptr);
    // Copies the pending address into `buffer` (zero-terminated) when its length + 1 is smaller
    // than `length`; an address that does not fit is dropped. The pending address is taken either way.
    bool takeNavigateAddress(char* buffer, int32_t length);
    bool takeRefresh() { return refresh_.exchange(false); }
    bool takeRefreshWithoutCache() { return refreshWithoutCache_.exchange(false); }
    bool takeNavigateBack() { return navigateBack_.exchange(false); }
    bool takeNavigateForward() { return navigateForward_.exchange(false); }
    bool takeZoomIn() { return zoomIn_.exchange(false); }
    bool takeZoomOut() { return zoomOut_.exchange(false); }
    bool takeZoomReset() { return zoomReset_.exchange(false); }
    bool isFocused() const { return focus_.load(); }
    // Offers a HeartbeatAnswer when a Heartbeat came since the last call.
    void answerHeartbeat() {
        if (heartbeatAnswerDue_.exchange(false)) offerReply(HeartbeatAnswer{});
    }
    bool repaintRequested() const { return repaint_.load(); }
    void grantFrame() { frameToken_.store(true); }
    // Stores the scale, then offers a CurrentScale reply.
    void setScale(double factor);
    // Offer a Log or SetMouseCursor reply; message and source are repaired to valid UTF-8 and cut
    // to kLogMessageBytes and kLogSourceBytes (a page may log text of any size).
    void sendLog(int32_t level, const char* message, const char* source, int32_t line);
    void setMouseCursor(int32_t cursor);
    // Offers a PageState reply (the address repaired and cut as a Log's source).
    void sendPageState(const PageCondition& condition, const char* address);
    // Offers a PageRequest reply (the origin repaired and cut the same way).
    void sendPageRequest(const PageRequest& request);
    bool viewSize(int32_t* width, int32_t* height);
    // One painted frame (BGRA, rows top-down) into the frame set.
    void writeFrame(int32_t width, int32_t height, const uint8_t* pixels);

    // Replies waiting for the writer (0 before the link started).
    size_t pendingReplies();

    // ---- The end of the process ----
    // The steady-clock time the running flag was cleared; the epoch while it is set.
    std::chrono::steady_clock::time_point stoppedAt();
    // The process entry's shutdown work (the cookie clean-up) runs until `deadline` at most: the
    // watchdog lets the process live that long after its second of grace, then ends it.
    void beginShutdownWork(std::chrono::steady_clock::time_point deadline);
    void endShutdownWork();
    // The deadline of the shutdown work running now, if any.
    std::optional<std::chrono::steady_clock::time_point> shutdownWorkDeadline();

private:
    void offerReply(WebviewReply reply);

    Mutex<std::optional<std::string>> pendingAddress_{"Bridge::pendingAddress"};
    std::atomic<bool> running_{true};
    Mutex<std::chrono::steady_clock::time_point> stoppedAt_{"Bridge::stoppedAt"};
    Mutex<std::optional<std::chrono::steady_clock::time_point>> shutdownWork_{"Bridge::shutdownWork"};
    Mutex<std::chrono::steady_clock::time_point> lastHeartbeat_{"Bridge::lastHeartbeat",
                                                                std::chrono::steady_clock::now()};
    Mutex<std::shared_ptr<MouseQueue>> mouse_{"Bridge::mouse"};
    Mutex<std::shared_ptr<EventQueue>> events_{"Bridge::events"};
    Mutex<std::shared_ptr<ReplyQueue>> replies_{"Bridge::replies"};
    Mutex<std::unique_ptr<FrameSet>> frameSet_{"Bridge::frameSet"};
    std::optional<Setup> lastRefused_;  // the link thread only: a refusal is reported once
    std::optional<PointerPosition> linkPointer_;  // the link thread only: the last position received
    uint64_t pointerTaken_ = 0;                  // the browser side only: the newest position passed on
    Mutex<double> currentScale_{"Bridge::currentScale", 1.0};
    std::atomic<bool> refresh_{false}, refreshWithoutCache_{false}, navigateBack_{false}, navigateForward_{false},
        zoomIn_{false}, zoomOut_{false}, zoomReset_{false};
    std::atomic<bool> repaint_{false};
    std::atomic<bool> heartbeatAnswerDue_{false};
    std::atomic<bool> frameToken_{true};
    std::atomic<bool> focus_{true};
};

// The event record of one decoded event (the window event of the same kind and payload).
WindowEvent event_record(const WebviewEvent& event);

}  // namespace Mirn::Webview

// The bridge functions on the process's bridge (the link's start and stop are in link.h).
namespace Mirn::child_process {

bool is_running();
bool take_mouse_state(int32_t xy[2]);
bool take_input_event(WindowEvent* records, int32_t* count);
bool take_navigate_address(char* buffer, int32_t length);
bool take_refresh();
bool take_refresh_without_cache();
bool take_navigate_back();
bool take_navigate_forward();
bool take_zoom_in();
bool take_zoom_out();
bool take_zoom_reset();
bool is_focused();
bool repaint_requested();
void grant_frame();
// Nanoseconds of a monotonic clock since its first call.
int64_t now_nanos();
void set_scale(double factor);
void send_log(int32_t level, const char* message, const char* source, int32_t line);
void set_mouse_cursor(int32_t cursor);
bool view_size(int32_t* width, int32_t* height);
void write_frame(int32_t width, int32_t height, const uint8_t* pixels);

}  // namespace Mirn::child_process
