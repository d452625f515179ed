#pragma once
// Named com channels: small messages under text ids (only their CRC-32 travels) exchanged with
// the peers of the registered links. The engine owns one manager; services and entities use
// this handle on the render thread, other threads the threaded interface (threadedApi()).
//
// The frame queues are guarded by "ComChannelManager::frameQueues", so the boundary modules may
// send, count and copy from their own threads; views from getMessage are for the render thread.
//
// Per frame on the render thread: update() delivers what the links received into per-id frame
// queues, users read (getMessageCount, getMessage) and send (sendMessage) during the frame, and
// submitFrame() hands the frame's outgoing messages to the send thread in one batch and empties
// the frame queues. A message sent during a frame is counted by getMessageCount of its id for
// the rest of that frame too, since it sits in the same per-id queue.
//
// Links: registerLink gives the manager a link's port (ComChannelLinkPort: send a datagram body,
// the queue of received bodies) under a registration key and the uuid users address it by (the
// nil uuid addresses every link). Every registration, unregistration and reset stops and
// restarts the threads: one send thread ("ComChannel Send Thread") while a link is registered and
// one receive thread ("Com Channel Manager Receive") per link. Without a link no thread runs and
// the frames' batches wait, at most kMaxSendBacklog of them (later ones are dropped with a
// warning), until a link registers.
//
// deliver() and takeOutgoing() connect two managers of one process without links (tests, tools):
// deliver queues a received message for the next update, takeOutgoing drains the waiting batches
// while no send thread runs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/com_channel_link.h"
#include "network/com_channel_threaded_api.h"
#include "utils/slice.h"
#include "utils/uuid.h"

namespace Mirn {

namespace Config {
struct ComChannelManagerSettings;
}

class ComChannelManager {
public:
    // Batches the send thread may have waiting.
    static constexpr int32_t kMaxSendBacklog = 192;

    struct New {
        static ComChannelManager create();
    };
    ComChannelManager();
    ComChannelManager(ComChannelManager&&) noexcept;
    ComChannelManager& operator=(ComChannelManager&&) noexcept;
    ~ComChannelManager();
    explicit operator bool() const { return impl_ != nullptr; }

    // Once per frame from the engine's update, with the project's settings.
    void update(const Config::ComChannelManagerSettings& settings);
    // Once per frame after the user interface.
    void submitFrame();

    // Queues a copy for the end of the frame. False for a null or empty id, a colliding id, or a
    // body over maxMessageSize() bytes (refused with an error).
    bool sendMessage(const Uuid& link, const char* id, Slice<const uint8_t> body);
    // Messages of the id this frame: of every link for the nil link, else of that link only.
    int32_t getMessageCount(const Uuid& link, const char* id);
    // A view of message `index` among those getMessageCount counts; empty when out of range.
    // Valid until submitFrame: callers copy the bytes.
    Slice<const uint8_t> getMessage(int32_t index, const Uuid& link, const char* id);
    // Copies of all the messages getMessageCount counts, taken under the frame queues' lock: for
    // threads other than the render thread (the boundary modules), whose views could outlive the
    // frame.
    std::vector<std::vector<uint8_t>> copyMessages(const Uuid& link, const char* id);
    // The link of every message of the id received this frame, in delivery order (for answers
    // that go back only where a request came from).
    std::vector<Uuid> receivedLinks(const char* id);
    // Copies of the messages of the id received this frame, each with the link it came from, in
    // delivery order (for services that answer each request on its own link).
    std::vector<ReceivedMessage> receivedMessages(const char* id);
    // Whether a registered link is addressed by this uuid; never for the nil uuid.
    bool hasLink(const Uuid& link) const;

    void registerLink(const Uuid& key, ComChannelLinkPort port, const Uuid& link);
    void unregisterLink(const Uuid& key);
    // Stops the threads, empties every queue, resets the statistics and starts again (on every
    // project change).
    void reset();

    static int32_t maxMessageSize();
    // "<link uuid>:<message id>"; exactly one ':' and a uuid before it.
    static bool parseChannelAddress(const char* text, Uuid* link, std::string* id);

    ComChannelManagerThreadedApi* threadedApi();
    LinkSharedData& linkData();
    // Set at once by the settings window; the others reach the threads at the next update.
    void setLimitSendRate(bool limit);
    void setAsyncSendRate(int32_t hz);

    void deliver(ComChannelMessage message);
    std::vector<ComChannelMessage> takeOutgoing();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
