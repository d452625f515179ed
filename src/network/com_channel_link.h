#pragma once
// What the com channel manager shares with its link threads (one send thread, one receive thread
// per link): the seam onto a link, the message records that cross threads, and LinkSharedData
// with the traffic counters, rates and per-id statistics.
//
// The seam: a link is reached through ComChannelLinkPort, a "send this datagram body" callable
// and the link's queue of received com-channel datagrams (the link strips the type byte on
// receipt and appends it on sending). `link_port_of` makes one from a transport link and its
// receive queues.
//
// Threads: counters and rates are atomics (send and receive threads add, the render thread
// reads, resets and smooths them). The per-id map is guarded by the mutex
// "LinkSharedData::messageQueueStats"; the consumer-queue list by
// "ComChannelManager::sharedLinkData"; no thread holds both at once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "transport/channel.h"
#include "transport/link_datagram.h"
#include "utils/mutex.h"
#include "utils/timer.h"
#include "utils/uuid.h"

namespace Mirn::Transport {
class LltpLink;
}

namespace Mirn {

struct ComChannelLinkPort {
    // Sends one com-channel datagram body over the link; any thread, never blocks for long.
    std::function<void(const uint8_t* data, int32_t size)> send;
    // The link's received com-channel datagrams (bodies without the type byte).
    std::shared_ptr<Transport::BoundedChannel<Transport::QueuedDatagram>> received;
};

// A port over a transport link (datagrams built with the com-channel type byte) and the
// com-channel queue of its receive queues.
ComChannelLinkPort link_port_of(std::shared_ptr<Transport::LltpLink> link,
                                std::shared_ptr<Transport::BoundedChannel<Transport::QueuedDatagram>> received);

// A message of the render thread's frame queues or of a thread's pending queues.
struct ComChannelMessage {
    Uuid link;                 // outgoing: the destination, nil for every link; received: its link
    uint32_t idHash = 0;       // CRC-32 of the message id
    double sentAt = 0.0;       // monotonic seconds when queued
    std::vector<uint8_t> body;
    bool received = false;     // delivered from a link (never sent again)
};

// The messages of one id in append order. The name stays empty for an id that only arrived
// until somebody uses it by name.
struct MessageQueue {
    std::string name;
    uint32_t idCrc = 0;
    std::vector<ComChannelMessage> messages;
};
using MessageQueues = std::vector<std::unique_ptr<MessageQueue>>;

// One link as the threads see it: its port and the uuid users put in messages.
struct ComChannelLinkEntry {
    ComChannelLinkPort port;
    Uuid link;
};

// One message as it leaves a receive thread for the threads that read com channels.
struct ReceivedMessage {
    uint32_t idCrc = 0;
    std::vector<uint8_t> data;
    Uuid link;  // the link it came from
};

// Where a receive thread puts the messages it accepted.
class ComChannelDelivery {
public:
    virtual ~ComChannelDelivery() = default;
    virtual void deliver(uint32_t idCrc, const uint8_t* data, int32_t size, const Uuid& link) = 0;
};

// Traffic of one message id. Rates in kbit/s (1 kbit = 1024 bits).
struct MessageStats {
    std::string name;  // the text id when a sending queue knew it, else empty
    uint32_t id = 0;
    uint64_t txCount = 0, rxCount = 0;
    uint64_t txBytes = 0, rxBytes = 0;
    double maxTxRate = 0.0, maxRxRate = 0.0;
    uint64_t txWindowBytes = 0, rxWindowBytes = 0;  // since the last rate update
    double avgTxRate = 0.0, avgRxRate = 0.0;
};

// Per-cycle (send) or per-packet (receive) traffic of one id, merged into the map at once.
struct IdTraffic {
    std::string name;
    uint64_t count = 0;
    uint64_t bytes = 0;
};

struct LinkSharedData {
    // The manager's settings mirrors.
    struct Limits {
        std::atomic<int32_t> maxThreadQueueSize{200};
        std::atomic<int32_t> maxPacketSize{1400};
        std::atomic<int32_t> maxInvalidPacketsInARow{1000};
    };

    LinkSharedData();

    std::atomic<bool> running{false};
    Limits limits;
    Mirn::Mutex<std::map<uint32_t, MessageStats>> messageQueueStats{"LinkSharedData::messageQueueStats"};

    std::atomic<uint64_t> txPackets{0};
    std::atomic<uint64_t> rxPackets{0};
    std::atomic<double> txRate{0.0};
    std::atomic<double> rxRate{0.0};
    std::atomic<double> txCompressionRatio{0.0};
    std::atomic<uint64_t> remoteTxPackets{0};
    std::atomic<uint64_t> remoteRxPackets{0};
    std::atomic<double> remoteTxRate{0.0};
    std::atomic<double> remoteRxRate{0.0};
    std::atomic<double> remoteStatsTime{0.0};
    // Every record and fragmented message carries the value before the increment, so the first
    // after a reset carries 0xFFFF.
    std::atomic<uint16_t> txSequence{0xFFFF};

    Timer rateTimer;  // render thread
    std::atomic<uint64_t> txBytes{0};
    std::atomic<uint64_t> rxBytes{0};
    std::atomic<double> compressionRatioAverage{0.0};
    double lastRateUpdate = -1.0;  // render thread

    uint16_t nextSequence() { return txSequence.fetch_add(1); }

    // Once per frame on the render thread while the link threads run: smooths the link rates
    // and, at most every 0.2 s, the per-id averages and peaks.
    void updateStatistics();
    // With the threads stopped.
    void resetStatistics();
    // Adds traffic of one send cycle / one received packet to the per-id map (one lock).
    enum class Direction { Sent, Received };
    void mergeTraffic(Direction direction, const std::map<uint32_t, IdTraffic>& traffic);
};

// "%.2f Kbps" / "Mbps" / "Gbps" (steps of 1000) and "%.2f B" / "KB" / "MB" / "GB" (steps of 1024).
std::string format_bitrate(double kbps);
std::string format_bytes(uint64_t bytes);

}  // namespace Mirn
