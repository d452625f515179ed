#pragma once
// The LLTP receive statistics of one video source: the last 64 frames of the link as a whole
// and of every network interface packets came through. The LLTP video source fills it under its
// lock; the remote streamer entity and the feedback service read copies every frame. A plain
// value (copies keep every field).

#include <array>
#include <cstdint>
#include <vector>

#include "utils/timer.h"

namespace Mirn {

// One received frame, on the link (arrivalTime on the link) or on one interface.
struct LinkFrameStats {
    int64_t frameKey = 0;  // identity and order: a larger key is a newer frame
    int32_t packetLoss = 0;
    int32_t frameNumber = 0;
    float channelUsage = 0.0f;  // 1.0: the channel was fully used
    uint32_t producerFlags = 0;  // set by the producer; not read here
    uint64_t arrivalTime = 0;
    uint64_t statsTime = 0;  // time_now_ns when the producer made the slot
    int32_t producerValue = 0;  // set by the producer; not read here
    int32_t bytes = 0;
    std::vector<int32_t> packetInterfaces;  // per packet: position in `interfaces`, -1 unknown
    std::vector<bool> packetFlags;          // per packet: the depayloader's flag bit
};

inline constexpr int32_t kReceiveStatsFrames = 64;
using FrameSlots = std::array<LinkFrameStats, kReceiveStatsFrames>;  // oldest first, slot 63 newest

// IPv4 address (as ipv4_to_string takes it), port, kind (always 1); equal when all 8 bytes are.
struct InterfaceKey {
    uint32_t address = 0;
    uint16_t port = 0;
    uint16_t kind = 1;
    friend bool operator==(const InterfaceKey&, const InterfaceKey&) = default;
};

struct InterfaceReceiveStatistics {
    InterfaceKey key;
    int32_t id = 0;
    Timer timer;  // restarted whenever the interface reports
    FrameSlots frames;
};

struct ReceiveStatistics {
    FrameSlots frames;
    bool reset = false;  // the producer emptied `interfaces`
    std::vector<InterfaceReceiveStatistics> interfaces;  // in order of first appearance
};

namespace receive_stats_utils {

// The interface with the key, appended (id 0, timer started, zero slots) when missing. The
// caller holds the record's lock.
InterfaceReceiveStatistics& findOrAddInterface(const InterfaceKey& key, ReceiveStatistics& statistics);

// The key of a frame that finished after the frame keyed `previous` (0: none yet): its 16-bit
// frame number with the count of wraps above it, i.e. the smallest key above `previous` whose
// low 16 bits are `frameNumber`. Frames finish in frame-number order, so in a running stream
// each key is the previous one plus the frame-number step; a frame that does not move forward
// (a restarted streamer, a late record) still gets a larger key, so a reader that takes only
// larger keys never skips a finished frame. Never 0.
int64_t next_frame_key(int64_t previous, uint32_t frameNumber);

}  // namespace receive_stats_utils
}  // namespace Mirn
