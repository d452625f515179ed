// The relay ranking: means of the samples, the 15 ms margin around the best mean, the ids in the
// order of the means. Expected values are worked out by hand from the samples.

#include <gtest/gtest.h>

#include "plugins/halvo/halvo_client/relay_ranking.h"

namespace Mirn::halvo_client {
namespace {

// Splits the total into whole seconds and a remainder below 1'000'000'000 ns, the form the
// expected values are written in: ms(34, 999'999) is {0, 34'999'999} and ms(1500) would be {1,
// 500'000'000}.
RoundTrip ms(uint64_t whole, uint32_t extraNanos = 0) {
    const uint64_t nanos = whole * 1'000'000 + extraNanos;
    return {nanos / 1'000'000'000, static_cast<uint32_t>(nanos % 1'000'000'000)};
}

// Fills the whole id with one byte value, so different n give different table keys.
halvo_shared::RelayId relay(uint8_t n) {
    halvo_shared::RelayId id;
    id.bytes.fill(n);
    return id;
}

TEST(HalvoRelayRanking, MeansOfTheSamples) {
    struct Case {
        const char* name;
        std::vector<RoundTrip> samples;
        RoundTrip mean;
    };
    // The mean is rounded to the nearest nanosecond, and seconds take part in the division:
    // 1.999999999 s and 2.000000001 s add up to 4 s, so their mean is exactly {2, 0}.
    for (const Case& c : std::initializer_list<Case>{
             {"one sample of 20 ms", {ms(20)}, ms(20)},
             {"10 ms and 21 ms", {ms(10), ms(21)}, ms(15, 500'000)},
             {"a third of a nanosecond rounds down", {{0, 1}, {0, 0}, {0, 0}}, {0, 0}},
             {"two thirds round up", {{0, 1}, {0, 1}, {0, 0}}, {0, 1}},
             {"whole seconds and a carry", {{1, 999'999'999}, {2, 1}}, {2, 0}},
             {"1.5 s and 2.5 s", {{1, 500'000'000}, {2, 500'000'000}}, {2, 0}},
         }) {
        SCOPED_TRACE(c.name);
        RoundTripTable table;
        table[relay(1)] = c.samples;
        const std::vector<RelayRoundTrip> means = mean_round_trips(table);
        // Must stop the test on a wrong size, since means[0] is read next.
        ASSERT_EQ(means.size(), 1u);
        EXPECT_EQ(means[0].id, relay(1));
        EXPECT_EQ(means[0].mean, c.mean);
    }
    EXPECT_TRUE(mean_round_trips({}).empty());
}

TEST(HalvoRelayRanking, TheMarginIsStrictAndCarriesIntoSeconds) {
    struct Case {
        const char* name;
        RoundTrip best, mean;
        bool passes;
    };
    // A mean passes only while it is below best + 15 ms. For a best of {1, 990'000'000} the
    // nanoseconds add up to 1'005'000'000, which has to carry to {2, 5'000'000}; without the
    // carry, {2, 4'999'999} would compare as too large.
    for (const Case& c : std::initializer_list<Case>{
             {"34.999999999 ms against 20 ms", ms(20), ms(34, 999'999), true},
             {"exactly 35 ms", ms(20), ms(35), false},
             {"the best itself", ms(20), ms(20), true},
             {"1.990 s: threshold 2.005 s, just below", {1, 990'000'000}, {2, 4'999'999}, true},
             {"1.990 s: at 2.005 s", {1, 990'000'000}, {2, 5'000'000}, false},
             {"0.985 s: threshold 1.000 s", {0, 985'000'000}, {0, 999'999'999}, true},
             {"0.985 s: at 1 s", {0, 985'000'000}, {1, 0}, false},
         }) {
        SCOPED_TRACE(c.name);
        // The best is passed separately, so it need not be in the list.
        const std::vector<RelayRoundTrip> passing = relays_within_margin({{relay(1), c.mean}}, c.best);
        EXPECT_EQ(passing.size(), c.passes ? 1u : 0u);
    }
}

TEST(HalvoRelayRanking, ThreeRelaysKeepTheirOrder) {
    // Means 30, 12 and 26 ms met in that order: best 12 ms, threshold 27 ms.
    const std::vector<RelayRoundTrip> means = {{relay(1), ms(30)}, {relay(2), ms(12)}, {relay(3), ms(26)}};
    // Starting from the first entry needs a list that is not empty.
    RoundTrip best = means[0].mean;
    for (const RelayRoundTrip& m : means) best = std::min(best, m.mean);
    EXPECT_EQ(best, ms(12));
    const std::vector<RelayRoundTrip> passing = relays_within_margin(means, best);
    ASSERT_EQ(passing.size(), 2u);
    // Relay 1 is met first but drops out, as 30 ms is not below 27 ms.
    EXPECT_EQ(relay_ids(passing), (std::vector<halvo_shared::RelayId>{relay(2), relay(3)}));

    // The table's own order is the order of the means.
    RoundTripTable table;
    for (uint8_t i = 1; i <= 20; ++i) table[relay(i)] = {ms(i), ms(i + 2)};
    const std::vector<RelayRoundTrip> all = mean_round_trips(table);
    // Equal sizes keep the iterator below from running past the table's end.
    ASSERT_EQ(all.size(), table.size());
    auto it = table.begin();
    for (const RelayRoundTrip& m : all) EXPECT_EQ(m.id, (it++)->first);
}

}  // namespace
}  // namespace Mirn::halvo_client
