// libFuzzer target of the STUN message parser and the address attributes: any datagram parses
// or is refused, a parsed message never reaches past the datagram, and writing it again gives a
// message of the same length that parses to the same attributes.

#include <cstdint>
#include <span>

#include "p2p/stun_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Mirn::P2p;
    const auto message = Stun::parse_message(std::span(data, size));
    if (!message) return 0;
    (void)Stun::xor_mapped_address(*message);
    (void)Stun::mapped_address(*message);
    const auto written = Stun::encode_message(message->type, message->transactionId, message->attributes);
    if (written.size() != size) __builtin_trap();
    const auto again = Stun::parse_message(written);
    if (!again || again->attributes.size() != message->attributes.size()) __builtin_trap();
    for (size_t i = 0; i < again->attributes.size(); ++i) {
        if (again->attributes[i].type != message->attributes[i].type ||
            again->attributes[i].value != message->attributes[i].value) {
            __builtin_trap();
        }
    }
    return 0;
}
