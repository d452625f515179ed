/*
 * Carries commands from the link to the browser loop and replies back, through one object per
 * process. Pointer positions and event batches travel in queues, while requests that may merge are
 * kept as flags or as a single pending address. A position can arrive alone or with an event
 * batch, and a running order number keeps either path from delivering one that is already
 * outdated. Frames are copied into the current frame set under the same lock that a Setup needs to
 * replace it. Until the queues are published, whatever needs one is dropped.
 */
#include "plugins/webview/child_process/bridge.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "plugins/webview/ipc_message/shared_frames.h"
#include "utils/str.h"

namespace Mirn::Webview {

Bridge& Bridge::process() {
    static Bridge* bridge = new Bridge;  // never destroyed: threads may use it up to _exit
    return *bridge;
}

// Each call makes new queues and replaces the earlier ones, whose remaining items can then be
// reached only by holders of the old pointers. onReply runs on whichever thread offers a reply,
// after the reply is queued.
LinkQueues Bridge::publishQueues(std::function<void()> onReply) {
    LinkQueues q{std::make_shared<MouseQueue>(kQueueCapacity), std::make_shared<EventQueue>(kQueueCapacity),
                 std::make_shared<ReplyQueue>(kQueueCapacity, std::move(onReply))};
    *mouse_.lock() = q.mouse;
    *events_.lock() = q.events;
    *replies_.lock() = q.replies;
    return q;
}

// Flag commands merge: two Refresh commands that arrive before the loop looks leave one flag set.
// linkPointer_ has no lock, so commands must be applied by one thread at a time.
void Bridge::apply(const WebviewCommand& command) {
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Setup>) {
                applySetup(c);
            } else if constexpr (std::is_same_v<C, MouseState>) {
                // Numbers positions from 1 upwards and remembers the newest even if the queue
                // below is full, so the next event batch still carries it.
                linkPointer_ = PointerPosition{c, (linkPointer_ ? linkPointer_->order : 0) + 1};
                // The queue pointer is copied under the lock and the offer is made after its
                // release, so a swap of queues never waits for an offer.
                if (auto q = *mouse_.lock()) q->tryOffer(*linkPointer_);
            } else if constexpr (std::is_same_v<C, Events>) {
                if (auto q = *events_.lock()) q->tryOffer(EventBatch{c.events, linkPointer_});
            } else if constexpr (std::is_same_v<C, Navigate>) {
                *pendingAddress_.lock() = c.address;
            } else if constexpr (std::is_same_v<C, NavigateBack>) {
                navigateBack_.store(true);
            } else if constexpr (std::is_same_v<C, NavigateForward>) {
                navigateForward_.store(true);
            } else if constexpr (std::is_same_v<C, Refresh>) {
                refresh_.store(true);
            } else if constexpr (std::is_same_v<C, RefreshWithoutCache>) {
                refreshWithoutCache_.store(true);
            } else if constexpr (std::is_same_v<C, Heartbeat>) {
                touchHeartbeat();
                heartbeatAnswerDue_.store(true);  // the browser loop's to answer
            } else if constexpr (std::is_same_v<C, Quit>) {
                setRunning(false);
            } else if constexpr (std::is_same_v<C, ZoomIn>) {
                zoomIn_.store(true);
            } else if constexpr (std::is_same_v<C, ZoomOut>) {
                zoomOut_.store(true);
            } else if constexpr (std::is_same_v<C, ZoomReset>) {
                zoomReset_.store(true);
            } else if constexpr (std::is_same_v<C, Focused>) {
                focus_.store(c.value);
            }
        },
        command);
}

// Returns false only when the current set already has this very setup. A refused setup still
// replaces the current set, with nothing, and returns true; sent again, it is tried again.
bool Bridge::applySetup(const Setup& setup) {
    {
        auto set = frameSet_.lock();
        if (*set && (*set)->setup() == setup) return false;
    }
    std::string refusal = frame_set_size_refusal(setup.width, setup.height);
    std::unique_ptr<FrameSet> opened = refusal.empty() ? FrameSet::New::open(setup) : nullptr;
    // A setup whose images need no bytes is let through although it takes no frames, so viewSize
    // can still report its size.
    if (opened && image_bytes(setup.width, setup.height) > 0 && !opened->writable()) {
        refusal = "its images hold " + std::to_string(opened->smallestImageBytes()) + " bytes, a frame needs " +
                  std::to_string(image_bytes(setup.width, setup.height));
        opened.reset();
    }
    // The same refused setup, repeated, is reported once; a different refusal or a success in
    // between makes it be reported again.
    if (!refusal.empty() && !(lastRefused_ && *lastRefused_ == setup)) {
        std::fprintf(stderr, "Refused the frame set of %d x %d pixels: %s\n", setup.width, setup.height, refusal.c_str());
        std::fflush(stderr);
    }
    lastRefused_ = refusal.empty() ? std::nullopt : std::optional<Setup>(setup);
    // Only a set that can take a frame asks for one: without one the loop would ask the engine
    // to resize and repaint every pass for nothing.
    const bool takesFrames = opened && opened->writable();
    std::unique_ptr<FrameSet> old;
    {
        auto set = frameSet_.lock();
        old = std::move(*set);
        *set = std::move(opened);
    }
    old.reset();  // unmapped outside the lock
    if (takesFrames) repaint_.store(true);
    return true;
}

// Gives one position per call, oldest first. pointerTaken_ is shared with takeInputEvent and has
// no lock, so both must be called from the same thread.
bool Bridge::takeMouseState(int32_t xy[2]) {
    std::shared_ptr<MouseQueue> q = *mouse_.lock();
    if (!q) return false;
    for (;;) {
        std::optional<PointerPosition> m = q->tryTake();
        if (!m) return false;
        // If a batch has already delivered order 7, the queued 5, 6 and 7 are skipped here and 8
        // is the next one returned.
        if (m->order <= pointerTaken_) continue;  // passed on with a batch already
        pointerTaken_ = m->order;
        xy[0] = m->state.x;
        xy[1] = m->state.y;
        return true;
    }
}

WindowEvent event_record(const WebviewEvent& event) {
    return std::visit(
        [](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, KeyEvent>) {
                return WindowEvent::keyEvent(e.key, e.scancode, e.actions, e.mods);
            } else if constexpr (std::is_same_v<E, MouseButtonEvent>) {
                return WindowEvent::mouseButtonEvent(e.key, e.actions, e.mods);
            } else if constexpr (std::is_same_v<E, ScrollEvent>) {
                return WindowEvent::scrollEvent(e.x, e.y);
            } else if constexpr (std::is_same_v<E, CharEvent>) {
                return WindowEvent::charEvent(e.c);
            } else if constexpr (std::is_same_v<E, FramebufferResizeEvent>) {
                return WindowEvent::framebufferResizeEvent(e.framebuffer_size[0], e.framebuffer_size[1]);
            } else if constexpr (std::is_same_v<E, WindowResizeEvent>) {
                return WindowEvent::windowResizeEvent(e.window_size[0], e.window_size[1]);
            } else if constexpr (std::is_same_v<E, WindowPosEvent>) {
                return WindowEvent::windowPosEvent(e.window_position[0], e.window_position[1]);
            } else if constexpr (std::is_same_v<E, WindowFocusEvent>) {
                return WindowEvent::windowFocusEvent(e.is_focused);
            } else if constexpr (std::is_same_v<E, TouchInputEvent>) {
                // The action is sent as its position in the variant, so reordering the variant's
                // alternatives would change the meaning of the records.
                return WindowEvent::touchInputEvent(e.touch_id, static_cast<int32_t>(e.action.index()), e.pos[0],
                                                    e.pos[1]);
            } else {
                // Any alternative without a branch above ends up here, so a new event type needs
                // its own branch or it arrives as a shutdown.
                return WindowEvent(WindowEventKind::ShutdownEvent);
            }
        },
        event);
}

// On entry count holds the room in records, on success the number written. A batch without events
// still returns true with a count of 0, so the result, not the count, tells whether a batch was
// taken.
bool Bridge::takeInputEvent(WindowEvent* records, int32_t* count, std::optional<MouseState>* pointer) {
    if (pointer != nullptr) pointer->reset();
    if (count == nullptr) return false;
    if (records == nullptr) {
        *count = 0;
        return false;
    }
    std::optional<EventBatch> batch;
    if (auto q = *events_.lock()) batch = q->tryTake();
    if (!batch) {
        *count = 0;
        return false;
    }
    const std::vector<WebviewEvent>& events = batch->events;
    // Dropped whole; its pointer position stays for takeMouseState.
    if (events.size() > static_cast<size_t>(*count < 0 ? 0 : *count)) return false;
    // The batch's position is given only if it is newer than the last one delivered; otherwise the
    // pointer would jump back to where it was before.
    if (pointer != nullptr && batch->pointer && batch->pointer->order > pointerTaken_) {
        pointerTaken_ = batch->pointer->order;
        *pointer = batch->pointer->state;
    }
    for (size_t i = 0; i < events.size(); ++i) records[i] = event_record(events[i]);
    *count = static_cast<int32_t>(events.size());
    return true;
}

bool Bridge::takeNavigateAddress(char* buffer, int32_t length) {
    std::optional<std::string> address;
    {
        auto pending = pendingAddress_.lock();
        // Moving out of an optional leaves it engaged with an emptied string, so without the reset
        // the next call would find an address again. A newer Navigate overwrites one not yet
        // taken.
        address = std::move(*pending);
        pending->reset();
    }
    if (!address || buffer == nullptr || length <= 0) return false;
    if (address->size() + 1 >= static_cast<size_t>(length)) return false;
    std::memcpy(buffer, address->data(), address->size());
    buffer[address->size()] = '\0';
    return true;
}

// With no queue published, or with a full one, the reply is lost and the caller is not told.
void Bridge::offerReply(WebviewReply reply) {
    std::shared_ptr<ReplyQueue> q = *replies_.lock();
    if (q) q->tryOffer(std::move(reply));
}

// The factor is stored first, so it is kept even when the report of it is dropped.
void Bridge::setScale(double factor) {
    *currentScale_.lock() = factor;
    offerReply(CurrentScale{factor});
}

namespace {

// Valid UTF-8 of at most `limit` bytes: cut at a character's start, "…" put where text was cut.
std::string repaired_and_cut(const char* text, size_t limit) {
    std::string out = repair_utf8(text != nullptr ? text : "");
    if (out.size() <= limit) return out;
    constexpr std::string_view kCut = "\u2026";
    // The limit must be at least the mark's 3 bytes, or this subtraction wraps around. With a
    // limit of 10, end starts at 7; if bytes 6 to 8 form one character, it steps back to 6, and
    // the result is 6 + 3 = 9 bytes.
    size_t end = limit - kCut.size();
    while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
    out.resize(end);
    out += kCut;
    return out;
}

}  // namespace

void Bridge::sendLog(int32_t level, const char* message, const char* source, int32_t line) {
    offerReply(Log{level, repaired_and_cut(message, kLogMessageBytes), repaired_and_cut(source, kLogSourceBytes), line});
}

void Bridge::sendPageState(const PageCondition& condition, const char* address) {
    offerReply(PageState{condition, repaired_and_cut(address, kLogSourceBytes)});
}

// Only the origin is repaired and cut; passed as a C string, it also ends at its first zero byte.
void Bridge::sendPageRequest(const PageRequest& request) {
    offerReply(PageRequest{request.kind, repaired_and_cut(request.origin.c_str(), kLogSourceBytes), request.repeats});
}

// The exchange lets only the call that really stops the process record the time, so a repeated
// stop does not move it. Starting again clears it.
void Bridge::setRunning(bool running) {
    if (running) {
        running_.store(true);
        *stoppedAt_.lock() = {};
    } else if (running_.exchange(false)) {
        *stoppedAt_.lock() = std::chrono::steady_clock::now();
    }
}

std::chrono::steady_clock::time_point Bridge::stoppedAt() { return *stoppedAt_.lock(); }

// There is one deadline and no nesting: a second begin replaces the first, and a single end clears
// it.
void Bridge::beginShutdownWork(std::chrono::steady_clock::time_point deadline) { *shutdownWork_.lock() = deadline; }
void Bridge::endShutdownWork() { shutdownWork_.lock()->reset(); }
std::optional<std::chrono::steady_clock::time_point> Bridge::shutdownWorkDeadline() { return *shutdownWork_.lock(); }

void Bridge::setMouseCursor(int32_t cursor) { offerReply(SetMouseCursor{cursor}); }

// Counts what is still queued; a reply the writer has already taken is no longer included, so 0
// does not prove that everything was sent.
size_t Bridge::pendingReplies() {
    std::shared_ptr<ReplyQueue> q = *replies_.lock();
    return q ? q->size() : 0;
}

// Either output may be null, and both stay untouched when there is no frame set.
bool Bridge::viewSize(int32_t* width, int32_t* height) {
    auto set = frameSet_.lock();
    if (!*set) return false;
    if (width != nullptr) *width = (*set)->width();
    if (height != nullptr) *height = (*set)->height();
    return true;
}

void Bridge::writeFrame(int32_t width, int32_t height, const uint8_t* pixels) {
    auto set = frameSet_.lock();  // held for the whole copy: a Setup cannot release the set meanwhile
    FrameSet* frames = set->get();
    // A frame painted at the old size can arrive after a Setup. It is dropped here before the
    // token is used up and with the repaint request left as it was, so a frame of the right size
    // can still follow.
    if (frames == nullptr || width != frames->width() || height != frames->height() || pixels == nullptr) return;
    if (!frames->writable()) return;
    if (!frameToken_.exchange(false)) {
        repaint_.store(true);  // a second paint in one pass: ask for a fresh one next pass
        return;
    }
    // Cleared while the set's lock is held: a Setup raises the request only after swapping the
    // sets, so a write to the old set cannot wipe out the request made for the new one.
    repaint_.store(false);
    frames->write(pixels);
}

}  // namespace Mirn::Webview

namespace Mirn::child_process {

using Webview::Bridge;

// These free functions forward to the one Bridge of the process and keep no state of their own.
bool is_running() { return Bridge::process().isRunning(); }
bool take_mouse_state(int32_t xy[2]) { return Bridge::process().takeMouseState(xy); }
// This form has no place for a batch's pointer position, so its caller gets positions from
// take_mouse_state.
bool take_input_event(WindowEvent* records, int32_t* count) { return Bridge::process().takeInputEvent(records, count); }
bool take_navigate_address(char* buffer, int32_t length) { return Bridge::process().takeNavigateAddress(buffer, length); }
bool take_refresh() { return Bridge::process().takeRefresh(); }
bool take_refresh_without_cache() { return Bridge::process().takeRefreshWithoutCache(); }
bool take_navigate_back() { return Bridge::process().takeNavigateBack(); }
bool take_navigate_forward() { return Bridge::process().takeNavigateForward(); }
bool take_zoom_in() { return Bridge::process().takeZoomIn(); }
bool take_zoom_out() { return Bridge::process().takeZoomOut(); }
bool take_zoom_reset() { return Bridge::process().takeZoomReset(); }
bool is_focused() { return Bridge::process().isFocused(); }
bool repaint_requested() { return Bridge::process().repaintRequested(); }
void grant_frame() { Bridge::process().grantFrame(); }

// Counts from the first call, which sets the start and returns a value near 0. The clock is
// monotonic, so results can be compared within this process but not with those of another.
int64_t now_nanos() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

void set_scale(double factor) { Bridge::process().setScale(factor); }
void send_log(int32_t level, const char* message, const char* source, int32_t line) {
    Bridge::process().sendLog(level, message, source, line);
}
void set_mouse_cursor(int32_t cursor) { Bridge::process().setMouseCursor(cursor); }
bool view_size(int32_t* width, int32_t* height) { return Bridge::process().viewSize(width, height); }
void write_frame(int32_t width, int32_t height, const uint8_t* pixels) {
    Bridge::process().writeFrame(width, height, pixels);
}

}  // namespace Mirn::child_process
