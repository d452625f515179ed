/*
 * Supplies the default time sources, each as a single nanosecond count; a wall-clock reading of 2
 * s and 5 ns becomes 2000000005.
 */
#include "tunnel/tunnel_core.h"
#include "tunnel/wg_session.h"
#include "utils/chrono.h"

namespace Mirn::Tunnel {

TunnelClock TunnelClock::system() {
    TunnelClock clock;
    clock.monotonicNs = [] { return time_now_ns(); };
    clock.unixNs = [] {
        const TimeSpec t = wall_clock_now();
        return t.seconds * kNsPerSecond + t.nanoseconds;
    };
    return clock;
}

}  // namespace Mirn::Tunnel
