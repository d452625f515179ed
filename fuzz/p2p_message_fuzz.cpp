// libFuzzer target of the peer-to-peer set-up message decoder and the verification packet
// decoder: any bytes decode or are refused without a crash, and a decoded message encodes to
// bytes that decode to the same message (type byte 7 at the end, nothing else after the JSON).

#include <cstdint>
#include <span>

#include "p2p/setup_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Mirn::P2p;
    const std::span<const uint8_t> bytes(data, size);
    if (const auto message = decode_p2p_message(bytes)) {
        const auto encoded = encode_p2p_message(*message);
        if (encoded.empty() || encoded.back() != kP2pPacketType) __builtin_trap();
        const auto again = decode_p2p_message(std::span(encoded.data(), encoded.size() - 1));
        if (!again || !(*again == *message)) __builtin_trap();
        (void)message_name(*message);
    }
    if (const auto packet = decode_verification_packet(bytes)) {
        const auto encoded = encode_verification_packet(*packet);
        if (decode_verification_packet(encoded) != packet) __builtin_trap();
    }
    return 0;
}
