#include "p2p/setup_messages.h"

#include <string_view>

#include "codec/json_reader.h"
#include "codec/json_writer.h"

namespace Mirn::P2p {
namespace {

using json::Cursor;
using json::Token;
using TokenKind = json::Token::Kind;

// ---- writing ----

void write_addrs(json::TextWriter& w, const CandidateAddrs& addrs) {
    w.beginObject();
    w.key("local_addrs");
    w.beginArray();
    for (const SocketAddress& a : addrs.localAddrs) w.string(a.toString());
    w.endArray();
    w.key("wan_addr");
    w.string(addrs.wanAddr.toString());
    w.endObject();
}

void write_negotiation(json::TextWriter& w, const NegotiationMessage& m) {
    switch (m.kind) {
        case NegotiationMessage::Kind::SynAck: w.string("SynAck"); return;
        case NegotiationMessage::Kind::Ack: w.string("Ack"); return;
        case NegotiationMessage::Kind::PeerInfo: break;
    }
    w.beginObject();
    w.key("PeerInfo");
    w.beginArray();
    write_addrs(w, m.peerInfo.addrs);
    if (m.peerInfo.key) {
        w.beginObject();
        w.key("inner");
        w.beginArray();
        for (uint8_t b : m.peerInfo.key->inner) w.unsignedInt(b);
        w.endArray();
        w.endObject();
    } else {
        w.null();
    }
    w.signedInt(m.peerInfo.clock);
    w.endArray();
    w.endObject();
}

const char* signal_name(P2pMessage::Kind kind) {
    switch (kind) {
        case P2pMessage::Kind::StartTestingCandidates: return "StartTestingCandidates";
        case P2pMessage::Kind::StartHolePunching: return "StartHolePunching";
        case P2pMessage::Kind::StartValidation: return "StartValidation";
        case P2pMessage::Kind::Negotiate: return "Negotiate";
        case P2pMessage::Kind::HolePunch: return "HolePunch";
    }
    return "";
}

std::string message_json(const P2pMessage& message) {
    std::string out;
    out.reserve(128);
    json::TextWriter w(out);
    switch (message.kind) {
        case P2pMessage::Kind::Negotiate:
            w.beginObject();
            w.key("Negotiate");
            write_negotiation(w, message.negotiation);
            w.endObject();
            break;
        case P2pMessage::Kind::HolePunch:
            w.beginObject();
            w.key("HolePunch");
            w.string(message.holePunch.toString());
            w.endObject();
            break;
        default: w.string(signal_name(message.kind)); break;
    }
    return out;
}

// ---- reading: a walk over the strict token list ----

bool expect(Cursor& c, TokenKind kind, const char* what) {
    const Token* t = c.peek();
    if (!t || t->kind != kind) return c.fail(std::string("expected ") + what + ", found " + Cursor::describe(t));
    c.take();
    return true;
}

bool read_address(Cursor& c, SocketAddress& out) {
    const Token* t = c.peek();
    if (!t || t->kind != TokenKind::String) return c.fail("expected a socket address, found " + Cursor::describe(t));
    const auto parsed = SocketAddress::parse(c.take().text);
    if (!parsed) return c.fail("invalid socket address syntax");
    out = *parsed;
    return true;
}

bool read_address_list(Cursor& c, std::vector<SocketAddress>& out) {
    if (!expect(c, TokenKind::BeginArray, "a list of addresses")) return false;
    while (c.peek() && c.peek()->kind != TokenKind::EndArray) {
        SocketAddress a;
        if (!read_address(c, a)) return false;
        out.push_back(a);
    }
    return expect(c, TokenKind::EndArray, "end of list");
}

bool read_key_array(Cursor& c, KeyBytes& key) {
    if (!expect(c, TokenKind::BeginArray, "an array of 32 bytes")) return false;
    size_t n = 0;
    while (c.peek() && c.peek()->kind != TokenKind::EndArray) {
        const Token& t = c.take();
        if (t.kind != TokenKind::Unsigned || t.unsignedValue > 255) {
            return c.fail("invalid key byte: " + Cursor::describe(&t));
        }
        if (n >= 32) return c.fail("invalid length, expected 32 bytes");
        key.inner[n++] = static_cast<uint8_t>(t.unsignedValue);
    }
    if (n != 32) return c.fail("invalid length " + std::to_string(n) + ", expected 32 bytes");
    return expect(c, TokenKind::EndArray, "end of key");
}

// A record as an object (members in any order, unknown members skipped, none twice) or as an
// array of its field values in declaration order. `readField(i)` reads field i at the cursor.
template <size_t N, typename ReadField>
bool read_record(Cursor& c, const std::array<std::string_view, N>& names, ReadField readField) {
    const Token* t = c.peek();
    if (t && t->kind == TokenKind::BeginArray) {
        c.take();
        for (size_t i = 0; i < N; ++i) {
            if (c.peek() && c.peek()->kind == TokenKind::EndArray) {
                return c.fail("invalid length " + std::to_string(i) + ", expected " + std::to_string(N));
            }
            if (!readField(i)) return false;
        }
        if (c.peek() && c.peek()->kind != TokenKind::EndArray) return c.fail("trailing fields in record array");
        return expect(c, TokenKind::EndArray, "end of record");
    }
    if (!expect(c, TokenKind::BeginObject, "a record")) return false;
    std::array<bool, N> seen{};
    while (c.peek() && c.peek()->kind == TokenKind::Key) {
        const std::string key = c.take().text;
        size_t i = 0;
        while (i < N && names[i] != key) ++i;
        if (i == N) {
            if (!c.skip()) return false;
            continue;
        }
        if (seen[i]) return c.fail("duplicate field `" + key + "`");
        seen[i] = true;
        if (!readField(i)) return false;
    }
    if (!expect(c, TokenKind::EndObject, "end of record")) return false;
    for (size_t i = 0; i < N; ++i) {
        if (!seen[i]) return c.fail("missing field `" + std::string(names[i]) + "`");
    }
    return true;
}

bool read_addrs(Cursor& c, CandidateAddrs& out) {
    return read_record<2>(c, {"local_addrs", "wan_addr"}, [&](size_t i) {
        return i == 0 ? read_address_list(c, out.localAddrs) : read_address(c, out.wanAddr);
    });
}

bool read_key(Cursor& c, KeyBytes& out) {
    return read_record<1>(c, {"inner"}, [&](size_t) { return read_key_array(c, out); });
}

bool read_peer_info(Cursor& c, PeerInfo& out) {
    if (!expect(c, TokenKind::BeginArray, "a PeerInfo triple")) return false;
    if (!read_addrs(c, out.addrs)) return false;
    const Token* t = c.peek();
    if (t && t->kind == TokenKind::Null) {
        c.take();
    } else {
        if (!t || t->kind == TokenKind::EndArray) return c.fail("invalid length 1, expected 3");
        KeyBytes key;
        if (!read_key(c, key)) return false;
        out.key = key;
    }
    t = c.peek();
    if (!t || t->kind == TokenKind::EndArray) return c.fail("invalid length 2, expected 3");
    if (t->kind == TokenKind::Signed) {
        out.clock = t->signedValue;
    } else if (t->kind == TokenKind::Unsigned && t->unsignedValue <= static_cast<uint64_t>(INT64_MAX)) {
        out.clock = static_cast<int64_t>(t->unsignedValue);
    } else {
        return c.fail("invalid clock value: " + Cursor::describe(t));
    }
    c.take();
    if (c.peek() && c.peek()->kind != TokenKind::EndArray) return c.fail("invalid length, expected 3");
    return expect(c, TokenKind::EndArray, "end of PeerInfo");
}

// An enumeration value: a bare name string (variants without data only) or a one-member object.
// Returns the variant index; `readData(i)` reads the data of a variant that has some.
template <size_t N, typename ReadData>
std::optional<size_t> read_enum(Cursor& c, const std::array<std::string_view, N>& names,
                                const std::array<bool, N>& hasData, ReadData readData) {
    auto index_of = [&](const std::string& name) -> std::optional<size_t> {
        for (size_t i = 0; i < N; ++i) {
            if (names[i] == name) return i;
        }
        c.fail("unknown variant `" + name + "`");
        return std::nullopt;
    };
    const Token* t = c.peek();
    if (t && t->kind == TokenKind::String) {
        const auto i = index_of(c.take().text);
        if (!i) return std::nullopt;
        if (hasData[*i]) {
            c.fail("invalid type: unit variant, expected " + std::string(names[*i]) + " with data");
            return std::nullopt;
        }
        return i;
    }
    if (!expect(c, TokenKind::BeginObject, "an enumeration value")) return std::nullopt;
    t = c.peek();
    if (!t || t->kind != TokenKind::Key) {
        c.fail("expected a variant name");
        return std::nullopt;
    }
    const auto i = index_of(c.take().text);
    if (!i) return std::nullopt;
    if (hasData[*i]) {
        if (!readData(*i)) return std::nullopt;
    } else if (!expect(c, TokenKind::Null, "null for a variant without data")) {
        return std::nullopt;
    }
    if (!expect(c, TokenKind::EndObject, "one member only")) return std::nullopt;
    return i;
}

bool read_negotiation(Cursor& c, NegotiationMessage& out) {
    const auto i = read_enum<3>(c, {"PeerInfo", "SynAck", "Ack"}, {true, false, false},
                                [&](size_t) { return read_peer_info(c, out.peerInfo); });
    if (!i) return false;
    out.kind = static_cast<NegotiationMessage::Kind>(*i);
    return true;
}

bool read_message(Cursor& c, P2pMessage& out) {
    const auto i = read_enum<5>(
        c, {"Negotiate", "HolePunch", "StartTestingCandidates", "StartHolePunching", "StartValidation"},
        {true, true, false, false, false},
        [&](size_t v) { return v == 0 ? read_negotiation(c, out.negotiation) : read_address(c, out.holePunch); });
    if (!i) return false;
    out.kind = static_cast<P2pMessage::Kind>(*i);
    return true;
}

template <typename T, typename Read>
std::optional<T> decode_with(std::span<const uint8_t> bytes, std::string* error, Read read) {
    std::vector<Token> tokens;
    std::string failure;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!json::tokenize_text(text, tokens, failure)) {
        if (error) *error = failure;
        return std::nullopt;
    }
    Cursor c(tokens);
    T value{};
    if (!read(c, value) || c.peek()) {
        if (error) *error = c.failed() ? c.error() : "trailing characters";
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string message_name(const P2pMessage& message) {
    if (message.kind != P2pMessage::Kind::Negotiate) return signal_name(message.kind);
    switch (message.negotiation.kind) {
        case NegotiationMessage::Kind::PeerInfo: return "Negotiate(PeerInfo)";
        case NegotiationMessage::Kind::SynAck: return "Negotiate(SynAck)";
        case NegotiationMessage::Kind::Ack: return "Negotiate(Ack)";
    }
    return "Negotiate";
}

std::vector<uint8_t> encode_p2p_message(const P2pMessage& message) {
    const std::string text = message_json(message);
    std::vector<uint8_t> out;
    out.reserve(text.size() + 1);
    out.assign(text.begin(), text.end());
    out.push_back(kP2pPacketType);
    return out;
}

std::optional<P2pMessage> decode_p2p_message(std::span<const uint8_t> bytes, std::string* error) {
    return decode_with<P2pMessage>(bytes, error, read_message);
}

size_t trim_to_datagram(PeerInfo& info, size_t limit) {
    size_t dropped = 0;
    while (!info.addrs.localAddrs.empty() && encode_p2p_message(P2pMessage::peerInfo(info)).size() > limit) {
        info.addrs.localAddrs.pop_back();
        ++dropped;
    }
    return dropped;
}

std::vector<uint8_t> encode_verification_packet(VerificationPacket packet, bool chosenPairForm) {
    const char* name = packet == VerificationPacket::Syn ? "Syn" : packet == VerificationPacket::SynAck ? "SynAck" : "Ack";
    std::string out;
    out.reserve(128);
    json::TextWriter w(out);
    if (chosenPairForm) {
        w.beginObject();
        w.key(name);
        w.null();
        w.endObject();
    } else {
        w.string(name);
    }
    return std::vector<uint8_t>(out.begin(), out.end());
}

bool is_chosen_pair_form(std::span<const uint8_t> bytes) { return !bytes.empty() && bytes[0] == '{'; }

std::optional<VerificationPacket> decode_verification_packet(std::span<const uint8_t> bytes, std::string* error) {
    return decode_with<VerificationPacket>(bytes, error, [](Cursor& c, VerificationPacket& out) {
        const auto i = read_enum<3>(c, {"Syn", "SynAck", "Ack"}, {false, false, false}, [](size_t) { return false; });
        if (!i) return false;
        out = static_cast<VerificationPacket>(*i);
        return true;
    });
}

const char* display_name(VerificationPacket packet) {
    switch (packet) {
        case VerificationPacket::Syn: return "SYN";
        case VerificationPacket::SynAck: return "SYN-ACK";
        case VerificationPacket::Ack: return "ACK";
    }
    return "";
}

}  // namespace Mirn::P2p
