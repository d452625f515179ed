/*
 * Replay marks sit in a ring of 64-bit words indexed by counter, so sliding forward means clearing
 * words instead of shifting bits.
 */
#include "tunnel/replay_window.h"

#include <algorithm>

namespace Mirn::Tunnel {

bool ReplayWindow::check(uint64_t counter) const {
    if (counter >= kRejectAfterMessages) return false;
    if (counter > greatest_) return true;
    if (greatest_ - counter > kSize) return false;
    return (bits_[(counter / kWordBits) % kWords] & (uint64_t{1} << (counter % kWordBits))) == 0;
}

bool ReplayWindow::accept(uint64_t counter) {
    if (!check(counter)) return false;
    if (counter > greatest_) {
        const uint64_t current = greatest_ / kWordBits;
        const uint64_t next = counter / kWordBits;
        // A jump from counter 10 to 200 goes from word 0 to 3 and clears words 1 to 3; the cap
        // stops after one full ring.
        const uint64_t clear = std::min(next - current, kWords);
        for (uint64_t i = 1; i <= clear; ++i) bits_[(current + i) % kWords] = 0;
        greatest_ = counter;
    }
    bits_[(counter / kWordBits) % kWords] |= uint64_t{1} << (counter % kWordBits);
    return true;
}

}  // namespace Mirn::Tunnel
