#pragma once
// The texts of the operator's published vehicle data. Pure; any thread.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugins/halvo/halvo_shared/messages.h"

namespace Mirn::halvo_plugin {

// The web view's vehicle list: [{"availability":…,"id":<uuid text>,"name":…},…] in list order.
nlohmann::json online_vehicles_json(const std::vector<halvo_shared::VehicleInformation>& vehicles);
// The name map as compact JSON: {"name":"entity",…}; "{}" when empty.
std::string name_mapping_json(const std::map<std::string, std::string>& map);

}  // namespace Mirn::halvo_plugin
