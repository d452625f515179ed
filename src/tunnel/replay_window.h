#pragma once
// The receive counters of one session: a sliding window of 2048 counters behind the greatest one
// seen, so that datagrams reordered by the network still arrive while a replayed or too old
// counter is refused. Counters at or beyond the protocol's last usable one are refused too.
// check() does not change the window; accept() marks the counter once its datagram
// authenticated. One session's lock guards it.

#include <array>
#include <cstdint>

namespace Mirn::Tunnel {

// After this many messages a key must not be used (2^64 - 2^13 - 1).
inline constexpr uint64_t kRejectAfterMessages = ~uint64_t{0} - (uint64_t{1} << 13);

class ReplayWindow {
public:
    static constexpr uint64_t kWordBits = 64;
    static constexpr uint64_t kWords = 32;
    static constexpr uint64_t kSize = kWords * kWordBits - kWordBits;  // counters kept behind the greatest

    bool check(uint64_t counter) const;
    // check() and then marks the counter; false when check() refuses.
    bool accept(uint64_t counter);

private:
    std::array<uint64_t, kWords> bits_{};
    uint64_t greatest_ = 0;
};

}  // namespace Mirn::Tunnel
