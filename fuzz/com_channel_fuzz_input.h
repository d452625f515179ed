#pragma once
// The input format of the com-channel receiver fuzz target and its seeds: a run of datagram
// bodies, each as [length: 2 bytes little-endian][bytes].

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Mirn::FuzzInput {

inline void append_body(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    out.push_back(static_cast<uint8_t>(bytes.size()));
    out.push_back(static_cast<uint8_t>(bytes.size() >> 8));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Calls f(data, length) for every whole body of the run; a cut last body is handed as far as
// it goes.
template <typename F>
void for_each_datagram(const uint8_t* data, size_t size, F&& f) {
    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = data[at] | (static_cast<size_t>(data[at + 1]) << 8);
        at += 2;
        if (length > size - at) length = size - at;
        f(data + at, static_cast<int32_t>(length));
        at += length;
    }
}

}  // namespace Mirn::FuzzInput
