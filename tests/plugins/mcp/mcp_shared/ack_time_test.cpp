// The video time record, Spritz against its published vectors, and the latency check on a clock
// the test moves.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string_view>
#include <vector>

#include "plugins/mcp/mcp_shared/ack_time.h"

namespace {

using namespace Mirn::mcp;
using Bytes = std::vector<uint8_t>;

std::span<const uint8_t> bytes_of(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

TEST(AckTimeRecord, BytesAndValidity) {
    struct Case {
        AckTimeRecord record;
        std::array<uint8_t, 18> bytes;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{0, 0}, {0x67, 0xAB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x6F, 0x8D, 0x76, 0xCC}},
             {{1000, 0}, {0x67, 0xAB, 0xE8, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x9E, 0x0D, 0x1B}},
         }) {
        SCOPED_TRACE(c.record.ack_time);
        EXPECT_EQ(c.record.toBytes(), c.bytes);
        EXPECT_EQ(AckTimeRecord::parse(c.bytes), c.record);
        // Any changed byte makes it invalid.
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            auto changed = c.bytes;
            changed[i] ^= 0x01;
            EXPECT_FALSE(AckTimeRecord::parse(changed)) << i;
        }
        // Missing bytes count as zero.
        EXPECT_FALSE(AckTimeRecord::parse(std::span(c.bytes).first(17)));
    }
    // Right CRC, wrong magic.
    std::array<uint8_t, 18> zeroMagic{};
    const uint32_t crc = 0x2144DF1Cu;  // CRC-32 of 14 zero bytes
    for (int i = 0; i < 4; ++i) zeroMagic[14 + i] = static_cast<uint8_t>(crc >> (8 * i));
    EXPECT_FALSE(AckTimeRecord::parse(zeroMagic));
    // Longer metadata: only the first 18 bytes count.
    Bytes longer(40, 0xEE);
    const auto record = AckTimeRecord{123456789, 0xCAFEBABE}.toBytes();
    std::copy(record.begin(), record.end(), longer.begin());
    EXPECT_EQ(AckTimeRecord::parse(longer), (AckTimeRecord{123456789, 0xCAFEBABE}));
}

TEST(Spritz, PublishedVectors) {
    struct Case {
        std::string_view input;
        std::array<uint8_t, 8> stream;
        std::array<uint8_t, 8> hash;  // first 8 of the 32-byte hash
    };
    for (const Case& c : std::initializer_list<Case>{
             {"ABC", {0x77, 0x9A, 0x8E, 0x01, 0xF9, 0xE9, 0xCB, 0xC0}, {0x02, 0x8F, 0xA2, 0xB4, 0x8B, 0x93, 0x4A, 0x18}},
             {"spam", {0xF0, 0x60, 0x9A, 0x1D, 0xF1, 0x43, 0xCE, 0xBF}, {0xAC, 0xBB, 0xA0, 0x81, 0x3F, 0x30, 0x0D, 0x3A}},
             {"arcfour", {0x1A, 0xFA, 0x8B, 0x5E, 0xE3, 0x37, 0xDB, 0xC7}, {0xFF, 0x8C, 0xF2, 0x68, 0x09, 0x4C, 0x87, 0xB9}},
         }) {
        SCOPED_TRACE(c.input);
        std::array<uint8_t, 8> stream{};
        spritz_stream(bytes_of(c.input), stream);
        EXPECT_EQ(stream, c.stream);
        std::array<uint8_t, 32> hash{};
        spritz_hash(bytes_of(c.input), hash);
        EXPECT_TRUE(std::equal(c.hash.begin(), c.hash.end(), hash.begin()));
    }
}

TEST(Spritz, MacDependsOnKeyAndMessage) {
    const std::array<uint8_t, 4> key = {1, 2, 3, 4};
    const std::array<uint8_t, 8> message{};
    const uint32_t mac = spritz_mac(key, message);
    EXPECT_EQ(spritz_mac(key, message), mac);
    EXPECT_NE(spritz_mac(std::array<uint8_t, 4>{1, 2, 3, 5}, message), mac);
    EXPECT_NE(spritz_mac(key, std::array<uint8_t, 8>{1}), mac);
    EXPECT_NE(spritz_mac(key, std::array<uint8_t, 7>{}), mac);
}

class AckTrackerTest : public testing::Test {
protected:
    std::chrono::nanoseconds now_{std::chrono::seconds(100)};
    AckTracker::Clock clock() {
        return [this] { return now_; };
    }
    void advanceTo(uint64_t ms) { now_ = std::chrono::seconds(100) + std::chrono::milliseconds(ms); }
};

TEST_F(AckTrackerTest, VerifiedTimeBoundsLatency) {
    AckTracker tracker({9, 8, 7, 6}, std::nullopt, clock());
    EXPECT_EQ(tracker.latencyLimit(), 500u);

    // The vehicle stamps 5000; the operator returns it with its proof.
    advanceTo(5000);
    const auto stamped = tracker.update(0, 0);
    EXPECT_EQ(stamped.now, 5000u);
    EXPECT_TRUE(stamped.loop_not_closed);
    const uint32_t proof = returned_time_proof(5000, stamped.time_mac);

    advanceTo(5600);
    const auto verified = tracker.update(5000, proof);
    EXPECT_FALSE(verified.loop_not_closed);
    EXPECT_EQ(tracker.lastVerified(), 5000u);
    EXPECT_EQ(verified.latency, 600u);
    EXPECT_TRUE(verified.high_latency);

    // A later failed proof keeps bounding latency by the last verified time.
    advanceTo(5700);
    const auto failed = tracker.update(5650, proof);
    EXPECT_TRUE(failed.loop_not_closed);
    EXPECT_EQ(failed.latency, 700u);

    // Latency equal to the limit is not high; one more millisecond is.
    advanceTo(0);
    AckTracker fresh({9, 8, 7, 6}, 500, clock());
    advanceTo(500);
    EXPECT_FALSE(fresh.update(0, 0).high_latency);
    advanceTo(501);
    EXPECT_TRUE(fresh.update(0, 0).high_latency);
}

// One stamped time per 10 ms pass, as the link writer does: the proof the operator returns for it.
struct Stamps {
    std::map<uint64_t, uint32_t> proofs;
    void keep(const AckTracker::Update& u) { proofs[u.now] = returned_time_proof(u.now, u.time_mac); }
};

TEST_F(AckTrackerTest, ALateOlderTimeNeverMovesTheVerifiedTimeBack) {
    AckTracker tracker({1, 2, 3, 4}, std::nullopt, clock());
    Stamps stamps;
    for (uint64_t t = 0; t <= 3000; t += 10) {
        advanceTo(t);
        stamps.keep(tracker.update(0, 0));
    }
    advanceTo(3010);
    EXPECT_EQ(tracker.update(2990, stamps.proofs.at(2990)).latency, 20u);
    // A message that spent 2 s on the way returns time 1000: it verifies, the loop is closed,
    // but the latency is still measured from 2990.
    advanceTo(3020);
    const auto late = tracker.update(1000, stamps.proofs.at(1000));
    EXPECT_FALSE(late.loop_not_closed);
    EXPECT_EQ(tracker.lastVerified(), 2990u);
    EXPECT_EQ(late.latency, 30u);
}

TEST_F(AckTrackerTest, HighLatencyIsEnteredAtOnceAndLeftAfterAHoldWithinTheLimit) {
    AckTracker tracker({1, 2, 3, 4}, 500, clock());
    Stamps stamps;
    const auto pass = [&](uint64_t t, uint64_t returned) {
        advanceTo(t);
        const auto u = tracker.update(returned, stamps.proofs.count(returned) ? stamps.proofs.at(returned) : 0);
        stamps.keep(u);
        return u;
    };
    for (uint64_t t = 0; t < 1000; t += 10) pass(t, 0);
    EXPECT_TRUE(pass(1000, 0).high_latency) << "no time verified for 1 s";
    // Latency back within the limit: still high for the hold, then clear.
    EXPECT_TRUE(pass(1010, 900).high_latency);
    EXPECT_TRUE(pass(1100, 990).high_latency) << "90 ms within the limit";
    EXPECT_FALSE(pass(1110, 1000).high_latency) << "100 ms within the limit";
    for (uint64_t t = 1120; t <= 1510; t += 10) EXPECT_FALSE(pass(t, t - 480).high_latency) << t;
    // A latency hovering at the limit: one pass over sets it at once, and the passes within the
    // limit that alternate with it never clear it.
    // (The operator returns a new time every other pass: 510 ms, then 500 ms.)
    uint64_t returned = 1010;
    for (uint64_t t = 1520; t <= 2400; t += 10) {
        if ((t / 10) % 2 == 1) returned = t - 500;
        const auto u = pass(t, returned);
        EXPECT_TRUE(u.high_latency) << t << " latency " << u.latency;
    }
    // Within the limit for the hold: cleared once, and stays clear.
    for (uint64_t t = 2410; t <= 2510; t += 10) EXPECT_EQ(pass(t, t - 480).high_latency, t < 2510) << t;
    EXPECT_FALSE(pass(2520, 2040).high_latency);
}

TEST_F(AckTrackerTest, OperatorWithoutRecordFailsTheProof) {
    auto tracker = AckTracker::create(std::nullopt, clock());
    ASSERT_TRUE(tracker);
    // Time 0 with the proof over twelve zero bytes: what an operator without a time record sends.
    const auto result = tracker->update(0, returned_time_proof(0, 0));
    EXPECT_TRUE(result.loop_not_closed);
    EXPECT_EQ(tracker->lastVerified(), 0u);
    EXPECT_EQ(returned_time_proof(0, 0), spritz_mac(kReturnKey, std::array<uint8_t, 12>{}));
}

TEST_F(AckTrackerTest, StampKeysDifferAndAnotherTrackersTimesFail) {
    auto a = AckTracker::create(100, clock());
    auto b = AckTracker::create(100, clock());
    ASSERT_TRUE(a && b);
    advanceTo(42);
    const auto fromA = a->update(0, 0);
    const auto fromB = b->update(0, 0);
    EXPECT_NE(fromA.time_mac, fromB.time_mac);  // 2^-32 chance of a false failure
    EXPECT_TRUE(b->update(42, returned_time_proof(42, fromA.time_mac)).loop_not_closed);
    EXPECT_FALSE(a->update(42, returned_time_proof(42, fromA.time_mac)).loop_not_closed);
}

TEST_F(AckTrackerTest, LatencyClampsToU32) {
    AckTracker tracker({1, 1, 1, 1}, std::nullopt, clock());
    now_ += std::chrono::milliseconds(uint64_t{1} << 33);
    EXPECT_EQ(tracker.update(0, 0).latency, 0xFFFFFFFFu);
    now_ = std::chrono::seconds(0);  // a clock before the start gives now 0
    EXPECT_EQ(tracker.update(0, 0).now, 0u);
}

}  // namespace
