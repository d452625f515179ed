// libFuzzer target of the depayloader: a run of datagrams from known and unknown senders (see
// lltp_fuzz_input.h) through the depayloader's per-datagram work, with small reorder and stale
// limits so that flushes, resets and FEC decodes all happen. No input may crash it, read
// outside a buffer, hand over more bytes than its packets could carry, or grow its lists
// beyond their bounds.

#include <cstdint>
#include <memory>
#include <vector>

#include "transport/lltp_depay_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Mirn::Transport;
    size_t handedBytes = 0;
    DepayCore core(
        LltpDepaySettings{static_cast<uint8_t>(size % 2), 2, 0.0f, 3},
        [&](std::span<const uint8_t> frame, uint16_t, bool) {
            handedBytes += frame.size();
            // A plain frame is at most 10000 x 2040 bytes; an FEC frame K x T with K <= its count.
            if (frame.size() > 10000u * 2040u) __builtin_trap();
        },
        [](const SocketAddress& sender) { return sender.port() >= 40000 && sender.port() < 40004; }, nullptr);
    size_t at = 0;
    uint64_t now = 1;
    while (at + 3 <= size) {
        const uint8_t selector = data[at];
        const size_t length = data[at + 1] | (static_cast<size_t>(data[at + 2]) << 8);
        at += 3;
        if (length > size - at) break;
        QueuedDatagram datagram;
        datagram.sender = SocketAddress::ipv4(0x7F000001, static_cast<uint16_t>(40000 + selector % 8));
        auto bytes = std::make_shared<const std::vector<uint8_t>>(data + at, data + at + length);
        datagram.payload = ByteView::of(bytes, 0, bytes->size());
        datagram.interfaceKind = selector >> 4;
        core.handle(std::move(datagram), now);
        now += 1000000;
        at += length;
        if (core.frameCount() > 2 + 10 || core.sources().size() > DepayCore::kMaxSources) __builtin_trap();
    }
    return 0;
}
