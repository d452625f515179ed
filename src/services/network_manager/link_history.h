#pragma once
// The per-link history the network manager keeps for the operator: smoothed traffic rates per
// packet type (sampled every 0.05 s from the link layer's cumulative counters), the log of packet
// events from which the link statistics image is drawn, the streamer's feedback samples, and the
// byte block in which the packet events travel in a raw recording (record kind -4703).
//
// Plain values and free functions; the network manager decides the thread (render thread, the
// packet logs also from the replay thread under their lock). Everything read from the network or
// from a recording is bounds-checked here: frame numbers wrap, counts and times are whatever the
// peer sent.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "graphics/texture/texture.h"
#include "network/streamer_feedback.h"
#include "utils/pod_ringbuf.h"
#include "utils/timer.h"

namespace Mirn {

// The six counted packet types, in the order of the link layer's counter columns.
inline constexpr int32_t kCountedPacketTypes = 6;
inline constexpr const char* kCountedPacketTypeNames[kCountedPacketTypes] = {
    "LLTP", "Audio", "Com Channels", "Feedback", "Streamer Stats", "Configurator Stats"};

// A PodRingbuf that frees its slots: created full of `value`, moved (never copied) into the
// per-link vectors.
template <typename T>
class OwnedRing {
public:
    OwnedRing(int32_t count, const T& value) : ring_(count, value) {}
    OwnedRing(OwnedRing&& other) noexcept : ring_(std::exchange(other.ring_, PodRingbuf<T>())) {}
    OwnedRing& operator=(OwnedRing&& other) noexcept {
        if (this != &other) {
            ring_.free();
            ring_ = std::exchange(other.ring_, PodRingbuf<T>());
        }
        return *this;
    }
    OwnedRing(const OwnedRing&) = delete;
    OwnedRing& operator=(const OwnedRing&) = delete;
    ~OwnedRing() { ring_.free(); }

    PodRingbuf<T>& operator*() { return ring_; }
    const PodRingbuf<T>& operator*() const { return ring_; }
    PodRingbuf<T>* operator->() { return &ring_; }
    const PodRingbuf<T>* operator->() const { return &ring_; }

private:
    PodRingbuf<T> ring_;
};

// One series of the four counter columns: the counters seen last, their smoothed difference and
// 256 rate samples per packet type.
struct RateSeries {
    static constexpr int32_t kHistory = 256;
    std::array<uint64_t, kCountedPacketTypes> last{};
    std::array<float, kCountedPacketTypes> smoothed{};
    std::vector<OwnedRing<float>> history;

    RateSeries();
    // One sample of cumulative counters taken `interval` seconds after the previous one;
    // `scale` divides the rate (125: bytes per second to kilobits per second).
    void push(const std::array<uint64_t, kCountedPacketTypes>& counters, float interval, float scale);
};

// Received packets, received bytes, sent packets, sent bytes: the link layer's columns 0-3.
struct LinkRateHistory {
    static constexpr double kSampleInterval = 0.05;  // seconds
    static constexpr std::array<float, 4> kColumnScale = {1.0f, 125.0f, 1.0f, 125.0f};
    Timer timer;
    std::array<RateSeries, 4> columns;
};

// One packet as the link layer reported it (or a recording carried it). For LLTP packets
// `frame` is the video frame number and the two further values the packet's buffer count and
// buffer index; they are carried unchanged.
struct PacketEvent {
    int32_t type = 0;
    uint16_t frame = 0;
    uint16_t value1 = 0;
    uint16_t value2 = 0;
    int32_t count = 0;  // packets the event stands for
    double time = 0.0;  // seconds on the time_now_s clock
    bool exported = false;
};

struct PacketLog {
    std::deque<PacketEvent> events;  // oldest first
    Texture image;                   // the link statistics image, empty until one was drawn
};

// When the feedback summary arrived, and the summary unchanged.
struct StreamerSample {
    double time = 0.0;
    StreamerFeedbackSummary summary;
};
static_assert(sizeof(StreamerFeedbackSummary) == 24);

// Appends freshly taken events (exported false) and, when LLTP events came, drops every event of
// a frame newer than the newest frame among them (a frame number that jumped back: the stream
// restarted).
void append_link_events(PacketLog& log, const std::vector<PacketEvent>& events);

// Drops every event earlier than `time`, keeping the order of the rest.
void drop_events_before(PacketLog& log, double time);
// Drops the oldest events beyond `limit` (a log that gets packets but no video frames, or a long
// replay, would otherwise grow without end).
void trim_events(PacketLog& log, size_t limit);

// ---- Raw recording block ----------------------------------------------------------------------
// version u32 (0), n u32, then n records of 20 bytes: link index u8, packet type u8, frame u16,
// value1 u16, value2 u16, count i32, time f64; little-endian.
inline constexpr uint32_t kExtendedStatsRawRecVersion = 0;
inline constexpr int32_t kExtendedStatsHeaderSize = 8;
inline constexpr int32_t kExtendedStatsRecordSize = 20;

struct ExtendedStatsRecord {
    uint8_t link = 0;
    PacketEvent event;
};

// Appends the record of an event of link `link`; false (nothing appended) for a link past index
// 255, which the block's one byte cannot name.
bool add_extended_stats_record(std::vector<ExtendedStatsRecord>& records, size_t link, const PacketEvent& event);
void write_extended_stats_chunk(std::vector<uint8_t>& out, const std::vector<ExtendedStatsRecord>& records);

// The header of a block, read only when it is at least 8 bytes long.
struct ExtendedStatsHeader {
    uint32_t version = 0;
    uint32_t count = 0;
};
std::optional<ExtendedStatsHeader> read_extended_stats_header(const uint8_t* data, int32_t size);
// Record i of a block whose size was checked against its header.
ExtendedStatsRecord read_extended_stats_record(const uint8_t* data, uint32_t index);

}  // namespace Mirn
