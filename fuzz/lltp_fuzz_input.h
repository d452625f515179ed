#pragma once
// The input format of the depayloader fuzz target and its seeds: a run of datagrams, each as
// [sender selector: 1 byte][length: 2 bytes little-endian][bytes]. Selectors 0-3 are senders the
// link knows (four ports of 127.0.0.1); any other selector is a stranger.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Mirn::FuzzInput {

inline void append_datagram(std::vector<uint8_t>& out, uint8_t selector, const std::vector<uint8_t>& bytes) {
    out.push_back(selector);
    out.push_back(static_cast<uint8_t>(bytes.size()));
    out.push_back(static_cast<uint8_t>(bytes.size() >> 8));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace Mirn::FuzzInput
