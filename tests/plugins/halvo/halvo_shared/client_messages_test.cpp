// Client messages are written byte for byte as the service expects them; frames carry them with
// their little-endian length.

#include <gtest/gtest.h>

#include "support.h"
#include "tests/plugins/halvo/peer_codec.h"

namespace Mirn::halvo_test {
namespace {

using namespace halvo_shared;

// Builds client messages as typed values, encodes them and compares the result with CBOR bytes put
// together by hand. A variant without data is written as its bare name, and one with data as a
// one-entry map from name to value. Requests after authentication share an outer map of session
// token and message, so their helpers supply that part and a test spells out only the inner value.
// The frame test adds the eight-byte length in front of a body, and the table test also decodes
// each body back to an equal message.
Bytes encode(const ClientMessage& message) {
    Bytes body;
    EXPECT_TRUE(encode_client_message(message, body));
    return body;
}

// The default token is the same as in authenticated_prefix; the two must change together, or the
// expected bytes no longer match.
ClientMessage authenticated(AuthenticatedClientMessage inner, std::array<uint8_t, 32> token = counting_key(3)) {
    Authenticated a;
    a.session_token.bytes = token;
    a.message = std::move(inner);
    return ClientMessage(std::move(a));
}

// Ends right after the "message" key, so the inner message's bytes can be appended directly.
Bytes authenticated_prefix(std::array<uint8_t, 32> token = counting_key(3)) {
    return cat({{0xA1}, text("Authenticated"), {0xA2}, text("session_token"), key_array(token), text("message")});
}

// Leaves old_connection_id and connection_counter unset, as on a first connection; the
// reauthentication test fills them in afterwards.
ClientMessage first_authentication_request() {
    AuthenticationRequest request;
    request.connection_type = ConnectionType(Unit<"Operator">{});
    request.authentication_method = AuthenticationMethod(Value<"IdToken", SecretText>{{"tok"}});
    request.protocol_version = 6;
    return ClientMessage(Value<"Unauthenticated", UnauthenticatedClientMessage>{UnauthenticatedClientMessage(std::move(request))});
}

// The body is 1 byte of map head, 1 + 15 for "Unauthenticated" and 1 + 9 for "Heartbeat", 27 in
// all; the eight length bytes make it 35.
TEST(HalvoClientMessages, HeartbeatFrameIs35Bytes) {
    const ClientMessage heartbeat(Value<"Unauthenticated", UnauthenticatedClientMessage>{UnauthenticatedClientMessage(Unit<"Heartbeat">{})});
    const Bytes body = encode(heartbeat);
    EXPECT_EQ(body, cat({{0xA1}, text("Unauthenticated"), text("Heartbeat")}));
    EXPECT_EQ(body.size(), 27u);
    MemoryStream stream;
    IoError error;
    ASSERT_TRUE(write_frame(stream, body, error)) << error.text;
    // The length counts the body alone, not its own eight bytes: 0x1B is 27, lowest byte first.
    EXPECT_EQ(stream.output, cat({from_hex("1B 00 00 00 00 00 00 00"), body}));
    EXPECT_EQ(stream.output.size(), 35u);
    EXPECT_EQ(stream.flushes, 1);
}

TEST(HalvoClientMessages, FirstAuthenticationRequestEndsWithNullNullSix) {
    const Bytes body = encode(first_authentication_request());
    // 0xA5 announces five entries. Unset optionals are written as null (0xF6) under their names
    // instead of being left out, so the count stays five.
    const Bytes expected = cat({{0xA1}, text("Unauthenticated"), {0xA1}, text("AuthenticationRequest"), {0xA5}, text("connection_type"),
                                text("Operator"), text("authentication_method"), {0xA1}, text("IdToken"), text("tok"),
                                text("old_connection_id"), {0xF6}, text("connection_counter"), {0xF6}, text("protocol_version"), {0x06}});
    EXPECT_EQ(to_hex(body), to_hex(expected));
}

TEST(HalvoClientMessages, ReauthenticationCarriesTheSignedConnectionId) {
    ClientMessage message = first_authentication_request();
    // Index 0 of the outer variant is the Unauthenticated alternative. The reference reaches into
    // the message itself, so the edits below change what is encoded.
    auto& request = std::get<AuthenticationRequest>(std::get<0>(message.value).value.value);
    request.connection_type = ConnectionType(Unit<"Vehicle">{});
    SignedConnectionId signed_id;
    signed_id.connection_id.id = id_of<ConnectionUuid>(0x20);
    signed_id.connection_id.connection_type = ConnectionType(Unit<"Vehicle">{});
    // The values lie around the point where CBOR integers grow: up to 0x17 the value is its own
    // single byte, from 0x18 on it follows a 0x18 head. The four bytes therefore become 84 00 17
    // 18 18 18 FF.
    signed_id.signature.data = {0x00, 0x17, 0x18, 0xFF};
    request.old_connection_id = signed_id;
    request.connection_counter = 2;
    // The signed id is a two-element array without field names (0x82), whereas the connection id
    // inside it is a map with names (0xA2).
    const Bytes expected = cat({{0xA1}, text("Unauthenticated"), {0xA1}, text("AuthenticationRequest"), {0xA5}, text("connection_type"),
                                text("Vehicle"), text("authentication_method"), {0xA1}, text("IdToken"), text("tok"),
                                text("old_connection_id"), {0x82, 0xA2}, text("id"), id_bytes(0x20), text("connection_type"),
                                text("Vehicle"), from_hex("84 00 17 18 18 18 FF"), text("connection_counter"), {0x02},
                                text("protocol_version"), {0x06}});
    EXPECT_EQ(to_hex(encode(message)), to_hex(expected));
}

// The token is written as an array of 32 integers (98 20), not as a byte string, so its encoded
// size depends on the values of its bytes.
TEST(HalvoClientMessages, TokenBytesTakeTheirShortestHeads) {
    std::array<uint8_t, 32> token{};
    token[0] = 0x17;
    token[1] = 0x18;
    token[2] = 0xFF;
    const Bytes body = encode(authenticated(AuthenticatedClientMessage(Unit<"ListVehiclesRequest">{}), token));
    const Bytes prefix = cat({{0xA1}, text("Authenticated"), {0xA2}, text("session_token")});
    // Keeps the two slices below inside the body: they read up to seven bytes past the prefix.
    ASSERT_GT(body.size(), prefix.size() + 8);
    EXPECT_EQ(Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(prefix.size())), prefix);
    EXPECT_EQ(to_hex(Bytes(body.begin() + static_cast<std::ptrdiff_t>(prefix.size()), body.begin() + static_cast<std::ptrdiff_t>(prefix.size()) + 7)),
              "98 20 17 18 18 18 FF");
}

TEST(HalvoClientMessages, EveryAuthenticatedMessageByteForByte) {
    std::vector<PublicKey> eight(8);
    // The seeds run from 0 to 210, so the cast loses nothing and each key gets its own seed; keys
    // written in the wrong order would show.
    for (size_t i = 0; i < 8; ++i) eight[i].bytes = counting_key(static_cast<uint8_t>(i * 30));
    // 0x88 is the head of an array of eight; the keys follow in the same order as in the vector.
    Bytes eightBytes{0x88};
    for (size_t i = 0; i < 8; ++i) eightBytes = cat({eightBytes, key_array(counting_key(static_cast<uint8_t>(i * 30)))});
    PublicKey one;
    one.bytes = counting_key(9);
    Bytes data300(300);
    // The cast wraps at 256, so the data goes through all byte values and then starts again at 0.
    for (size_t i = 0; i < data300.size(); ++i) data300[i] = static_cast<uint8_t>(i);
    // A count above 255 needs a two-byte length: 0x012C is 300. CBOR puts the high byte first,
    // unlike the frame length.
    Bytes data300Bytes = {0x99, 0x01, 0x2C};
    for (uint8_t b : data300) {
        // Values from 24 up need the extra 0x18 head, so the encoded data is longer than 300
        // bytes.
        if (b >= 24) data300Bytes.push_back(0x18);
        data300Bytes.push_back(b);
    }

    // The value holds only what follows the "message" key; the loop below puts the common prefix
    // in front.
    struct Case {
        const char* name;
        AuthenticatedClientMessage message;
        Bytes value;
    };
    std::vector<Case> cases;
    {
        // The name has 27 characters, more than the 23 that fit into a one-byte text head, so the
        // head is written out as 78 1B.
        const std::string name = "ControlVehicleByNameRequest";
        cases.push_back({"control", AuthenticatedClientMessage(ControlVehicleByNameRequest{id_of<RequestId>(1), "truck 7", eight}),
                         cat({{0xA1, 0x78, 0x1B}, Bytes(name.begin(), name.end()), {0xA3}, text("request_id"), id_bytes(1),
                              text("vehicle_name"), text("truck 7"), text("pub_keys"), eightBytes})});
    }
    {
        const std::string name = "MonitorVehicleByNameRequest";
        // Monitoring sends a single key under "pub_key", not an array under "pub_keys". The empty
        // vehicle name is still written, as an empty text.
        cases.push_back({"monitor", AuthenticatedClientMessage(MonitorVehicleByNameRequest{id_of<RequestId>(2), "", one}),
                         cat({{0xA1, 0x78, 0x1B}, Bytes(name.begin(), name.end()), {0xA3}, text("request_id"), id_bytes(2),
                              text("vehicle_name"), text(""), text("pub_key"), key_array(counting_key(9))})});
    }
    cases.push_back({"list vehicles", AuthenticatedClientMessage(Unit<"ListVehiclesRequest">{}), text("ListVehiclesRequest")});
    cases.push_back({"list relays", AuthenticatedClientMessage(Unit<"ListRelayRequest">{}), text("ListRelayRequest")});
    cases.push_back({"heartbeat", AuthenticatedClientMessage(Unit<"AuthenticatedHeartbeat">{}), text("AuthenticatedHeartbeat")});
    // An empty list keeps its field and is written as an array of zero elements (0x80).
    cases.push_back({"preferred empty", AuthenticatedClientMessage(PreferredRelayRequest{}),
                     cat({{0xA1}, text("PreferredRelayRequest"), {0xA1}, text("preferred_relays"), {0x80}})});
    cases.push_back({"preferred two", AuthenticatedClientMessage(PreferredRelayRequest{{id_of<RelayId>(5), id_of<RelayId>(6)}}),
                     cat({{0xA1}, text("PreferredRelayRequest"), {0xA1}, text("preferred_relays"), {0x82}, id_bytes(5), id_bytes(6)})});
    // The missing relay is written as null, so the map has three entries here and in the next
    // case, where a relay is present and the key list is empty.
    cases.push_back({"control success without relay",
                     AuthenticatedClientMessage(Value<"SetupLinksResponse", SetupLinksResponse>{
                         SetupLinksResponse(ControlSuccess{id_of<RequestId>(3), {one}, std::nullopt})}),
                     cat({{0xA1}, text("SetupLinksResponse"), {0xA1}, text("ControlSuccess"), {0xA3}, text("request_id"), id_bytes(3),
                          text("pub_keys"), {0x81}, key_array(counting_key(9)), text("setup_relay"), {0xF6}})});
    cases.push_back({"control success with relay",
                     AuthenticatedClientMessage(Value<"SetupLinksResponse", SetupLinksResponse>{
                         SetupLinksResponse(ControlSuccess{id_of<RequestId>(3), {}, sample_relay()})}),
                     cat({{0xA1}, text("SetupLinksResponse"), {0xA1}, text("ControlSuccess"), {0xA3}, text("request_id"), id_bytes(3),
                          text("pub_keys"), {0x80}, text("setup_relay"), sample_relay_bytes()})});
    // Unlike ControlSuccess, this answer carries no request id; its map has the keys alone.
    cases.push_back({"monitor success",
                     AuthenticatedClientMessage(Value<"SetupLinksResponse", SetupLinksResponse>{SetupLinksResponse(MonitorSuccess{{one}})}),
                     cat({{0xA1}, text("SetupLinksResponse"), {0xA1}, text("MonitorSuccess"), {0xA1}, text("pub_keys"), {0x81},
                          key_array(counting_key(9))})});
    // The name on the wire is "Success", not the C++ type's name SetupRelayLinkSuccess.
    cases.push_back({"relay link success",
                     AuthenticatedClientMessage(Value<"SetupRelayLinkResponse", SetupRelayLinkResponse>{
                         SetupRelayLinkResponse(SetupRelayLinkSuccess{id_of<VehicleId>(4), {one}})}),
                     cat({{0xA1}, text("SetupRelayLinkResponse"), {0xA1}, text("Success"), {0xA2}, text("vehicle_id"), id_bytes(4),
                          text("source_pub_keys"), {0x81}, key_array(counting_key(9))})});
    // Project data is an array of integers like the keys, so no data gives 0x80, not an empty byte
    // string.
    cases.push_back({"upload empty",
                     AuthenticatedClientMessage(Value<"ProjectRequest", ProjectRequest>{ProjectRequest(UploadProject{id_of<VehicleId>(4), {}})}),
                     cat({{0xA1}, text("ProjectRequest"), {0xA1}, text("UploadProject"), {0xA2}, text("vehicle_id"), id_bytes(4), text("data"),
                          {0x80}})});
    cases.push_back({"upload 300",
                     AuthenticatedClientMessage(Value<"ProjectRequest", ProjectRequest>{ProjectRequest(UploadProject{id_of<VehicleId>(4), {data300}})}),
                     cat({{0xA1}, text("ProjectRequest"), {0xA1}, text("UploadProject"), {0xA2}, text("vehicle_id"), id_bytes(4), text("data"),
                          data300Bytes})});
    cases.push_back({"retrieve",
                     AuthenticatedClientMessage(Value<"ProjectRequest", ProjectRequest>{ProjectRequest(RetrieveProject{id_of<VehicleId>(4)})}),
                     cat({{0xA1}, text("ProjectRequest"), {0xA1}, text("RetrieveProject"), {0xA1}, text("vehicle_id"), id_bytes(4)})});
    // Spells the identifier out: 0x50 is the head of a 16-byte string. An all-zero identifier is
    // sent in full and not treated as absent.
    cases.push_back({"retrieve, identifier all zero",
                     AuthenticatedClientMessage(Value<"ProjectRequest", ProjectRequest>{ProjectRequest(RetrieveProject{VehicleId{}})}),
                     cat({{0xA1}, text("ProjectRequest"), {0xA1}, text("RetrieveProject"), {0xA1}, text("vehicle_id"), {0x50}, Bytes(16, 0x00)})});
    cases.push_back({"disconnect control",
                     AuthenticatedClientMessage(DisconnectRequest{SessionId(Value<"Control", ControlSessionId>{id_of<ControlSessionId>(8)})}),
                     cat({{0xA1}, text("DisconnectRequest"), {0xA1}, text("session_id"), {0xA1}, text("Control"), id_bytes(8)})});
    // Uses the same identifier bytes as the control case, so only the variant name tells the two
    // sessions apart.
    cases.push_back({"disconnect monitor",
                     AuthenticatedClientMessage(DisconnectRequest{SessionId(Value<"Monitor", MonitorSessionId>{id_of<MonitorSessionId>(8)})}),
                     cat({{0xA1}, text("DisconnectRequest"), {0xA1}, text("session_id"), {0xA1}, text("Monitor"), id_bytes(8)})});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClientMessage message = authenticated(c.message);
        const Bytes body = encode(message);
        // Compared as hex text so that a failure prints readable bytes.
        EXPECT_EQ(to_hex(body), to_hex(cat({authenticated_prefix(), c.value})));
        // The fake service reads it back by the same descriptions.
        ClientMessage back;
        DecodeError error;
        // A field name wrong in the shared descriptions would survive this round trip; the byte
        // comparison above is what catches it.
        ASSERT_TRUE(decode_client_message(body, back, &error)) << error.text;
        EXPECT_TRUE(back == message);
    }
}

// Starts with three leftover bytes: if the encoder appended to the buffer, they would stand in
// front of the message.
TEST(HalvoClientMessages, EncoderResetsTheReusedBuffer) {
    Bytes body{1, 2, 3};
    ASSERT_TRUE(encode_client_message(authenticated(AuthenticatedClientMessage(Unit<"ListRelayRequest">{})), body));
    EXPECT_EQ(body, cat({authenticated_prefix(), text("ListRelayRequest")}));
}

TEST(HalvoClientMessages, RequestIdsAreRandomVersionFour) {
    RequestId a, b;
    ASSERT_TRUE(make_request_id(a));
    ASSERT_TRUE(make_request_id(b));
    // Catches a generator that returns a constant; two random identifiers practically never
    // coincide.
    EXPECT_NE(a, b);
    for (const RequestId& id : {a, b}) {
        // The version is in the high half of byte 6. The top two bits of byte 8 must be binary 10,
        // so that byte lies between 0x80 and 0xBF.
        EXPECT_EQ(id.bytes[6] >> 4, 4);
        EXPECT_EQ(id.bytes[8] >> 6, 2);
    }
}

}  // namespace
}  // namespace Mirn::halvo_test
