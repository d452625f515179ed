#pragma once
// Com channels outside the callback phases: any thread of the plug-in exchanges small messages
// with the peer through the host's global function table (entries at bytes 1120 send, 1128
// flush, 1136 fixed-size receive, 1144 receive of any size). Stateless; no lock; each call makes
// and frees its own copies. A send leaves only when the same thread flushes, so send() flushes
// at once.
//
// Results of the receives: the host's codes -1 (time-out), -2 (buffer too small), -4 (message of
// another length, used up) pass on; -3 when the table is not registered or lacks the entry
// (at once, without waiting) and for any other negative host result. A channel name holding a
// zero byte, or a host answer no correct host gives, is a programming fault: it panics.

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

namespace Mirn::Sdk {

using ComMessage = std::array<uint8_t, 8>;

struct ComTimeout {
    uint64_t seconds = 0;
    uint32_t nanoseconds = 0;  // below 1 000 000 000
};

// Whole milliseconds, the rest below one dropped, in 32-bit unsigned arithmetic (the low 32 bits
// of seconds * 1000 plus the milliseconds of the nanoseconds, modulo 2^32).
int32_t com_timeout_ms(ComTimeout timeout);

struct ComReceived {
    int32_t index = 0;   // position of the name in the list
    int32_t length = 0;  // bytes at the start of the buffer
};

class AsyncComChannelApi {
public:
    // One 8-byte message on `channel`, or the error code.
    static std::variant<ComMessage, int32_t> receive(std::string_view channel, ComTimeout timeout);
    static void send(std::string_view channel, const ComMessage& message);
    static void flush();
    static std::variant<ComReceived, int32_t> receive_var_size(const std::vector<std::string_view>& channels,
                                                               uint8_t* buffer, int32_t capacity, ComTimeout timeout);
};

}  // namespace Mirn::Sdk
