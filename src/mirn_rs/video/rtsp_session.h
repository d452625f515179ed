#pragma once
// One RTSP session against a camera: DESCRIBE (answering a Basic or Digest challenge), the
// choice of the one video stream of the wanted codec, SETUP of RTP over UDP unicast, PLAY, then
// every whole frame to the frame callback until the stream fails, goes silent for 5 seconds or
// the stop signal comes. The session runs on the calling thread with a poller of its own over
// the RTSP connection, the RTP and RTCP sockets and the stop signal; the frame callback runs
// there, one frame at a time.
//
// Traps: the server is not trusted (every request times out after 10 s, replies are bounded,
// RTP and RTCP are taken only from the server's address), the stop signal ends the session in
// any phase with success, and credentials never appear in a request line, an error text or the
// log.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "mirn_rs/video/frame_callback.h"
#include "mirn_rs/video/url.h"

namespace mirn_rs::video {
class StopReceiver;
}

namespace mirn_rs::video::rtsp {

using SessionClock = std::chrono::steady_clock::time_point (*)();

struct SessionArgs {
    Url url;
    std::string username;
    std::string password;
    bool h264 = true;
    FrameCallback callback = nullptr;
    void* userData = nullptr;
};

struct SessionTiming {
    SessionClock clock = &std::chrono::steady_clock::now;  // tests move time on
    std::chrono::nanoseconds frameTimeout = std::chrono::seconds(5);
    std::chrono::nanoseconds requestTimeout = std::chrono::seconds(10);
};

// Nothing once the stop signal was seen; otherwise the failure's text ("EOF", "RTSP connection
// timed out", "No compatible video stream was found. Are you using the correct codec?", or the
// client's own).
std::optional<std::string> run_session(const SessionArgs& args, const StopReceiver& stop,
                                       const SessionTiming& timing = {});

// Whether an item that arrives at `now` comes too late after the last delivered frame: more
// than `limit` later (exactly `limit` still passes).
inline bool frame_gap_exceeded(std::chrono::steady_clock::time_point lastFrame,
                               std::chrono::steady_clock::time_point now, std::chrono::nanoseconds limit) {
    return now - lastFrame > limit;
}

}  // namespace mirn_rs::video::rtsp
