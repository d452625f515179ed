/*
 * Keeps an RTSP source playing on a background thread, starting a new session after each failure
 * until told to stop. Starting cleans and parses the caller's texts, then launches a thread that
 * loops through connecting, playing and waiting to retry. A relay sits between each session and
 * the owner's callback to notice the first frame. Thread and owner share a progress object with
 * phase, last error, retry time and label, from which the status is read without disturbing the
 * session. The handle's mutex guards the current receiver and is held while an old thread is
 * joined.
 */
#include "mirn_rs/video/rtsp.h"

#include <poll.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "utils/log.h"
#include "utils/mirn_assert.h"

namespace mirn_rs::video::rtsp {

namespace rtsp_detail {
// Stops and joins the receiver thread; a second stop finds nothing to do.
struct RunningRtspReceiver {
    StopSender stop;
    std::thread thread;

    RunningRtspReceiver() = default;
    RunningRtspReceiver(const RunningRtspReceiver&) = delete;
    RunningRtspReceiver& operator=(const RunningRtspReceiver&) = delete;
    ~RunningRtspReceiver() { halt(); }

    // The signal must go out before the join, which otherwise would wait for a session that has no
    // reason to end.
    void halt() {
        if (!thread.joinable()) return;
        stop.send();
        thread.join();
    }
};
}  // namespace rtsp_detail
using rtsp_detail::RunningRtspReceiver;
namespace {

// Waits for the pause or the stop signal; true when the stop came first. When both are ready at
// the same wake-up either may win.
bool stopped_during_pause(const StopReceiver& stop, std::chrono::nanoseconds pause) {
    static thread_local std::mt19937 generator{std::random_device{}()};
    // A fixed end time, so early wake-ups of poll do not lengthen the pause.
    const auto end = std::chrono::steady_clock::now() + pause;
    for (;;) {
        const bool stopFirst = (generator() & 1) != 0;
        const bool timerReady = std::chrono::steady_clock::now() >= end;
        if (stopFirst && stop.given()) return true;
        if (timerReady) return false;
        if (stop.given()) return true;
        pollfd watched{stop.fd(), POLLIN, 0};
        // The cast drops fractions of a millisecond, so 1 is added: with 0.4 ms left, poll waits 1
        // ms instead of spinning on 0. The lower bound of 0 matters because poll treats a negative
        // timeout as endless.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        ::poll(&watched, 1, static_cast<int>(std::max<int64_t>(left.count() + 1, 0)));
    }
}

void receiver_thread(RtspReceiverSettings settings) { session_task(std::move(settings)); }

// Monotonic time, unaffected by changes to the wall clock. The retry time is stored and compared
// on this clock.
int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Accepts null, since session_task can run without a progress object.
void set_phase(RtspReceiverProgress* progress, RtspReceiverPhase phase) {
    if (progress != nullptr) progress->phase.store(static_cast<uint32_t>(phase));
}

// Between one session and the owner's callback: the session's first frame marks it playing and,
// after failed sessions, says once that the source is back.
struct SessionRelay {
    FrameCallback callback = nullptr;
    void* userData = nullptr;
    RtspReceiverProgress* progress = nullptr;
    // Points at the counter in session_task, which carries over from one session to the next.
    int32_t* failures = nullptr;
    bool delivered = false;

    static void frame(void* self, const uint8_t* data, int32_t length) {
        auto* relay = static_cast<SessionRelay*>(self);
        // The first frame, not a successful connection, counts as playing. It also clears the last
        // error and the failure count: after two failed sessions it logs 2 attempts, and a later
        // failure counts from 1 again.
        if (!relay->delivered) {
            relay->delivered = true;
            set_phase(relay->progress, RtspReceiverPhase::playing);
            if (relay->progress != nullptr) relay->progress->setError({});
            if (*relay->failures > 0) {
                const std::string label = relay->progress != nullptr ? relay->progress->currentLabel() : std::string();
                MIRN_LOG_INFO("RTSP source %s plays again after %d failed attempts",
                              label.empty() ? "(unnamed)" : label.c_str(), *relay->failures);
                *relay->failures = 0;
            }
        }
        relay->callback(relay->userData, data, length);
    }
};

}  // namespace

// Runs sessions one after another. It returns when a session ends without an error or when a stop
// arrives during the pause; an error leads to another try, with no limit on their number.
void session_task(RtspReceiverSettings settings, std::chrono::nanoseconds retryDelay, const SessionTiming& timing) {
    RtspReceiverProgress* progress = settings.progress.get();
    int32_t failures = 0;  // since the last session that delivered a frame
    for (;;) {
        std::optional<std::string> error;
        {
            set_phase(progress, RtspReceiverPhase::connecting);
            // Fresh copies for every session: nothing a failed session learned carries over.
            SessionArgs args = settings.session;
            // Must copy the owner's callback and user data before the next two lines replace them
            // in args.
            SessionRelay relay{args.callback, args.userData, progress, &failures};
            args.callback = &SessionRelay::frame;
            args.userData = &relay;
            error = run_session(args, settings.stop, timing);
        }
        // No error means the session ended in an orderly way, so nothing is retried.
        if (!error) return;
        ++failures;
        const std::string label = progress != nullptr ? progress->currentLabel() : std::string();
        if (label.empty()) {
            MIRN_LOG_ERROR("RTSP client error: %s", error->c_str());
        } else {
            MIRN_LOG_ERROR("RTSP client error: %s (source %s)", error->c_str(), label.c_str());
        }
        if (progress != nullptr) {
            progress->setError(*error);
            // Stored before the phase changes, so a reader that sees the retrying phase finds the
            // matching retry time.
            progress->retryAtNs.store(steady_ns() + retryDelay.count());
        }
        set_phase(progress, RtspReceiverPhase::retrying);
        if (stopped_during_pause(settings.stop, retryDelay)) return;
    }
}

std::optional<Url> parse_receiver_url(const std::string& text, std::string& error) {
    const std::string full = text.rfind("rtsp://", 0) == 0 ? text : "rtsp://" + text;
    return parse_url(full, error);
}

// Copies valid UTF-8 unchanged and puts a replacement character in place of each bad sequence, so
// the result can be used as text everywhere. The input must be non-null and end with a zero byte.
std::string to_valid_utf8(const char* text) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const unsigned char c = *p;
        // The lead byte sets the sequence length and the lowest code point that needs it. Length
        // stays 0 for bytes that cannot start a sequence.
        size_t length = 0;
        uint32_t lowest = 0;
        if (c < 0x80) length = 1;
        else if (c >= 0xC2 && c <= 0xDF) length = 2, lowest = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) length = 3, lowest = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) length = 4, lowest = 0x10000;
        bool valid = length > 0;
        // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F and 0x07 for lengths 2, 3
        // and 4. E2 82 AC starts with 2, becomes 0x82, then 0x20AC.
        uint32_t code = length == 1 ? c : (c & (0x7F >> length));
        // Stops at the first byte that is not a continuation. The closing zero is not one either,
        // so a sequence cut off at the end is not read past.
        for (size_t i = 1; valid && i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) valid = false;
            else code = (code << 6) | (p[i] & 0x3F);
        }
        // Rejects overlong forms, such as E0 80 80 for 0, values beyond Unicode and the surrogate
        // range.
        if (valid && (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
        if (!valid) {
            out += "\xEF\xBF\xBD";
            // A maximal prefix of a sequence counts as one bad sequence; a stray byte as one.
            size_t skip = 1;
            while (skip < length && (p[skip] & 0xC0) == 0x80) ++skip;
            // For E2 82 41 the first two bytes become one replacement and 41 is then read as a
            // normal letter.
            p += (length > 1 && skip > 1) ? skip : 1;
            continue;
        }
        out.append(reinterpret_cast<const char*>(p), length);
        p += length;
    }
    return out;
}

struct RtspReceiver {
    std::mutex mutex;
    std::unique_ptr<RunningRtspReceiver> running;
    // Shared with the thread, which writes to it; set and cleared together with running.
    std::shared_ptr<RtspReceiverProgress> progress;  // of the running receiver
};

struct RtspReceiverHandle {
    std::shared_ptr<RtspReceiver> state;
};

RtspReceiverHandle* rtsp_receiver_new() { return new RtspReceiverHandle{std::make_shared<RtspReceiver>()}; }

// False is returned only for a URL that does not parse, and the current receiver then keeps
// running. Connecting happens on the thread, so its failures show up in the log and the status,
// not here.
bool rtsp_receiver_start(RtspReceiverHandle* handle, FrameCallback callback, void* userData, const char* url,
                         const char* username, const char* password, bool h264, const char* label) {
    MIRN_ASSERT(handle != nullptr && callback != nullptr && url != nullptr && username != nullptr && password != nullptr);
    std::string error;
    std::optional<Url> parsed = parse_receiver_url(to_valid_utf8(url), error);
    if (!parsed) {
        MIRN_LOG_ERROR("Failed to init RTSP receiver: %s", error.c_str());
        return false;
    }
    auto [sender, receiver] = make_stop_channel();
    auto progress = std::make_shared<RtspReceiverProgress>();
    // Set before the thread starts, so the first log line can already name the source.
    progress->setLabel(to_valid_utf8(label != nullptr ? label : ""));
    RtspReceiverSettings settings{
        SessionArgs{std::move(*parsed), to_valid_utf8(username), to_valid_utf8(password), h264, callback, userData},
        std::move(receiver), progress};
    auto part = std::make_unique<RunningRtspReceiver>();
    part->stop = std::move(sender);
    part->thread = std::thread(receiver_thread, std::move(settings));

    std::lock_guard lock(handle->state->mutex);
    std::unique_ptr<RunningRtspReceiver> replaced = std::move(handle->state->running);
    handle->state->running = std::move(part);
    handle->state->progress = std::move(progress);
    // The new thread is already running while the old one is joined under the mutex, so the two
    // can overlap for a moment.
    if (replaced) replaced->halt();
    return true;
}

void rtsp_receiver_set_label(RtspReceiverHandle* handle, const char* label) {
    MIRN_ASSERT(handle != nullptr);
    std::lock_guard lock(handle->state->mutex);
    // Without a running receiver there is no progress object, and the new label is dropped.
    if (handle->state->progress) handle->state->progress->setLabel(to_valid_utf8(label != nullptr ? label : ""));
}

// Returns a default status when nothing runs.
RtspReceiverStatus rtsp_receiver_status(RtspReceiverHandle* handle) {
    MIRN_ASSERT(handle != nullptr);
    std::lock_guard lock(handle->state->mutex);
    RtspReceiverStatus status;
    if (!handle->state->running || !handle->state->progress) return status;
    const RtspReceiverProgress& progress = *handle->state->progress;
    // Read once, so the test below and the returned phase agree even if the thread moves on
    // meanwhile.
    status.phase = static_cast<RtspReceiverPhase>(progress.phase.load());
    status.lastError = progress.lastError();
    if (status.phase == RtspReceiverPhase::retrying) {
        // Nanoseconds to seconds: 1.5e9 left gives 1.5. A retry time that has just passed gives 0
        // instead of a negative number.
        status.retryInS = std::max(0.0, static_cast<double>(progress.retryAtNs.load() - steady_ns()) * 1e-9);
    }
    return status;
}

void rtsp_receiver_stop(RtspReceiverHandle* handle) {
    MIRN_ASSERT(handle != nullptr);
    std::lock_guard lock(handle->state->mutex);
    if (handle->state->running) {
        handle->state->running->halt();
        handle->state->running.reset();
        // Dropped with the receiver, so its last error does not show in a later status.
        handle->state->progress.reset();
    }
}

// 1 covers connecting and waiting to retry as well as playing; the status call tells them apart.
uint32_t rtsp_receiver_state(RtspReceiverHandle* handle) {
    MIRN_ASSERT(handle != nullptr);
    std::lock_guard lock(handle->state->mutex);
    return handle->state->running ? 1 : 0;
}

// Null is accepted. The thread is joined before the handle is deleted.
void rtsp_receiver_free(RtspReceiverHandle* handle) {
    if (handle == nullptr) return;
    rtsp_receiver_stop(handle);
    delete handle;
}

}  // namespace mirn_rs::video::rtsp
