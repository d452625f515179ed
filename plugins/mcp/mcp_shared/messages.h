#pragma once
// The two messages between operator station and vehicle on the com channels, as CBOR maps with
// every key always present (absent optional values as null), and the fault sets they carry.
// Readers take keys as text or byte strings in any order, skip unknown keys, and refuse a
// repeated key ("duplicate field `x`") or a missing required one ("missing field `x`"); they do
// not check the magic, which the receivers compare and drop on a mismatch. Plain values: any
// thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/mcp/mcp_shared/records.h"

namespace Mirn::mcp {

inline constexpr uint16_t kControlMagic = 0x45FE;
inline constexpr uint16_t kFeedbackMagic = 0xB20F;

inline constexpr std::string_view kControlChannel = "CONTROL_COMMAND_ID";
inline constexpr std::string_view kFeedbackChannel = "FEEDBACK_MESSAGE_ID";
inline constexpr std::string_view kPingChannel = "PING_MESSAGE_ID";
inline constexpr std::string_view kPongChannel = "PONG_MESSAGE_ID";

// Operator to vehicle (times in milliseconds).
struct ControlMessage {
    uint16_t magic = kControlMagic;
    uint64_t ack_time_returned = 0;      // vehicle ack-clock value returned, 0 when none
    uint32_t ack_time_returned_mac = 0;  // keyed proof of it (ack_time.h)
    uint8_t fault = 0;                   // 1 when any sender fault is active
    uint64_t operator_timestamp = 0;     // since this vehicle's sender was created
    std::optional<Controller> controller_input;
    std::optional<ClientUserDataBackComp> client_user_data;
    bool operator==(const ControlMessage&) const = default;
};

// Vehicle to operator.
struct FeedbackMessage {
    uint16_t magic = kFeedbackMagic;
    uint32_t receiver_faults = 0;  // ReceiverFault bit set
    uint64_t operator_timestamp_returned = 0;
    std::optional<std::vector<std::string>> missing_cameras;
    std::optional<VehicleUserData> vehicle_user_data;
    std::optional<Controller> last_remote_input;
    bool operator==(const FeedbackMessage&) const = default;
};

std::vector<uint8_t> encode_control_message(const ControlMessage& message);
std::vector<uint8_t> encode_feedback_message(const FeedbackMessage& message);
std::optional<ControlMessage> decode_control_message(std::span<const uint8_t> bytes, std::string* error = nullptr);
std::optional<FeedbackMessage> decode_feedback_message(std::span<const uint8_t> bytes, std::string* error = nullptr);

// Fault kinds; kind k is bit k + 1 of its set (bit 0 is never used).
enum class SenderFault : uint8_t { InputLost, NoFeedbackData, VehicleControlDisabled };
enum class ReceiverFault : uint8_t {
    CameraLost,
    VehicleNotResponding,
    NoControlMessages,
    StreamerSlow,
    HighLatency,
    OperatorStationHasError,
    LatencyLoopNotClosed,
    InternalError1,
};
inline constexpr std::array<std::string_view, 3> kSenderFaultNames = {"Input Lost", "No Feedback Data",
                                                                      "Vehicle Control Disabled"};
inline constexpr std::array<std::string_view, 8> kReceiverFaultNames = {
    "Camera Lost",           "Vehicle Not Responding",     "No Control Messages",     "Streamer Slow",
    "High Latency",          "Operator Station Has Error", "Latency Loop Not Closed", "Internal Error (1)"};

constexpr uint32_t fault_bit(SenderFault kind) { return uint32_t{1} << (static_cast<unsigned>(kind) + 1); }
constexpr uint32_t fault_bit(ReceiverFault kind) { return uint32_t{1} << (static_cast<unsigned>(kind) + 1); }
constexpr std::string_view fault_name(SenderFault kind) { return kSenderFaultNames[static_cast<size_t>(kind)]; }
constexpr std::string_view fault_name(ReceiverFault kind) { return kReceiverFaultNames[static_cast<size_t>(kind)]; }
// The texts of the faults set in a mask, in kind order (bits of no kind are ignored).
std::vector<std::string> sender_fault_names(uint32_t mask);
std::vector<std::string> receiver_fault_names(uint32_t mask);

// Where the operator's client user data came from.
enum class ClientDataSource : uint8_t { Webview, Plugin, TCP };
inline constexpr std::array<std::string_view, 3> kClientDataSourceNames = {"Webview", "Plugin", "TCP"};
constexpr std::string_view client_data_source_name(ClientDataSource s) { return kClientDataSourceNames[static_cast<size_t>(s)]; }

}  // namespace Mirn::mcp
