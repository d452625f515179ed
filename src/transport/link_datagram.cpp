/*
 * Appends and strips the trailing type byte of datagrams, handing out views that share the
 * received buffer.
 */
#include "transport/link_datagram.h"

#include <cstring>

namespace Mirn::Transport {
namespace {

// Indexed by the type byte, so the order must follow NetworkPacketType.
constexpr const char* kTypeNames[] = {"Lltp", "Audio", "ComChannel", "Feedback", "StreamerStats", "KeepAlive",
                                      "Configurator", "P2P"};

}  // namespace

const char* packet_type_name(uint8_t type) { return type < 8 ? kTypeNames[type] : nullptr; }

std::optional<NetworkPacketType> packet_type_from_byte(uint8_t type) {
    if (type >= 8) return std::nullopt;
    return static_cast<NetworkPacketType>(type);
}

ByteView ByteView::of(SharedBytes bytes, size_t offset, size_t size) {
    ByteView view;
    // Subtracting avoids the overflow that offset + size could have: of 10 bytes, offset 4 allows
    // a size up to 6. A bad range gives an empty view.
    if (!bytes || offset > bytes->size() || size > bytes->size() - offset) return view;
    view.data = bytes->data() + offset;
    view.size = size;
    view.owner = std::move(bytes);
    return view;
}

SharedBytes build_packet(const uint8_t* payload, size_t length, NetworkPacketType type) {
    auto out = std::make_shared<std::vector<uint8_t>>(length + 1);
    if (length) std::memcpy(out->data(), payload, length);
    (*out)[length] = static_cast<uint8_t>(type);
    return out;
}

std::optional<SplitDatagram> split_datagram(SharedBytes datagram) {
    if (!datagram || datagram->size() < 2) return std::nullopt;
    SplitDatagram split;
    split.type = datagram->back();
    // Read before the move below empties datagram. For 00 05 the size is 1 and the type 5.
    const size_t size = datagram->size() - 1;
    split.payload = ByteView::of(std::move(datagram), 0, size);
    return split;
}

}  // namespace Mirn::Transport
