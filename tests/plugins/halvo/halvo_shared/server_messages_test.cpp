// Server messages decode by the service's rules: one table of inputs with the value they give or
// the kind and text of the error they fail with; frames keep their size limit.

#include <gtest/gtest.h>

#include <optional>

#include "support.h"

namespace Mirn::halvo_test {
namespace {

using namespace halvo_shared;
using cbor::ErrorKind;

// 0xA1 heads a map with one pair, the form of a variant that carries a value. The payload goes in
// unchecked, so a case can pass malformed bytes, and calls nest for a variant inside a variant.
Bytes entry(std::string_view name, const Bytes& payload) { return cat({{0xA1}, text(name), payload}); }

// The encoded counterpart of sample_relay(): cases that embed these bytes expect that value back.
const Bytes kRelay = sample_relay_bytes();

// The ids 1, 2 and 3 match those that accepted_fields writes. Only the parts that the cases vary
// are parameters: the two optionals and the link count.
ServerMessage control_accepted(std::optional<RelayServerInfo> setupRelay, std::optional<bool> hasProject, uint8_t links = 8) {
    ControlAccepted a{id_of<RequestId>(1), id_of<VehicleId>(2), id_of<ControlSessionId>(3), links, setupRelay, sample_relay(), hasProject};
    return ServerMessage(Value<"ControlVehicleResponse", ControlVehicleResponse>{ControlVehicleResponse(a)});
}

// Returns the seven pairs without a map head, so that a case can choose the head and add pairs:
// 0xA7 for these alone, 0xA8 with one more. The has_project value must stay the last byte, because
// cases() overwrites it. The link count is raw bytes so that odd widths and signs can be tried.
Bytes accepted_fields(const Bytes& linkCount = {0x08}) {
    return cat({text("request_id"), id_bytes(1), text("vehicle_id"), id_bytes(2), text("session_id"), id_bytes(3), text("link_count"),
                linkCount, text("setup_relay"), {0xF6}, text("relay_server_info"), kRelay, text("has_project"), {0xF5}});
}

Bytes control(const Bytes& payload) { return entry("ControlVehicleResponse", payload); }

ServerMessage setup_control(std::optional<RelayServerInfo> setupRelay) {
    return ServerMessage(Value<"SetupLinksRequest", SetupLinksRequest>{
        SetupLinksRequest(SetupLinksControl{id_of<RequestId>(1), sample_relay(), setupRelay})});
}

// The index is cut to one byte, so ids and addresses repeat after 256 relays: relay 256 equals
// relay 0. Comparisons of long lists therefore rest on count and order, not on distinct ids.
ServerMessage relay_list(size_t n) {
    ListRelaySuccess s;
    for (size_t i = 0; i < n; ++i) {
        RelayInformation relay{id_of<RelayId>(static_cast<uint8_t>(i)), {}};
        relay.ip.ip[0] = 10;
        relay.ip.ip[3] = static_cast<uint8_t>(i);
        s.relays.push_back(relay);
    }
    return ServerMessage(Value<"ListRelayResponse", ListRelayResponse>{ListRelayResponse(s)});
}

ServerMessage project(Bytes data) {
    return ServerMessage(Value<"ProjectResponse", ProjectResponse>{ProjectResponse(ProjectData{{std::move(data)}})});
}

// The default signature {1, 2} and id 0x40 match signed_id in cases(), so most authentication
// cases need to state only the version.
ServerMessage auth_success(std::optional<int32_t> version, Bytes signature = {1, 2}) {
    AuthenticationSuccess s;
    s.session_token.bytes = counting_key(3);
    s.connection_id.connection_id.id = id_of<ConnectionUuid>(0x40);
    s.connection_id.connection_id.connection_type = ConnectionType(Unit<"Operator">{});
    s.connection_id.signature.data = std::move(signature);
    s.protocol_version = version;
    return ServerMessage(Value<"AuthenticationResponse", AuthenticationResponse>{AuthenticationResponse(s)});
}

// The type name is a parameter so that a case can put in a name that the decoder must refuse.
Bytes connection_id_map(std::string_view type = "Operator") {
    return cat({{0xA2}, text("id"), id_bytes(0x40), text("connection_type"), text(type)});
}

Bytes auth(const Bytes& successPayload) { return entry("AuthenticationResponse", entry("Success", successPayload)); }

// The optional value decides what is checked. When it is set, kind and text are ignored; when it
// is empty, the decode must fail with both.
struct Case {
    const char* name;
    Bytes input;
    std::optional<ServerMessage> value;  // set: decodes to this
    ErrorKind kind = ErrorKind::None;    // otherwise: fails with this kind
    std::string text;                    // and a text that holds this
};

std::vector<Case> cases() {
    const Bytes tokenArray = key_array(counting_key(3));
    const std::array<uint8_t, 32> token = counting_key(3);
    Bytes acceptedNoBool = accepted_fields();
    // The last byte is has_project's 0xF5, true. Replacing it with 0x01 leaves a well-formed
    // integer where a bool belongs.
    acceptedNoBool.back() = 0x01;
    // 0x82 is an array of two: the id record as a map, then the signature as an array of the
    // integers 1 and 2.
    const Bytes signed_id = cat({{0x82}, connection_id_map(), {0x82, 0x01, 0x02}});
    std::vector<Case> c;
    const auto ok = [&](const char* name, Bytes input, ServerMessage value) { c.push_back({name, std::move(input), std::move(value), ErrorKind::None, {}}); };
    // The text is a fragment to look for, so a case can pin the telling part of an error and leave
    // the rest open.
    const auto bad = [&](const char* name, Bytes input, ErrorKind kind, std::string text) {
        c.push_back({name, std::move(input), std::nullopt, kind, std::move(text)});
    };
    const ServerMessage heartbeat(Unit<"Heartbeat">{});

    // Envelope and frames' bodies.
    ok("heartbeat text", from_hex("69 48 65 61 72 74 62 65 61 74"), heartbeat);
    ok("heartbeat map, value unread", cat({entry("Heartbeat", {0xF6})}), heartbeat);
    // 0xFC uses a reserved head value and would be a syntax error if read. The decode succeeds
    // because nothing is read after a unit name at the top level.
    ok("heartbeat map, value malformed at the top is never read", cat({entry("Heartbeat", {0xFC})}), heartbeat);
    // The body need not be used up: once the message is complete, what follows is not looked at.
    ok("trailing bytes ignored", cat({text("Heartbeat"), {0xFF, 0x00}}), heartbeat);
    ok("tag before the envelope", cat({{0xC6}, text("Heartbeat")}), heartbeat);
    ok("disconnect relay", text("DisconnectRelayRequest"), ServerMessage(Unit<"DisconnectRelayRequest">{}));
    ok("disconnect relay with a value", entry("DisconnectRelayRequest", {0x00}), ServerMessage(Unit<"DisconnectRelayRequest">{}));
    // The name is spelled out by hand with its head, 0x72 for a text of 18 bytes, so this case
    // does not lean on the text() helper.
    ok("disconnect response",
       cat({{0xA1, 0x72}, Bytes{'D', 'i', 's', 'c', 'o', 'n', 'n', 'e', 'c', 't', 'R', 'e', 's', 'p', 'o', 'n', 's', 'e'},
            text("UnknownError")}),
       ServerMessage(Value<"DisconnectResponse", DisconnectResponse>{DisconnectResponse(Unit<"UnknownError">{})}));
    bad("empty body", {}, ErrorKind::EndOfInput, "unexpected end of input");
    // After a bare name the decoder goes on to read the payload from the bytes that follow. Here
    // there are none, so the error is the end of input and not a wrong type.
    bad("bare name of a message with payload", text("ControlVehicleResponse"), ErrorKind::EndOfInput, "end of input");
    bad("unknown message", text("Hello"), ErrorKind::UnknownVariant, "unknown variant `Hello`, expected one of `AuthenticationResponse`");
    bad("case differs", text("heartbeat"), ErrorKind::UnknownVariant, "unknown variant `heartbeat`");
    // 0x49 is a byte string of nine bytes. It is accepted as the name when it is the key of a map,
    // but the same bytes standing alone in the next case are not taken for an enum.
    ok("name as byte string key", from_hex("A1 49 48 65 61 72 74 62 65 61 74 F6"), heartbeat);
    bad("bare byte string name", from_hex("49 48 65 61 72 74 62 65 61 74"), ErrorKind::InvalidType, "expected enum");
    // A variant map must announce exactly one entry, so this is refused even though both names are
    // valid.
    bad("two-entry map", cat({{0xA2}, text("Heartbeat"), {0xF6}, text("Heartbeat"), {0xF6}}), ErrorKind::InvalidType, "expected enum");
    // It holds a single entry, but an indefinite map does not say so in its head, so it is no
    // variant map either.
    bad("indefinite one-entry map", cat({{0xBF}, text("Heartbeat"), {0xF6, 0xFF}}), ErrorKind::InvalidType, "expected enum");
    // The key is the integer 15; variants are chosen by name and not by index.
    bad("integer variant index", from_hex("A1 0F F6"), ErrorKind::InvalidType, "expected str or bytes");
    // 0x7C is a text head with the reserved length code 28, so the fault lies in the encoding
    // itself and gives Syntax, not a type error.
    bad("additional information 28", from_hex("7C"), ErrorKind::Syntax, "malformed");
    // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it. The error names offset 0,
    // where the text item starts, not the offset of the bad byte.
    bad("invalid UTF-8 name", from_hex("62 C3 28"), ErrorKind::Syntax, "offset 0");

    // Authentication.
    ok("success map", auth(cat({{0xA3}, text("session_token"), tokenArray, text("connection_id"), signed_id, text("protocol_version"), {0x06}})),
       auth_success(6));
    // The unknown value is {"a": [1, 2]}. It must be skipped whole, or the reader would take its
    // inner text for the next key and miss session_token.
    ok("success keys reordered, extra nested map, no version",
       auth(cat({{0xA3}, text("connection_id"), signed_id, text("extra"), from_hex("A1 61 61 82 01 02"), text("session_token"), tokenArray})),
       auth_success(std::nullopt));
    // 0x80000000 is 2,147,483,648, one more than the largest i32.
    bad("protocol version beyond i32", auth(cat({{0x83}, tokenArray, signed_id, from_hex("1A 80 00 00 00")})), ErrorKind::InvalidValue, "expected i32");
    // A negative integer stores -1 - n: with n = 2,147,483,647 this gives exactly the lowest i32,
    // so the limit itself is accepted.
    ok("protocol version i32 minimum", auth(cat({{0x83}, tokenArray, signed_id, from_hex("3A 7F FF FF FF")})), auth_success(INT32_MIN));
    // Tag 2 marks a big number whose bytes follow as a byte string. 00 06 is 6, so a leading zero
    // does no harm.
    ok("protocol version as a big number", auth(cat({{0x83}, tokenArray, signed_id, from_hex("C2 42 00 06")})), auth_success(6));
    // In array form the place of an optional must still be filled, here with null. The next case
    // leaves it out and fails on length, although a map may drop the same field.
    ok("success array with null", auth(cat({{0x83}, tokenArray, signed_id, {0xF6}})), auth_success(std::nullopt));
    bad("success array of 2", auth(cat({{0x82}, tokenArray, signed_id})), ErrorKind::InvalidLength,
        "invalid length 2, expected struct variant AuthenticationResponse::Success with 3 elements");
    bad("success without connection_id", auth(cat({{0xA1}, text("session_token"), tokenArray})), ErrorKind::MissingField,
        "missing field `connection_id`");
    // The payload of a struct variant may not stand behind a tag. The type error comes before the
    // empty map inside could be reported for its missing fields.
    bad("success behind a tag", auth(cat({{0xC6, 0xA0}})), ErrorKind::InvalidType, "expected struct variant AuthenticationResponse::Success");
    // 0x58 0x20 heads a byte string of 32 bytes. It gives the same token as the array of 32
    // integers.
    ok("token as byte string",
       auth(cat({{0xA2}, text("session_token"), {0x58, 0x20}, Bytes(token.begin(), token.end()), text("connection_id"),
                 signed_id})),
       auth_success(std::nullopt));
    // 0x98 0x1F heads an array of 31 elements. Masking with 0x0F keeps each below 24, so each is a
    // complete one-byte integer and only the length is wrong.
    Bytes token31{0x98, 0x1F};
    for (size_t i = 0; i < 31; ++i) token31.push_back(static_cast<uint8_t>(i & 0x0F));
    bad("token of 31", auth(cat({{0xA2}, text("session_token"), token31, text("connection_id"), signed_id})), ErrorKind::InvalidLength,
        "invalid length 31");
    bad("token as a text", auth(cat({{0xA2}, text("session_token"), text("token"), text("connection_id"), signed_id})),
        ErrorKind::InvalidType, "expected tuple struct SessionToken");
    // 0x18 0x20 is the integer 32. A number that happens to equal the token's length is still no
    // sequence.
    bad("token as a number", auth(cat({{0xA2}, text("session_token"), {0x18, 0x20}, text("connection_id"), signed_id})),
        ErrorKind::InvalidType, "expected tuple struct SessionToken");
    ok("signature as byte string", auth(cat({{0xA2}, text("session_token"), tokenArray, text("connection_id"), {0x82}, connection_id_map(),
                                              from_hex("42 01 02")})),
       auth_success(std::nullopt));
    // 0x40 is a byte string of no bytes: a signature may be empty but not absent.
    ok("empty signature", auth(cat({{0xA2}, text("session_token"), tokenArray, text("connection_id"), {0x82}, connection_id_map(), {0x40}})),
       auth_success(std::nullopt, {}));
    bad("signed id too short", auth(cat({{0xA2}, text("session_token"), tokenArray, text("connection_id"), {0x81}, connection_id_map()})),
        ErrorKind::InvalidLength, "invalid length 1, expected tuple struct SignedConnectionId with 2 elements");
    // A byte string counts as a sequence of integers, so its first element, 1, is tried as the
    // connection id and the error names that inner type. The text in the next case is no sequence
    // at all, so there the error asks for an array.
    bad("signed id as bytes", auth(cat({{0xA2}, text("session_token"), tokenArray, text("connection_id"), from_hex("42 01 02")})),
        ErrorKind::InvalidType, "expected struct ConnectionId");
    bad("signed id as text", auth(cat({{0xA2}, text("session_token"), tokenArray, text("connection_id"), text("x")})), ErrorKind::InvalidType,
        "expected array");
    // The outer pair is read as an array, but the id inside it is a record and is taken only as a
    // map. The two must not be treated alike.
    bad("connection id as array",
        auth(cat({{0xA2}, text("session_token"), tokenArray, text("connection_id"), {0x82, 0x82}, id_bytes(0x40), text("Vehicle"), {0x80}})),
        ErrorKind::InvalidType, "expected map");
    bad("connection type lower case",
        auth(cat({{0xA2}, text("session_token"), tokenArray, text("connection_id"), {0x82}, connection_id_map("operator"), {0x80}})),
        ErrorKind::UnknownVariant, "expected one of `Operator`, `Vehicle`");
    // The type is {h'4F70..72': null}, the name Operator as an eight-byte string key. Names as
    // bytes work in nested enums as they do in the envelope.
    ok("connection type name as bytes",
       auth(cat({{0xA2}, text("session_token"), tokenArray, text("connection_id"), {0x82, 0xA2}, text("id"), id_bytes(0x40), text("connection_type"),
                 from_hex("A1 48 4F 70 65 72 61 74 6F 72 F6"), {0x42, 0x01, 0x02}})),
       auth_success(std::nullopt));
    // The unit's value {"a": 1} has to be skipped here, because more of the record follows it.
    // Without that, its bytes would be read as the next key in place of "id".
    ok("connection type as one-entry map inside the record",
       auth(cat({{0xA2}, text("session_token"), tokenArray, text("connection_id"), {0x82, 0xA2}, text("connection_type"), entry("Operator", from_hex("A1 61 61 01")),
                 text("id"), id_bytes(0x40), {0x42, 0x01, 0x02}})),
       auth_success(std::nullopt));
    // 0x4F is a byte string of 15 bytes. The type is right, so the failure is an invalid value and
    // not an invalid length; only the start of the text is pinned.
    bad("id of 15", auth(cat({{0xA2}, text("session_token"), tokenArray, text("connection_id"), {0x82, 0xA2}, text("id"), {0x4F}, Bytes(15, 7),
                               text("connection_type"), text("Operator"), {0x80}})),
        ErrorKind::InvalidValue, "UUID parsing failed: ");
    ok("validation error", entry("AuthenticationResponse", entry("ValidationError", text("bad token"))),
       ServerMessage(Value<"AuthenticationResponse", AuthenticationResponse>{
           AuthenticationResponse(Value<"ValidationError", std::string>{"bad token"})}));

    // Control and monitor answers.
    ok("control accepted map", control(entry("Accepted", cat({{0xA7}, accepted_fields()}))), control_accepted(std::nullopt, true));
    // Five pairs: setup_relay and has_project are missing and both come back empty, which
    // has_project keeps apart from false.
    ok("control accepted without optional keys",
       control(entry("Accepted", cat({{0xA5}, text("request_id"), id_bytes(1), text("vehicle_id"), id_bytes(2), text("session_id"), id_bytes(3),
                                       text("link_count"), {0x08}, text("relay_server_info"), kRelay}))),
       control_accepted(std::nullopt, std::nullopt));
    // Elements go by position here. Null (0xF6) and undefined (0xF7) both give an empty optional.
    ok("control accepted array", control(entry("Accepted", cat({{0x87}, id_bytes(1), id_bytes(2), id_bytes(3), {0x08, 0xF6}, kRelay, {0xF7}}))),
       control_accepted(std::nullopt, std::nullopt));
    // Only the last, optional element is missing, yet the array is refused: unlike a map, it
    // cannot leave out a field.
    bad("control accepted array of 6", control(entry("Accepted", cat({{0x86}, id_bytes(1), id_bytes(2), id_bytes(3), {0x08, 0xF6}, kRelay}))),
        ErrorKind::InvalidLength, "invalid length 6, expected struct variant ControlVehicleResponse::Accepted with 7 elements");
    bad("control accepted empty array", control(entry("Accepted", {0x80})), ErrorKind::InvalidLength,
        "invalid length 0, expected struct variant ControlVehicleResponse::Accepted with 7 elements");
    bad("control accepted as null", control(entry("Accepted", {0xF6})), ErrorKind::InvalidType,
        "expected struct variant ControlVehicleResponse::Accepted");
    bad("control accepted behind a tag", control(entry("Accepted", cat({{0xC6, 0xA7}, accepted_fields()}))), ErrorKind::InvalidType,
        "expected struct variant ControlVehicleResponse::Accepted");
    // 0x19 0x01 0x00 is 256, one more than a u8 can hold; the value must be refused, not cut to 0.
    bad("link count 256", control(entry("Accepted", cat({{0xA7}, accepted_fields({0x19, 0x01, 0x00})}))), ErrorKind::InvalidValue, "expected u8");
    // 0x20 is the integer -1.
    bad("link count -1", control(entry("Accepted", cat({{0xA7}, accepted_fields({0x20})}))), ErrorKind::InvalidValue, "negative");
    // The range check looks at the value and not at its width: 255 in a two-byte integer still
    // fits.
    ok("link count 255 with a long head", control(entry("Accepted", cat({{0xA7}, accepted_fields({0x19, 0x00, 0xFF})}))),
       control_accepted(std::nullopt, true, 255));
    // The eighth pair repeats link_count with another value. It is an error; neither the first nor
    // the last value wins.
    bad("duplicate key", control(entry("Accepted", cat({{0xA8}, accepted_fields(), text("link_count"), {0x01}}))), ErrorKind::DuplicateField,
        "duplicate field `link_count`");
    bad("missing relay_server_info",
        control(entry("Accepted", cat({{0xA4}, text("request_id"), id_bytes(1), text("vehicle_id"), id_bytes(2), text("session_id"), id_bytes(3),
                                        text("link_count"), {0x08}}))),
        ErrorKind::MissingField, "missing field `relay_server_info`");
    // A unit variant accepts any well-formed value under its name here and drops it, so a record
    // with a reason still gives the plain unit.
    ok("unit variant as map with a record", control(entry("StreamerUnavailable", cat({{0xA1}, text("reason"), text("x")}))),
       ServerMessage(Value<"ControlVehicleResponse", ControlVehicleResponse>{ControlVehicleResponse(Unit<"StreamerUnavailable">{})}));
    // 0x7F opens a text made of chunks and 0xFF closes it. "no " and "cam" are joined without
    // anything between them.
    ok("reason of indefinite length", control(entry("StreamerUnavailableV2", cat({{0xA1}, text("reason"), {0x7F}, text("no "), text("cam"), {0xFF}}))),
       ServerMessage(Value<"ControlVehicleResponse", ControlVehicleResponse>{ControlVehicleResponse(ControlStreamerUnavailableV2{"no cam"})}));
    bad("v2 as empty array", control(entry("StreamerUnavailableV2", {0x80})), ErrorKind::InvalidLength,
        "struct variant ControlVehicleResponse::StreamerUnavailableV2 with 1 element");
    bad("accepted text at the end", control(text("Accepted")), ErrorKind::EndOfInput, "end of input");
    // The two answers have different variant sets: this name is valid in a control answer, while a
    // monitor answer has NoSessionFound in its place.
    bad("monitor rejects NoRelaysAvailable", entry("MonitorVehicleResponse", text("NoRelaysAvailable")), ErrorKind::UnknownVariant,
        "expected one of `Accepted`, `NoSessionFound`, `UnknownError`, `StreamerUnavailable`");
    // 0xDF is a tag head with the indefinite length code, which tags do not have. The 0x08 behind
    // it would have been a valid count.
    bad("link count behind a tag of indefinite length", control(entry("Accepted", cat({{0xA7}, accepted_fields({0xDF, 0x08})}))), ErrorKind::Syntax,
        "malformed tag");
    ok("link count 0", control(entry("Accepted", cat({{0xA7}, accepted_fields({0x00})}))), control_accepted(std::nullopt, true, 0));
    // Nine pairs, two of them under the same unknown key. Duplicates are only an error for known
    // fields; unknown ones are skipped each time.
    ok("an unknown key may repeat", control(entry("Accepted", cat({{0xA9}, text("later"), {0x01}, accepted_fields(), text("later"), {0xA0}}))),
       control_accepted(std::nullopt, true));
    bad("has_project not bool", control(entry("Accepted", cat({{0xA7}, acceptedNoBool}))),
        ErrorKind::InvalidType, "expected bool");

    // Link set-up and disconnect.
    ok("setup control array", entry("SetupLinksRequest", entry("Control", cat({{0x83}, id_bytes(1), kRelay, {0xF6}}))), setup_control(std::nullopt));
    // An array may be longer than the variant needs: the fourth element is ignored. The next case
    // shows that it may not be shorter.
    ok("setup control four elements", entry("SetupLinksRequest", entry("Control", cat({{0x84}, id_bytes(1), kRelay, {0xF6, 0x00}}))),
       setup_control(std::nullopt));
    bad("setup control array of 2", entry("SetupLinksRequest", entry("Control", cat({{0x82}, id_bytes(1), kRelay}))), ErrorKind::InvalidLength,
        "invalid length 2, expected struct variant SetupLinksRequest::Control with 3 elements");
    bad("setup monitor empty array", entry("SetupLinksRequest", entry("Monitor", {0x80})), ErrorKind::InvalidLength,
        "invalid length 0, expected struct variant SetupLinksRequest::Monitor with 1 element");
    // 0x51 is a byte string of 17 bytes, the length of relay_server_info. Field names are matched
    // as bytes as well as text, and undefined counts as no setup relay.
    ok("setup control undefined relay, keys as bytes",
       entry("SetupLinksRequest", entry("Control", cat({{0xA3, 0x51}, Bytes{'r', 'e', 'l', 'a', 'y', '_', 's', 'e', 'r', 'v', 'e', 'r', '_', 'i', 'n', 'f', 'o'},
                                                       kRelay, text("request_id"), id_bytes(1), text("setup_relay"), {0xF7}}))),
       setup_control(std::nullopt));
    ok("setup control with relay", entry("SetupLinksRequest", entry("Control", cat({{0xA3}, text("request_id"), id_bytes(1), text("relay_server_info"),
                                                                                    kRelay, text("setup_relay"), kRelay}))),
       setup_control(sample_relay()));
    // Null stands for absent only in an optional field. In a required one it is a value of the
    // wrong type, which is why this is not a missing field.
    bad("setup control null relay_server_info",
        entry("SetupLinksRequest", entry("Control", cat({{0xA2}, text("request_id"), id_bytes(1), text("relay_server_info"), {0xF6}}))),
        ErrorKind::InvalidType, "expected map");
    bad("setup links bare Control", entry("SetupLinksRequest", text("Control")), ErrorKind::EndOfInput, "end of input");
    // A payload that is a plain record is read only as a map, whereas the struct variants above
    // also accept an array.
    bad("relay link request as array", entry("SetupRelayLinkRequest", cat({{0x82}, id_bytes(4), kRelay})), ErrorKind::InvalidType, "expected map");
    // The tag is skipped here, although the same tag before a struct variant's payload is an
    // error. The two kinds of payload differ in this as well as in the array form.
    ok("relay link request behind a tag", entry("SetupRelayLinkRequest", cat({{0xC6, 0xA2}, text("vehicle_id"), id_bytes(4), text("relay_server_info"), kRelay})),
       ServerMessage(Value<"SetupRelayLinkRequest", SetupRelayLinkRequest>{SetupRelayLinkRequest{id_of<VehicleId>(4), sample_relay()}}));
    ok("disconnect reason map", entry("DisconnectVehicleRequest", entry("NoRelayAvailable", {0x05})),
       ServerMessage(Value<"DisconnectVehicleRequest", DisconnectReason>{DisconnectReason(Unit<"NoRelayAvailable">{})}));
    bad("disconnect reason as integer", entry("DisconnectVehicleRequest", {0x02}), ErrorKind::InvalidType, "expected enum");
    bad("disconnect response Success", entry("DisconnectResponse", text("Success")), ErrorKind::UnknownVariant,
        "expected one of `SessionNotFound`, `UnknownError`");

    // Relay updates.
    const ServerMessage vehicleUpdate(Value<"UpdateRelayControlLinks", UpdateRelayControlLinkRequest>{
        UpdateRelayControlLinkRequest(RelayUpdateVehicle{sample_relay()})});
    // The variant has a single field, so the id in second place is surplus and is dropped.
    ok("vehicle update as [relay, id]", entry("UpdateRelayControlLinks", entry("Vehicle", cat({{0x82}, kRelay, id_bytes(4)}))), vehicleUpdate);
    // The envelope's value is only the bare name. Its payload comes after the map has ended, and
    // the decoder finds it because it reads straight on after the name.
    ok("vehicle update bare name then payload", cat({entry("UpdateRelayControlLinks", text("Vehicle")), {0xA1}, text("relay_server_info"), kRelay}),
       vehicleUpdate);
    bad("operator update array of 1", entry("UpdateRelayControlLinks", entry("Operator", cat({{0x81}, kRelay}))), ErrorKind::InvalidLength,
        "invalid length 1, expected struct variant UpdateRelayControlLinkRequest::Operator with 2 elements");
    // The relay is present, so the error names the other field. With both absent, the next case
    // names relay_server_info, so the order of the checks shows in the text.
    bad("source update without vehicle_id", entry("UpdateRelayMonitorLinks", entry("Source", cat({{0xA1}, text("relay_server_info"), kRelay}))),
        ErrorKind::MissingField, "missing field `vehicle_id`");
    bad("source update with neither key", entry("UpdateRelayMonitorLinks", entry("Source", {0xA0})), ErrorKind::MissingField,
        "missing field `relay_server_info`");
    // The two update messages share their shape but not their variant names: Monitor belongs to
    // the monitor links only.
    bad("control update with Monitor", entry("UpdateRelayControlLinks", entry("Monitor", {0xA0})), ErrorKind::UnknownVariant,
        "expected one of `Operator`, `Vehicle`");
    bad("update payload as text", entry("UpdateRelayControlLinks", entry("Vehicle", text("x"))), ErrorKind::InvalidType,
        "expected struct variant UpdateRelayControlLinkRequest::Vehicle");

    bad("setup links map of two variants",
        entry("SetupLinksRequest", cat({{0xA2}, text("Control"), {0xA0}, text("Monitor"), {0xA0}})), ErrorKind::InvalidType, "expected enum");
    // Field names are matched by exact case. The key counts as unknown, its relay is skipped, and
    // the error is the missing field.
    bad("relay_server_info key in another case leaves it missing",
        entry("SetupLinksRequest", entry("Monitor", cat({{0xA1}, text("Relay_server_info"), kRelay}))), ErrorKind::MissingField,
        "missing field `relay_server_info`");
    // Both entries hold the same id; equal values do not excuse the repeated key.
    bad("request_id twice", entry("SetupLinksRequest", entry("Control", cat({{0xA3}, text("request_id"), id_bytes(1), text("request_id"), id_bytes(1),
                                                                            text("relay_server_info"), kRelay}))),
        ErrorKind::DuplicateField, "duplicate field `request_id`");
    bad("setup control payload as text", entry("SetupLinksRequest", entry("Control", text("x"))), ErrorKind::InvalidType,
        "expected struct variant SetupLinksRequest::Control");
    // 0xBF opens an indefinite map and 0xFF closes it. That is allowed for the fields of a
    // variant, though not for the one-entry map that names it.
    ok("setup monitor", entry("SetupLinksRequest", entry("Monitor", cat({{0xBF}, text("relay_server_info"), kRelay, {0xFF}}))),
       ServerMessage(Value<"SetupLinksRequest", SetupLinksRequest>{SetupLinksRequest(SetupLinksMonitor{sample_relay()})}));
    ok("monitor accepted array of four", entry("MonitorVehicleResponse", entry("Accepted", cat({{0x84}, id_bytes(1), id_bytes(2), id_bytes(3), kRelay}))),
       ServerMessage(Value<"MonitorVehicleResponse", MonitorVehicleResponse>{
           MonitorVehicleResponse(MonitorAccepted{id_of<RequestId>(1), id_of<VehicleId>(2), id_of<MonitorSessionId>(3), sample_relay()})}));
    bad("control rejects NoSessionFound", control(text("NoSessionFound")), ErrorKind::UnknownVariant, "unknown variant `NoSessionFound`");
    ok("control bare unit", control(text("NoRelaysAvailable")),
       ServerMessage(Value<"ControlVehicleResponse", ControlVehicleResponse>{ControlVehicleResponse(Unit<"NoRelaysAvailable">{})}));
    // Four required fields are absent as well, but the wrong type is met while the map is being
    // read and is reported first. Missing fields are looked for only after the map has ended.
    bad("session id as text", control(entry("Accepted", cat({{0xA1}, text("session_id"), text("abc")}))), ErrorKind::InvalidType, "expected bytes");
    ok("disconnect relay map with 0", entry("DisconnectRelayRequest", {0x00}), ServerMessage(Unit<"DisconnectRelayRequest">{}));
    // The fragment holds the whole list of names in order, so adding, renaming or reordering a
    // reason changes this text.
    bad("disconnect reason in another case", entry("DisconnectVehicleRequest", text("norelayavailable")), ErrorKind::UnknownVariant,
        "`Normal`, `RelayHasNoNewPackets`, `NoRelayAvailable`, `NoControlSession`, `NoMonitorSession`, `FailedSetupControlSession`");
    {
        // Kept in a block because three different encodings below must give this one value.
        const ServerMessage operatorUpdate(Value<"UpdateRelayControlLinks", UpdateRelayControlLinkRequest>{
            UpdateRelayControlLinkRequest(RelayUpdateOperator{sample_relay(), id_of<VehicleId>(4)})});
        // The unknown key's value is {"y": {}}. It stands between the two known keys, so a skip
        // that ends too early or too late loses the relay.
        ok("operator update keys either order", entry("UpdateRelayControlLinks", entry("Operator", cat({{0xA3}, text("vehicle_id"), id_bytes(4), text("x"),
                                                                                                         from_hex("A1 61 79 A0"), text("relay_server_info"), kRelay}))),
           operatorUpdate);
        // The third element, 0xFC, is malformed. The decode still succeeds, so surplus elements at
        // the end of the body are not even read.
        ok("operator update three elements", entry("UpdateRelayControlLinks", entry("Operator", cat({{0x83}, kRelay, id_bytes(4), {0xFC}}))), operatorUpdate);
        // Tags stand before the outer map, its key, the inner key and a field name. 0x57 and 0x48
        // are byte strings of 23 and 8 bytes, the lengths of the two names.
        ok("operator update name as bytes, tags before map, key and name",
           cat({{0xC6, 0xA1, 0xC6}, Bytes{0x57}, Bytes{'U', 'p', 'd', 'a', 't', 'e', 'R', 'e', 'l', 'a', 'y', 'C', 'o', 'n', 't', 'r', 'o', 'l', 'L', 'i', 'n', 'k', 's'},
                {0xC6, 0xA1, 0xC6, 0x48}, Bytes{'O', 'p', 'e', 'r', 'a', 't', 'o', 'r'}, {0xA2, 0xC6}, text("vehicle_id"), id_bytes(4), text("relay_server_info"),
                kRelay}),
           operatorUpdate);
        // Positions are fixed in array form: the id lands where the relay belongs, and a byte
        // string is not a map.
        bad("operator update wrong order", entry("UpdateRelayControlLinks", entry("Operator", cat({{0x82}, id_bytes(4), kRelay}))), ErrorKind::InvalidType,
            "expected map");
        bad("vehicle_id twice in Source", entry("UpdateRelayMonitorLinks", entry("Source", cat({{0xA3}, text("vehicle_id"), id_bytes(4), text("vehicle_id"),
                                                                                                  id_bytes(4), text("relay_server_info"), kRelay}))),
            ErrorKind::DuplicateField, "duplicate field `vehicle_id`");
        bad("monitor update map of two", entry("UpdateRelayMonitorLinks", cat({{0xA2}, text("Monitor"), {0xA0}, text("Source"), {0xA0}})),
            ErrorKind::InvalidType, "expected enum");
        bad("Operator in another case", entry("UpdateRelayControlLinks", entry("operator", {0xA0})), ErrorKind::UnknownVariant, "unknown variant `operator`");
        bad("vehicle update bare name alone", entry("UpdateRelayControlLinks", text("Vehicle")), ErrorKind::EndOfInput, "end of input");
        // The payload of a struct variant is refused behind a tag even when the map inside is
        // complete.
        bad("update payload tagged map", entry("UpdateRelayControlLinks", entry("Vehicle", cat({{0xC6, 0xA1}, text("relay_server_info"), kRelay}))),
            ErrorKind::InvalidType, "expected struct variant UpdateRelayControlLinkRequest::Vehicle");
    }

    // Relays, vehicles, projects.
    ok("relays empty", entry("ListRelayResponse", entry("Success", cat({{0xA1}, text("relays"), {0x80}}))), relay_list(0));
    // 0x81 is the variant's own array with its single field, and 0x80 is the empty relay list in
    // it. The next case has only 0x80, which is then read as the variant with no fields.
    ok("relays as one-element array", entry("ListRelayResponse", entry("Success", from_hex("81 80"))), relay_list(0));
    bad("relays payload empty array", entry("ListRelayResponse", entry("Success", {0x80})), ErrorKind::InvalidLength,
        "invalid length 0, expected struct variant ListRelayResponse::Success with 1 element");
    bad("relays payload integer", entry("ListRelayResponse", entry("Success", {0x01})), ErrorKind::InvalidType,
        "expected struct variant ListRelayResponse::Success");
    bad("relays missing", entry("ListRelayResponse", entry("Success", {0xA0})), ErrorKind::MissingField, "missing field `relays`");
    ok("list unknown error as map with null", entry("ListVehiclesResponse", entry("UnknownError", {0xF6})),
       ServerMessage(Value<"ListVehiclesResponse", ListVehiclesResponse>{ListVehiclesResponse(Unit<"UnknownError">{})}));
    bad("vehicle as array", entry("ListVehiclesResponse", entry("Success", cat({{0xA1}, text("vehicles"), {0x81, 0x83}, id_bytes(1), text("a"), text("Available")}))),
        ErrorKind::InvalidType, "expected map");
    // A byte string counts as a sequence, so its one byte becomes the first element and fails as a
    // vehicle. An empty byte string, tried further down, has no element to fail and gives an empty
    // list.
    bad("vehicles as one byte", entry("ListVehiclesResponse", entry("Success", cat({{0xA1}, text("vehicles"), {0x41, 0x00}}))), ErrorKind::InvalidType,
        "expected struct VehicleInformation");
    {
        ListVehiclesSuccess two;
        two.vehicles.push_back({id_of<VehicleId>(1), "a", Availability(Unit<"Monitored">{})});
        two.vehicles.push_back({id_of<VehicleId>(2), "b", Availability(Unit<"Available">{})});
        // The first vehicle's availability carries [1, {"a": 2}] and the second has an unknown key
        // with [{}]. Both must be skipped exactly, since the rest of the list starts right behind
        // them.
        ok("availability as one-entry map inside the list",
           entry("ListVehiclesResponse",
                 entry("Success", cat({{0xA1}, text("vehicles"), {0x82, 0xA3}, text("id"), id_bytes(1), text("name"), text("a"), text("availability"),
                                       entry("Monitored", from_hex("82 01 A1 61 61 02")), {0xA4}, text("extra"), from_hex("81 A0"), text("id"), id_bytes(2),
                                       text("name"), text("b"), text("availability"), text("Available")}))),
           ServerMessage(Value<"ListVehiclesResponse", ListVehiclesResponse>{ListVehiclesResponse(two)}));
    }
    bad("availability unknown", entry("ListVehiclesResponse", entry("Success", cat({{0xA1}, text("vehicles"), {0x81, 0xA3}, text("id"), id_bytes(1), text("name"),
                                                                                    text("a"), text("availability"), text("Busy")}))),
        ErrorKind::UnknownVariant, "expected one of `Available`, `Monitored`, `Controlled`");
    // 0x84 is an array of four, and each element is 24 or more, so each takes the 0x18 prefix. The
    // next two cases give the same data as plain and as chunked bytes.
    ok("project data as array", entry("ProjectResponse", entry("Project", cat({{0xA1}, text("data"), from_hex("84 18 28 18 B5 18 2F 18 FD")}))),
       project({0x28, 0xB5, 0x2F, 0xFD}));
    ok("project data as bytes", entry("ProjectResponse", entry("Project", cat({{0xA1}, text("data"), from_hex("44 28 B5 2F FD")}))),
       project({0x28, 0xB5, 0x2F, 0xFD}));
    ok("project data as indefinite bytes", entry("ProjectResponse", entry("Project", cat({{0xA1}, text("data"), from_hex("5F 42 28 B5 42 2F FD FF")}))),
       project({0x28, 0xB5, 0x2F, 0xFD}));
    // 0x19 0x01 0x00 is 256, so the single element does not fit a byte.
    bad("project element 256", entry("ProjectResponse", entry("Project", cat({{0xA1}, text("data"), from_hex("81 19 01 00")}))), ErrorKind::InvalidValue,
        "expected u8");
    bad("relays twice", entry("ListRelayResponse", entry("Success", cat({{0xA2}, text("relays"), {0x80}, text("relays"), {0x80}}))),
        ErrorKind::DuplicateField, "duplicate field `relays`");
    ok("vehicles as empty byte string", entry("ListVehiclesResponse", entry("Success", cat({{0xA1}, text("vehicles"), {0x40}}))),
       ServerMessage(Value<"ListVehiclesResponse", ListVehiclesResponse>{ListVehiclesResponse(ListVehiclesSuccess{})}));
    bad("vehicle without availability",
        entry("ListVehiclesResponse", entry("Success", cat({{0xA1}, text("vehicles"), {0x81, 0xA2}, text("id"), id_bytes(1), text("name"), text("a")}))),
        ErrorKind::MissingField, "missing field `availability`");
    // An empty project is a success with no data, which is distinct from NoProjectFound in the
    // next case.
    ok("project data empty array", entry("ProjectResponse", entry("Project", cat({{0xA1}, text("data"), {0x80}}))), project({}));
    ok("project unit variants", entry("ProjectResponse", text("NoProjectFound")),
       ServerMessage(Value<"ProjectResponse", ProjectResponse>{ProjectResponse(Unit<"NoProjectFound">{})}));
    ok("preferred relay success", entry("PreferredRelayResponse", text("Success")),
       ServerMessage(Value<"PreferredRelayResponse", PreferredRelayResponse>{PreferredRelayResponse(Unit<"Success">{})}));
    {
        ListRelaySuccess v6;
        RelayInformation relay{id_of<RelayId>(1), {}};
        relay.ip.v6 = true;
        relay.ip.ip = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        v6.relays.push_back(relay);
        Bytes ip16{0x90};
        // Values below 24 are their own encoding and larger ones need the 0x18 prefix: 0x20
        // becomes 18 20, while 0x0d stays one byte. 0x90 above announces sixteen elements, not
        // sixteen bytes.
        for (uint8_t b : relay.ip.ip) ip16 = cat({ip16, b < 24 ? Bytes{b} : Bytes{0x18, b}});
        ok("relay with IPv6", entry("ListRelayResponse", entry("Success", cat({{0xA1}, text("relays"), {0x81, 0xA2}, text("ip"), entry("V6", ip16), text("id"),
                                                                                id_bytes(1)}))),
           ServerMessage(Value<"ListRelayResponse", ListRelayResponse>{ListRelayResponse(v6)}));
    }
    bad("project bare name at the end", entry("ProjectResponse", text("Project")), ErrorKind::EndOfInput, "end of input");

    // Shared records.
    bad("identifier of 17", entry("SetupRelayLinkRequest", cat({{0xA2}, text("vehicle_id"), {0x51}, Bytes(17, 1), text("relay_server_info"), kRelay})),
        ErrorKind::InvalidValue, "UUID parsing failed: ");
    // Identifiers come only as byte strings. Keys and tokens also accept an array of integers, so
    // the two readers are not interchangeable.
    bad("identifier as array of 16", entry("SetupRelayLinkRequest", cat({{0xA2}, text("vehicle_id"), {0x90}, Bytes(16, 1), text("relay_server_info"), kRelay})),
        ErrorKind::InvalidType, "expected bytes");
    {
        // This is {"V4": [h'0A000007', 51820]}, the address of sample_relay() with its four parts
        // as a byte string; 0xCA6C is 51820.
        const Bytes v4Bytes = from_hex("A1 62 56 34 82 44 0A 00 00 07 19 CA 6C");
        ok("IPv4 address as bytes",
           entry("SwitchControlToMonitorLink", cat({{0xA1}, text("relay_server_info"), {0xA2}, text("pub_key"), key_array(counting_key(1)), text("address"), v4Bytes})),
           ServerMessage(Value<"SwitchControlToMonitorLink", SwitchControlToMonitorLink>{SwitchControlToMonitorLink{sample_relay()}}));
        // 0x1A 00 01 00 00 is 65536, one more than a u16 can hold.
        bad("port 65536",
            entry("SwitchControlToMonitorLink", cat({{0xA1}, text("relay_server_info"), {0xA2}, text("address"), from_hex("A1 62 56 34 82 84 0A 00 00 07 1A 00 01 00 00"),
                                                     text("pub_key"), key_array(counting_key(1))})),
            ErrorKind::InvalidValue, "expected u16");
        bad("address variant lower case",
            entry("SwitchControlToMonitorLink", cat({{0xA1}, text("relay_server_info"), {0xA2}, text("address"), from_hex("A1 62 76 34 82 84 0A 00 00 07 19 CA 6C"),
                                                     text("pub_key"), key_array(counting_key(1))})),
            ErrorKind::UnknownVariant, "expected one of `V4`, `V6`");
        // 0x19 0x00 0x50 is 80 in a two-byte integer, although 0x18 0x50 would do. The shortest
        // form is not demanded.
        ok("port with a long head",
           entry("SwitchControlToMonitorLink", cat({{0xA1}, text("relay_server_info"), {0xA2}, text("address"), from_hex("A1 62 56 34 82 84 0A 00 00 07 19 00 50"),
                                                    text("pub_key"), key_array(counting_key(1))})),
           [] {
               // Starts from the shared sample and changes the port alone, so the case fails if
               // any other part of the relay is disturbed.
               RelayServerInfo r = sample_relay();
               r.address.port = 80;
               return ServerMessage(Value<"SwitchControlToMonitorLink", SwitchControlToMonitorLink>{SwitchControlToMonitorLink{r}});
           }());
        bad("relay as an array", entry("SwitchControlToMonitorLink", cat({{0xA1}, text("relay_server_info"), {0x82}, v4Bytes, key_array(counting_key(1))})),
            ErrorKind::InvalidType, "expected map");
        bad("switch as an array", entry("SwitchControlToMonitorLink", cat({{0x81}, kRelay})), ErrorKind::InvalidType, "expected map");
        // The unknown key sits between the two known ones and holds [1, {"a": []}], so the skip
        // has to follow nested items to find pub_key.
        ok("relay with an extra key",
           entry("SwitchControlToMonitorLink", cat({{0xA1}, text("relay_server_info"), {0xA3}, text("address"), v4Bytes, text("port"), from_hex("82 01 A1 61 61 80"),
                                                    text("pub_key"), key_array(counting_key(1))})),
           ServerMessage(Value<"SwitchControlToMonitorLink", SwitchControlToMonitorLink>{SwitchControlToMonitorLink{sample_relay()}}));
        bad("relay without pub_key", entry("SwitchControlToMonitorLink", cat({{0xA1}, text("relay_server_info"), {0xA1}, text("address"), v4Bytes})),
            ErrorKind::MissingField, "missing field `pub_key`");
    }
    return c;
}

TEST(HalvoServerMessages, TableOfInputs) {
    for (const Case& c : cases()) {
        // The trace carries the input as hex, so a failing case can be replayed without rebuilding
        // its bytes.
        SCOPED_TRACE(std::string(c.name) + ": " + to_hex(c.input));
        ServerMessage message;
        DecodeError error;
        const bool decoded = decode_server_message(c.input, message, &error);
        if (c.value) {
            EXPECT_TRUE(decoded) << error.text;
            // The comparison counts only after a successful decode; otherwise it would look at
            // whatever the failed decode left in the message.
            EXPECT_TRUE(decoded && message == *c.value);
        } else {
            EXPECT_FALSE(decoded);
            // The kinds are compared as integers so that a mismatch prints as numbers, with the
            // error's own text beside them.
            EXPECT_EQ(static_cast<int>(error.kind), static_cast<int>(c.kind)) << error.text;
            EXPECT_NE(error.text.find(c.text), std::string::npos) << error.text;
        }
    }
}

// What the test peer writes by the same descriptions decodes back equal.
TEST(HalvoServerMessages, PeerEncodingRoundTrips) {
    // Only the values are used here, not the inputs: cases that reach one value by different
    // encodings all write the same bytes again. Error cases have no value and are skipped.
    for (const Case& c : cases()) {
        if (!c.value) continue;
        SCOPED_TRACE(c.name);
        Bytes body;
        encode_value(*c.value, body);
        ServerMessage back;
        DecodeError error;
        ASSERT_TRUE(decode_server_message(body, back, &error)) << error.text;
        EXPECT_TRUE(back == *c.value);
    }
}

TEST(HalvoServerMessages, ThirtyThousandRelaysDecode) {
    // The test encoder sets the announced count, and equality with the original covers count and
    // order. Ids repeat in steps of 256, so the size check below says plainly that no relay was
    // lost.
    const ServerMessage message = relay_list(30000);
    Bytes body;
    encode_value(message, body);
    ServerMessage back;
    DecodeError error;
    ASSERT_TRUE(decode_server_message(body, back, &error)) << error.text;
    // Two variants are unwrapped: the outer one picks the message and its payload, the inner one
    // the Success record. std::get throws if either holds something else.
    const auto& list = std::get<ListRelaySuccess>(std::get<Value<"ListRelayResponse", ListRelayResponse>>(back.value).value.value);
    EXPECT_EQ(list.relays.size(), 30000u);
    EXPECT_TRUE(back == message);
}

TEST(HalvoServerMessages, DeepNestingHitsTheRecursionLimit) {
    // An unknown key whose value is 100,000 nested arrays: skipping it spends the same budget.
    Bytes body = cat({entry("SwitchControlToMonitorLink", cat({{0xA1}, text("x")}))});
    // 0x81 is an array of one element, so 100,000 of them in a row nest that deep, and the 0x00
    // pushed next is the innermost value. Arrays with a stated length need no closing bytes.
    body.insert(body.end(), 100000, 0x81);
    body.push_back(0x00);
    ServerMessage message;
    DecodeError error;
    ASSERT_FALSE(decode_server_message(body, message, &error));
    // The kind matters: the decode must stop because of the limit, not because of the missing
    // relay field, which would be an error too.
    EXPECT_EQ(error.kind, ErrorKind::RecursionLimit) << error.text;

    // Within the budget it decodes: 250 levels of unknown value.
    Bytes shallow = cat({entry("SwitchControlToMonitorLink", cat({{0xA2}, text("x")}))});
    shallow.insert(shallow.end(), 250, 0x81);
    shallow.push_back(0x00);
    // The relay follows the nested value, so the decode succeeds only if the skip ends exactly
    // after the innermost item.
    shallow = cat({shallow, text("relay_server_info"), kRelay});
    ASSERT_TRUE(decode_server_message(shallow, message, &error)) << error.text;
}

TEST(HalvoFrames, ServerFramesByteForByte) {
    MemoryStream stream;
    // A frame is an eight-byte little-endian length followed by the body. 0x0A is 10: the text
    // head 0x69 and nine letters. The second length, 0x21, is 33.
    stream.input = cat({from_hex("0A 00 00 00 00 00 00 00 69 48 65 61 72 74 62 65 61 74"),
                        from_hex("21 00 00 00 00 00 00 00"), entry("DisconnectResponse", text("UnknownError"))});
    Bytes body;
    FrameReadError error;
    ServerMessage message;
    ASSERT_TRUE(read_frame(stream, body, error)) << error.text();
    ASSERT_TRUE(decode_server_message(body, message));
    EXPECT_TRUE(message == ServerMessage(Unit<"Heartbeat">{}));
    ASSERT_TRUE(read_frame(stream, body, error)) << error.text();
    // One byte for the map head, 19 for the name with its head and 13 for UnknownError with its
    // head make 33.
    EXPECT_EQ(body.size(), 0x21u);
    ASSERT_TRUE(decode_server_message(body, message));
    EXPECT_TRUE((message.is<Value<"DisconnectResponse", DisconnectResponse>>()));
    // Both frames have been used up, so this read finds no length bytes at all. That too counts as
    // an unexpected end, not as a clean close.
    EXPECT_FALSE(read_frame(stream, body, error));
    EXPECT_EQ(error.kind, FrameReadError::Kind::Io);
    EXPECT_EQ(error.io.kind, IoErrorKind::UnexpectedEof);
    // rfind with position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(error.text().rfind("I/O error: ", 0), 0u);
}

// The test peer writes the same frames from the same descriptions.
TEST(HalvoFrames, PeerWritesTheServerFramesByteForByte) {
    MemoryStream peer;
    IoError error;
    Bytes body;
    encode_value(ServerMessage(Unit<"Heartbeat">{}), body);
    ASSERT_TRUE(write_frame(peer, body, error));
    // The body still holds the heartbeat. The size of 33 checked next shows that encode_value
    // replaces the old content and does not append to it.
    encode_value(ServerMessage(Value<"DisconnectResponse", DisconnectResponse>{DisconnectResponse(Unit<"UnknownError">{})}), body);
    EXPECT_EQ(body.size(), 33u);
    ASSERT_TRUE(write_frame(peer, body, error));
    // Both sides are compared as hex so that a difference can be read. The expected bytes are
    // spelled out by hand, which keeps the names independent of the text() helper.
    EXPECT_EQ(to_hex(peer.output), to_hex(cat({from_hex("0A 00 00 00 00 00 00 00 69 48 65 61 72 74 62 65 61 74"), from_hex("21 00 00 00 00 00 00 00"),
                                               {0xA1, 0x72},
                                               Bytes{'D', 'i', 's', 'c', 'o', 'n', 'n', 'e', 'c', 't', 'R', 'e', 's', 'p', 'o', 'n', 's', 'e'},
                                               {0x6C}, Bytes{'U', 'n', 'k', 'n', 'o', 'w', 'n', 'E', 'r', 'r', 'o', 'r'}})));
}

TEST(HalvoFrames, SizeLimitIsCheckedBeforeAnyBodyByte) {
    MemoryStream stream;
    stream.input = from_hex("01 00 20 03 00 00 00 00 AA");  // 52,428,801
    Bytes body;
    FrameReadError error;
    ASSERT_FALSE(read_frame(stream, body, error));
    EXPECT_EQ(error.kind, FrameReadError::Kind::TooLarge);
    EXPECT_EQ(error.text(), "Message size 52428801 exceeds max 52428800");
    // Only the eight length bytes were taken: the 0xAA behind them is still in the stream, so the
    // limit is applied before any reading of the body.
    EXPECT_EQ(stream.readPos, 8u);
    EXPECT_TRUE(body.empty());

    MemoryStream exact;
    exact.chunk = 1 << 20;
    exact.input = from_hex("00 00 20 03 00 00 00 00");  // 52,428,800
    // The limit is inclusive: a body of exactly MAX_MESSAGE_SIZE must be read in full. The resize
    // fills it with zeros, which does not matter because nothing is decoded here.
    exact.input.resize(8 + MAX_MESSAGE_SIZE, 0x00);
    ASSERT_TRUE(read_frame(exact, body, error)) << error.text();
    EXPECT_EQ(body.size(), MAX_MESSAGE_SIZE);

    // A body announced at the limit but cut short fails without holding the announced size.
    MemoryStream cut;
    cut.input = from_hex("00 00 20 03 00 00 00 00 01 02 03");
    // A fresh buffer is needed, because body has just held the largest allowed frame and its
    // capacity would hide what this read reserves.
    Bytes small;
    ASSERT_FALSE(read_frame(cut, small, error));
    EXPECT_EQ(error.kind, FrameReadError::Kind::Io);
    EXPECT_EQ(error.io.kind, IoErrorKind::UnexpectedEof);
    // 64 KiB is far below the 50 MiB announced, so storage has to grow with the bytes that arrive
    // and not with the length in the header.
    EXPECT_LE(small.capacity(), size_t{64} << 10);

    MemoryStream huge;
    huge.input = from_hex("00 87 93 03 00 00 00 00");  // 60,000,000
    ASSERT_FALSE(read_frame(huge, body, error));
    EXPECT_EQ(error.text(), "Message size 60000000 exceeds max 52428800");
}

TEST(HalvoFrames, EmptyBodyFailsToDecodeAndReadingGoesOn) {
    MemoryStream stream;
    // Eight zero bytes are a length of 0, a complete frame with an empty body.
    stream.input = cat({Bytes(8, 0), from_hex("0A 00 00 00 00 00 00 00"), text("Heartbeat")});
    Bytes body;
    FrameReadError error;
    // Reading such a frame succeeds. The empty body is the decoder's concern, so framing and
    // decoding fail separately.
    ASSERT_TRUE(read_frame(stream, body, error));
    ServerMessage message;
    DecodeError decodeError;
    EXPECT_FALSE(decode_server_message(body, message, &decodeError));
    EXPECT_EQ(decodeError.kind, ErrorKind::EndOfInput);
    // The failed decode used no bytes of the stream, so the next read starts at the following
    // length.
    ASSERT_TRUE(read_frame(stream, body, error));
    EXPECT_TRUE(decode_server_message(body, message));
}

TEST(HalvoFrames, UndecodableFrameIsDroppedAndTheStreamStaysInStep) {
    MemoryStream stream;
    // The first length, 6, covers the head byte and the five letters of a well-formed text that
    // names no message.
    stream.input = cat({from_hex("06 00 00 00 00 00 00 00"), text("Hello"), from_hex("0A 00 00 00 00 00 00 00"), text("Heartbeat")});
    Bytes body;
    ServerMessage message;
    FrameReadError error;
    // The whole frame is taken from the stream before it is decoded. A caller can therefore go on
    // after a Decode error, and the next call gets the heartbeat.
    ASSERT_FALSE(read_server_message(stream, body, message, error));
    EXPECT_EQ(error.kind, FrameReadError::Kind::Decode);
    EXPECT_EQ(error.decode.kind, ErrorKind::UnknownVariant);
    EXPECT_EQ(error.text().rfind("CBOR decoding error: unknown variant `Hello`", 0), 0u) << error.text();
    ASSERT_TRUE(read_server_message(stream, body, message, error)) << error.text();
    EXPECT_TRUE(message == ServerMessage(Unit<"Heartbeat">{}));
    EXPECT_FALSE(read_server_message(stream, body, message, error));
    // The kind tells the caller what to do: after Decode the stream can still be read, while Io
    // here means that it has ended.
    EXPECT_EQ(error.kind, FrameReadError::Kind::Io);
}

TEST(HalvoFrames, WriteZeroFails) {
    MemoryStream stream;
    stream.writeLimit = 4;
    IoError error;
    const Bytes body = text("Heartbeat");
    EXPECT_FALSE(write_frame(stream, body, error));
    // A write that makes no progress must end in an error; trying again without a limit would hang
    // the sender.
    EXPECT_EQ(error.kind, IoErrorKind::WriteZero);
    EXPECT_EQ(error.text, "failed to write whole buffer");
}

}  // namespace
}  // namespace Mirn::halvo_test
