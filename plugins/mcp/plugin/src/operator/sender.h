#pragma once
// The operator's sender for one vehicle: at most every 10 ms it sends a ControlMessage on
// "<uuid>:CONTROL_COMMAND_ID" carrying this frame's input, the latest time record it saw in the
// vehicle's video (returned with its proof) and its own fault flag; each frame it takes the time
// record out of the vehicle's video metadata and the newest FeedbackMessage, mirrors the vehicle's
// fault set and keeps its own ("Input Lost", "No Feedback Data", "Vehicle Control Disabled"). It
// owns the vehicle's Pinger, stopped and joined when the sender goes. Its panel keeps the last
// ping and latency figures of a silent link, greyed with their age.
// A vehicle driven from two stations takes one station's controls (the control thread ignores
// messages stamped before the newest it took). The feedback returns the operator clock of the
// control the vehicle passed on last; a value this sender never sent that moves from feedback to
// feedback says the vehicle takes another station's: the panel then says so, and leaves out that
// station's "Operator Station Has Error", which is not this one's. A value that stands still is
// the last control of a station that left (this one's own former run, restarted with its clock
// from 0), which the vehicle returns until it takes this one's: no other station is seen.
// Threads: render thread; the fault masks are atomics because the panel and driver read them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin_sdk/params.h"
#include "plugins/mcp/mcp_shared/ack_time.h"
#include "plugins/mcp/mcp_shared/messages.h"
#include "plugins/mcp/plugin/src/utils/latency.h"

namespace Mirn::Mcp {

// The vehicle receives control messages into a buffer of this size.
inline constexpr size_t kVehicleReceiveBuffer = 4096;

struct InputState {
    enum Kind { Input, NoInput, ControlDisabled } kind = NoInput;
    mcp::Controller controller;  // with Input
};

// Whether another station's controls are seen, feedback by feedback: a returned clock that is not
// this sender's (`foreign`) counts once a second such clock differs from the first, and stays so
// until the vehicle returns one of this sender's again.
class OtherStationWatch {
public:
    bool update(bool foreign, uint64_t returned);

private:
    std::optional<uint64_t> lastForeign_;
    bool seen_ = false;
};

class Sender {
public:
    Sender(std::string name, std::string uuid);

    void send_control(const Sdk::UpdateParams& params, const InputState& input, bool gamepadDisabled,
                      std::optional<nlohmann::json> userData, std::optional<uint64_t> ackTime,
                      std::optional<uint32_t> ackTimeMac);
    void receive_feedback(const Sdk::UpdateParams& params);
    void gui(const Sdk::GuiParams& params) const;

    // What the driver publishes for this vehicle (smoothed latency is its own business).
    mcp::VehicleFeedbackState feedbackState() const;
    // Milliseconds since creation (the clock of operator_timestamp).
    uint64_t nowMs() const;
    void smoothLatency(float deltaSeconds);

    const std::string& name() const { return name_; }
    const std::string& uuid() const { return uuid_; }
    uint32_t senderFaults() const { return senderFaults_.load(); }
    uint32_t receiverFaults() const { return receiverFaults_.load(); }
    const std::optional<mcp::AckTimeRecord>& lastAckRecord() const { return lastAckRecord_; }
    std::optional<mcp::VehicleUserData> vehicle_data() const;
    // The vehicle's last feedback returned an operator clock that is not one this sender sent.
    bool takenElsewhere() const { return takenElsewhere_; }

private:
    using Clock = std::chrono::steady_clock;
    std::string name_;
    std::string uuid_;
    Sdk::EntityId id_{};
    std::string controlChannel_;
    std::string feedbackChannel_;
    Clock::time_point start_;
    Clock::time_point lastSend_;
    Clock::time_point lastFeedback_;
    Clock::time_point lastVehicleData_;
    std::optional<uint64_t> operatorTimestampReturned_;
    std::optional<mcp::FeedbackMessage> lastFeedbackMessage_;
    std::optional<std::vector<std::string>> missingCameras_;
    std::optional<float> smoothedLatency_;
    std::optional<mcp::Controller> lastInput_;
    uint64_t lastFrameTimeNs_ = 0;
    bool haveFrameTime_ = false;
    std::optional<mcp::AckTimeRecord> lastAckRecord_;
    Clock::time_point lastAckRecordAt_;  // when the feedback video last brought a new one
    bool oversizeLogged_ = false;
    std::deque<uint64_t> sentTimestamps_;  // the newest sent last, a few seconds' worth
    OtherStationWatch otherStation_;
    bool takenElsewhere_ = false;
    std::atomic<uint32_t> senderFaults_{0};
    std::atomic<uint32_t> receiverFaults_{0};
    Pinger pinger_;
};

// The debug form of a controller the panels show ("Controller {\n    buttons: Buttons {...").
std::string controller_debug_text(const mcp::Controller& c);
std::string axes_debug_text(const mcp::Axes& a, int indent);
std::string buttons_debug_text(const mcp::Buttons& b, int indent);
// "Camera Lost,High Latency," for a set, "" for none.
std::string receiver_fault_reason(uint32_t mask);
void draw_fault_lists(uint32_t senderMask, uint32_t receiverMask, const Sdk::GuiParams& params);
// The panel's line for an operator whose controls the vehicle does not take.
inline constexpr const char* kTakenElsewhereText = "The vehicle takes another station's commands, not this one's";
// Whether an operator clock returned by the vehicle is none that this sender sent: above the
// newest sent, or within the span of `sent` (ascending) but not in it. Older than all of `sent`
// cannot be told and counts as this sender's.
bool returned_by_another_station(const std::deque<uint64_t>& sent, uint64_t returned);
void draw_receiver_faults(uint32_t mask, const Sdk::GuiParams& params);
// One label per member of a JSON object, ascending by name: prefix + name + " : " + compact value.
void draw_json_members(const nlohmann::json& value, const std::string& prefix, const Sdk::GuiParams& params);
// "    Latitud: " and "    Longitud: " with ten decimals.
void draw_position(const mcp::LatLong& position, const Sdk::GuiParams& params);
// The neutral controller: buttons released, sticks 0, triggers -1.
mcp::Controller neutral_controller();

}  // namespace Mirn::Mcp
