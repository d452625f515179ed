#pragma once
// The RTSP receiver: pulls one H.264 or JPEG stream from an RTSP server (a network camera) and
// hands every whole frame to the owner's frame callback. Each started receiver has one thread;
// on it the session task runs one RTSP session after another (a failed session is logged as
// "RTSP client error: ..." and retried after 2 seconds) until the stop signal.
//
// A C-style interface on an opaque handle, called by the owner (one thread). The callback runs
// on the receiver's thread. Stop and free return only after that thread has ended, so no
// callback follows them; the callback therefore must never call its own receiver's interface.
// The state stays 1 from a successful start until stop, whatever the server does.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "mirn_rs/video/frame_callback.h"
#include "mirn_rs/video/rtsp_session.h"
#include "mirn_rs/video/stop_signal.h"
#include "mirn_rs/video/url.h"

namespace mirn_rs::video::rtsp {

struct RtspReceiverHandle;

RtspReceiverHandle* rtsp_receiver_new();
// "rtsp://" is put in front of a URL that does not begin with it; a URL that does not parse is
// logged ("Failed to init RTSP receiver: ...") and false returned, a running receiver untouched.
// A start on a running receiver replaces it (the old thread has ended when start returns).
// `label` names the source in the receiver's log lines (the owner's entity, stream and the URL
// without credentials); empty leaves the lines unnamed.
bool rtsp_receiver_start(RtspReceiverHandle* handle, FrameCallback callback, void* userData, const char* url,
                         const char* username, const char* password, bool h264, const char* label = "");
void rtsp_receiver_stop(RtspReceiverHandle* handle);
// 1 from a successful start until stop, else 0.
uint32_t rtsp_receiver_state(RtspReceiverHandle* handle);

// What a receiver's thread is doing, for its owner's panel: connecting (a session is being set
// up), playing (its session has delivered a frame), retrying (the last session failed; the next
// starts in `retryInS` seconds).
enum class RtspReceiverPhase : uint32_t { stopped = 0, connecting = 1, playing = 2, retrying = 3 };
struct RtspReceiverStatus {
    RtspReceiverPhase phase = RtspReceiverPhase::stopped;
    double retryInS = 0.0;
    // Why the last session failed ("Failed to connect to 10.0.0.5:554: Connection refused"), as
    // logged; empty once a session delivered a frame, and before any failed.
    std::string lastError;
};
RtspReceiverStatus rtsp_receiver_status(RtspReceiverHandle* handle);

// The name of a running receiver's source may change (its owner learns its entity's name later).
void rtsp_receiver_set_label(RtspReceiverHandle* handle, const char* label);

// Shared by the receiver's thread and its owner: the phase and retry time the thread writes, the
// label the owner may rename, the last session's error the thread writes.
struct RtspReceiverProgress {
    std::atomic<uint32_t> phase{static_cast<uint32_t>(RtspReceiverPhase::connecting)};
    std::atomic<int64_t> retryAtNs{0};  // steady clock

    void setLabel(std::string text) {
        std::lock_guard lock(labelMutex);
        label = std::move(text);
    }
    std::string currentLabel() const {
        std::lock_guard lock(labelMutex);
        return label;
    }
    void setError(std::string text) {
        std::lock_guard lock(labelMutex);
        error = std::move(text);
    }
    std::string lastError() const {
        std::lock_guard lock(labelMutex);
        return error;
    }

private:
    mutable std::mutex labelMutex;  // the label and the error
    std::string label;
    std::string error;
};
// Stops a running receiver first; the handle is invalid afterwards.
void rtsp_receiver_free(RtspReceiverHandle* handle);

// What the receiver's thread owns for its whole life: every session gets a fresh copy of the
// session's arguments.
struct RtspReceiverSettings {
    SessionArgs session;
    StopReceiver stop;
    std::shared_ptr<RtspReceiverProgress> progress;  // may be null; its label names the source in log lines
};

// Sessions until one ends without error or the stop signal comes during the pause between them.
// Each failure is one error line; the first frame after failures is one line saying the source
// plays again. `retryDelay` and `timing` exist for tests.
void session_task(RtspReceiverSettings settings, std::chrono::nanoseconds retryDelay = std::chrono::seconds(2),
                  const SessionTiming& timing = {});

// The URL text as the receiver reads it: with "rtsp://" in front unless it begins so (bytewise).
std::optional<Url> parse_receiver_url(const std::string& text, std::string& error);

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(const char* text);

}  // namespace mirn_rs::video::rtsp
