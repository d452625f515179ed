#pragma once
// The keyed latency loop. The vehicle's AckTracker stamps its ack-clock time with a check value
// under a secret stamp key; the pair goes round through the vehicle computer and the video frame
// metadata (AckTimeRecord, 18 bytes with a CRC-32), and the operator returns it in its next
// ControlMessage with a proof under the fixed return key. The vehicle verifies the proof and
// measures the loop's latency from the last time that passed it.
// The return key is a constant compiled into both sides: it proves nothing about who sent a
// message (the link authenticates peers); only the stamp key, which never leaves the vehicle,
// makes a returned time one the operator really saw. An AckTracker belongs to one thread (the
// vehicle computer link's command writer); the free functions are pure.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace Mirn::mcp {

inline constexpr uint16_t kAckTimeMagic = 0xAB67;
inline constexpr size_t kAckTimeRecordSize = 18;
inline constexpr uint32_t kDefaultLatencyLimitMs = 500;
// How long the latency must stay within the limit before "High Latency" is left (ms on the ack
// clock); entering it is immediate.
inline constexpr uint64_t kHighLatencyHoldMs = 100;
using SpritzKey = std::array<uint8_t, 4>;
inline constexpr SpritzKey kReturnKey = {0x4D, 0x63, 0x70, 0x52};

// Spritz (N = 256) keyed check: absorb key, stop, message, stop, the output length 4; squeeze 4
// bytes, the first drip the lowest.
uint32_t spritz_mac(std::span<const uint8_t> key, std::span<const uint8_t> message);
// The published primitives behind it, kept for their test vectors.
void spritz_stream(std::span<const uint8_t> key, std::span<uint8_t> out);
void spritz_hash(std::span<const uint8_t> message, std::span<uint8_t> out);

// Check value of an ack-clock time under a stamp key (over the time as 8 bytes little-endian).
uint32_t ack_time_mac(const SpritzKey& stampKey, uint64_t ackTime);
// The operator's proof for a time it saw: over the time (8 bytes) and its check value (4 bytes).
uint32_t returned_time_proof(uint64_t ackTime, uint32_t ackTimeMac);

// The time record in the first 18 bytes of a video frame's user metadata (little-endian: magic,
// ack_time, ack_time_mac, CRC-32 of the first 14 bytes).
struct AckTimeRecord {
    uint64_t ack_time = 0;
    uint32_t ack_time_mac = 0;

    std::array<uint8_t, kAckTimeRecordSize> toBytes() const;
    // The record when the magic and CRC match; missing bytes count as zero (and so fail).
    static std::optional<AckTimeRecord> parse(std::span<const uint8_t> metadata);
    bool operator==(const AckTimeRecord&) const = default;
};

class AckTracker {
public:
    using Clock = std::function<std::chrono::nanoseconds()>;  // monotonic

    struct Update {
        uint64_t now = 0;       // ms on the ack clock
        uint32_t time_mac = 0;  // check value of now
        uint32_t latency = 0;   // ms since the last verified time, clamped to u32
        bool high_latency = false;
        bool loop_not_closed = false;
    };

    // The stamp key comes from the operating system's random source (getrandom); the limit is
    // kDefaultLatencyLimitMs when not given. Returns nothing when no random bytes can be had.
    static std::optional<AckTracker> create(std::optional<uint32_t> latencyLimitMs, Clock clock);
    // For tests that need a known key.
    AckTracker(const SpritzKey& stampKey, std::optional<uint32_t> latencyLimitMs, Clock clock);

    // One pass of the command writer with the returned time and proof of the latest forwarded
    // ControlMessage. The caller raises "High Latency" and "Latency Loop Not Closed" from the result.
    // A verified time older than the last verified one leaves it as it is; high_latency turns on
    // the first pass over the limit and off only after kHighLatencyHoldMs within it.
    Update update(uint64_t ackTimeReturned, uint32_t ackTimeReturnedMac);

    uint64_t lastVerified() const { return lastVerified_; }
    uint32_t latencyLimit() const { return latencyLimit_; }

private:
    Clock clock_;
    std::chrono::nanoseconds start_{};
    SpritzKey stampKey_{};
    uint64_t lastVerified_ = 0;
    uint32_t latencyLimit_ = kDefaultLatencyLimitMs;
    bool highLatency_ = false;
    std::optional<uint64_t> underLimitSince_;  // ack-clock ms of the first pass within the limit
    bool loopNotClosed_ = false;
};

}  // namespace Mirn::mcp
