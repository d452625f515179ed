// What the operator tells the rest of the process: the vehicle list for the web view, the map
// from vehicle name to remote-streamer entity (shared and published as JSON text) and the
// remote streamer of the controlled vehicle.
#include <cstring>

#include <nlohmann/json.hpp>

#include "codec/json_writer.h"
#include "plugin_sdk/log.h"
#include "plugin_sdk/uuid_parse.h"
#include "plugins/halvo/halvo_plugin/player/player.h"
#include "plugins/halvo/halvo_plugin/player/published_data.h"

namespace Mirn::halvo_plugin {
namespace {

constexpr const char* kPublishedTag = "halvo_plugin::player";

}  // namespace

nlohmann::json online_vehicles_json(const std::vector<halvo_shared::VehicleInformation>& vehicles) {
    nlohmann::json list = nlohmann::json::array();
    for (const halvo_shared::VehicleInformation& vehicle : vehicles) {
        // This object type keeps its keys sorted, so the text comes out as availability, id, name
        // whatever the order of assignment.
        nlohmann::json entry = nlohmann::json::object();
        entry["id"] = link_id_text(vehicle.id.bytes);
        entry["name"] = vehicle.name;
        entry["availability"] = std::string(vehicle.availability.variantName());
        list.push_back(std::move(entry));
    }
    return list;
}

std::string name_mapping_json(const NameToEntityMap& map) {
    std::string text;
    json::TextWriter writer(text);
    writer.beginObject();
    // The map iterates in name order, so equal contents give equal text.
    for (const auto& [name, entity] : map) {
        writer.key(name);
        writer.string(entity);
    }
    writer.endObject();
    return text;
}

void Player::publishOnlineVehicles() {
    if (vehicleListRequested_) {
        Sdk::WebviewUserMessage message{"halvo_online_vehicles", online_vehicles_json(vehicles_)};
        if (!webviewOut_) {
            MIRN_SDK_ERROR(kPublishedTag, "Error: %s", Sdk::send_error_text(Sdk::SendError::Disconnected));
        } else if (std::optional<Sdk::SendError> refused = webviewOut_.trySend(message)) {
            MIRN_SDK_ERROR(kPublishedTag, "Error: %s", Sdk::send_error_text(*refused));
        }
    }
    // Cleared even when sending failed: one request gets one attempt, and the web view has to ask
    // again.
    vehicleListRequested_ = false;
}

void Player::publishNameMapping(const Sdk::UpdateParams& update) {
    if (!nameToUuidMapping_) return;
    // The lock is held until the function returns, so readers of the shared map do not see it
    // cleared or half filled.
    auto map = nameToUuidMapping_.lock();
    map->clear();
    // A session without an entity is listed with an empty text. Sessions that share a display name
    // share one entry, and the later one wins.
    for (const Connection& connection : controlConnections_) {
        (*map)[display_name(connection, vehicles_)] = connection.links.entity.value_or("");
    }
    const std::string text = name_mapping_json(*map);
    const uint32_t size = static_cast<uint32_t>(text.size());
    // The length goes out lowest byte first, whatever the machine's byte order: 300 bytes of text
    // give 44, 1, 0, 0, and the empty map's "{}" gives 2, 0, 0, 0.
    uint8_t sizeBytes[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16),
                            static_cast<uint8_t>(size >> 24)};
    // The text is published without a terminating zero, so a reader needs this length to know
    // where it ends.
    update.publish_data("halvo_client_name_to_remote_streamer_size", sizeBytes, sizeof sizeBytes);
    update.publish_data("halvo_client_name_to_remote_streamer", text.data(), text.size());
}

void Player::publishControllingStreamer(const Sdk::UpdateParams& update) {
    // Only the first control session counts. With no session, no entity or an unparsable id, the
    // default value is still published, which replaces the id of an earlier session.
    Sdk::EntityId id{};
    if (!controlConnections_.empty() && controlConnections_.front().links.entity) {
        if (std::optional<Sdk::EntityId> parsed = Sdk::parse_uuid(*controlConnections_.front().links.entity, nullptr)) {
            id = *parsed;
        }
    }
    update.publish_data("HALVO_CLIENT_CONTROLLING_REMOTE_STREAMER", id.data(), id.size());
}

}  // namespace Mirn::halvo_plugin
