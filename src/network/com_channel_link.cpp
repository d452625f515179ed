/*
 * Keeps the traffic statistics shared by the link threads and the render thread, wraps a transport
 * link as a port, and formats rates and sizes as text. Bytes pile up in atomic counters and per-id
 * windows; updateStatistics drains both into exponential averages, the link rates on each call and
 * the per-id ones on a slower clock. resetStatistics puts the counters and averages back to their
 * start values.
 */
#include "network/com_channel_link.h"

#include <algorithm>

#include "transport/lltp_link.h"
#include "utils/chrono.h"
#include "utils/str.h"

namespace Mirn {
namespace {

// Bytes over seconds in kbit/s (1 kbit = 1024 bits).
double kbit_per_s(double bytes, double seconds) { return bytes * 8.0 / 1024.0 / seconds; }

// Smoothing of the per-id averages (0.025 as the double the rate code has always used).
constexpr double kIdRateWeight = 0.024999999999999998;
// The weight applies per call and not per second, so how fast the link rates settle depends on how
// often updateStatistics runs.
constexpr double kLinkRateWeight = 0.005;

}  // namespace

// The callable owns a share of the link, so each copy of the port keeps the link alive.
ComChannelLinkPort link_port_of(std::shared_ptr<Transport::LltpLink> link,
                                std::shared_ptr<Transport::BoundedChannel<Transport::QueuedDatagram>> received) {
    ComChannelLinkPort port;
    port.send = [link = std::move(link)](const uint8_t* data, int32_t size) {
        link->sendDatagram(Transport::build_packet(data, static_cast<size_t>(size), Transport::NetworkPacketType::ComChannel));
    };
    port.received = std::move(received);
    return port;
}

LinkSharedData::LinkSharedData() = default;

void LinkSharedData::updateStatistics() {
    const double dt = rateTimer.lap();
    // exchange reads and zeroes in one step, so bytes that a thread adds meanwhile fall into the
    // next update and are not lost.
    const uint64_t sent = txBytes.exchange(0);
    const uint64_t received = rxBytes.exchange(0);
    const double now = time_now_s();
    if (now - lastRateUpdate > 0.2) {
        const double e = now - lastRateUpdate;
        auto map = messageQueueStats.lock();
        for (auto& [id, s] : *map) {
            // Example: 25600 bytes in a window of 0.25 s are 800 kbit/s, which lifts an average of
            // 0 to about 20.
            s.avgTxRate += (kbit_per_s(static_cast<double>(s.txWindowBytes), e) - s.avgTxRate) * kIdRateWeight;
            s.avgRxRate += (kbit_per_s(static_cast<double>(s.rxWindowBytes), e) - s.avgRxRate) * kIdRateWeight;
            // The peaks are those of the smoothed averages, so a short burst barely shows in them.
            s.maxTxRate = std::max(s.maxTxRate, s.avgTxRate);
            s.maxRxRate = std::max(s.maxRxRate, s.avgRxRate);
            s.txWindowBytes = 0;
            s.rxWindowBytes = 0;
        }
        lastRateUpdate = now;
    }
    // Without elapsed time the rate would divide by zero, so the old rates stay.
    if (dt > 0.0) {
        txRate.store(txRate.load() + (kbit_per_s(static_cast<double>(sent), dt) - txRate.load()) * kLinkRateWeight);
        rxRate.store(rxRate.load() + (kbit_per_s(static_cast<double>(received), dt) - rxRate.load()) * kLinkRateWeight);
    }
    txCompressionRatio.store(compressionRatioAverage.load());
}

void LinkSharedData::resetStatistics() {
    messageQueueStats.lock()->clear();
    txPackets = 0;
    rxPackets = 0;
    txRate = 0.0;
    rxRate = 0.0;
    remoteTxPackets = 0;
    remoteRxPackets = 0;
    remoteTxRate = 0.0;
    remoteRxRate = 0.0;
    remoteStatsTime = 0.0;
    txBytes = 0;
    rxBytes = 0;
    compressionRatioAverage = 0.0;
    txSequence = 0xFFFF;
    lastRateUpdate = -1.0;
    rateTimer.reset();
}

void LinkSharedData::mergeTraffic(Direction direction, const std::map<uint32_t, IdTraffic>& traffic) {
    if (traffic.empty()) return;
    const bool sent = direction == Direction::Sent;
    auto map = messageQueueStats.lock();
    for (const auto& [id, t] : traffic) {
        MessageStats& e = (*map)[id];
        e.id = id;
        // The first name a sender supplies stays; received traffic leaves the name alone.
        if (sent && e.name.empty()) e.name = t.name;
        (sent ? e.txCount : e.rxCount) += t.count;
        (sent ? e.txBytes : e.rxBytes) += t.bytes;
        (sent ? e.txWindowBytes : e.rxWindowBytes) += t.bytes;
    }
}

std::string format_bitrate(double kbps) {
    static const char* const kUnits[] = {"Kbps", "Mbps", "Gbps"};
    int unit = 0;
    // 1500 gives "1.50 Mbps"; the last unit has no upper bound, so 1e9 gives "1000.00 Gbps".
    while (kbps >= 1000.0 && unit < 2) {
        kbps /= 1000.0;
        ++unit;
    }
    return format_string("%.2f %s", kbps, kUnits[unit]);
}

std::string format_bytes(uint64_t bytes) {
    static const char* const kUnits[] = {"B", "KB", "MB", "GB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // 1536 gives "1.50 KB"; from 1024 GB on the number just keeps growing.
    while (value >= 1024.0 && unit < 3) {
        value *= 1.0 / 1024.0;
        ++unit;
    }
    return format_string("%.2f %s", value, kUnits[unit]);
}

}  // namespace Mirn
