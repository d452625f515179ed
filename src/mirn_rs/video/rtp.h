#pragma once
// The RTP receiver: one UDP port (IPv4, every interface), one receive thread that reassembles
// H.264 access units or JPEG images and hands each to the owner's frame callback. No RTSP, SDP
// or RTCP: the owner names the payload format; the clock is 90 kHz.
//
// A C-style interface on an opaque handle. The owner (one thread) calls new, start, is-running,
// stop and free; the callback runs on the receive thread. Stop and free return only after that
// thread has ended, so no callback follows them; the callback therefore must never call its own
// receiver's interface. Start on a running receiver binds a new socket first, so restarting on
// the same port while running fails with "address in use" and the old receiver keeps running.

#include <cstdint>

#include "mirn_rs/video/frame_callback.h"

namespace mirn_rs::video::rtp {

struct RtpReceiverHandle;

RtpReceiverHandle* rtp_receiver_new();
// True once the socket is bound and the thread runs; false, with "Failed to init RTP receiver: "
// and the system's text logged, when the socket cannot be set up. `label` names the source in the
// receiver's log lines (the owner's entity and stream); empty leaves them unnamed.
bool rtp_receiver_start(RtpReceiverHandle* handle, FrameCallback callback, void* userData, uint16_t port,
                        bool h264, const char* label = "");
void rtp_receiver_stop(RtpReceiverHandle* handle);
// Renames a running receiver's source in its log lines.
void rtp_receiver_set_label(RtpReceiverHandle* handle, const char* label);
bool rtp_receiver_is_running(RtpReceiverHandle* handle);
// Stops a running receiver first; the handle is invalid afterwards.
void rtp_receiver_free(RtpReceiverHandle* handle);

}  // namespace mirn_rs::video::rtp
