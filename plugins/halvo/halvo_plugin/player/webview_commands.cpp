// The web view's messages to the operator: the vehicle list request, connect and disconnect.
#include <nlohmann/json.hpp>

#include "plugins/halvo/halvo_plugin/player/player.h"
#include "plugins/halvo/halvo_plugin/player/vehicle_name_message.h"

namespace Mirn::halvo_plugin {
bool Player::webviewMessages(const Sdk::UpdateParams& update, MonoTime now) {
    bool listRecentlyRequested = false;
    if (!webviewMessages_) return false;
    while (std::optional<Sdk::WebviewUserMessage> message = webviewMessages_.receive()) {
        if (!client_) continue;
        const nlohmann::json data = message->data.value_or(nlohmann::json());
        if (message->name == "halvo_list_vehicles") {
            if (!client_.isAuthenticated()) continue;
            vehicleListRequested_ = true;
            client_.requestVehicleList();
            listRecentlyRequested = client_.vehicleListRequestedRecently();
        } else if (message->name == "halvo_disconnect") {
            if (std::optional<std::string> name = read_vehicle_name_message(data)) disconnectControl(update, *name);
        } else if (message->name == "halvo_connect") {
            std::optional<std::string> name = read_vehicle_name_message(data);
            if (!name) continue;
            if (!has_wanted(wantedControl_, *name)) wantedControl_.push_back(WantedConnection::byName(*name, now));
            requestVehicle(*name, true);
        }
    }
    return listRecentlyRequested;
}

}  // namespace Mirn::halvo_plugin
