// The texts in which the client logs Halvo messages, and their debug forms.

#include <gtest/gtest.h>

#include "plugins/halvo/halvo_shared/debug_text.h"
#include "plugins/halvo/halvo_shared/texts.h"
#include "support.h"

namespace Mirn::halvo_test {
namespace {

using namespace halvo_shared;

TEST(HalvoTexts, IdentifiersKeysAndAddresses) {
    EXPECT_EQ(to_text(VehicleId{}), "00000000-0000-0000-0000-000000000000");
    VehicleId id;
    // The sixteen bytes print in array order, in groups of 4, 2, 2, 2 and 6 bytes. Each byte gives
    // two lower-case digits, so 0x0a stays "0a" and 0x0f stays "0f".
    id.bytes = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x4a, 0x6b, 0x8c, 0x7d, 0x9e, 0x0f, 0x1a, 0x2b, 0x3c, 0x4d};
    EXPECT_EQ(to_text(id), "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    const std::string relay = to_text(sample_relay());
    const std::string prefix = "{Address: 10.0.0.7:51820, PublicKey: ";
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // check. It and the size check are assertions because the index into the text below relies on
    // both.
    ASSERT_EQ(relay.rfind(prefix, 0), 0u) << relay;
    // A key of 32 bytes is ten groups of three with two bytes over, which base64 writes as 10 * 4
    // + 4 = 44 characters, the last being one '='. The extra 1 is the closing brace.
    ASSERT_EQ(relay.size(), prefix.size() + 44 + 1);
    EXPECT_EQ(relay[prefix.size() + 43], '=');
    EXPECT_EQ(relay.back(), '}');
    EXPECT_EQ(to_text(PublicKey{}), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");

    SocketAddress v6;
    v6.v6 = true;
    // The eight groups are 2001, 0db8, five of zero and 1. Leading zeros go, so 0db8 becomes db8,
    // and the run of zero groups becomes "::". The brackets keep the port apart from the colons of
    // the address.
    v6.ip = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    v6.port = 443;
    EXPECT_EQ(to_text(v6), "[2001:db8::1]:443");
    // Two runs of zeros compete here: one group before the first 1 and three after it. Only the
    // longer run may become "::", as a second "::" would make the address ambiguous.
    v6.ip = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(to_text(v6), "[2001:db8:0:1::1]:443");
    v6.ip = {};
    EXPECT_EQ(to_text(v6), "[::]:443");
    // A single zero group is written as 0 and not shortened, so all eight groups appear.
    v6.ip = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    EXPECT_EQ(to_text(v6), "[2001:db8:0:1:1:1:1:1]:443");
    // An IPv4-mapped address, ten zero bytes and then ff ff, has its last four bytes written as
    // dotted decimals.
    v6.ip = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 7};
    EXPECT_EQ(to_text(v6), "[::ffff:10.0.0.7]:443");
}

TEST(HalvoTexts, ServerMessages) {
    using SM = ServerMessage;
    // The list's text gives only the number of vehicles, so an empty list still counts as a
    // success with 0.
    const SM emptyList(Value<"ListVehiclesResponse", ListVehiclesResponse>{ListVehiclesResponse(ListVehiclesSuccess{})});
    EXPECT_EQ(to_text(emptyList), "ServerMessage::ListVehiclesResponse(Success(Number of vehicles received 0))");
    // One mebibyte of project data is logged by its size alone; the content stays out of the text.
    const SM project(Value<"ProjectResponse", ProjectResponse>{ProjectResponse(ProjectData{{std::vector<uint8_t>(1048576)}})});
    EXPECT_EQ(to_text(project), "ServerMessage::ProjectResponse(Project(Size 1048576 bytes))");
    EXPECT_EQ(to_text(SM(Unit<"Heartbeat">{})), "ServerMessage::Heartbeat");
    EXPECT_EQ(to_text(SM(Unit<"DisconnectRelayRequest">{})), "ServerMessage::DisconnectRelayRequest");
    // This response is logged by its name only, without the UnknownError it carries. The
    // disconnect request below does show its reason.
    EXPECT_EQ(to_text(SM(Value<"PreferredRelayResponse", PreferredRelayResponse>{PreferredRelayResponse(Unit<"UnknownError">{})})),
              "ServerMessage::PreferredRelayResponse");
    EXPECT_EQ(to_text(SM(Value<"DisconnectVehicleRequest", DisconnectReason>{DisconnectReason(Unit<"NoRelayAvailable">{})})),
              "ServerMessage::DisconnectVehicleRequest(NoRelayAvailable)");
    // The V2 in the type's name does not reach the log: this text begins just like that of the
    // plain StreamerUnavailable below. The debug form is the one that tells them apart.
    EXPECT_EQ(to_text(ControlVehicleResponse(ControlStreamerUnavailableV2{"offline"})), "StreamerUnavailable: offline");
    EXPECT_EQ(to_text(MonitorVehicleResponse(MonitorStreamerUnavailable{"offline"})), "StreamerUnavailable: offline");
    EXPECT_EQ(to_text(ControlVehicleResponse(Unit<"StreamerUnavailable">{})), "StreamerUnavailable");

    AuthenticationSuccess success;
    success.connection_id.connection_id.connection_type = ConnectionType(Unit<"Vehicle">{});
    EXPECT_EQ(to_text(AuthenticationResponse(success)),
              "Success(ConnectionId: {Id: 00000000-0000-0000-0000-000000000000, ConnectionType: Vehicle}, protocol_version: 0)");
    EXPECT_EQ(to_text(AuthenticationResponse(Value<"ValidationError", std::string>{"expired"})), "ValidationError: expired");

    // The expected texts are put together with to_text for the relay and the ids, so the checks
    // here cover labels, order and punctuation. The relay's own format is checked in the test
    // above.
    const std::string relay = to_text(sample_relay());
    const RequestId request = id_of<RequestId>(0);
    EXPECT_EQ(to_text(SetupLinksRequest(SetupLinksControl{request, sample_relay(), std::nullopt})),
              "Control(RequestId: " + to_text(request) + ", RelayServerInfo: " + relay + ", SetupRelay: None)");
    // A setup relay that is present is written bare, with no Some(...) around it, although a
    // missing one is written as None.
    EXPECT_EQ(to_text(SetupLinksRequest(SetupLinksControl{request, sample_relay(), sample_relay()})),
              "Control(RequestId: " + to_text(request) + ", RelayServerInfo: " + relay + ", SetupRelay: " + relay + ")");
    const VehicleId vehicle = id_of<VehicleId>(16);
    // This text has no colons after its labels, unlike the one for the monitor link below.
    EXPECT_EQ(to_text(SetupRelayLinkRequest{vehicle, sample_relay()}), "{VehicleId " + to_text(vehicle) + ", RelayServerInfo " + relay + "}");
    EXPECT_EQ(to_text(UpdateRelayMonitorLinkRequest(RelayUpdateSource{sample_relay(), vehicle})),
              "Source(RelayServerInfo: " + relay + ", VehicleId: " + to_text(vehicle) + ")");
    // Here the setup relay comes before the relay info, the reverse of the SetupLinksControl text.
    // The project flag is wrapped, so a known false reads Some(false) and cannot be taken for a
    // missing answer.
    ControlAccepted accepted{request, vehicle, id_of<ControlSessionId>(32), 8, std::nullopt, sample_relay(), false};
    EXPECT_EQ(to_text(ControlVehicleResponse(accepted)),
              "Accepted(RequestId: " + to_text(request) + ", VehicleId: " + to_text(vehicle) + ", SessionId: " + to_text(accepted.session_id) +
                  ", Link Count: 8, Setup Relay: None, Relay info: " + relay + ", Has Project: Some(false))");
    // Only the method's name is logged, never the token it holds.
    EXPECT_EQ(to_text(AuthenticationMethod(Value<"IdToken", SecretText>{{"secret"}})), "IdToken");
}

TEST(HalvoTexts, DebugForms) {
    const ServerMessage disconnect(Value<"DisconnectResponse", DisconnectResponse>{DisconnectResponse(Unit<"UnknownError">{})});
    // The debug form drops the "ServerMessage::" prefix and does show the inner alternative, which
    // to_text may leave out.
    EXPECT_EQ(debug_text(disconnect), "DisconnectResponse(UnknownError)");
    const VehicleId vehicle{};
    EXPECT_EQ(debug_text(vehicle), "VehicleId(00000000-0000-0000-0000-000000000000)");
    PublicKey key;
    // Setting the first and last byte pins down both ends of the list and shows that debug output
    // writes a key as decimal numbers, where to_text writes base64.
    key.bytes[0] = 1;
    key.bytes[31] = 255;
    EXPECT_EQ(debug_text(key), "PublicKey([1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255])");
    EXPECT_EQ(debug_text(ControlVehicleResponse(ControlStreamerUnavailableV2{"say \"hi\"\\"})),
              "StreamerUnavailableV2 { reason: \"say \\\"hi\\\"\\\\\" }");
    EXPECT_EQ(debug_text(std::optional<bool>()), "None");
    EXPECT_EQ(debug_text(std::optional<bool>(true)), "Some(true)");
    EXPECT_EQ(debug_text(VehicleInformation{vehicle, "a", Availability(Unit<"Controlled">{})}),
              "VehicleInformation { id: VehicleId(00000000-0000-0000-0000-000000000000), name: \"a\", availability: Controlled }");
    // Only the start is compared, up to the opening bracket of the key's bytes.
    EXPECT_EQ(debug_text(SwitchControlToMonitorLink{sample_relay()}).rfind("SwitchControlToMonitorLink { relay_server_info: RelayServerInfo { address: 10.0.0.7:51820, pub_key: PublicKey([", 0), 0u);

    // The session token never shows its bytes, in no form.
    Authenticated authenticated;
    authenticated.session_token.bytes = counting_key(200);
    authenticated.message = AuthenticatedClientMessage(Unit<"ListRelayRequest">{});
    const std::string debug = debug_text(ClientMessage(authenticated));
    EXPECT_EQ(debug, "Authenticated { session_token: SessionToken, message: ListRelayRequest }");
    AuthenticationSuccess success;
    success.session_token.bytes = counting_key(200);
    const ServerMessage auth(Value<"AuthenticationResponse", AuthenticationResponse>{AuthenticationResponse(success)});
    // Byte lists print as decimal numbers, as the public key above does, so the search is for the
    // number handed to counting_key.
    EXPECT_EQ(debug_text(auth).find("200"), std::string::npos);
    EXPECT_EQ(to_text(auth).find("Token"), std::string::npos);

    // Nor does the identity token.
    AuthenticationRequest request;
    request.authentication_method = AuthenticationMethod(Value<"IdToken", SecretText>{{"very-secret"}});
    const ClientMessage login(Value<"Unauthenticated", UnauthenticatedClientMessage>{UnauthenticatedClientMessage(request)});
    EXPECT_EQ(debug_text(login).find("very-secret"), std::string::npos);
    // The comma straight after IdToken proves that no payload follows the name; a form such as
    // IdToken(...) would fail here.
    EXPECT_NE(debug_text(login).find("authentication_method: IdToken, "), std::string::npos) << debug_text(login);
}

}  // namespace
}  // namespace Mirn::halvo_test
