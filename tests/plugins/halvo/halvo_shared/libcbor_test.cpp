// libcbor, an independent decoder, reads every client message to the expected tree; items that
// libcbor builds decode with our reader like the ones our test encoder writes.

#include <gtest/gtest.h>

#include <cbor.h>

#include "plugins/halvo/libcbor_tree.h"
#include "support.h"

namespace Mirn::halvo_test {
namespace {

using namespace halvo_shared;

// Gives the decimal list form that the expected trees use for keys and tokens. The separator is
// skipped at index 0, and std::to_string receives the byte promoted to int, so it prints a number
// and not a character.
std::string numbers(const std::array<uint8_t, 32>& bytes) {
    std::string out = "[";
    for (size_t i = 0; i < bytes.size(); ++i) out += (i ? ", " : "") + std::to_string(bytes[i]);
    return out + "]";
}

// Spells sixteen bytes counting up from the given one in the h'..' notation for byte strings: 0x20
// gives h'202122' and so on up to 2f. It must count the same way as id_of, since the trees compare
// ids built by that with text built here.
std::string hex_id(uint8_t first) {
    std::string out = "h'";
    static constexpr char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < 16; ++i) {
        const auto b = static_cast<uint8_t>(first + i);
        out += kHex[b >> 4];
        // The high half of the byte went out first, so 0x2f reads "2f"; each half indexes the
        // sixteen digits.
        out += kHex[b & 15];
    }
    return out + "'";
}

TEST(HalvoLibcbor, ReadsEveryClientMessageToTheExpectedTree) {
    const std::string token = numbers(counting_key(3));
    const std::string key = numbers(counting_key(9));
    const std::string relay = "{\"address\": {\"V4\": [[10, 0, 0, 7], 51820]}, \"pub_key\": " + numbers(counting_key(1)) + "}";
    PublicKey one;
    one.bytes = counting_key(9);
    // Puts a message under the fixed session token that in_envelope spells out as text. The two
    // have to use the same counting_key(3), or all authenticated cases would differ from their
    // trees.
    const auto wrap = [&](AuthenticatedClientMessage m) {
        Authenticated a;
        a.session_token.bytes = counting_key(3);
        a.message = std::move(m);
        return ClientMessage(std::move(a));
    };
    // The textual twin of wrap: a case then has to spell only its inner message.
    const auto in_envelope = [&](const std::string& message) {
        return "{\"Authenticated\": {\"session_token\": " + token + ", \"message\": " + message + "}}";
    };
    AuthenticationRequest request;
    request.connection_type = ConnectionType(Unit<"Vehicle">{});
    request.authentication_method = AuthenticationMethod(Value<"IdToken", SecretText>{{"tok"}});
    // The signature bytes 1 and 200 cover both integer sizes, since 1 fits in the head byte and
    // 200 needs a byte after it. The tree shows them as a list of numbers, not as a byte string.
    request.old_connection_id = SignedConnectionId{{id_of<ConnectionUuid>(0x20), ConnectionType(Unit<"Operator">{})}, {{1, 200}}};
    // A negative counter uses CBOR's separate negative integer type, which stores -1 - n; here n
    // is 2.
    request.connection_counter = -3;
    request.protocol_version = 6;

    // Each pair holds a message and the exact text of its tree, so key order and spacing count as
    // well. Units appear as bare names and payloads as one-entry maps. The wire name need not
    // match the type: SetupRelayLinkSuccess appears as "Success", and an empty key list still
    // appears as [].
    const std::vector<std::pair<ClientMessage, std::string>> cases = {
        {ClientMessage(Value<"Unauthenticated", UnauthenticatedClientMessage>{UnauthenticatedClientMessage(Unit<"Heartbeat">{})}),
         "{\"Unauthenticated\": \"Heartbeat\"}"},
        {ClientMessage(Value<"Unauthenticated", UnauthenticatedClientMessage>{UnauthenticatedClientMessage(request)}),
         "{\"Unauthenticated\": {\"AuthenticationRequest\": {\"connection_type\": \"Vehicle\", \"authentication_method\": {\"IdToken\": \"tok\"}, "
         "\"old_connection_id\": [{\"id\": " + hex_id(0x20) + ", \"connection_type\": \"Operator\"}, [1, 200]], \"connection_counter\": -3, "
         "\"protocol_version\": 6}}}"},
        {wrap(AuthenticatedClientMessage(ControlVehicleByNameRequest{id_of<RequestId>(1), "v", {one}})),
         in_envelope("{\"ControlVehicleByNameRequest\": {\"request_id\": " + hex_id(1) + ", \"vehicle_name\": \"v\", \"pub_keys\": [" + key + "]}}")},
        {wrap(AuthenticatedClientMessage(MonitorVehicleByNameRequest{id_of<RequestId>(1), "v", one})),
         in_envelope("{\"MonitorVehicleByNameRequest\": {\"request_id\": " + hex_id(1) + ", \"vehicle_name\": \"v\", \"pub_key\": " + key + "}}")},
        {wrap(AuthenticatedClientMessage(Unit<"ListVehiclesRequest">{})), in_envelope("\"ListVehiclesRequest\"")},
        {wrap(AuthenticatedClientMessage(Unit<"ListRelayRequest">{})), in_envelope("\"ListRelayRequest\"")},
        {wrap(AuthenticatedClientMessage(Unit<"AuthenticatedHeartbeat">{})), in_envelope("\"AuthenticatedHeartbeat\"")},
        {wrap(AuthenticatedClientMessage(PreferredRelayRequest{{id_of<RelayId>(2)}})),
         in_envelope("{\"PreferredRelayRequest\": {\"preferred_relays\": [" + hex_id(2) + "]}}")},
        {wrap(AuthenticatedClientMessage(Value<"SetupLinksResponse", SetupLinksResponse>{
             SetupLinksResponse(ControlSuccess{id_of<RequestId>(3), {one}, sample_relay()})})),
         in_envelope("{\"SetupLinksResponse\": {\"ControlSuccess\": {\"request_id\": " + hex_id(3) + ", \"pub_keys\": [" + key +
                     "], \"setup_relay\": " + relay + "}}}")},
        {wrap(AuthenticatedClientMessage(Value<"SetupLinksResponse", SetupLinksResponse>{SetupLinksResponse(MonitorSuccess{{}})})),
         in_envelope("{\"SetupLinksResponse\": {\"MonitorSuccess\": {\"pub_keys\": []}}}")},
        {wrap(AuthenticatedClientMessage(Value<"SetupRelayLinkResponse", SetupRelayLinkResponse>{
             SetupRelayLinkResponse(SetupRelayLinkSuccess{id_of<VehicleId>(4), {one}})})),
         in_envelope("{\"SetupRelayLinkResponse\": {\"Success\": {\"vehicle_id\": " + hex_id(4) + ", \"source_pub_keys\": [" + key + "]}}}")},
        {wrap(AuthenticatedClientMessage(Value<"ProjectRequest", ProjectRequest>{ProjectRequest(UploadProject{id_of<VehicleId>(4), {{0, 23, 24, 255}}})})),
         in_envelope("{\"ProjectRequest\": {\"UploadProject\": {\"vehicle_id\": " + hex_id(4) + ", \"data\": [0, 23, 24, 255]}}}")},
        {wrap(AuthenticatedClientMessage(Value<"ProjectRequest", ProjectRequest>{ProjectRequest(RetrieveProject{id_of<VehicleId>(4)})})),
         in_envelope("{\"ProjectRequest\": {\"RetrieveProject\": {\"vehicle_id\": " + hex_id(4) + "}}}")},
        {wrap(AuthenticatedClientMessage(DisconnectRequest{SessionId(Value<"Monitor", MonitorSessionId>{id_of<MonitorSessionId>(5)})})),
         in_envelope("{\"DisconnectRequest\": {\"session_id\": {\"Monitor\": " + hex_id(5) + "}}}")},
    };
    for (const auto& [message, tree] : cases) {
        SCOPED_TRACE(tree);
        Bytes body;
        // A failed encode ends the whole test, so later cases do not run, while a differing tree
        // is only recorded and the loop goes on.
        ASSERT_TRUE(encode_client_message(message, body));
        EXPECT_EQ(libcbor_tree(body), tree);
    }
}

// ---- items that libcbor builds ----

cbor_item_t* text_item(const char* s) { return cbor_build_string(s); }

// Takes over the caller's reference to the value: cbor_move gives it up without freeing, and the
// map takes its own while adding. The caller must not release or use the value afterwards. Calls
// nest from the inside out, so entry_item("A", entry_item("B", v)) gives {"A": {"B": v}}.
cbor_item_t* entry_item(const char* key, cbor_item_t* value) {
    cbor_item_t* map = cbor_new_definite_map(1);
    EXPECT_TRUE(cbor_map_add(map, {cbor_move(text_item(key)), cbor_move(value)}));
    return map;
}

// cbor_build_bytestring copies its input, so the local array may go out of scope. The bytes count
// up just like hex_id, which lets ids from both be compared with id_of.
cbor_item_t* id_item(uint8_t first) {
    uint8_t bytes[16];
    for (size_t i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return cbor_build_bytestring(bytes, 16);
}

// Builds the key as an array of 32 integers, not as a byte string. The definite array has room for
// exactly 32 items, and a further push would return false.
cbor_item_t* key_item(const std::array<uint8_t, 32>& bytes) {
    cbor_item_t* array = cbor_new_definite_array(32);
    for (uint8_t b : bytes) EXPECT_TRUE(cbor_array_push(array, cbor_move(cbor_build_uint8(b))));
    return array;
}

cbor_item_t* relay_item() {
    cbor_item_t* ip = cbor_new_definite_array(4);
    for (uint8_t b : {10, 0, 0, 7}) EXPECT_TRUE(cbor_array_push(ip, cbor_move(cbor_build_uint8(b))));
    cbor_item_t* pair = cbor_new_definite_array(2);
    EXPECT_TRUE(cbor_array_push(pair, cbor_move(ip)));
    EXPECT_TRUE(cbor_array_push(pair, cbor_move(cbor_build_uint16(51820))));
    cbor_item_t* relay = cbor_new_definite_map(2);
    EXPECT_TRUE(cbor_map_add(relay, {cbor_move(text_item("pub_key")), cbor_move(key_item(counting_key(1)))}));
    EXPECT_TRUE(cbor_map_add(relay, {cbor_move(text_item("address")), cbor_move(entry_item("V4", pair))}));
    return relay;
}

// Consumes the item. The bytes are copied out before free, since libcbor allocated the buffer, and
// the final cbor_decref releases the whole tree because the nested items were moved into their
// parents.
Bytes serialize(cbor_item_t* item) {
    unsigned char* buffer = nullptr;
    size_t size = 0;
    const size_t written = cbor_serialize_alloc(item, &buffer, &size);
    Bytes out(buffer, buffer + written);
    free(buffer);
    cbor_decref(&item);
    return out;
}

TEST(HalvoLibcbor, ItemsBuiltByLibcborDecode) {
    // A control acceptance as an indefinite map with a 64-bit link count head and a tagged id.
    cbor_item_t* fields = cbor_new_indefinite_map();
    // The fields go in out of declaration order and setup_relay is left out, which must decode as
    // an empty optional.
    EXPECT_TRUE(cbor_map_add(fields, {cbor_move(text_item("relay_server_info")), cbor_move(relay_item())}));
    // A 64-bit integer is written with its full head, so 8 takes nine bytes: 0x1B, seven zeros and
    // 0x08. The value still fits the one-byte field and must be accepted.
    EXPECT_TRUE(cbor_map_add(fields, {cbor_move(text_item("link_count")), cbor_move(cbor_build_uint64(8))}));
    // Tag 37 is the registered CBOR tag for a UUID. The reader has to pass over it and take the
    // byte string inside. Both the tag and the map hold their own references, hence the two moves.
    EXPECT_TRUE(cbor_map_add(fields, {cbor_move(text_item("request_id")), cbor_move(cbor_build_tag(37, cbor_move(id_item(1))))}));
    EXPECT_TRUE(cbor_map_add(fields, {cbor_move(text_item("vehicle_id")), cbor_move(id_item(2))}));
    EXPECT_TRUE(cbor_map_add(fields, {cbor_move(text_item("session_id")), cbor_move(id_item(3))}));
    EXPECT_TRUE(cbor_map_add(fields, {cbor_move(text_item("has_project")), cbor_move(cbor_build_bool(true))}));
    const Bytes body = serialize(entry_item("ControlVehicleResponse", entry_item("Accepted", fields)));

    ServerMessage message;
    DecodeError error;
    ASSERT_TRUE(decode_server_message(body, message, &error)) << error.text;
    // The std::nullopt stands for the setup_relay key that was not written.
    const ControlAccepted expected{id_of<RequestId>(1), id_of<VehicleId>(2), id_of<ControlSessionId>(3), 8, std::nullopt, sample_relay(), true};
    EXPECT_TRUE(message == ServerMessage(Value<"ControlVehicleResponse", ControlVehicleResponse>{ControlVehicleResponse(expected)}));

    // The same message from our test encoder decodes to the same value.
    Bytes ours;
    encode_value(message, ours);
    ServerMessage again;
    ASSERT_TRUE(decode_server_message(ours, again));
    EXPECT_TRUE(again == message);

    // A vehicle list whose project-like bytes come as a byte string, and a heartbeat.
    cbor_item_t* vehicle = cbor_new_definite_map(3);
    EXPECT_TRUE(cbor_map_add(vehicle, {cbor_move(text_item("name")), cbor_move(text_item("truck"))}));
    EXPECT_TRUE(cbor_map_add(vehicle, {cbor_move(text_item("availability")), cbor_move(text_item("Controlled"))}));
    EXPECT_TRUE(cbor_map_add(vehicle, {cbor_move(text_item("id")), cbor_move(id_item(9))}));
    // An indefinite array carries no count and ends with a break byte, so the reader must find the
    // end of the list itself.
    cbor_item_t* vehicles = cbor_new_indefinite_array();
    EXPECT_TRUE(cbor_array_push(vehicles, cbor_move(vehicle)));
    const Bytes list = serialize(entry_item("ListVehiclesResponse", entry_item("Success", entry_item("vehicles", vehicles))));
    // The message still holds the control answer from above, so this also shows that decoding
    // replaces an earlier value, even with another variant.
    ASSERT_TRUE(decode_server_message(list, message, &error)) << error.text;
    ListVehiclesSuccess success;
    success.vehicles.push_back({id_of<VehicleId>(9), "truck", Availability(Unit<"Controlled">{})});
    EXPECT_TRUE(message == ServerMessage(Value<"ListVehiclesResponse", ListVehiclesResponse>{ListVehiclesResponse(success)}));

    uint8_t data[] = {0x28, 0xB5, 0x2F, 0xFD};
    // Elsewhere this field comes as an array of integers; four raw bytes must give the same four
    // elements.
    const Bytes project = serialize(entry_item("ProjectResponse", entry_item("Project", entry_item("data", cbor_build_bytestring(data, 4)))));
    ASSERT_TRUE(decode_server_message(project, message, &error)) << error.text;
    EXPECT_TRUE(message == ServerMessage(Value<"ProjectResponse", ProjectResponse>{ProjectResponse(ProjectData{{{0x28, 0xB5, 0x2F, 0xFD}}})}));

    ASSERT_TRUE(decode_server_message(serialize(text_item("Heartbeat")), message));
    EXPECT_TRUE(message == ServerMessage(Unit<"Heartbeat">{}));
}

}  // namespace
}  // namespace Mirn::halvo_test
