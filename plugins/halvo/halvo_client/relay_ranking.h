#pragma once
// The ranking the vehicle side's relay selection applies to its measured round trips: the mean
// round trip of each relay, the relays within 15 ms of the best one, and their identifiers for
// the preferred-relay request. Pure functions; any thread.

#include <compare>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "plugins/halvo/halvo_shared/shapes.h"

namespace Mirn::halvo_client {

// Whole seconds and nanoseconds (below 1,000,000,000).
struct RoundTrip {
    uint64_t seconds = 0;
    uint32_t nanoseconds = 0;
    auto operator<=>(const RoundTrip&) const = default;
};

// The samples of each relay in arrival order; every relay listed has at least one.
using RoundTripTable = std::unordered_map<halvo_shared::RelayId, std::vector<RoundTrip>>;

struct RelayRoundTrip {
    halvo_shared::RelayId id;
    RoundTrip mean;
    bool operator==(const RelayRoundTrip&) const = default;
};

inline constexpr RoundTrip kPreferredRelayMargin{0, 15'000'000};

// One entry per relay in the table's order: the mean of its samples, summed as doubles of
// seconds and rounded to the nearest nanosecond (ties to even).
std::vector<RelayRoundTrip> mean_round_trips(const RoundTripTable& table);

// The entries whose mean is strictly below best + kPreferredRelayMargin, in their order.
std::vector<RelayRoundTrip> relays_within_margin(const std::vector<RelayRoundTrip>& means, RoundTrip best);

std::vector<halvo_shared::RelayId> relay_ids(std::vector<RelayRoundTrip> relays);

}  // namespace Mirn::halvo_client
