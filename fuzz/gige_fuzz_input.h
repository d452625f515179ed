#pragma once
// The inputs of the GigE Vision fuzz targets: a few leading bytes of parameters, then datagrams,
// each preceded by its length as two big-endian bytes (a length beyond the input takes the rest).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Mirn::FuzzInput {

inline void for_each_datagram(const uint8_t* data, size_t size, const std::function<void(const uint8_t*, int32_t)>& use) {
    size_t at = 0;
    while (at + 2 <= size) {
        size_t n = (size_t(data[at]) << 8) | data[at + 1];
        at += 2;
        if (n > size - at) n = size - at;
        use(data + at, int32_t(n));
        at += n;
    }
}

inline void append_datagram(std::vector<uint8_t>& out, const std::vector<uint8_t>& datagram) {
    out.push_back(uint8_t(datagram.size() >> 8));
    out.push_back(uint8_t(datagram.size()));
    out.insert(out.end(), datagram.begin(), datagram.end());
}

}  // namespace Mirn::FuzzInput
