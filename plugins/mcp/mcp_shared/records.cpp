/*
 * Gives the codec's templates plain function names, one per record and format in use, so that
 * callers of records.h need neither the codec nor the description tables. Each function forwards
 * to the codec and keeps no state; the readers hand the error pointer on as they got it, null
 * included.
 */
#include "plugins/mcp/mcp_shared/records.h"

#include "plugins/mcp/mcp_shared/record_descriptions.h"

namespace Mirn::mcp {

std::vector<uint8_t> vehicle_mcp_shared_to_cbor(const VehicleMcpShared& value) { return records::to_cbor(value); }
std::string vehicle_mcp_shared_to_json_text(const VehicleMcpShared& value) { return records::to_json_text(value); }
nlohmann::json vehicle_mcp_shared_to_json_value(const VehicleMcpShared& value) { return records::to_json_value(value); }
std::string controller_to_json_text(const Controller& value) { return records::to_json_text(value); }

std::optional<ClientMcpShared> client_mcp_shared_from_json_value(const nlohmann::json& value, std::string* error) {
    return records::from_json_value<ClientMcpShared>(value, error);
}

std::optional<ClientMcpShared> client_mcp_shared_from_json_text(std::string_view text, std::string* error) {
    return records::from_json_text<ClientMcpShared>(text, error);
}

std::optional<ClientMcpShared> client_mcp_shared_from_cbor(std::span<const uint8_t> bytes, std::string* error) {
    return records::from_cbor<ClientMcpShared>(bytes, error);
}

// The last argument, true, is what permits trailing bytes, so a block longer than its CBOR item
// still yields a record. The ClientMcpShared reader passes no such flag.
std::optional<VehicleMcpShared> vehicle_mcp_shared_from_cbor(std::span<const uint8_t> bytes, std::string* error) {
    // The GUI reads the first item of the published bytes and ignores what follows.
    return records::from_cbor<VehicleMcpShared>(bytes, error, true);
}

std::optional<VehicleResponseMessage> vehicle_response_from_json_text(std::string_view text, std::string* error) {
    return records::from_json_text<VehicleResponseMessage>(text, error);
}

}  // namespace Mirn::mcp
