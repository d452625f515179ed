#pragma once
// STUN messages after RFC 5389, as far as a WAN-address query needs them: the Binding request
// (20 bytes, no attributes), the parse of any received message (header checks, attribute list)
// and the two address attributes. A response comes from the network, possibly from anybody:
// the parser checks every length against the datagram and never reads past it. No state; any
// thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "p2p/socket_address.h"

namespace Mirn::P2p::Stun {

inline constexpr uint32_t kMagicCookie = 0x2112A442;
inline constexpr uint16_t kBindingRequest = 0x0001;
inline constexpr uint16_t kBindingSuccess = 0x0101;
inline constexpr uint16_t kBindingError = 0x0111;
inline constexpr uint16_t kAttrMappedAddress = 0x0001;
inline constexpr uint16_t kAttrXorMappedAddress = 0x0020;
inline constexpr size_t kHeaderSize = 20;

using TransactionId = std::array<uint8_t, 12>;

struct Attribute {
    uint16_t type = 0;
    std::vector<uint8_t> value;  // without padding
};

struct Message {
    uint16_t type = 0;
    TransactionId transactionId{};
    std::vector<Attribute> attributes;

    const Attribute* find(uint16_t attributeType) const;
};

// 96 random bits from the system's random source.
TransactionId new_transaction_id();
std::array<uint8_t, kHeaderSize> encode_binding_request(const TransactionId& id);

// Empty with the reason in `error` for anything that is not a well-formed STUN message: a
// header shorter than 20 bytes, the top two bits of the type set, a length that is not a
// multiple of 4 or differs from the datagram, a wrong magic cookie, or an attribute running past
// the end.
std::optional<Message> parse_message(std::span<const uint8_t> bytes, std::string* error = nullptr);

// The decoded XOR-MAPPED-ADDRESS (port XOR 0x2112, address XOR the cookie, for IPv6 the cookie
// and the transaction id), or MAPPED-ADDRESS as written. Empty with "attribute not found" or the
// reason the attribute is malformed.
std::optional<SocketAddress> xor_mapped_address(const Message& message, std::string* error = nullptr);
std::optional<SocketAddress> mapped_address(const Message& message, std::string* error = nullptr);

// The encoded attribute values, for servers in tests and for the seed files of the fuzz target.
std::vector<uint8_t> encode_address_attribute(const SocketAddress& address, bool xored, const TransactionId& id);
std::vector<uint8_t> encode_message(uint16_t type, const TransactionId& id, const std::vector<Attribute>& attributes);

}  // namespace Mirn::P2p::Stun
