#pragma once
// The com channels as any thread uses them (the plug-in host's functions above all): sends
// collect in the calling thread's pending queues and leave with flushMessages; every thread that
// calls receiveMessage gets its own queue of the messages the links deliver. All per-thread
// state is the calling thread's own, so the operations take no lock but the one around the list
// of receive queues.
//
// The trap: a thread's first receiveMessage only registers its queue and returns false, and so
// does the first call after every restart of the link threads (a link registered or
// unregistered, a reset); messages that arrive before a thread registers are not delivered to it.

#include <cstdint>

#include "network/com_channel_link.h"
#include "utils/slice.h"
#include "utils/uuid.h"

namespace Mirn {

class ComChannelManagerThreadedApi {
public:
    virtual ~ComChannelManagerThreadedApi() = default;
    // Queues a copy in the calling thread's pending queue of the id; false (nothing queued) for
    // a null or empty id, an id whose CRC-32 collides with another in use, a pending queue that
    // is full (dropped silently) or a message over 65535 bytes (refused with an error).
    virtual bool sendMessage(const Uuid& link, const char* id, Slice<const uint8_t> data) = 0;
    // Hands the calling thread's pending messages to the send thread. With the send rate limited,
    // a flush sooner than the set period after the last one discards them, and so does a flush
    // while the send thread's backlog is full.
    virtual void flushMessages() = 0;
    // Whether `idCrc` is the CRC-32 of `name`.
    virtual bool isMessageId(uint32_t idCrc, const char* name) = 0;
    // The next message delivered to the calling thread, waiting up to timeoutMs (0: no wait).
    virtual bool receiveMessage(ReceivedMessage* out, int32_t timeoutMs) = 0;
};

}  // namespace Mirn
