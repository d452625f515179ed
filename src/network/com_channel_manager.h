#pragma once
// Named com channels: messages under text ids (hashed with CRC-32) exchanged with the peers of
// the network links. This is the part the rest of the program calls: queueing outgoing messages
// and reading received ones per id and link. The link side (packing, compression, the send and
// receive threads) hands messages in and out through takeOutgoing and deliver.
// Render thread, except deliver and takeOutgoing, which any thread may call.

#include <cstdint>
#include <memory>
#include <vector>

#include "utils/slice.h"
#include "utils/uuid.h"

namespace Mirn {

struct ComChannelMessage {
    Uuid link;                 // nil: every link
    uint32_t idHash = 0;       // CRC-32 of the message id
    double sentAt = 0.0;       // monotonic seconds when queued
    std::vector<uint8_t> body;
};

class ComChannelManager {
public:
    struct New {
        static ComChannelManager create();
    };
    ComChannelManager();
    ComChannelManager(ComChannelManager&&) noexcept;
    ComChannelManager& operator=(ComChannelManager&&) noexcept;
    ~ComChannelManager();
    explicit operator bool() const { return impl_ != nullptr; }

    // Copies the body and queues it for the send thread; a null or empty id is ignored.
    void sendMessage(const Uuid& link, const char* id, Slice<const uint8_t> body);
    // Received messages of the id: from every link for the nil link, else from that link only.
    int32_t getMessageCount(const Uuid& link, const char* id) const;
    // A view of message `index` among those getMessageCount counts; empty when out of range.
    // Valid until the next endFrame or reset: callers copy the bytes at once.
    Slice<const uint8_t> getMessage(int32_t index, const Uuid& link, const char* id) const;

    // Once per frame after the user interface: makes the frame's outgoing messages available
    // to the send side and releases the received ones of the previous frame.
    void endFrame();
    // Clears every queue (on a project change).
    void reset();

    // Link side.
    void deliver(ComChannelMessage message);
    std::vector<ComChannelMessage> takeOutgoing();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
