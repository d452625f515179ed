/*
 * Counts a link's datagrams in relaxed atomic counters, one row per packet type and one column per
 * direction and unit. While extended records are on, recordReceived also puts a record of each
 * longer counted datagram on the bounded channel; the loop thread moves these into history_, and
 * takeExtended hands that list over. The loop reads linkRunning_ only between two receives, so the
 * destructor's empty item is what ends a waiting one.
 */
#include "transport/link_stats.h"

#include <system_error>
#include <utility>

#include "utils/log.h"
#include "utils/thread.h"
#include "utils/chrono.h"

namespace Mirn::Transport {
namespace {

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

std::shared_ptr<LinkStats> LinkStats::New::create(std::shared_ptr<std::atomic<bool>> linkRunning) {
    std::shared_ptr<LinkStats> stats(new LinkStats());
    stats->linkRunning_ = std::move(linkRunning);
    try {
        // The thread gets a raw pointer: a shared one would keep the object alive, and the
        // destructor that stops the thread would never run.
        stats->thread_ = std::thread([raw = stats.get()] {
            Mirn::set_thread_name("Extended Link Stats");
            raw->loop();
        });
    } catch (const std::system_error& e) {
        MIRN_LOG_ERROR("Failed to start the link statistics thread: %s", e.what());
        return nullptr;
    }
    return stats;
}

LinkStats::~LinkStats() {
    channel_.send(std::nullopt);
    // Joined here, while the channel and the history that the loop uses still exist.
    if (thread_.joinable()) thread_.join();
}

void LinkStats::loop() {
    while (linkRunning_->load()) {
        auto message = channel_.receive();
        if (!message || !*message) break;  // closed, or the stop request
        std::lock_guard lock(historyMutex_);
        history_.push_back(**message);
    }
    channel_.close();  // later records are refused instead of filling a channel nobody reads
}

std::optional<size_t> LinkStats::slotOf(uint8_t type) {
    if (type <= 4) return type;
    // The configurator's type takes the row after types 0 to 4, so the six rows have no hole.
    if (type == static_cast<uint8_t>(NetworkPacketType::Configurator)) return 5;
    return std::nullopt;
}

void LinkStats::recordReceived(uint8_t type, const uint8_t* payload, size_t size) {
    const auto slot = slotOf(type);
    if (!slot) return;
    counters_[*slot][PacketsReceived].fetch_add(1, std::memory_order_relaxed);
    // The payload comes without its type byte, so 99 bytes count as 100, in line with the whole
    // datagrams that recordSent adds.
    counters_[*slot][BytesReceived].fetch_add(size + 1, std::memory_order_relaxed);
    // Short payloads are counted but leave no record; the limit also keeps the header reads below,
    // up to payload[7], in bounds.
    if (!extended_.load(std::memory_order_relaxed) || size <= 8) return;
    ExtendedLinkStat record;
    record.packetType = type;
    record.size = static_cast<uint32_t>(size + 1);
    if (type == static_cast<uint8_t>(NetworkPacketType::Lltp)) {
        record.frameNumber = be16(payload + 2);
        record.bufferCount = be16(payload + 4);
        record.bufferIndex = be16(payload + 6);
    }
    record.time = Mirn::time_now_s();
    const SendResult result = channel_.trySend(record);
    if (result != SendResult::Sent) MIRN_LOG_DEBUG("Failed to send to extended stats channel: %s", send_error_text(result));
}

void LinkStats::recordSent(uint8_t type, size_t datagramSize) {
    const auto slot = slotOf(type);
    if (!slot) return;
    counters_[*slot][PacketsSent].fetch_add(1, std::memory_order_relaxed);
    counters_[*slot][BytesSent].fetch_add(datagramSize, std::memory_order_relaxed);
}

std::vector<ExtendedLinkStat> LinkStats::takeExtended() {
    std::lock_guard lock(historyMutex_);
    // Leaves an empty list behind, so each record is handed out once.
    return std::exchange(history_, {});
}

std::array<uint64_t, LinkStats::kSlots> LinkStats::column(Column column) const {
    std::array<uint64_t, kSlots> values{};
    // Each counter is read by itself: while traffic runs, the values need not belong to one
    // instant.
    for (size_t i = 0; i < kSlots; ++i) values[i] = counters_[i][column].load(std::memory_order_relaxed);
    return values;
}

uint64_t LinkStats::bytesReceived() const {
    uint64_t sum = 0;
    for (uint64_t v : column(BytesReceived)) sum += v;
    return sum;
}

uint64_t LinkStats::bytesSent() const {
    uint64_t sum = 0;
    for (uint64_t v : column(BytesSent)) sum += v;
    return sum;
}

}  // namespace Mirn::Transport
