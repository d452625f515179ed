#pragma once
// The inside of a HalvoClient handle (its .cpp files only): the records shared with the client
// thread, the queue ends the handle keeps, the per-frame timers and the thread itself.

#include <thread>

#include "plugins/halvo/halvo_client/halvo_client.h"
#include "plugins/halvo/halvo_client/tasks.h"

namespace Mirn::halvo_client {

struct HalvoClient::Impl {
    std::shared_ptr<ClientCore> core;
    std::shared_ptr<RuntimeLink> runtime;
    RequestSender requests;
    EventReceiver events;
    std::thread thread;
    Instant heartbeatTimer;    // heartbeats last queued
    Instant authTimer;         // authentication last tried
    Instant vehicleListTimer;  // vehicle list last asked for
    bool notReading = false;   // the service's state as last logged

    static std::unique_ptr<Impl> create(std::string serverAddress, const ClientConfig& config, std::shared_ptr<ClientShared> shared,
                                        bool vehicleSide);
    // Stops the runtime and waits for the thread; then the queue ends go (events still queued
    // are dropped with the receiver).
    ~Impl();
};

// Elapsed whole milliseconds from `since` to `now` (negative when `now` is earlier).
int64_t elapsed_ms(Instant since, Instant now);

// The spacing of authentication attempts, heartbeats and vehicle list requests: "more than
// 2000 ms", in whole milliseconds.
inline constexpr int64_t kRequestSpacingMs = 2001;

}  // namespace Mirn::halvo_client
