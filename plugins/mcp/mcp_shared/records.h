#pragma once
// The records the control pipeline exchanges with what it does not control: the GUI plug-in
// (CBOR in named shared data), other plug-ins, the local TCP client (JSON text frames), the web
// view (JSON values) and the vehicle computer (JSON text). Each record is described once below;
// its CBOR, JSON text and JSON value forms all come from that description (codec/record.h), so
// field names and order are written in one place. Readers return the record or nothing with the
// reason; none changes shared state. Plain values: any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace Mirn::mcp {

struct Buttons {
    bool a = false, b = false, x = false, y = false;
    bool left_bumper = false, right_bumper = false;
    bool back = false, start = false, guide = false;
    bool left_thumb = false, right_thumb = false;
    bool dpad_up = false, dpad_right = false, dpad_down = false, dpad_left = false;
    bool operator==(const Buttons&) const = default;
};

// Values as the gamepad gives them.
struct Axes {
    float left_x = 0, left_y = 0, right_x = 0, right_y = 0, left_trigger = 0, right_trigger = 0;
    bool operator==(const Axes&) const = default;
};

// One gamepad snapshot.
struct Controller {
    Buttons buttons;
    Axes axes;
    bool operator==(const Controller&) const = default;
};

// Degrees, as the vehicle computer reports them.
struct LatLong {
    double lat = 0, lon = 0;
    bool operator==(const LatLong&) const = default;
};

struct VehicleUserData {
    std::optional<LatLong> pos;
    nlohmann::json user_data;  // required
    bool operator==(const VehicleUserData&) const = default;
};

// What the operator knows about one vehicle this frame (times in milliseconds).
struct VehicleFeedbackState {
    uint64_t ping_latency_ms = 0;
    std::optional<uint64_t> message_latency_roundtrip;
    uint64_t ms_since_last_vehicle_data = 0;
    std::optional<std::vector<std::string>> missing_cameras;
    std::vector<std::string> sender_fault;    // texts of the active faults, never null
    std::vector<std::string> receiver_fault;  // texts of the active faults, never null
    std::optional<VehicleUserData> vehicle_data;
    std::optional<Controller> last_remote_input;
    uint64_t ack_time = 0;     // 0 until a time record was seen
    uint32_t ack_time_mac = 0;
    bool operator==(const VehicleFeedbackState&) const = default;
};

struct VehicleMcpShared {
    std::map<std::string, VehicleFeedbackState> vehicle_feedback;  // by vehicle name
    std::optional<Controller> last_input;
    bool operator==(const VehicleMcpShared&) const = default;
};

// What a client wants sent to one vehicle.
struct InputClientUserData {
    nlohmann::json user_data;  // required, forwarded unchanged
    std::optional<bool> mcp_disable_gamepad;
    std::optional<uint64_t> ack_time_returned;
    std::optional<uint32_t> ack_time_mac_returned;
    bool operator==(const InputClientUserData&) const = default;
};

struct ClientMcpShared {
    std::optional<std::string> active_vehicle;
    std::map<std::string, InputClientUserData> client_user_data;  // by vehicle name
    bool operator==(const ClientMcpShared&) const = default;
};

// The client data as a ControlMessage carries it; the operator writes both ack fields as 0.
struct ClientUserDataBackComp {
    nlohmann::json user_data;
    uint64_t ack_time_returned = 0;
    uint32_t ack_time_mac_returned = 0;
    bool operator==(const ClientUserDataBackComp&) const = default;
};

// The vehicle computer's answer: the time and check value it was sent, echoed.
struct VehicleResponseMessage {
    uint64_t ack_time = 0;
    uint32_t ack_time_mac = 0;
    std::optional<VehicleUserData> vehicle_user_data;
    bool operator==(const VehicleResponseMessage&) const = default;
};

// Writers (cannot fail).
std::vector<uint8_t> vehicle_mcp_shared_to_cbor(const VehicleMcpShared& value);
std::string vehicle_mcp_shared_to_json_text(const VehicleMcpShared& value);
nlohmann::json vehicle_mcp_shared_to_json_value(const VehicleMcpShared& value);
std::string controller_to_json_text(const Controller& value);

// Readers: the record, or nothing with the reason in *error.
std::optional<ClientMcpShared> client_mcp_shared_from_json_value(const nlohmann::json& value, std::string* error = nullptr);
std::optional<ClientMcpShared> client_mcp_shared_from_json_text(std::string_view text, std::string* error = nullptr);
std::optional<ClientMcpShared> client_mcp_shared_from_cbor(std::span<const uint8_t> bytes, std::string* error = nullptr);
std::optional<VehicleMcpShared> vehicle_mcp_shared_from_cbor(std::span<const uint8_t> bytes, std::string* error = nullptr);
std::optional<VehicleResponseMessage> vehicle_response_from_json_text(std::string_view text, std::string* error = nullptr);

}  // namespace Mirn::mcp
