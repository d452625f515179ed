/*
 * Carries one vehicle's control link: send_control turns the frame's input, fault bits and time
 * record into a message, receive_feedback takes in the vehicle's answer, and gui and feedbackState
 * present the result. The two directions meet in sentTimestamps_, which tells this sender's
 * returned stamps from foreign ones, and in senderFaults_, where missing feedback raises a bit
 * that the next control message passes on as its fault flag. Stamps are milliseconds since
 * construction and come back unchanged, so latency is a plain subtraction from nowMs with no
 * clocks to match.
 */
#include "plugins/mcp/plugin/src/operator/sender.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

#include "plugin_sdk/log.h"
#include "plugins/mcp/mcp_shared/stale.h"
#include "utils/plain/uuid_text.h"
#include "plugins/mcp/plugin/src/utils/timing.h"

namespace Mirn::Mcp {
namespace {

constexpr uint32_t kFeedbackCapture = 1;

// Shortest text that reads back as the same float. ".0" is added only when no point, exponent, inf
// or nan marks it as a float: 1 gives "1.0", while 0.5, 1e+10 and inf stay as they are.
std::string float_debug(float v) {
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    std::string s(buf.data(), ec == std::errc() ? end : buf.data());
    if (s.find_first_of(".einfa") == std::string::npos) s += ".0";
    return s;
}

// Four spaces a level. `n` must not be negative: the cast would turn it into a huge length.
std::string pad(int n) { return std::string(static_cast<size_t>(n) * 4, ' '); }

constexpr float kTakenElsewhereColour[4] = {1.0f, 0.6f, 0.1f, 1.0f};

// One atomic step on one bit, so the other faults in the mask keep their state.
void set_bit(std::atomic<uint32_t>& mask, uint32_t bit, bool on) {
    if (on) mask.fetch_or(bit);
    else mask.fetch_and(~bit);
}

}  // namespace

// The first line is not indented, because the caller has already written "buttons: " in front of
// it. With indent 1 the fields get 8 spaces and the closing brace 4.
std::string buttons_debug_text(const mcp::Buttons& b, int indent) {
    const std::array<std::pair<const char*, bool>, 15> fields = {{{"a", b.a}, {"b", b.b}, {"x", b.x}, {"y", b.y},
        {"left_bumper", b.left_bumper}, {"right_bumper", b.right_bumper}, {"back", b.back}, {"start", b.start},
        {"guide", b.guide}, {"left_thumb", b.left_thumb}, {"right_thumb", b.right_thumb}, {"dpad_up", b.dpad_up},
        {"dpad_right", b.dpad_right}, {"dpad_down", b.dpad_down}, {"dpad_left", b.dpad_left}}};
    std::string s = "Buttons {\n";
    for (const auto& [name, value] : fields) s += pad(indent + 1) + name + ": " + (value ? "true" : "false") + ",\n";
    return s + pad(indent) + "}";
}

std::string axes_debug_text(const mcp::Axes& a, int indent) {
    const std::array<std::pair<const char*, float>, 6> fields = {{{"left_x", a.left_x}, {"left_y", a.left_y},
        {"right_x", a.right_x}, {"right_y", a.right_y}, {"left_trigger", a.left_trigger},
        {"right_trigger", a.right_trigger}}};
    std::string s = "Axes {\n";
    for (const auto& [name, value] : fields) s += pad(indent + 1) + name + ": " + float_debug(value) + ",\n";
    return s + pad(indent) + "}";
}

std::string controller_debug_text(const mcp::Controller& c) {
    return "Controller {\n    buttons: " + buttons_debug_text(c.buttons, 1) + ",\n    axes: " +
           axes_debug_text(c.axes, 1) + ",\n}";
}

std::string receiver_fault_reason(uint32_t mask) {
    std::string s;
    for (const std::string& name : mcp::receiver_fault_names(mask)) s += name + ",";
    return s;
}

// Either mask alone brings up both headings, so a side without faults shows its heading with
// nothing below it.
void draw_fault_lists(uint32_t senderMask, uint32_t receiverMask, const Sdk::GuiParams& params) {
    if (senderMask == 0 && receiverMask == 0) return;
    params.label("Sender Faults:");
    for (const std::string& name : mcp::sender_fault_names(senderMask)) params.label("    " + name);
    params.label("Receiver Faults:");
    for (const std::string& name : mcp::receiver_fault_names(receiverMask)) params.label("    " + name);
}

// With `sent` 10, 20, 30: 20 is ours, 25 and 35 are foreign, and 5 is too old to tell and counts
// as ours. The binary search needs ascending stamps, which send_control keeps. The empty test must
// come first, as front() needs an element.
bool returned_by_another_station(const std::deque<uint64_t>& sent, uint64_t returned) {
    if (sent.empty() || returned < sent.front()) return false;
    return !std::binary_search(sent.begin(), sent.end(), returned);
}

// Foreign clocks 500, 500, 510 give false, false, true; a further 510 stays true. One feedback
// that is not foreign forgets it all, so the next foreign clock starts the count again.
bool OtherStationWatch::update(bool foreign, uint64_t returned) {
    if (!foreign) {
        lastForeign_.reset();
        seen_ = false;
        return false;
    }
    if (lastForeign_ && *lastForeign_ != returned) seen_ = true;
    lastForeign_ = returned;
    return seen_;
}

void draw_receiver_faults(uint32_t mask, const Sdk::GuiParams& params) {
    if (mask == 0) return;
    params.label("Faults");
    for (const std::string& name : mcp::receiver_fault_names(mask)) params.label("    " + name);
}

// dump() keeps the quotes of strings: {"b":1,"a":"x"} with an empty prefix gives the labels a :
// "x" and b : 1. Anything but an object, null included, draws nothing.
void draw_json_members(const nlohmann::json& value, const std::string& prefix, const Sdk::GuiParams& params) {
    if (!value.is_object()) return;
    // nlohmann's default object keeps its members sorted by name (byte order).
    for (const auto& [key, member] : value.items()) params.label(prefix + key + " : " + member.dump());
}

void draw_position(const mcp::LatLong& position, const Sdk::GuiParams& params) {
    char line[96];
    std::snprintf(line, sizeof line, "    Latitud: %.10f", position.lat);
    params.label(line);
    std::snprintf(line, sizeof line, "    Longitud: %.10f", position.lon);
    params.label(line);
}

// The triggers are set by hand because they rest at -1, unlike a stick, which rests at 0.
mcp::Controller neutral_controller() {
    mcp::Controller c;
    c.axes.left_trigger = -1.0f;
    c.axes.right_trigger = -1.0f;
    return c;
}

// Members are initialised in the order the class declares them: uuid_ stands before the channel
// names and start_ before the times copied from it, so keep that order. The channel names read the
// member, as the parameter has been moved from. lastFeedback_ starts at now, which gives the
// vehicle a second before "No Feedback Data"; lastVehicleData_ starts ten seconds back, so
// ms_since_last_vehicle_data begins near 10000 and not at a fresh-looking 0.
Sender::Sender(std::string name, std::string uuid)
    : name_(std::move(name)),
      uuid_(std::move(uuid)),
      controlChannel_(uuid_ + ":" + std::string(mcp::kControlChannel)),
      feedbackChannel_(uuid_ + ":" + std::string(mcp::kFeedbackChannel)),
      start_(Clock::now()),
      lastSend_(start_),
      lastFeedback_(start_),
      lastVehicleData_(start_ - std::chrono::seconds(10)),
      pinger_(uuid_) {
    uuid_text_read(uuid_, id_.data());
}

uint64_t Sender::nowMs() const { return whole_ms(Clock::now() - start_); }

void Sender::send_control(const Sdk::UpdateParams& params, const InputState& input, bool gamepadDisabled,
                          std::optional<nlohmann::json> userData, std::optional<uint64_t> ackTime,
                          std::optional<uint32_t> ackTimeMac) {
    // A throttled call leaves before it touches faults or lastInput_, so both change only along
    // with a message that is sent.
    if (send_throttled(Clock::now() - lastSend_)) return;
    const uint32_t disabledBit = mcp::fault_bit(mcp::SenderFault::VehicleControlDisabled);
    const uint32_t inputLostBit = mcp::fault_bit(mcp::SenderFault::InputLost);
    if (input.kind == InputState::ControlDisabled) {
        senderFaults_.fetch_or(disabledBit);
        lastInput_.reset();
    } else {
        senderFaults_.fetch_and(~disabledBit);
        if (input.kind == InputState::NoInput) {
            lastInput_.reset();
            // Having no input is a fault only while a gamepad is expected; with the gamepad
            // disabled the bit is cleared.
            set_bit(senderFaults_, inputLostBit, !gamepadDisabled);
        } else {
            lastInput_ = input.controller;
            senderFaults_.fetch_and(~inputLostBit);
        }
    }
    mcp::ControlMessage message;
    // Before the first record from the video the returned time is 0, and the control still goes
    // out.
    message.ack_time_returned = ackTime.value_or(0);
    message.ack_time_returned_mac = mcp::returned_time_proof(ackTime.value_or(0), ackTimeMac.value_or(0));
    // Any sender fault, "No Feedback Data" included, becomes a 1: the message says that there is a
    // fault, not which. It is read after the input bits are settled, so it fits this frame's
    // input.
    message.fault = senderFaults_.load() != 0 ? 1 : 0;
    // Read once: the same stamp goes into a second encoding below and into sentTimestamps_, where
    // the returned value must be found again.
    message.operator_timestamp = nowMs();
    // lastInput_ is still kept for the panel when the gamepad is disabled; only the message goes
    // without it.
    if (!gamepadDisabled) message.controller_input = lastInput_;
    if (userData) message.client_user_data = mcp::ClientUserDataBackComp{std::move(*userData), 0, 0};
    std::vector<uint8_t> bytes = mcp::encode_control_message(message);
    // Exactly 4096 bytes still go out whole; 4097 cost the client data.
    if (bytes.size() > kVehicleReceiveBuffer && message.client_user_data) {
        // The vehicle would drop the whole message; the control goes without the client data.
        if (!oversizeLogged_)
            MIRN_SDK_ERROR("mcp::operator::sender",
                           "Client user data for %s makes the control message %zu bytes, over the vehicle's %zu: "
                           "sent without it",
                           name_.c_str(), bytes.size(), kVehicleReceiveBuffer);
        // Set once and not cleared again, so a client that keeps sending too much fills the log
        // with one line per sender, not one per message.
        oversizeLogged_ = true;
        message.client_user_data.reset();
        bytes = mcp::encode_control_message(message);
    }
    params.com_channel_send_message_raw(controlChannel_, bytes.data(), bytes.size());
    lastSend_ = Clock::now();
    // At most one a 10 ms: 1024 cover a feedback round trip of ten seconds.
    if (sentTimestamps_.size() == 1024) sentTimestamps_.pop_front();
    // Only a larger stamp is added, which keeps the deque strictly ascending for the binary
    // search.
    if (sentTimestamps_.empty() || sentTimestamps_.back() < message.operator_timestamp)
        sentTimestamps_.push_back(message.operator_timestamp);
}

// Takes the time record from the video first, then judges the silence, then reads the message. As
// the silence is judged before the message is read, the first feedback after a long gap clears "No
// Feedback Data" on the following call.
void Sender::receive_feedback(const Sdk::UpdateParams& params) {
    if (const auto metadata = params.camera_temperature(id_, kFeedbackCapture)) {
        if (const auto record = mcp::AckTimeRecord::parse(metadata->bytes)) {
            // The same frame seen again does not renew lastAckRecordAt_, so the record ages on the
            // panel when the video stands still. haveFrameTime_ lets a first frame with timestamp
            // 0 count as new.
            if (!haveFrameTime_ || metadata->timestampNs != lastFrameTimeNs_) {
                lastAckRecord_ = record;
                lastAckRecordAt_ = Clock::now();
                lastFrameTimeNs_ = metadata->timestampNs;
                haveFrameTime_ = true;
            }
        }
    }
    const uint32_t noFeedbackBit = mcp::fault_bit(mcp::SenderFault::NoFeedbackData);
    set_bit(senderFaults_, noFeedbackBit, over_one_second(Clock::now() - lastFeedback_));
    const auto bytes = params.com_channel_last_var_size_msg(feedbackChannel_);
    if (!bytes) return;
    auto message = mcp::decode_feedback_message(*bytes);
    if (!message) {
        // Raises the fault at once, without waiting for a second of silence. lastFeedback_ and the
        // values of the last good message stay, and the next call judges by age again.
        senderFaults_.fetch_or(noFeedbackBit);
        return;
    }
    if (message->magic != mcp::kFeedbackMagic) {
        MIRN_SDK_ERROR("mcp::operator::sender", "Incorrect FeedbackMessage magic");
        return;
    }
    // The whole set is replaced, so a fault the vehicle no longer reports disappears.
    receiverFaults_.exchange(message->receiver_faults);
    lastFeedback_ = Clock::now();
    operatorTimestampReturned_ = message->operator_timestamp_returned;
    // Without a vehicle computer the vehicle passes no station's controls on.
    const bool passesOn = (message->receiver_faults & mcp::fault_bit(mcp::ReceiverFault::VehicleNotResponding)) == 0;
    // When the vehicle passes nothing on, `foreign` is false, which also resets the watch.
    takenElsewhere_ = otherStation_.update(
        passesOn && returned_by_another_station(sentTimestamps_, message->operator_timestamp_returned),
        message->operator_timestamp_returned);
    missingCameras_ = message->missing_cameras;
    // Moved last, because the lines above still read the message.
    lastFeedbackMessage_ = std::move(message);
    lastVehicleData_ = lastFeedback_;
}

// Low-pass filter with a time constant of 0.6 s, weighted by frame time. From 50 ms with a new
// value of 120 ms and dt 0.1 s: 50 + 70 * 0.1 / 0.7 = 60 ms. The first value is taken as it is.
// While no newer stamp comes back, the measured value grows with each call.
void Sender::smoothLatency(float dt) {
    if (!operatorTimestampReturned_) return;
    const uint64_t now = nowMs();
    // A stamp from another station's clock can lie ahead of ours; the unsigned subtraction would
    // then wrap to a huge latency.
    if (now <= *operatorTimestampReturned_) return;
    const float x = static_cast<float>(now - *operatorTimestampReturned_);
    if (!smoothedLatency_) smoothedLatency_ = x;
    else smoothedLatency_ = *smoothedLatency_ + (x - *smoothedLatency_) * dt / (dt + 0.6f);
}

std::optional<mcp::VehicleUserData> Sender::vehicle_data() const {
    if (!lastFeedbackMessage_) return std::nullopt;
    return lastFeedbackMessage_->vehicle_user_data;
}

// A snapshot for publishing. What has not been received yet keeps the default of its field, and
// the round trip is the raw figure, not the smoothed one.
mcp::VehicleFeedbackState Sender::feedbackState() const {
    mcp::VehicleFeedbackState s;
    s.ping_latency_ms = pinger_.latency();
    const uint64_t now = nowMs();
    if (operatorTimestampReturned_ && now > *operatorTimestampReturned_)
        s.message_latency_roundtrip = now - *operatorTimestampReturned_;
    s.ms_since_last_vehicle_data = whole_ms(Clock::now() - lastVehicleData_);
    s.missing_cameras = missingCameras_;
    s.sender_fault = mcp::sender_fault_names(senderFaults_.load());
    s.receiver_fault = mcp::receiver_fault_names(receiverFaults_.load());
    s.vehicle_data = vehicle_data();
    if (lastFeedbackMessage_) s.last_remote_input = lastFeedbackMessage_->last_remote_input;
    if (lastAckRecord_) {
        s.ack_time = lastAckRecord_->ack_time;
        s.ack_time_mac = lastAckRecord_->ack_time_mac;
    }
    return s;
}

namespace {
// A figure of the link at age `ageMs`: as a label while fresh, greyed with its age once stale.
void figure(const Sdk::GuiParams& params, const std::string& text, uint64_t ageMs) {
    if (mcp::is_stale(ageMs)) params.text_colored(mcp::kStaleGrey, mcp::with_age(text, ageMs));
    else params.label(text);
}
}  // namespace

// Draws only from stored values and changes none. The latency line shows the smoothed figure with
// the raw one in brackets, such as "60.0 ms (120)", and is aged by the last accepted feedback.
void Sender::gui(const Sdk::GuiParams& params) const {
    const uint64_t now = nowMs();
    if (operatorTimestampReturned_ && smoothedLatency_ && now > *operatorTimestampReturned_) {
        char line[96];
        std::snprintf(line, sizeof line, "Operator Latency: %.1f ms (%llu)", static_cast<double>(*smoothedLatency_),
                      static_cast<unsigned long long>(now - *operatorTimestampReturned_));
        figure(params, line, whole_ms(Clock::now() - lastFeedback_));
    } else {
        params.label("No available latency measurements");
    }
    // Before the first echo there is no figure to age (the cell's all-ones marker is shown).
    figure(params, "Ping Latency: " + std::to_string(pinger_.latency()) + " ms", pinger_.msSinceEcho().value_or(0));
    if (lastAckRecord_) {
        figure(params, "Last timestamp: " + std::to_string(lastAckRecord_->ack_time),
               whole_ms(Clock::now() - lastAckRecordAt_));
    } else {
        params.label("No timestamp message received.");
    }
    if (lastInput_) params.label(controller_debug_text(*lastInput_));
    if (auto node = params.tree_node("Vehicle Data")) {
        if (auto data = vehicle_data()) {
            if (data->pos) draw_position(*data->pos, params);
            draw_json_members(data->user_data, "    ", params);
        }
    }
    if (auto node = params.tree_node("Missing Cameras")) {
        if (missingCameras_)
            for (const std::string& name : *missingCameras_) params.label(name);
    }
    uint32_t receiverFaults = receiverFaults_.load();
    if (takenElsewhere_) {
        params.text_colored(kTakenElsewhereColour, kTakenElsewhereText);
        // Only this local copy loses the bit; receiverFaults() and feedbackState() still report
        // it.
        receiverFaults &= ~mcp::fault_bit(mcp::ReceiverFault::OperatorStationHasError);
    }
    if (auto node = params.tree_node("Faults")) draw_fault_lists(senderFaults_.load(), receiverFaults, params);
}

}  // namespace Mirn::Mcp
