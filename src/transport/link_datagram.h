#pragma once
// Link datagrams: every datagram of a peer link is a payload followed by one byte naming its
// kind (the type is the last byte, not the first). This file holds the types, the builder, the
// split of a received datagram and the item of the per-type receive queues. A receiver reads
// into 2048 bytes, so a datagram is at most 2048 bytes. Plain values; any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "transport/socket_address.h"

namespace Mirn::Transport {

inline constexpr size_t kMaxDatagramSize = 2048;

enum class NetworkPacketType : uint8_t {
    Lltp = 0,
    Audio = 1,
    ComChannel = 2,
    Feedback = 3,
    StreamerStats = 4,
    KeepAlive = 5,
    Configurator = 6,
    P2P = 7,
};

// "Lltp", "Audio", ... "P2P"; nullptr for a byte that is no packet type.
const char* packet_type_name(uint8_t type);
std::optional<NetworkPacketType> packet_type_from_byte(uint8_t type);

using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

// A read-only view into a shared buffer; keeps the buffer alive without copying it.
struct ByteView {
    SharedBytes owner;
    const uint8_t* data = nullptr;
    size_t size = 0;

    static ByteView of(SharedBytes bytes, size_t offset, size_t size);
    const uint8_t* begin() const { return data; }
    const uint8_t* end() const { return data + size; }
    bool empty() const { return size == 0; }
};

// One received datagram of a queue: sender, payload without the type byte, interface kind
// (0 from the link receive loop), and whether it came through the link's encrypted tunnel
// (authenticated peer) rather than as a plain datagram anybody could have sent.
struct QueuedDatagram {
    SocketAddress sender;
    ByteView payload;
    uint8_t interfaceKind = 0;
    bool encrypted = false;
};

// payload + type byte in a new buffer of exactly length + 1 bytes.
SharedBytes build_packet(const uint8_t* payload, size_t length, NetworkPacketType type);

struct SplitDatagram {
    uint8_t type = 0;
    ByteView payload;
};
// The last byte as the type and a view of the rest; empty for fewer than 2 bytes.
std::optional<SplitDatagram> split_datagram(SharedBytes datagram);

}  // namespace Mirn::Transport
