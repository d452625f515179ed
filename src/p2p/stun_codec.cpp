/*
 * Converts between STUN datagrams and Message values, reading and writing integers in network byte
 * order. Parsing checks the header first, then walks the attributes and copies each value out, so
 * a Message does not depend on the receive buffer. Both address readers share one decoder, which
 * takes the transaction id from the Message itself to undo the XOR. Failures come back as an empty
 * optional, with the reason stored only if the caller passed a string.
 */
#include "p2p/stun_codec.h"

#include <sys/random.h>

#include <cstring>

namespace Mirn::P2p::Stun {
namespace {

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
    // Each shifted byte is widened to unsigned first: as a plain int, a first byte of 0x80 or more
    // would be shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// A null `error` means the caller does not want the reason.
bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

// The XOR pad of an address: the cookie, then (IPv6) the transaction id.
std::array<uint8_t, 16> xor_pad(const TransactionId& id) {
    std::array<uint8_t, 16> pad{0x21, 0x12, 0xA4, 0x42};
    std::memcpy(pad.data() + 4, id.data(), id.size());
    return pad;
}

// The value holds one ignored byte, the family, two bytes of port and then the address. An IPv4
// value therefore needs at least 8 bytes and an IPv6 value 20; bytes beyond that are ignored.
std::optional<SocketAddress> decode_address(const Message& message, uint16_t type, bool xored, std::string* error) {
    const Attribute* attribute = message.find(type);
    if (!attribute) {
        fail(error, "attribute not found");
        return std::nullopt;
    }
    const std::vector<uint8_t>& v = attribute->value;
    if (v.size() < 4) {
        fail(error, "unexpected EOF");
        return std::nullopt;
    }
    const uint8_t family = v[1];
    uint16_t port = be16(&v[2]);
    const size_t size = family == 0x01 ? 4 : family == 0x02 ? 16 : 0;
    if (size == 0) {
        fail(error, "bad address family");
        return std::nullopt;
    }
    if (v.size() < 4 + size) {
        fail(error, "unexpected EOF");
        return std::nullopt;
    }
    const auto pad = xor_pad(message.transactionId);
    // Only the upper half of the cookie covers the port: 0x3E82 on the wire becomes 0x1F90, which
    // is port 8080.
    if (xored) port ^= static_cast<uint16_t>(kMagicCookie >> 16);
    if (size == 4) {
        std::array<uint8_t, 4> ip{};
        // IPv4 uses just the cookie part of the pad, so the transaction id has no influence: E1 12
        // A6 43 decodes to 192.0.2.1.
        for (size_t i = 0; i < 4; ++i) ip[i] = static_cast<uint8_t>(v[4 + i] ^ (xored ? pad[i] : 0));
        return SocketAddress::ipv4(ip, port);
    }
    std::array<uint8_t, 16> ip{};
    for (size_t i = 0; i < 16; ++i) ip[i] = static_cast<uint8_t>(v[4 + i] ^ (xored ? pad[i] : 0));
    return SocketAddress::ipv6(ip, port);
}

}  // namespace

// With duplicate attributes the first one wins. The pointer leads into `attributes` and is valid
// only while that list stays unchanged and alive.
const Attribute* Message::find(uint16_t attributeType) const {
    for (const Attribute& a : attributes) {
        if (a.type == attributeType) return &a;
    }
    return nullptr;
}

TransactionId new_transaction_id() {
    TransactionId id{};
    size_t filled = 0;
    // getrandom may be interrupted or deliver fewer bytes than asked, so each round continues
    // behind the part already filled.
    while (filled < id.size()) {
        const ssize_t n = getrandom(id.data() + filled, id.size() - filled, 0);
        if (n > 0) filled += static_cast<size_t>(n);
    }
    return id;
}

std::array<uint8_t, kHeaderSize> encode_binding_request(const TransactionId& id) {
    std::array<uint8_t, kHeaderSize> out{0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
    std::memcpy(out.data() + 8, id.data(), id.size());
    return out;
}

std::optional<Message> parse_message(std::span<const uint8_t> bytes, std::string* error) {
    if (bytes.size() < kHeaderSize) {
        fail(error, "unexpected EOF: header");
        return std::nullopt;
    }
    const uint8_t* p = bytes.data();
    Message message;
    message.type = be16(p);
    const uint16_t length = be16(p + 2);
    if (message.type & 0xC000) {
        fail(error, "not a STUN message: top bits of the type set");
        return std::nullopt;
    }
    if (be32(p + 4) != kMagicCookie) {
        fail(error, "not a STUN message: wrong magic cookie");
        return std::nullopt;
    }
    // Equality refuses trailing bytes as well as a cut datagram. From here on the end of `bytes`
    // is also the end of the attribute list.
    if (length % 4 != 0 || kHeaderSize + length != bytes.size()) {
        fail(error, "message length does not match the datagram");
        return std::nullopt;
    }
    std::memcpy(message.transactionId.data(), p + 8, message.transactionId.size());
    size_t at = kHeaderSize;
    while (at < bytes.size()) {
        if (bytes.size() - at < 4) {
            fail(error, "unexpected EOF: attribute header");
            return std::nullopt;
        }
        Attribute attribute;
        attribute.type = be16(p + at);
        const size_t valueLength = be16(p + at + 2);
        // Values are padded to a multiple of 4 but their length field is not: 5 gives 8. In size_t
        // the largest length, 65535, rounds up to 65536 instead of wrapping to 0.
        const size_t padded = (valueLength + 3) & ~size_t{3};
        if (bytes.size() - at - 4 < padded) {
            fail(error, "unexpected EOF: attribute value");
            return std::nullopt;
        }
        attribute.value.assign(p + at + 4, p + at + 4 + valueLength);
        message.attributes.push_back(std::move(attribute));
        // An empty value still advances by its 4-byte header, so the walk always ends.
        at += 4 + padded;
    }
    return message;
}

std::optional<SocketAddress> xor_mapped_address(const Message& message, std::string* error) {
    return decode_address(message, kAttrXorMappedAddress, true, error);
}

std::optional<SocketAddress> mapped_address(const Message& message, std::string* error) {
    return decode_address(message, kAttrMappedAddress, false, error);
}

std::vector<uint8_t> encode_address_attribute(const SocketAddress& address, bool xored, const TransactionId& id) {
    std::vector<uint8_t> out{0x00, static_cast<uint8_t>(address.isIpv4() ? 0x01 : 0x02)};
    put16(out, static_cast<uint16_t>(address.port() ^ (xored ? kMagicCookie >> 16 : 0)));
    const auto pad = xor_pad(id);
    const std::string_view ip = address.ipBytes();
    for (size_t i = 0; i < ip.size(); ++i) out.push_back(static_cast<uint8_t>(ip[i] ^ (xored ? pad[i] : 0)));
    return out;
}

std::vector<uint8_t> encode_message(uint16_t type, const TransactionId& id, const std::vector<Attribute>& attributes) {
    std::vector<uint8_t> out;
    put16(out, type);
    // The length is a placeholder until the attributes are written; bytes 2 and 3 are filled in at
    // the end.
    put16(out, 0);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(kMagicCookie >> shift));
    out.insert(out.end(), id.begin(), id.end());
    for (const Attribute& a : attributes) {
        put16(out, a.type);
        // The length leaves out the padding added below. Padding by the total size works because
        // the 20-byte header is itself a multiple of 4.
        put16(out, static_cast<uint16_t>(a.value.size()));
        out.insert(out.end(), a.value.begin(), a.value.end());
        while (out.size() % 4 != 0) out.push_back(0);
    }
    const size_t length = out.size() - kHeaderSize;
    out[2] = static_cast<uint8_t>(length >> 8);
    out[3] = static_cast<uint8_t>(length);
    return out;
}

}  // namespace Mirn::P2p::Stun
