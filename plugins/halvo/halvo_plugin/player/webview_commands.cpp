// The web view's messages to the operator: the vehicle list request, connect and disconnect.
#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_plugin/player/player.h"
#include "plugins/halvo/halvo_plugin/player/vehicle_name_message.h"

namespace Mirn::halvo_plugin {
namespace {

constexpr const char* kTag = "halvo_plugin::player";

}  // namespace

void Player::requestControl(std::string_view vehicleName) {
    if (halvo_client::RequestResult error = client_.controlVehicle(vehicleName)) {
        MIRN_SDK_ERROR(kTag, "Failed to send Control Request: %s", error->text().c_str());
    }
}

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
            requestControl(*name);
        }
    }
    return listRecentlyRequested;
}

}  // namespace Mirn::halvo_plugin
