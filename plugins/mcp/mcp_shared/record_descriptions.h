/*
 * Lets generic codec code walk the control-pipeline structs without knowing their types: each
 * Description specialization pairs key texts with member pointers in a compile-time tuple. Records
 * nest through their member types, so a ControlMessage leads to a Controller and from there to
 * Buttons and Axes, which have tables of their own. A specialization must be visible before the
 * codec is first instantiated for its type, which is why code that encodes or decodes these
 * structs includes this header. The tables hold no run-time state.
 */
#pragma once
// The one description of every control-pipeline record: its name and its fields in written order.
// All encodings derive from these tables (codec/record.h). Included by the .cpp files that encode.

#include "codec/record.h"
#include "plugins/mcp/mcp_shared/messages.h"
#include "plugins/mcp/mcp_shared/records.h"

namespace Mirn::records {

template <>
struct Description<mcp::Buttons> {
    using T = mcp::Buttons;
    static constexpr std::string_view name = "Buttons";
    // The member pointer binds each key to its button, so the order here decides only the written
    // order. The compiler checks that the member exists but not that the text beside it matches,
    // so a mistyped key still builds.
    static constexpr auto fields = std::tuple{
        field("a", &T::a), field("b", &T::b), field("x", &T::x), field("y", &T::y),
        field("left_bumper", &T::left_bumper), field("right_bumper", &T::right_bumper), field("back", &T::back),
        field("start", &T::start), field("guide", &T::guide), field("left_thumb", &T::left_thumb),
        field("right_thumb", &T::right_thumb), field("dpad_up", &T::dpad_up), field("dpad_right", &T::dpad_right),
        field("dpad_down", &T::dpad_down), field("dpad_left", &T::dpad_left)};
};

template <>
struct Description<mcp::Axes> {
    using T = mcp::Axes;
    static constexpr std::string_view name = "Axes";
    static constexpr auto fields = std::tuple{field("left_x", &T::left_x), field("left_y", &T::left_y),
                                              field("right_x", &T::right_x), field("right_y", &T::right_y),
                                              field("left_trigger", &T::left_trigger),
                                              field("right_trigger", &T::right_trigger)};
};

template <>
struct Description<mcp::Controller> {
    using T = mcp::Controller;
    static constexpr std::string_view name = "Controller";
    // Buttons and Axes are reached through the member types, so a controller is written as two
    // nested maps and not as 21 flat keys.
    static constexpr auto fields = std::tuple{field("buttons", &T::buttons), field("axes", &T::axes)};
};

template <>
struct Description<mcp::LatLong> {
    using T = mcp::LatLong;
    static constexpr std::string_view name = "LatLong";
    static constexpr auto fields = std::tuple{field("lat", &T::lat), field("lon", &T::lon)};
};

template <>
struct Description<mcp::VehicleUserData> {
    using T = mcp::VehicleUserData;
    static constexpr std::string_view name = "VehicleUserData";
    static constexpr auto fields = std::tuple{field("pos", &T::pos), field("user_data", &T::user_data)};
};

template <>
struct Description<mcp::VehicleFeedbackState> {
    using T = mcp::VehicleFeedbackState;
    static constexpr std::string_view name = "VehicleFeedbackState";
    // The fault fields are lists of texts here, while receiver_faults in FeedbackMessage is a bit
    // mask. With only HighLatency active (kind 4) the mask is 1 << 5 = 32 and the list holds "High
    // Latency".
    static constexpr auto fields = std::tuple{
        field("ping_latency_ms", &T::ping_latency_ms), field("message_latency_roundtrip", &T::message_latency_roundtrip),
        field("ms_since_last_vehicle_data", &T::ms_since_last_vehicle_data),
        field("missing_cameras", &T::missing_cameras), field("sender_fault", &T::sender_fault),
        field("receiver_fault", &T::receiver_fault), field("vehicle_data", &T::vehicle_data),
        field("last_remote_input", &T::last_remote_input), field("ack_time", &T::ack_time),
        field("ack_time_mac", &T::ack_time_mac)};
};

template <>
struct Description<mcp::VehicleMcpShared> {
    using T = mcp::VehicleMcpShared;
    static constexpr std::string_view name = "VehicleMcpShared";
    static constexpr auto fields = std::tuple{field("vehicle_feedback", &T::vehicle_feedback),
                                              field("last_input", &T::last_input)};
};

template <>
struct Description<mcp::InputClientUserData> {
    using T = mcp::InputClientUserData;
    static constexpr std::string_view name = "InputClientUserData";
    // The last three members are optional, so a client may give user_data alone; the operator then
    // keeps its gamepad setting and passes the empty ack values on to the sender.
    static constexpr auto fields = std::tuple{field("user_data", &T::user_data),
                                              field("mcp_disable_gamepad", &T::mcp_disable_gamepad),
                                              field("ack_time_returned", &T::ack_time_returned),
                                              field("ack_time_mac_returned", &T::ack_time_mac_returned)};
};

template <>
struct Description<mcp::ClientMcpShared> {
    using T = mcp::ClientMcpShared;
    static constexpr std::string_view name = "ClientMcpShared";
    // Here client_user_data maps vehicle names to entries. The same key in ControlMessage holds a
    // single optional ClientUserDataBackComp, since that message goes to one vehicle.
    static constexpr auto fields = std::tuple{field("active_vehicle", &T::active_vehicle),
                                              field("client_user_data", &T::client_user_data)};
};

template <>
struct Description<mcp::ClientUserDataBackComp> {
    using T = mcp::ClientUserDataBackComp;
    static constexpr std::string_view name = "ClientUserDataBackComp";
    // Both ack fields are plain integers, unlike their optional counterparts in
    // InputClientUserData, and so are required on reading. Dropping them here would make a reader
    // that still expects them refuse the message.
    static constexpr auto fields = std::tuple{field("user_data", &T::user_data),
                                              field("ack_time_returned", &T::ack_time_returned),
                                              field("ack_time_mac_returned", &T::ack_time_mac_returned)};
};

template <>
struct Description<mcp::VehicleResponseMessage> {
    using T = mcp::VehicleResponseMessage;
    static constexpr std::string_view name = "VehicleResponseMessage";
    static constexpr auto fields = std::tuple{field("ack_time", &T::ack_time), field("ack_time_mac", &T::ack_time_mac),
                                              field("vehicle_user_data", &T::vehicle_user_data)};
};

template <>
struct Description<mcp::ControlMessage> {
    using T = mcp::ControlMessage;
    static constexpr std::string_view name = "ControlMessage";
    // The key ack_time_returned_mac is spelled differently from ack_time_mac_returned inside the
    // nested client_user_data. Renaming either would make a peer with the old table skip the new
    // key as unknown and refuse the message for the missing one.
    static constexpr auto fields = std::tuple{
        field("magic", &T::magic), field("ack_time_returned", &T::ack_time_returned),
        field("ack_time_returned_mac", &T::ack_time_returned_mac), field("fault", &T::fault),
        field("operator_timestamp", &T::operator_timestamp), field("controller_input", &T::controller_input),
        field("client_user_data", &T::client_user_data)};
};

template <>
struct Description<mcp::FeedbackMessage> {
    using T = mcp::FeedbackMessage;
    static constexpr std::string_view name = "FeedbackMessage";
    // The magic is an ordinary field to the codec. A ControlMessage decoded with this table
    // already fails on the missing receiver_faults key, before a receiver could compare its magic.
    static constexpr auto fields = std::tuple{
        field("magic", &T::magic), field("receiver_faults", &T::receiver_faults),
        field("operator_timestamp_returned", &T::operator_timestamp_returned),
        field("missing_cameras", &T::missing_cameras), field("vehicle_user_data", &T::vehicle_user_data),
        field("last_remote_input", &T::last_remote_input)};
};

}  // namespace Mirn::records
