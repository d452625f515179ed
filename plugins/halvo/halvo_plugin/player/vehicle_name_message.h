#pragma once
// The web view's "halvo_connect" and "halvo_disconnect" data: an object whose member
// "vehicle_name" is a string (other members ignored), or an array of exactly one string. Pure;
// any thread.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace Mirn::halvo_plugin {

// The vehicle name, or nothing when the data does not read.
std::optional<std::string> read_vehicle_name_message(const nlohmann::json& data);

}  // namespace Mirn::halvo_plugin
