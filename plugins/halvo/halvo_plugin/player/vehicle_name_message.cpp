#include "plugins/halvo/halvo_plugin/player/vehicle_name_message.h"

#include <nlohmann/json.hpp>

namespace Mirn::halvo_plugin {

std::optional<std::string> read_vehicle_name_message(const nlohmann::json& data) {
    const nlohmann::json* name = nullptr;
    if (data.is_object()) {
        const auto member = data.find("vehicle_name");
        if (member != data.end()) name = &*member;
    } else if (data.is_array() && data.size() == 1) {
        name = &data[0];
    }
    if (name == nullptr || !name->is_string()) return std::nullopt;
    return name->get<std::string>();
}

}  // namespace Mirn::halvo_plugin
