// libFuzzer target of the GVCP discovery acknowledge and header readers: any datagram parses or
// is refused, only a 256-byte acknowledge parses, and no text field is longer than its field.

#include <cstdint>

#include "network/gvcp_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Mirn;
    const int32_t n = size > 100000 ? 100000 : int32_t(size);
    (void)gvcp::parse_ack_header(data, n);
    const auto info = gvcp::parse_discovery_ack(data, n, "10.0.0.1");
    if (!info) return 0;
    if (n != 256) __builtin_trap();
    if (info->manufacturer.size() > 32 || info->model.size() > 32 || info->deviceVersion.size() > 32 ||
        info->manufacturerInfo.size() > 48 || info->serial.size() > 16 || info->userName.size() > 16) {
        __builtin_trap();
    }
    if (info->mac.size() != 17 || info->ip.size() > 15) __builtin_trap();
    return 0;
}
