#pragma once
// The statistics of one link: per packet type (LLTP, audio, com channel, feedback, streamer
// statistics, configurator) the packets and bytes received and sent, always counted; and, while
// switched on, one extended record per received datagram, which the thread "Extended Link
// Stats" collects into a list that the network services take away. Keep-alive and peer-to-peer
// datagrams are never counted.
//
// Threads: the receive threads count received datagrams, every sending thread counts sent ones
// (atomic counters, never a lock on the datagram path); getters read from any thread. Destroying
// the object stops and joins its thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "transport/channel.h"
#include "transport/link_datagram.h"
#include "transport/link_silence.h"

namespace Mirn::Transport {

struct ExtendedLinkStat {
    uint32_t packetType = 0;
    uint16_t frameNumber = 0;   // LLTP only: header bytes 2-3
    uint16_t bufferCount = 0;   // LLTP only: header bytes 4-5
    uint16_t bufferIndex = 0;   // LLTP only: header bytes 6-7
    uint32_t size = 0;          // whole datagram, type byte included
    double time = 0.0;          // seconds, monotonic
};

class LinkStats {
public:
    enum Column : uint32_t { PacketsReceived = 0, BytesReceived = 1, PacketsSent = 2, BytesSent = 3 };
    static constexpr size_t kSlots = 6;
    static constexpr size_t kChannelCapacity = 1024;

    struct New {
        // Starts "Extended Link Stats"; empty when the thread cannot be started.
        static std::shared_ptr<LinkStats> create(std::shared_ptr<std::atomic<bool>> linkRunning);
    };
    ~LinkStats();

    // Slot of a counted type (0-4, 6); nothing for keep-alive, peer-to-peer and other bytes.
    static std::optional<size_t> slotOf(uint8_t type);

    // One received datagram: `payload` without its type byte.
    void recordReceived(uint8_t type, const uint8_t* payload, size_t size);
    // One sent datagram of `datagramSize` bytes (type byte included).
    void recordSent(uint8_t type, size_t datagramSize);

    void setExtended(bool on) { extended_.store(on); }
    std::vector<ExtendedLinkStat> takeExtended();
    std::array<uint64_t, kSlots> column(Column column) const;
    uint64_t bytesReceived() const;
    uint64_t bytesSent() const;
    // When datagrams arrived, over all the link's connections (link_silence.h); every datagram
    // the transport let through counts, keep-alives and set-up datagrams too.
    LinkArrivals& arrivals() { return arrivals_; }

private:
    LinkStats() = default;
    void loop();

    std::shared_ptr<std::atomic<bool>> linkRunning_;
    std::mutex historyMutex_;  // LinkStats::historyMutex_ guards history_
    std::vector<ExtendedLinkStat> history_;
    BoundedChannel<std::optional<ExtendedLinkStat>> channel_{kChannelCapacity};  // empty item: stop
    std::array<std::array<std::atomic<uint64_t>, 4>, kSlots> counters_{};
    std::atomic<bool> extended_{false};
    LinkArrivals arrivals_;
    std::thread thread_;
};

}  // namespace Mirn::Transport
