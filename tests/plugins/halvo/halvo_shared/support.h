#pragma once
// Helpers of the Halvo message tests: hex in and out, the CBOR heads written by hand, sample
// values, and an in-memory frame stream.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/halvo/halvo_shared/frame.h"
#include "plugins/halvo/halvo_shared/message_codec.h"

namespace Mirn::halvo_test {

using Bytes = std::vector<uint8_t>;

// Hex digits; blanks are ignored.
inline Bytes from_hex(std::string_view hex) {
    Bytes out;
    int high = -1;
    for (char c : hex) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

inline std::string to_hex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// A text string with its shortest head.
inline Bytes text(std::string_view s) {
    Bytes out;
    if (s.size() < 24) {
        out.push_back(static_cast<uint8_t>(0x60 | s.size()));
    } else {
        out.push_back(0x78);
        out.push_back(static_cast<uint8_t>(s.size()));
    }
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 32 bytes as the array of small integers the encoder writes.
inline Bytes key_array(const std::array<uint8_t, 32>& bytes) {
    Bytes out{0x98, 0x20};
    for (uint8_t b : bytes) {
        if (b >= 24) out.push_back(0x18);
        out.push_back(b);
    }
    return out;
}

inline std::array<uint8_t, 32> counting_key(uint8_t start) {
    std::array<uint8_t, 32> bytes{};
    for (size_t i = 0; i < 32; ++i) bytes[i] = static_cast<uint8_t>(start + i * 7);
    return bytes;
}

template <class IdType>
IdType id_of(uint8_t first) {
    IdType id;
    for (size_t i = 0; i < 16; ++i) id.bytes[i] = static_cast<uint8_t>(first + i);
    return id;
}

inline Bytes id_bytes(uint8_t first) {
    Bytes out{0x50};
    for (size_t i = 0; i < 16; ++i) out.push_back(static_cast<uint8_t>(first + i));
    return out;
}

inline halvo_shared::SocketAddress v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    halvo_shared::SocketAddress address;
    address.ip[0] = a;
    address.ip[1] = b;
    address.ip[2] = c;
    address.ip[3] = d;
    address.port = port;
    return address;
}

// 10.0.0.7:51820 with key counting_key(1).
inline halvo_shared::RelayServerInfo sample_relay() {
    halvo_shared::RelayServerInfo relay;
    relay.address = v4(10, 0, 0, 7, 51820);
    relay.pub_key.bytes = counting_key(1);
    return relay;
}

inline Bytes sample_relay_bytes() {
    return cat({{0xA2}, text("address"), from_hex("A1 62 56 34 82 84 0A 00 00 07 19 CA 6C"), text("pub_key"),
                key_array(counting_key(1))});
}

// A stream over bytes in memory that hands out at most `chunk` bytes per call.
class MemoryStream : public halvo_shared::FrameStream {
public:
    Bytes input;
    size_t readPos = 0;
    size_t chunk = 7;
    Bytes output;
    size_t writeLimit = SIZE_MAX;
    int flushes = 0;

    bool read(std::span<uint8_t> into, size_t& got, halvo_shared::IoError&) override {
        got = std::min({into.size(), input.size() - readPos, chunk});
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(readPos), got, into.begin());
        readPos += got;
        return true;
    }
    bool write(std::span<const uint8_t> from, size_t& put, halvo_shared::IoError&) override {
        put = std::min({from.size(), chunk, writeLimit - std::min(writeLimit, output.size())});
        output.insert(output.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(put));
        return true;
    }
    bool flush(halvo_shared::IoError&) override {
        ++flushes;
        return true;
    }
};

}  // namespace Mirn::halvo_test
