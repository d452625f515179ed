/*
 * Builds a keyed check value on a Spritz sponge and uses it to measure how old the time returned
 * by the operator is. AckTracker stamps the current time on each update, and AckTimeRecord carries
 * such a stamp through frame metadata. The returned proof is checked by computing the stamp again
 * from the returned time, so no list of sent stamps is kept. The newest verified time then yields
 * the latency and the two warning flags. Integers are laid out byte by byte in little-endian
 * order, so both ends agree whatever their machine.
 */
#include "plugins/mcp/mcp_shared/ack_time.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>

#include "utils/plain/crc32.h"

namespace Mirn::mcp {
namespace {

// Spritz sponge, N = 256 (Rivest and Schuldt, 2014). Indices wrap by uint8_t arithmetic.
class Spritz {
public:
    // Starts as the identity permutation. Later steps only swap entries, so s_ remains a
    // permutation of 0 to 255.
    Spritz() {
        for (int v = 0; v < 256; ++v) s_[v] = static_cast<uint8_t>(v);
    }
    void absorb(std::span<const uint8_t> bytes) {
        for (uint8_t b : bytes) {
            // Low nibble first: 0xA7 absorbs 7, then 10. The order affects every check value, so
            // both ends must keep it.
            absorbNibble(b & 0x0F);
            absorbNibble(b >> 4);
        }
    }
    void absorbStop() {
        // A stop uses up a position without a swap. It marks where one input ends, so key and
        // message bytes cannot slide across the boundary and give the same state.
        if (a_ == 128) shuffle();
        ++a_;
    }
    uint8_t drip() {
        if (a_ > 0) shuffle();
        update();
        return output();
    }
    void squeeze(std::span<uint8_t> out) {
        // Leaves a_ at 0, so the drips below do not shuffle again.
        if (a_ > 0) shuffle();
        for (uint8_t& b : out) b = drip();
    }

private:
    void absorbNibble(uint8_t x) {
        // Shuffling at 128 keeps a_ in the lower half, while the nibble picks one of entries 128
        // to 143.
        if (a_ == 128) shuffle();
        std::swap(s_[a_], s_[static_cast<uint8_t>(128 + x)]);
        ++a_;
    }
    void update() {
        i_ = static_cast<uint8_t>(i_ + w_);
        // Each index uses the one just updated, so these lines cannot be reordered.
        j_ = static_cast<uint8_t>(k_ + s_[static_cast<uint8_t>(j_ + s_[i_])]);
        k_ = static_cast<uint8_t>(i_ + k_ + s_[j_]);
        std::swap(s_[i_], s_[j_]);
    }
    uint8_t output() {
        z_ = s_[static_cast<uint8_t>(j_ + s_[static_cast<uint8_t>(i_ + s_[static_cast<uint8_t>(z_ + k_)])])];
        return z_;
    }
    void whip() {
        for (int v = 0; v < 512; ++v) update();
        w_ = static_cast<uint8_t>(w_ + 2);  // the next odd w, coprime with 256
    }
    void crush() {
        for (int v = 0; v < 128; ++v) {
            // Puts the smaller of each mirrored pair in the lower half: 200 and 5 become 5 and
            // 200, but 5 and 200 stay. Both states end up alike, so the step cannot be undone.
            if (s_[v] > s_[255 - v]) std::swap(s_[v], s_[255 - v]);
        }
    }
    void shuffle() {
        whip();
        crush();
        whip();
        crush();
        whip();
        a_ = 0;
    }

    std::array<uint8_t, 256> s_{};
    uint8_t i_ = 0, j_ = 0, k_ = 0, z_ = 0, w_ = 1;
    int a_ = 0;  // nibbles absorbed since the last shuffle (up to 128)
};

std::array<uint8_t, 8> le64(uint64_t v) {
    std::array<uint8_t, 8> out{};
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
    return out;
}

uint64_t ms_of(std::chrono::nanoseconds elapsed) {
    // A negative count would turn into a huge unsigned time.
    if (elapsed.count() < 0) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

uint32_t spritz_mac(std::span<const uint8_t> key, std::span<const uint8_t> message) {
    Spritz s;
    s.absorb(key);
    s.absorbStop();
    s.absorb(message);
    s.absorbStop();
    const uint8_t length = 4;
    s.absorb({&length, 1});
    std::array<uint8_t, 4> out{};
    s.squeeze(out);
    // The casts come before the shifts so that a high top byte does not land in the sign bit of an
    // int.
    return out[0] | (uint32_t{out[1]} << 8) | (uint32_t{out[2]} << 16) | (uint32_t{out[3]} << 24);
}

void spritz_stream(std::span<const uint8_t> key, std::span<uint8_t> out) {
    // No length is absorbed, so for one key a shorter output is the beginning of a longer one.
    Spritz s;
    s.absorb(key);
    s.squeeze(out);
}

void spritz_hash(std::span<const uint8_t> message, std::span<uint8_t> out) {
    Spritz s;
    s.absorb(message);
    s.absorbStop();
    const auto length = static_cast<uint8_t>(out.size());
    s.absorb({&length, 1});
    s.squeeze(out);
}

uint32_t ack_time_mac(const SpritzKey& stampKey, uint64_t ackTime) { return spritz_mac(stampKey, le64(ackTime)); }

uint32_t returned_time_proof(uint64_t ackTime, uint32_t ackTimeMac) {
    std::array<uint8_t, 12> message{};
    const auto time = le64(ackTime);
    std::copy(time.begin(), time.end(), message.begin());
    // The check value fills bytes 8 to 11, after the eight bytes of the time.
    for (int i = 0; i < 4; ++i) message[8 + i] = static_cast<uint8_t>(ackTimeMac >> (8 * i));
    return spritz_mac(kReturnKey, message);
}

std::array<uint8_t, kAckTimeRecordSize> AckTimeRecord::toBytes() const {
    std::array<uint8_t, kAckTimeRecordSize> out{};
    out[0] = static_cast<uint8_t>(kAckTimeMagic);
    out[1] = static_cast<uint8_t>(kAckTimeMagic >> 8);
    const auto time = le64(ack_time);
    std::copy(time.begin(), time.end(), out.begin() + 2);
    for (int i = 0; i < 4; ++i) out[10 + i] = static_cast<uint8_t>(ack_time_mac >> (8 * i));
    // Must follow the writes above: it covers the magic (0 to 1), time (2 to 9) and check value
    // (10 to 13), then goes into bytes 14 to 17.
    const uint32_t crc = crc32(out.data(), 14);
    for (int i = 0; i < 4; ++i) out[14 + i] = static_cast<uint8_t>(crc >> (8 * i));
    return out;
}

std::optional<AckTimeRecord> AckTimeRecord::parse(std::span<const uint8_t> metadata) {
    std::array<uint8_t, kAckTimeRecordSize> bytes{};
    std::copy_n(metadata.begin(), std::min(metadata.size(), bytes.size()), bytes.begin());
    auto le = [&](size_t at, int width) {
        uint64_t v = 0;
        // Reads from the highest byte down: 67 AB becomes 0xAB, then 0xAB67.
        for (int i = width - 1; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<size_t>(i)];
        return v;
    };
    if (le(0, 2) != kAckTimeMagic || le(14, 4) != crc32(bytes.data(), 14)) return std::nullopt;
    return AckTimeRecord{le(2, 8), static_cast<uint32_t>(le(10, 4))};
}

std::optional<AckTracker> AckTracker::create(std::optional<uint32_t> latencyLimitMs, Clock clock) {
    SpritzKey key{};
    ssize_t got = -1;
    do {
        got = getrandom(key.data(), key.size(), 0);
    } while (got < 0 && errno == EINTR);
    // A failed or short read gives no tracker rather than a key that is partly zeros.
    if (got != static_cast<ssize_t>(key.size())) return std::nullopt;
    return AckTracker(key, latencyLimitMs, std::move(clock));
}

AckTracker::AckTracker(const SpritzKey& stampKey, std::optional<uint32_t> latencyLimitMs, Clock clock)
    : clock_(std::move(clock)), start_(clock_()), stampKey_(stampKey),
      latencyLimit_(latencyLimitMs.value_or(kDefaultLatencyLimitMs)) {}

AckTracker::Update AckTracker::update(uint64_t ackTimeReturned, uint32_t ackTimeReturnedMac) {
    Update result;
    result.now = ms_of(clock_() - start_);
    result.time_mac = ack_time_mac(stampKey_, result.now);
    const uint32_t expected = ack_time_mac(stampKey_, ackTimeReturned);
    if (returned_time_proof(ackTimeReturned, expected) == ackTimeReturnedMac) {
        // A late control message returns an older time than one already verified: the loop is
        // closed, but the newest verified time stands (going back would reopen "High Latency").
        lastVerified_ = std::max(lastVerified_, ackTimeReturned);
        loopNotClosed_ = false;
    } else {
        // lastVerified_ stays, so the latency keeps growing while proofs fail. Before the first
        // valid proof it is 0, and the latency is the time since construction.
        loopNotClosed_ = true;
    }
    // Avoids unsigned wrap-around when the verified time is not behind now.
    const uint64_t latency = result.now > lastVerified_ ? result.now - lastVerified_ : 0;
    result.latency = static_cast<uint32_t>(std::min<uint64_t>(latency, 0xFFFFFFFFu));
    // A latency equal to the limit is still within it: with 500, the flag turns on at 501. Going
    // over also discards any hold in progress.
    if (result.latency > latencyLimit_) {
        highLatency_ = true;
        underLimitSince_.reset();
    } else if (highLatency_) {
        // Leaving takes a hold under the limit: a latency that hovers at the limit would
        // otherwise alternate throttle and neutral every pass.
        if (!underLimitSince_) underLimitSince_ = result.now;
        // If the first pass within the limit is at 1000 ms, the flag stays on at 1099 and clears
        // at 1100.
        if (result.now - *underLimitSince_ >= kHighLatencyHoldMs) {
            highLatency_ = false;
            underLimitSince_.reset();
        }
    }
    result.high_latency = highLatency_;
    result.loop_not_closed = loopNotClosed_;
    return result;
}

}  // namespace Mirn::mcp
