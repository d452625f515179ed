/*
 * Defines the message types as plain structs and Enum aliases, nested by value from small records
 * up to the two envelopes, ClientMessage and ServerMessage. A type has to be complete before
 * another holds it, so the declarations run from the inside out. Each struct states its shape, and
 * a Description specialization at the end of the file gives its name, variant and field list; a
 * change to a struct has to be made in both places. A session starts with an
 * AuthenticationRequest, whose successful answer carries the token that each Authenticated message
 * then needs.
 */
#pragma once
// Every message between a station and the Halvo vehicle management service, each record and enum
// described once (shapes.h): the CBOR writer and reader, the expectation texts of decoding errors
// and the debug text all come from these descriptions. Records are maps written in declaration
// order with every field; enums are tagged by their variant names. The client sends
// ClientMessage and receives ServerMessage. No logging, no engine. Any thread.

#include <optional>
#include <string>
#include <vector>

#include "plugins/halvo/halvo_shared/shapes.h"

namespace Mirn::halvo_shared {

// ---- shared records ----

struct RelayServerInfo {
    // Record marks a type that stands on its own. When an enum carries one, it is wrapped in
    // Value<...>, and its variant text in the description is empty.
    static constexpr Shape shape = Shape::Record;
    SocketAddress address;
    PublicKey pub_key;
    bool operator==(const RelayServerInfo&) const = default;
};

using SessionId = Enum<"SessionId", Value<"Control", ControlSessionId>, Value<"Monitor", MonitorSessionId>>;

using ConnectionType = Enum<"ConnectionType", Unit<"Operator">, Unit<"Vehicle">>;
using ConnectionUuid = Id<ConnectionIdentifierTag>;

// The record itself takes the name ConnectionId, so the bare identifier inside it goes by the
// alias ConnectionUuid.
struct ConnectionId {
    static constexpr Shape shape = Shape::Record;
    ConnectionUuid id;
    ConnectionType connection_type;
    bool operator==(const ConnectionId&) const = default;
};

// A tuple of two: the identity and the service's signature over it (never looked into).
struct SignedConnectionId {
    // TupleStruct makes the debug text use parentheses and leave out the field names:
    // `SignedConnectionId(ConnectionId { ... }, [1, 2, ...])`. The descriptions "0" and "1" are
    // positions, so the order of the two members carries the meaning.
    static constexpr Shape shape = Shape::TupleStruct;
    ConnectionId connection_id;
    Bytes signature;
    bool operator==(const SignedConnectionId&) const = default;
};

// ---- client messages ----

using AuthenticationMethod = Enum<"AuthenticationMethod", Value<"IdToken", SecretText>>;

struct AuthenticationRequest {
    // StructVariant marks a struct listed directly in an Enum, without Value<...> around it; its
    // variant name then comes from the description and its fields follow that name.
    static constexpr Shape shape = Shape::StructVariant;
    ConnectionType connection_type;
    AuthenticationMethod authentication_method;
    // Has the same type as AuthenticationSuccess::connection_id, so an identity received there
    // fits here unchanged, signature included.
    std::optional<SignedConnectionId> old_connection_id;
    // An empty optional and zero stay distinct: the debug text shows None for the one and Some(0)
    // for the other.
    std::optional<int32_t> connection_counter;
    std::optional<int32_t> protocol_version;
    bool operator==(const AuthenticationRequest&) const = default;
};

using UnauthenticatedClientMessage = Enum<"UnauthenticatedClientMessage", AuthenticationRequest, Unit<"Heartbeat">>;

// Names the vehicle by text, while later messages about it use a VehicleId; ControlAccepted
// carries that id along with a request_id to match against this one.
struct ControlVehicleByNameRequest {
    static constexpr Shape shape = Shape::StructVariant;
    RequestId request_id;
    std::string vehicle_name;
    std::vector<PublicKey> pub_keys;
    bool operator==(const ControlVehicleByNameRequest&) const = default;
};

// The counterpart of ControlVehicleByNameRequest, but with a single key where that one takes a
// list, so the two cannot be filled by the same code.
struct MonitorVehicleByNameRequest {
    static constexpr Shape shape = Shape::StructVariant;
    RequestId request_id;
    std::string vehicle_name;
    PublicKey pub_key;
    bool operator==(const MonitorVehicleByNameRequest&) const = default;
};

struct PreferredRelayRequest {
    static constexpr Shape shape = Shape::StructVariant;
    // The ids are of the type that RelayInformation::id has, so entries of a ListRelaySuccess can
    // be used here directly. An empty list is still a value and prints as `PreferredRelayRequest {
    // preferred_relays: [] }`.
    std::vector<RelayId> preferred_relays;
    bool operator==(const PreferredRelayRequest&) const = default;
};

// Answers SetupLinksControl and has the same request_id and optional setup_relay fields, so the
// reply can be tied to its request.
struct ControlSuccess {
    static constexpr Shape shape = Shape::StructVariant;
    RequestId request_id;
    std::vector<PublicKey> pub_keys;
    std::optional<RelayServerInfo> setup_relay;
    bool operator==(const ControlSuccess&) const = default;
};

// Answers SetupLinksMonitor. Neither of the two has a request id, so nothing in this reply says
// which request it belongs to.
struct MonitorSuccess {
    static constexpr Shape shape = Shape::StructVariant;
    std::vector<PublicKey> pub_keys;
    bool operator==(const MonitorSuccess&) const = default;
};

using SetupLinksResponse = Enum<"SetupLinksResponse", ControlSuccess, MonitorSuccess>;

// Its variant name is plain "Success". SetupRelayLinkResponse has no other alternative, so a
// failure cannot be expressed in this reply. With no request id, vehicle_id is the field it shares
// with SetupRelayLinkRequest.
struct SetupRelayLinkSuccess {
    static constexpr Shape shape = Shape::StructVariant;
    VehicleId vehicle_id;
    std::vector<PublicKey> source_pub_keys;
    bool operator==(const SetupRelayLinkSuccess&) const = default;
};

using SetupRelayLinkResponse = Enum<"SetupRelayLinkResponse", SetupRelayLinkSuccess>;

struct UploadProject {
    static constexpr Shape shape = Shape::StructVariant;
    VehicleId vehicle_id;
    // The debug text writes out each byte as a decimal number, up to five characters with its
    // separator, so the text of a large project is several times its size.
    Bytes data;
    bool operator==(const UploadProject&) const = default;
};

// The possible answers are in ProjectResponse, which holds neither a vehicle id nor a request id.
// With several project requests open at once, a reply alone does not tell which one it answers.
struct RetrieveProject {
    static constexpr Shape shape = Shape::StructVariant;
    VehicleId vehicle_id;
    bool operator==(const RetrieveProject&) const = default;
};

using ProjectRequest = Enum<"ProjectRequest", UploadProject, RetrieveProject>;

struct DisconnectRequest {
    static constexpr Shape shape = Shape::StructVariant;
    // An enum of two different id types: the ControlSessionId from ControlAccepted goes in as
    // `Control`, the MonitorSessionId from MonitorAccepted as `Monitor`.
    SessionId session_id;
    bool operator==(const DisconnectRequest&) const = default;
};

using AuthenticatedClientMessage =
    Enum<"AuthenticatedClientMessage", ControlVehicleByNameRequest, MonitorVehicleByNameRequest, Unit<"ListVehiclesRequest">,
         Unit<"ListRelayRequest">, PreferredRelayRequest, Value<"SetupLinksResponse", SetupLinksResponse>,
         Value<"SetupRelayLinkResponse", SetupRelayLinkResponse>, Value<"ProjectRequest", ProjectRequest>, DisconnectRequest,
         Unit<"AuthenticatedHeartbeat">>;

// The envelope for all that is sent after authentication. It sits beside the Unauthenticated
// variant in ClientMessage, and each side has a heartbeat of its own: `Heartbeat` without a token,
// `AuthenticatedHeartbeat` inside this struct.
struct Authenticated {
    static constexpr Shape shape = Shape::StructVariant;
    // Of the type that AuthenticationSuccess delivers, so that reply has to arrive before the
    // first message of this kind can be built.
    SessionToken session_token;
    AuthenticatedClientMessage message;
    bool operator==(const Authenticated&) const = default;
};

using ClientMessage = Enum<"ClientMessage", Value<"Unauthenticated", UnauthenticatedClientMessage>, Authenticated>;

// ---- server messages: authentication ----

struct AuthenticationSuccess {
    // One of three outcomes. Of the other two, ValidationError carries a text and UnknownError
    // carries nothing, so only this one yields a token and a signed identity.
    static constexpr Shape shape = Shape::StructVariant;
    SessionToken session_token;
    SignedConnectionId connection_id;
    std::optional<int32_t> protocol_version;
    bool operator==(const AuthenticationSuccess&) const = default;
};

using AuthenticationResponse =
    Enum<"AuthenticationResponse", AuthenticationSuccess, Value<"ValidationError", std::string>, Unit<"UnknownError">>;

// ---- control and monitor responses ----

struct ControlAccepted {
    // setup_relay stands before relay_server_info here but after it in SetupLinksControl. Fields
    // are written in each struct's own order, so the list of one is no template for the other.
    static constexpr Shape shape = Shape::StructVariant;
    RequestId request_id;
    VehicleId vehicle_id;
    ControlSessionId session_id;
    // The initial value matters: a plain integer member would otherwise be indeterminate in a
    // default-constructed message, while the class-type members set themselves up.
    uint8_t link_count = 0;
    std::optional<RelayServerInfo> setup_relay;
    RelayServerInfo relay_server_info;
    // Three states: None, Some(false) and Some(true). Testing the optional itself only tells
    // whether the field has a value, so Some(false) passes such a test; the inner bool has to be
    // read as well.
    std::optional<bool> has_project;
    bool operator==(const ControlAccepted&) const = default;
};

// ControlVehicleResponse also keeps the plain unit `StreamerUnavailable`, so code that handles
// this case has to cover both variants; only this one gives a reason.
struct ControlStreamerUnavailableV2 {
    static constexpr Shape shape = Shape::StructVariant;
    std::string reason;
    bool operator==(const ControlStreamerUnavailableV2&) const = default;
};

using ControlVehicleResponse = Enum<"ControlVehicleResponse", ControlAccepted, Unit<"UnknownError">, Unit<"StreamerUnavailable">,
                                    ControlStreamerUnavailableV2, Unit<"NoRelaysAvailable">>;

// Shares the variant name "Accepted" with ControlAccepted. Variant names need to be unique only
// within their enum, but the C++ structs share one namespace and so carry a prefix.
struct MonitorAccepted {
    static constexpr Shape shape = Shape::StructVariant;
    RequestId request_id;
    VehicleId vehicle_id;
    MonitorSessionId session_id;
    RelayServerInfo relay_server_info;
    bool operator==(const MonitorAccepted&) const = default;
};

// Goes by the name "StreamerUnavailable", which in ControlVehicleResponse is a unit with no
// content; here the same name comes with a reason.
struct MonitorStreamerUnavailable {
    static constexpr Shape shape = Shape::StructVariant;
    std::string reason;
    bool operator==(const MonitorStreamerUnavailable&) const = default;
};

using MonitorVehicleResponse =
    Enum<"MonitorVehicleResponse", MonitorAccepted, Unit<"NoSessionFound">, Unit<"UnknownError">, MonitorStreamerUnavailable>;

// ---- link set-up and disconnect ----

struct SetupLinksControl {
    // The variant name is just "Control". The client answers with ControlSuccess, which has room
    // for this request_id.
    static constexpr Shape shape = Shape::StructVariant;
    RequestId request_id;
    RelayServerInfo relay_server_info;
    std::optional<RelayServerInfo> setup_relay;
    bool operator==(const SetupLinksControl&) const = default;
};

// Holds only the relay, with no request id and no setup_relay, unlike its control sibling.
struct SetupLinksMonitor {
    static constexpr Shape shape = Shape::StructVariant;
    RelayServerInfo relay_server_info;
    bool operator==(const SetupLinksMonitor&) const = default;
};

using SetupLinksRequest = Enum<"SetupLinksRequest", SetupLinksControl, SetupLinksMonitor>;

// A Record inside Value<...>, so its name shows twice in the debug text of a ServerMessage:
// `SetupRelayLinkRequest(SetupRelayLinkRequest { vehicle_id: ... })`.
struct SetupRelayLinkRequest {
    static constexpr Shape shape = Shape::Record;
    VehicleId vehicle_id;
    RelayServerInfo relay_server_info;
    bool operator==(const SetupRelayLinkRequest&) const = default;
};

// Names no session and no vehicle; the relay is all the receiver is told.
struct SwitchControlToMonitorLink {
    static constexpr Shape shape = Shape::Record;
    RelayServerInfo relay_server_info;
    bool operator==(const SwitchControlToMonitorLink&) const = default;
};

using DisconnectResponse = Enum<"DisconnectResponse", Unit<"SessionNotFound">, Unit<"UnknownError">>;

using DisconnectReason = Enum<"DisconnectReason", Unit<"Normal">, Unit<"RelayHasNoNewPackets">, Unit<"NoRelayAvailable">,
                              Unit<"NoControlSession">, Unit<"NoMonitorSession">, Unit<"FailedSetupControlSession">>;

// ---- relay link updates ----

struct RelayUpdateOperator {
    // ServerMessage tags the surrounding enum as "UpdateRelayControlLinks", which differs from the
    // enum's own name, UpdateRelayControlLinkRequest. The two strings serve different purposes and
    // are not interchangeable.
    static constexpr Shape shape = Shape::StructVariant;
    RelayServerInfo relay_server_info;
    VehicleId vehicle_id;
    bool operator==(const RelayUpdateOperator&) const = default;
};

// Has no vehicle_id, unlike the Operator variant, so code shared between the two cannot count on
// one.
struct RelayUpdateVehicle {
    static constexpr Shape shape = Shape::StructVariant;
    RelayServerInfo relay_server_info;
    bool operator==(const RelayUpdateVehicle&) const = default;
};

using UpdateRelayControlLinkRequest = Enum<"UpdateRelayControlLinkRequest", RelayUpdateOperator, RelayUpdateVehicle>;

struct RelayUpdateMonitor {
    static constexpr Shape shape = Shape::StructVariant;
    RelayServerInfo relay_server_info;
    VehicleId vehicle_id;
    bool operator==(const RelayUpdateMonitor&) const = default;
};

// Has the same fields as RelayUpdateMonitor; only the variant name, "Source" against "Monitor",
// tells them apart once encoded.
struct RelayUpdateSource {
    static constexpr Shape shape = Shape::StructVariant;
    RelayServerInfo relay_server_info;
    VehicleId vehicle_id;
    bool operator==(const RelayUpdateSource&) const = default;
};

using UpdateRelayMonitorLinkRequest = Enum<"UpdateRelayMonitorLinkRequest", RelayUpdateMonitor, RelayUpdateSource>;

// ---- relay, vehicle and project responses ----

using Availability = Enum<"Availability", Unit<"Available">, Unit<"Monitored">, Unit<"Controlled">>;

// Prints as `VehicleInformation { id: VehicleId(<uuid>), name: "x", availability: Available }`;
// availability is one of three units and has no further content.
struct VehicleInformation {
    static constexpr Shape shape = Shape::Record;
    VehicleId id;
    std::string name;
    Availability availability;
    bool operator==(const VehicleInformation&) const = default;
};

// An empty list is a success with no vehicles and differs from the UnknownError variant of the
// same response.
struct ListVehiclesSuccess {
    static constexpr Shape shape = Shape::StructVariant;
    std::vector<VehicleInformation> vehicles;
    bool operator==(const ListVehiclesSuccess&) const = default;
};

using ListVehiclesResponse = Enum<"ListVehiclesResponse", ListVehiclesSuccess, Unit<"UnknownError">>;

// Gives an id and an IP address only; a relay's public key comes with RelayServerInfo in other
// messages.
struct RelayInformation {
    static constexpr Shape shape = Shape::Record;
    RelayId id;
    IpAddress ip;
    bool operator==(const RelayInformation&) const = default;
};

struct ListRelaySuccess {
    static constexpr Shape shape = Shape::StructVariant;
    std::vector<RelayInformation> relays;
    bool operator==(const ListRelaySuccess&) const = default;
};

using ListRelayResponse = Enum<"ListRelayResponse", ListRelaySuccess, Unit<"UnknownError">>;

using PreferredRelayResponse = Enum<"PreferredRelayResponse", Unit<"Success">, Unit<"UnknownError">>;

struct ProjectData {
    static constexpr Shape shape = Shape::StructVariant;
    // read_frame applies MAX_MESSAGE_SIZE to the whole body, variant names and field keys
    // included, so the largest project that can be received is a little under 52,428,800 bytes.
    Bytes data;
    bool operator==(const ProjectData&) const = default;
};

using ProjectResponse = Enum<"ProjectResponse", Unit<"UnknownError">, Unit<"UploadSuccessful">, Unit<"NoConnectionFoundForVehicleId">,
                             ProjectData, Unit<"NoProjectFound">>;

// ---- the envelope ----

using ServerMessage =
    Enum<"ServerMessage", Value<"AuthenticationResponse", AuthenticationResponse>, Value<"ControlVehicleResponse", ControlVehicleResponse>,
         Value<"MonitorVehicleResponse", MonitorVehicleResponse>, Value<"SetupLinksRequest", SetupLinksRequest>,
         Value<"SetupRelayLinkRequest", SetupRelayLinkRequest>, Value<"SwitchControlToMonitorLink", SwitchControlToMonitorLink>,
         Value<"UpdateRelayControlLinks", UpdateRelayControlLinkRequest>, Value<"UpdateRelayMonitorLinks", UpdateRelayMonitorLinkRequest>,
         Value<"ProjectResponse", ProjectResponse>, Value<"DisconnectResponse", DisconnectResponse>,
         Value<"DisconnectVehicleRequest", DisconnectReason>, Unit<"DisconnectRelayRequest">,
         Value<"ListVehiclesResponse", ListVehiclesResponse>, Value<"ListRelayResponse", ListRelayResponse>,
         Value<"PreferredRelayResponse", PreferredRelayResponse>, Unit<"Heartbeat">, Unit<"AuthenticatedHeartbeat">>;

}  // namespace Mirn::halvo_shared

// ---- descriptions: type names and fields in declaration order ----

namespace Mirn::records {

// Expands to one Description specialization, which has to appear in this namespace and before
// anything instantiates the description of that type. The alias T lets each field list say
// &T::name, and the variadic part takes any number of field(...) entries. Nothing in the macro
// compares the list with the struct: a member left out still compiles and still counts in
// operator==, but is missing from everything derived from the description.
#define MIRN_HALVO_DESCRIBE(Type, TypeName, Variant, ...)                                  \
    template <>                                                                            \
    struct Description<halvo_shared::Type> {                                               \
        using T = halvo_shared::Type;                                                      \
        static constexpr std::string_view name = TypeName;                                 \
        static constexpr std::string_view variant = Variant;                               \
        static constexpr auto fields = std::tuple{__VA_ARGS__};                            \
    };

// The quoted field names are the map keys, so renaming a C++ member leaves the encoding alone as
// long as its string stays. For a struct variant the second argument is the full name and the
// third the tag: ControlAccepted prints as `ControlVehicleResponse::Accepted { ... }` by itself
// but as `Accepted { ... }` inside its enum. The third argument has to be the exact variant name
// the peer uses, which often differs from the struct name.
MIRN_HALVO_DESCRIBE(RelayServerInfo, "RelayServerInfo", "", field("address", &T::address), field("pub_key", &T::pub_key))
MIRN_HALVO_DESCRIBE(ConnectionId, "ConnectionId", "", field("id", &T::id), field("connection_type", &T::connection_type))
MIRN_HALVO_DESCRIBE(SignedConnectionId, "SignedConnectionId", "", field("0", &T::connection_id), field("1", &T::signature))
MIRN_HALVO_DESCRIBE(AuthenticationRequest, "UnauthenticatedClientMessage::AuthenticationRequest", "AuthenticationRequest",
                    field("connection_type", &T::connection_type), field("authentication_method", &T::authentication_method),
                    field("old_connection_id", &T::old_connection_id), field("connection_counter", &T::connection_counter),
                    field("protocol_version", &T::protocol_version))
MIRN_HALVO_DESCRIBE(ControlVehicleByNameRequest, "AuthenticatedClientMessage::ControlVehicleByNameRequest",
                    "ControlVehicleByNameRequest", field("request_id", &T::request_id), field("vehicle_name", &T::vehicle_name),
                    field("pub_keys", &T::pub_keys))
MIRN_HALVO_DESCRIBE(MonitorVehicleByNameRequest, "AuthenticatedClientMessage::MonitorVehicleByNameRequest",
                    "MonitorVehicleByNameRequest", field("request_id", &T::request_id), field("vehicle_name", &T::vehicle_name),
                    field("pub_key", &T::pub_key))
MIRN_HALVO_DESCRIBE(PreferredRelayRequest, "AuthenticatedClientMessage::PreferredRelayRequest", "PreferredRelayRequest",
                    field("preferred_relays", &T::preferred_relays))
MIRN_HALVO_DESCRIBE(ControlSuccess, "SetupLinksResponse::ControlSuccess", "ControlSuccess", field("request_id", &T::request_id),
                    field("pub_keys", &T::pub_keys), field("setup_relay", &T::setup_relay))
MIRN_HALVO_DESCRIBE(MonitorSuccess, "SetupLinksResponse::MonitorSuccess", "MonitorSuccess", field("pub_keys", &T::pub_keys))
MIRN_HALVO_DESCRIBE(SetupRelayLinkSuccess, "SetupRelayLinkResponse::Success", "Success", field("vehicle_id", &T::vehicle_id),
                    field("source_pub_keys", &T::source_pub_keys))
MIRN_HALVO_DESCRIBE(UploadProject, "ProjectRequest::UploadProject", "UploadProject", field("vehicle_id", &T::vehicle_id),
                    field("data", &T::data))
MIRN_HALVO_DESCRIBE(RetrieveProject, "ProjectRequest::RetrieveProject", "RetrieveProject", field("vehicle_id", &T::vehicle_id))
MIRN_HALVO_DESCRIBE(DisconnectRequest, "AuthenticatedClientMessage::DisconnectRequest", "DisconnectRequest",
                    field("session_id", &T::session_id))
MIRN_HALVO_DESCRIBE(Authenticated, "ClientMessage::Authenticated", "Authenticated", field("session_token", &T::session_token),
                    field("message", &T::message))
MIRN_HALVO_DESCRIBE(AuthenticationSuccess, "AuthenticationResponse::Success", "Success", field("session_token", &T::session_token),
                    field("connection_id", &T::connection_id), field("protocol_version", &T::protocol_version))
MIRN_HALVO_DESCRIBE(ControlAccepted, "ControlVehicleResponse::Accepted", "Accepted", field("request_id", &T::request_id),
                    field("vehicle_id", &T::vehicle_id), field("session_id", &T::session_id), field("link_count", &T::link_count),
                    field("setup_relay", &T::setup_relay), field("relay_server_info", &T::relay_server_info),
                    field("has_project", &T::has_project))
MIRN_HALVO_DESCRIBE(ControlStreamerUnavailableV2, "ControlVehicleResponse::StreamerUnavailableV2", "StreamerUnavailableV2",
                    field("reason", &T::reason))
MIRN_HALVO_DESCRIBE(MonitorAccepted, "MonitorVehicleResponse::Accepted", "Accepted", field("request_id", &T::request_id),
                    field("vehicle_id", &T::vehicle_id), field("session_id", &T::session_id),
                    field("relay_server_info", &T::relay_server_info))
MIRN_HALVO_DESCRIBE(MonitorStreamerUnavailable, "MonitorVehicleResponse::StreamerUnavailable", "StreamerUnavailable",
                    field("reason", &T::reason))
MIRN_HALVO_DESCRIBE(SetupLinksControl, "SetupLinksRequest::Control", "Control", field("request_id", &T::request_id),
                    field("relay_server_info", &T::relay_server_info), field("setup_relay", &T::setup_relay))
MIRN_HALVO_DESCRIBE(SetupLinksMonitor, "SetupLinksRequest::Monitor", "Monitor", field("relay_server_info", &T::relay_server_info))
MIRN_HALVO_DESCRIBE(SetupRelayLinkRequest, "SetupRelayLinkRequest", "", field("vehicle_id", &T::vehicle_id),
                    field("relay_server_info", &T::relay_server_info))
MIRN_HALVO_DESCRIBE(SwitchControlToMonitorLink, "SwitchControlToMonitorLink", "", field("relay_server_info", &T::relay_server_info))
MIRN_HALVO_DESCRIBE(RelayUpdateOperator, "UpdateRelayControlLinkRequest::Operator", "Operator",
                    field("relay_server_info", &T::relay_server_info), field("vehicle_id", &T::vehicle_id))
MIRN_HALVO_DESCRIBE(RelayUpdateVehicle, "UpdateRelayControlLinkRequest::Vehicle", "Vehicle",
                    field("relay_server_info", &T::relay_server_info))
MIRN_HALVO_DESCRIBE(RelayUpdateMonitor, "UpdateRelayMonitorLinkRequest::Monitor", "Monitor",
                    field("relay_server_info", &T::relay_server_info), field("vehicle_id", &T::vehicle_id))
MIRN_HALVO_DESCRIBE(RelayUpdateSource, "UpdateRelayMonitorLinkRequest::Source", "Source",
                    field("relay_server_info", &T::relay_server_info), field("vehicle_id", &T::vehicle_id))
MIRN_HALVO_DESCRIBE(VehicleInformation, "VehicleInformation", "", field("id", &T::id), field("name", &T::name),
                    field("availability", &T::availability))
MIRN_HALVO_DESCRIBE(ListVehiclesSuccess, "ListVehiclesResponse::Success", "Success", field("vehicles", &T::vehicles))
MIRN_HALVO_DESCRIBE(RelayInformation, "RelayInformation", "", field("id", &T::id), field("ip", &T::ip))
MIRN_HALVO_DESCRIBE(ListRelaySuccess, "ListRelayResponse::Success", "Success", field("relays", &T::relays))
MIRN_HALVO_DESCRIBE(ProjectData, "ProjectResponse::Project", "Project", field("data", &T::data))

#undef MIRN_HALVO_DESCRIBE

}  // namespace Mirn::records
