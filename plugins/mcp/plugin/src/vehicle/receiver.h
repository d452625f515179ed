#pragma once
// The vehicle's control receiver and per-frame update. The control thread "CONTROL_THREAD" waits
// (10 ms at a time) for ControlMessages on "CONTROL_COMMAND_ID", drops malformed or foreign ones
// and late ones (sent before one already taken), keeps "No Control Messages", "Vehicle Not Responding" and "Operator Station Has Error", and puts
// each valid one, as a ForwardedControl, on the control queue (4 places; more are dropped) for the
// vehicle computer link. The render thread's update (once per host frame) keeps "Streamer Slow"
// and "Camera Lost", takes the link's newest answer from the response queue, sends a
// FeedbackMessage and stamps the answer's time record into the outgoing video.
// Shared state: the fault set (each party or/and-nots only its own bits), the connected flag, the
// two queues and EcuStatus (one lock, held only to copy). Nothing here waits on the network.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "plugin_sdk/params.h"
#include "plugins/mcp/mcp_shared/messages.h"
#include "transport/channel.h"

namespace Mirn::Mcp {

inline constexpr size_t kQueueCapacity = 4;

// One valid control message on its way to the vehicle computer.
struct ForwardedControl {
    bool fault = false;
    uint64_t ack_time_returned = 0;
    uint32_t ack_time_returned_mac = 0;
    uint64_t operator_timestamp = 0;
    std::optional<mcp::Controller> controller_input;
    std::optional<nlohmann::json> client_user_data;
    std::chrono::steady_clock::time_point receiveTime;  // monotonic: a clock step must not age it
};

// What the vehicle computer link and the render thread share; every access holds `mutex`.
struct EcuStatus {
    std::mutex mutex;
    std::optional<mcp::LatLong> position;
    nlohmann::json userData;
    std::optional<mcp::Controller> lastCommand;
    std::optional<nlohmann::json> clientUserData;
    uint64_t operatorTimestamp = 0;
    bool receiverFault = false;
    bool senderFault = false;
};

// The control queue, which can wake the link's runtime when a record arrives (the link sets the
// hook; it runs on the control thread and must only post).
class ControlQueue {
public:
    bool put(ForwardedControl control);
    std::optional<ForwardedControl> tryTake() { return channel_.tryReceive(); }
    void setWake(std::function<void()> wake);
    size_t size() const { return channel_.size(); }

private:
    Transport::BoundedChannel<ForwardedControl> channel_{kQueueCapacity};
    std::mutex wakeMutex_;
    std::function<void()> wake_;
};

using FaultSet = std::atomic<uint32_t>;
using ResponseQueue = Transport::BoundedChannel<mcp::VehicleResponseMessage>;

// The link's share of the receiver, taken once.
struct LinkShare {
    std::shared_ptr<FaultSet> faults;
    std::shared_ptr<ResponseQueue> responses;
    std::shared_ptr<std::atomic<bool>> connected;
    std::shared_ptr<ControlQueue> controls;
};

inline void set_fault(FaultSet& set, mcp::ReceiverFault kind, bool on) {
    if (on) set.fetch_or(mcp::fault_bit(kind));
    else set.fetch_and(~mcp::fault_bit(kind));
}

class Receiver {
public:
    // Starts the control thread; throws "Failed to create Control Thread." when it cannot.
    Receiver();
    ~Receiver() { stop(); }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    LinkShare takeLinkShare();
    // Clears the running flag and joins (within one 10 ms receive). Idempotent.
    void stop();

    // The render thread's per-frame work.
    void update(const Sdk::UpdateParams& params, EcuStatus& status);

    uint32_t faults() const { return faults_->load(); }
    const std::optional<mcp::VehicleResponseMessage>& newestAnswer() const { return newestAnswer_; }

private:
    std::optional<mcp::VehicleResponseMessage> newestAnswer_;
    std::chrono::steady_clock::time_point previousUpdate_;
    std::shared_ptr<std::atomic<bool>> running_;
    std::shared_ptr<FaultSet> faults_;
    std::shared_ptr<ResponseQueue> responses_;
    std::shared_ptr<std::atomic<bool>> connected_;
    std::shared_ptr<ControlQueue> controls_;
    bool shareTaken_ = false;
    std::thread thread_;
};

}  // namespace Mirn::Mcp
