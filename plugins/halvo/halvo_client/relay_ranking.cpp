#include "plugins/halvo/halvo_client/relay_ranking.h"

#include <algorithm>
#include <cmath>

namespace Mirn::halvo_client {
namespace {

constexpr uint32_t kNanosPerSecond = 1'000'000'000;

RoundTrip from_seconds(double value) {
    const double whole = std::floor(value);
    // The fraction times 1e9 in extended precision, rounded in the default mode (to nearest, ties to even).
    const long double nanos = std::nearbyintl((static_cast<long double>(value) - static_cast<long double>(whole)) * 1e9L);
    RoundTrip r{static_cast<uint64_t>(whole), static_cast<uint32_t>(nanos)};
    if (nanos >= kNanosPerSecond) r = {r.seconds + 1, static_cast<uint32_t>(nanos - kNanosPerSecond)};
    return r;
}

}  // namespace

std::vector<RelayRoundTrip> mean_round_trips(const RoundTripTable& table) {
    std::vector<RelayRoundTrip> means;
    if (table.empty()) return means;
    means.reserve(std::max<size_t>(table.size(), 4));
    for (const auto& [id, samples] : table) {
        double sum = 0.0;
        for (const RoundTrip& s : samples) sum += static_cast<double>(s.seconds) + static_cast<double>(s.nanoseconds) / 1e9;
        means.push_back({id, from_seconds(sum / static_cast<double>(samples.size()))});
    }
    return means;
}

std::vector<RelayRoundTrip> relays_within_margin(const std::vector<RelayRoundTrip>& means, RoundTrip best) {
    const RoundTrip threshold = best.nanoseconds < kNanosPerSecond - kPreferredRelayMargin.nanoseconds
                                    ? RoundTrip{best.seconds, best.nanoseconds + kPreferredRelayMargin.nanoseconds}
                                    : RoundTrip{best.seconds + 1, best.nanoseconds - (kNanosPerSecond - kPreferredRelayMargin.nanoseconds)};
    std::vector<RelayRoundTrip> passing;
    passing.reserve(4);
    for (const RelayRoundTrip& r : means)
        if (r.mean < threshold) passing.push_back(r);
    return passing;
}

std::vector<halvo_shared::RelayId> relay_ids(std::vector<RelayRoundTrip> relays) {
    std::vector<halvo_shared::RelayId> ids;
    ids.reserve(relays.size());
    for (const RelayRoundTrip& r : relays) ids.push_back(r.id);
    return ids;
}

}  // namespace Mirn::halvo_client
