// libFuzzer target of the LLTP packet parser: any bytes, as the payload of an LLTP datagram,
// parse or fail with an error, and a parsed packet's fields and payload stay inside the input
// and inside the limits the parser promises.

#include <cstdint>
#include <memory>
#include <vector>

#include "transport/lltp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Mirn::Transport;
    auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
    QueuedDatagram datagram;
    datagram.payload = ByteView::of(bytes, 0, bytes->size());
    PacketError error;
    auto packet = parse_packet(std::move(datagram), error);
    if (!packet) {
        (void)error.debugText();
        return 0;
    }
    if (packet->data.size == 0 || packet->data.end() > bytes->data() + bytes->size() ||
        packet->bufferIndex >= packet->bufferCount || packet->bufferCount > kLltpMaxBufferCount) {
        __builtin_trap();
    }
    if (packet->fec && (packet->fec->symbolSize == 0 || packet->fec->symbolSize % 8 != 0)) __builtin_trap();
    return 0;
}
