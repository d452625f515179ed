#pragma once
// The messages two ends of a link exchange to set up a direct path. Set-up messages travel as
// link datagrams: compact JSON of one P2pMessage followed by the type byte 7. Verification
// packets travel bare between candidate sockets while holes are punched: the JSON string "Syn",
// "SynAck" or "Ack", nothing else. The remote streamer speaks the same bytes, so both forms are
// wire formats. The decoders take what a peer sends (untrusted): they refuse anything outside
// the accepted grammar and never throw. No state; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "p2p/socket_address.h"

namespace Mirn::P2p {

inline constexpr uint8_t kP2pPacketType = 7;
// The receivers read at most this many bytes per datagram; a set-up datagram must fit.
inline constexpr size_t kMaxSetupDatagram = 2048;

struct KeyBytes {
    std::array<uint8_t, 32> inner{};
    bool operator==(const KeyBytes&) const = default;
};

struct CandidateAddrs {
    std::vector<SocketAddress> localAddrs;
    SocketAddress wanAddr;
    bool operator==(const CandidateAddrs&) const = default;
};

struct PeerInfo {
    CandidateAddrs addrs;
    std::optional<KeyBytes> key;
    int64_t clock = 0;  // the sender's monotonic nanoseconds: a tie-breaker, not a time
    bool operator==(const PeerInfo&) const = default;
};

struct NegotiationMessage {
    enum class Kind : uint8_t { PeerInfo, SynAck, Ack };
    Kind kind = Kind::SynAck;
    PeerInfo peerInfo;  // PeerInfo only
    bool operator==(const NegotiationMessage&) const = default;
};

struct P2pMessage {
    enum class Kind : uint8_t { Negotiate, HolePunch, StartTestingCandidates, StartHolePunching, StartValidation };
    Kind kind = Kind::StartTestingCandidates;
    NegotiationMessage negotiation;  // Negotiate only
    SocketAddress holePunch;         // HolePunch only
    bool operator==(const P2pMessage&) const = default;

    static P2pMessage signal(Kind kind) { return P2pMessage{kind, {}, {}}; }
    static P2pMessage negotiate(NegotiationMessage message) { return P2pMessage{Kind::Negotiate, std::move(message), {}}; }
    static P2pMessage peerInfo(PeerInfo info) {
        return negotiate(NegotiationMessage{NegotiationMessage::Kind::PeerInfo, std::move(info)});
    }
};

// "Negotiate(PeerInfo)", "StartValidation", ... for log lines.
std::string message_name(const P2pMessage& message);

// The compact JSON of the message followed by the type byte 7.
std::vector<uint8_t> encode_p2p_message(const P2pMessage& message);
// The datagram without its type byte. Empty with the reason in `error` when it does not decode.
std::optional<P2pMessage> decode_p2p_message(std::span<const uint8_t> bytes, std::string* error = nullptr);

// Drops local addresses from the end of the list until the encoded PeerInfo (type byte included)
// fits in `limit` bytes; returns how many were dropped. A list that cannot reach a peer whole is
// worse than a shorter one: the receiver would drop the datagram and the exchange would fail.
size_t trim_to_datagram(PeerInfo& info, size_t limit = kMaxSetupDatagram);

enum class VerificationPacket : uint8_t { Syn, SynAck, Ack };
// "Syn", or, in the form of the deciding end's chosen pair, {"Syn":null}: the same packet to any
// reader (the object form of the name), which the end that follows the choice tells apart
// (is_chosen_pair_form).
std::vector<uint8_t> encode_verification_packet(VerificationPacket packet, bool chosenPairForm = false);
bool is_chosen_pair_form(std::span<const uint8_t> bytes);
std::optional<VerificationPacket> decode_verification_packet(std::span<const uint8_t> bytes,
                                                             std::string* error = nullptr);
// "SYN", "SYN-ACK", "ACK".
const char* display_name(VerificationPacket packet);

}  // namespace Mirn::P2p
