/*
 * Takes the operator's controls off a com channel on its own thread, and on the host's update
 * reports the vehicle's state back. A control goes from that thread through ControlQueue to the
 * writer of EcuLink; the vehicle computer's answers return through the response queue and leave in
 * update() as feedback and frame metadata. Thread, update() and link share one fault set, which
 * update() copies into the feedback. takeLinkShare() hands the shared parts to the link once, and
 * stop() ends the thread.
 */
#include "plugins/mcp/plugin/src/vehicle/receiver.h"

#include <array>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "plugin_sdk/async_com_channel.h"
#include "plugin_sdk/guard.h"
#include "plugin_sdk/log.h"
#include "plugin_sdk/panic.h"
#include "plugins/mcp/mcp_shared/ack_time.h"
#include "plugins/mcp/plugin/src/operator/sender.h"
#include "plugins/mcp/plugin/src/utils/latency.h"
#include "plugins/mcp/plugin/src/utils/timing.h"

namespace Mirn::Mcp {
namespace {

constexpr const char* kTarget = "mcp::vehicle::receiver";
constexpr int32_t kReceiveBuffer = static_cast<int32_t>(kVehicleReceiveBuffer);
constexpr uint32_t kCameraCapture = 1;

// Runs until running turns false. The shared pointers come by value, so the thread keeps what it
// uses alive by itself.
void receive_control(std::shared_ptr<std::atomic<bool>> running, std::shared_ptr<FaultSet> faults,
                     std::shared_ptr<ControlQueue> controls, std::shared_ptr<std::atomic<bool>> connected) {
    std::vector<uint8_t> buffer(kReceiveBuffer);
    const std::vector<std::string_view> names = {mcp::kControlChannel};
    // Starting at now gives the operator a first second before silence counts as a fault.
    auto lastValid = SteadyClock::now();
    // The operator's clock of the newest control taken. One that was sent before it and arrives
    // late (a link that delayed and reordered) is old news: its input and fault flag would undo
    // the newer ones in turn. A silence of over a second forgets it (an operator that started
    // again counts from 0).
    uint64_t newestSent = 0;
    while (running->load()) {
        std::fill(buffer.begin(), buffer.end(), 0);
        // The 10 ms limit bounds how long a quiet channel can delay both the silence check and the
        // reaction to stop().
        auto got = Sdk::AsyncComChannelApi::receive_var_size(names, buffer.data(), kReceiveBuffer,
                                                             Sdk::ComTimeout{0, 10000000});
        const auto* received = std::get_if<Sdk::ComReceived>(&got);
        if (received == nullptr) {
            pace_failed_receive(std::get<int32_t>(got));
            const bool silent = over_one_second(SteadyClock::now() - lastValid);
            set_fault(*faults, mcp::ReceiverFault::NoControlMessages, silent);
            continue;
        }
        if (received->index != 0) continue;
        auto message = mcp::decode_control_message(
            std::span<const uint8_t>(buffer.data(), static_cast<size_t>(received->length)));
        if (!message) {
            MIRN_SDK_ERROR(kTarget, "Failed to deserialize control message");
            continue;
        }
        // A message discarded here or above leaves lastValid as it was, so a stream of unusable
        // messages does not pass for a live operator.
        if (message->magic != mcp::kControlMagic) {
            MIRN_SDK_ERROR(kTarget, "Error: Wrong control message magic, message discarded");
            continue;
        }
        // Over a second since the last control taken: the clock before counts no more, also when
        // an operator that started again sends without pause (its every message "late" would
        // otherwise never be taken).
        if (over_one_second(SteadyClock::now() - lastValid)) newestSent = 0;
        // An equal timestamp passes: after 5000, a message stamped 4990 is dropped and another
        // 5000 is taken. A dropped one does not move lastValid, so an operator that restarted at 0
        // is taken again once a second has passed.
        if (message->operator_timestamp < newestSent) continue;
        newestSent = message->operator_timestamp;
        // A control taken ends a silence at once: a quiet 10 ms wait need not follow, which
        // messages that come more often (two stations, a delayed link's late ones catching up)
        // would never leave.
        set_fault(*faults, mcp::ReceiverFault::NoControlMessages, false);
        set_fault(*faults, mcp::ReceiverFault::OperatorStationHasError, message->fault != 0);
        // Without a vehicle computer the control is not queued, so none from this time waits for
        // the next connection. It still counts as a sign of life from the operator, since
        // lastValid moves below either way.
        if (!connected->load()) {
            set_fault(*faults, mcp::ReceiverFault::VehicleNotResponding, true);
        } else {
            set_fault(*faults, mcp::ReceiverFault::VehicleNotResponding, false);
            ForwardedControl control;
            control.fault = message->fault != 0;
            control.ack_time_returned = message->ack_time_returned;
            control.ack_time_returned_mac = message->ack_time_returned_mac;
            control.operator_timestamp = message->operator_timestamp;
            control.controller_input = message->controller_input;
            if (message->client_user_data) control.client_user_data = std::move(message->client_user_data->user_data);
            // The writer measures the control's age from here, so it covers the wait in the queue
            // and not the trip from the operator.
            control.receiveTime = SteadyClock::now();
            // The result is ignored: a control the queue does not take is dropped, and the loop
            // goes on with the next message.
            controls->put(std::move(control));
        }
        lastValid = SteadyClock::now();
    }
}

// The names of the "2D Video" children of the first "Output Alignment" entity whose frames stopped.
std::vector<std::string> missing_cameras(const Sdk::UpdateParams& params) {
    std::vector<std::string> missing;
    const auto ids = params.all_entity_uuids();
    if (!ids) return missing;
    std::vector<std::optional<std::string>> types;
    types.reserve(ids->size());
    // Points into ids, which must stay unchanged until the second loop is done. Two loops are
    // needed because a camera may be listed before its group.
    const Sdk::EntityId* group = nullptr;
    for (const Sdk::EntityId& id : *ids) {
        types.push_back(params.entity_type_name(id));
        if (group == nullptr && types.back() == "Output Alignment") group = &id;
    }
    if (group == nullptr) return missing;
    for (size_t i = 0; i < ids->size(); ++i) {
        const Sdk::EntityId& id = (*ids)[i];
        // types runs parallel to ids. An entity without a type name compares unequal and is
        // skipped, as is a camera that is not a direct child of the group.
        if (types[i] != "2D Video" || params.parent_uuid(id) != *group) continue;
        const auto last = params.camera_last_valid_timestamp(id, kCameraCapture);
        const auto current = params.camera_current_timestamp(id, kCameraCapture);
        // A camera lacking either timestamp is not reported. With a last valid frame at 1000000000
        // ns, a current one at 1500000000 is still fine and 1500000001 is missing.
        if (!last || !current || !camera_missing(*last, *current)) continue;
        missing.push_back(params.entity_name(id).value_or("Unknown camera"));
    }
    return missing;
}

}  // namespace

// The record goes in before the wake, so the woken writer can find it. The wake runs under
// wakeMutex_, which setWake() also takes.
bool ControlQueue::put(ForwardedControl control) {
    if (channel_.trySend(std::move(control)) != Transport::SendResult::Sent) return false;
    std::lock_guard lock(wakeMutex_);
    if (wake_) wake_();
    return true;
}

// Once setWake(nullptr) returns, no earlier wake is running or can start. EcuLink's destructor
// relies on this before it stops the runtime the wake posts to.
void ControlQueue::setWake(std::function<void()> wake) {
    std::lock_guard lock(wakeMutex_);
    wake_ = std::move(wake);
}

Receiver::Receiver()
    : previousUpdate_(SteadyClock::now()),
      running_(std::make_shared<std::atomic<bool>>(true)),
      faults_(std::make_shared<FaultSet>(0)),
      responses_(std::make_shared<ResponseQueue>(kQueueCapacity)),
      connected_(std::make_shared<std::atomic<bool>>(false)),
      controls_(std::make_shared<ControlQueue>()) {
    try {
        // Captures copies of the shared pointers rather than this, so the thread touches no member
        // of the Receiver.
        thread_ = std::thread([running = running_, faults = faults_, controls = controls_, connected = connected_] {
            pthread_setname_np(pthread_self(), "CONTROL_THREAD");
            Sdk::guarded_thread([&] { receive_control(running, faults, controls, connected); });
        });
    } catch (const std::system_error&) {
        Sdk::panic("Failed to create Control Thread.");
    }
}

LinkShare Receiver::takeLinkShare() {
    if (shareTaken_) Sdk::panic("This Function can only be called once!");
    shareTaken_ = true;
    return LinkShare{faults_, responses_, connected_, controls_};
}

// May be called again: a joined thread is no longer joinable. The join waits for the receive in
// progress to return.
void Receiver::stop() {
    running_->store(false);
    if (thread_.joinable()) thread_.join();
}

void Receiver::update(const Sdk::UpdateParams& params, EcuStatus& status) {
    const auto now = SteadyClock::now();
    set_fault(*faults_, mcp::ReceiverFault::StreamerSlow, streamer_slow(now - previousUpdate_));
    previousUpdate_ = now;

    std::vector<std::string> missing = missing_cameras(params);
    // Both faults of this update are set before faults_ is loaded below, so the feedback carries
    // them at once.
    set_fault(*faults_, mcp::ReceiverFault::CameraLost, !missing.empty());

    while (auto answer = responses_->tryReceive()) newestAnswer_ = std::move(answer);

    mcp::FeedbackMessage feedback;
    {
        // Held just for the copies, because the link's writer takes the same mutex for its
        // commands. lastCommand is what the writer last chose to send, which is neutral during a
        // fault, not what the operator asked for.
        std::lock_guard lock(status.mutex);
        feedback.last_remote_input = status.lastCommand;
        feedback.operator_timestamp_returned = status.operatorTimestamp;
    }
    feedback.receiver_faults = faults_->load();
    if (!missing.empty()) feedback.missing_cameras = std::move(missing);
    if (newestAnswer_) feedback.vehicle_user_data = newestAnswer_->vehicle_user_data;
    const std::vector<uint8_t> bytes = mcp::encode_feedback_message(feedback);
    params.com_channel_send_message_raw(mcp::kFeedbackChannel, bytes.data(), bytes.size());

    // newestAnswer_ outlives the update, so without a new answer the previous time and MAC go out
    // again. Before the first answer no metadata is set.
    if (newestAnswer_) {
        const auto record = mcp::AckTimeRecord{newestAnswer_->ack_time, newestAnswer_->ack_time_mac}.toBytes();
        if (auto error = params.set_streamer_frame_metadata(record.data(), record.size()))
            MIRN_SDK_ERROR(kTarget, "Failed to set streamer metadata: %s", error->c_str());
    }
}

}  // namespace Mirn::Mcp
