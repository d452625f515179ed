/*
 * Sends one batch of message queues to the registered links. For each link, sendCycle packs small
 * messages as records into packet_, which flush compresses and sends when the next record would
 * not fit or the link is done; a message too large for that goes through sendFragmented. Sequence
 * numbers come from shared_ and are drawn in sending order, which the receiving side relies on to
 * refuse old messages. The buffers are reused between calls without a lock, so calls must not
 * overlap.
 */
#include "network/com_channel_sender.h"

#include <algorithm>
#include <cstring>

#include "compression/compression.h"
#include "network/com_channel_wire.h"
#include "utils/log.h"

namespace Mirn {

using namespace ComChannelWire;

namespace com_channel_sender_detail {
// Per-id traffic of one cycle, counted on the first link.
struct IdCycle {
    std::string name;
    uint64_t count = 0;
    uint64_t recordBytes = 0;  // uncompressed record bytes
    uint64_t wireBytes = 0;    // bytes on the wire (fragments; flushed packets)
};
}  // namespace com_channel_sender_detail
using com_channel_sender_detail::IdCycle;

// Lives for one sendCycle call. The per-id figures come from the first link alone, so a message
// addressed to every link is not counted once per link.
struct ComChannelSender::Cycle {
    std::map<uint32_t, IdCycle> ids;
    uint64_t sent = 0;
    uint64_t uncompressed = 0;
    double packetRatio = 0.0;  // sent / uncompressed of the first link's last packet
};

ComChannelSender::ComChannelSender(LinkSharedData& shared) : shared_(shared) {
    packet_.assign(kMaxPacketSize, 0);
    fragment_.assign(kMaxPacketSize, 0);
    pod_vec_grow(&compressed_, kMaxMessageSize, 1);
}

ComChannelSender::~ComChannelSender() { pod_vec_free(&compressed_); }

// Sends the first `used` bytes of packet_ and returns the size that went out, which is smaller
// than `used` when compression paid off. The caller must set its own offset back to 0.
int32_t ComChannelSender::flush(const ComChannelLinkEntry& link, int32_t used, Cycle& cycle) {
    mirn_rs::compression::compress(packet_.data(), used, 2, &compressed_);
    const uint8_t* out = packet_.data();
    int32_t size = used;
    // Compression has to save at least one byte; at equal size the plain packet goes out and the
    // peer is spared the decoding.
    if (compressed_.len < used) {
        // The first two bytes, the magic of the packet's first record, are left uncompressed, so
        // the bit can be set in the high byte for the peer to test and clear.
        compressed_.data[1] |= static_cast<uint8_t>(kCompressedBit >> 8);
        out = compressed_.data;
        size = compressed_.len;
    }
    link.port.send(out, size);
    shared_.txPackets.fetch_add(1);
    shared_.txBytes.fetch_add(static_cast<uint64_t>(size));
    cycle.sent += static_cast<uint64_t>(size);
    cycle.uncompressed += static_cast<uint64_t>(used);
    std::memset(packet_.data(), 0, static_cast<size_t>(used));
    return size;
}

// Compresses the message as a whole and then cuts it up, so the peer can decompress only after it
// has every piece. The total written in each header is the size after compression.
void ComChannelSender::sendFragmented(const ComChannelLinkEntry& link, const ComChannelMessage& message,
                                      uint32_t idCrc, int32_t packetSize, bool first, Cycle& cycle) {
    const int32_t payload = static_cast<int32_t>(message.body.size());
    mirn_rs::compression::compress(message.body.data(), payload, 0, &compressed_);
    const bool compressed = compressed_.len < payload;
    const uint8_t* body = compressed ? compressed_.data : message.body.data();
    const int32_t s = compressed ? compressed_.len : payload;
    const int32_t d = packetSize - kFragmentHeaderSize;
    // Rounds up: with d = 1000, 2500 bytes give 2499 / 1000 + 1 = 3 fragments of 1000, 1000 and
    // 500 bytes, and 2000 bytes give exactly 2.
    const int32_t f = (s - 1) / d + 1;
    if (first) {
        IdCycle& id = cycle.ids[idCrc];
        const uint64_t headers = uint64_t{kFragmentHeaderSize} * static_cast<uint64_t>(f);
        id.wireBytes += static_cast<uint64_t>(s) + headers;
        cycle.sent += static_cast<uint64_t>(s) + headers;
        id.recordBytes += static_cast<uint64_t>(payload) + headers;
        cycle.uncompressed += static_cast<uint64_t>(payload) + headers;
    }
    // All fragments share one sequence number, by which the receiver groups them; a number per
    // fragment would restart its reassembly each time.
    const uint16_t sequence = shared_.nextSequence();
    for (int32_t i = 0; i < f; ++i) {
        const int32_t offset = i * d;
        const int32_t k = std::min(d, s - offset);
        write_fragment_header(fragment_.data(), compressed, idCrc, sequence, static_cast<uint32_t>(s),
                              static_cast<uint32_t>(offset));
        std::memcpy(fragment_.data() + kFragmentHeaderSize, body + offset, static_cast<size_t>(k));
        link.port.send(fragment_.data(), k + kFragmentHeaderSize);
        shared_.txPackets.fetch_add(1);
        shared_.txBytes.fetch_add(static_cast<uint64_t>(k + kFragmentHeaderSize));
    }
}

void ComChannelSender::sendCycle(const MessageQueues& queues, const std::vector<ComChannelLinkEntry>& links,
                                 double now) {
    Cycle cycle;
    for (size_t l = 0; l < links.size(); ++l) {
        const ComChannelLinkEntry& link = links[l];
        const bool first = l == 0;
        // Read again for each link, so a changed limit takes effect from the next link on. The
        // result must not exceed kMaxPacketSize, the length of packet_ and fragment_.
        const int32_t packetSize = clamp_packet_size(shared_.limits.maxPacketSize.load());
        int32_t offset = 0;
        bool touched = false;
        // At most every half second, by the caller's clock, the counters go out as the packet's
        // first record, even when no message is waiting.
        if (now > lastStatsTime_ + 0.5) {
            lastStatsTime_ = now;
            LinkCounters counters{shared_.txPackets.load(), shared_.rxPackets.load(), shared_.txRate.load(),
                                  shared_.rxRate.load()};
            offset = write_stats_record(packet_.data(), shared_.nextSequence(), counters);
            touched = true;
        }
        for (const auto& queue : queues) {
            for (const ComChannelMessage& message : queue->messages) {
                const int32_t size = static_cast<int32_t>(std::min<size_t>(message.body.size(), INT32_MAX));
                if (message.body.size() > static_cast<size_t>(kMaxMessageSize)) {
                    MIRN_LOG_ERROR("Message larger than max message size, message is dropped!, (Message size: %d, Max: %d)",
                                   size, kMaxMessageSize);
                    // Only this message is skipped; the rest of the batch still goes out.
                    continue;
                }
                // The per-id queues also hold messages that came in from links, and sending those
                // would echo them back. A nil link matches every link.
                if (message.received || (!message.link.isNil() && message.link != link.link)) continue;
                if (first) {
                    IdCycle& id = cycle.ids[queue->idCrc];
                    if (id.name.empty()) id.name = queue->name;
                    id.count += 1;
                }
                // Measured against the fragment header, so whatever goes to sendFragmented needs
                // at least two fragments unless compression shrinks it.
                if (size > packetSize - kFragmentHeaderSize) {
                    // Records already packed hold lower sequence numbers and must leave first: if
                    // the fragments overtook them, the peer would refuse earlier messages of the
                    // same id as old.
                    if (offset > 0) {
                        const int32_t sent = flush(link, offset, cycle);
                        if (first) cycle.packetRatio = static_cast<double>(sent) / offset;
                        offset = 0;
                    }
                    sendFragmented(link, message, queue->idCrc, packetSize, first, cycle);
                    touched = true;
                    continue;
                }
                // With packetSize 1200 and 1000 bytes packed, a record of 300 bytes including its
                // header would reach 1300, so the packet leaves and the record opens the next one.
                if (offset + size + kRecordHeaderSize > packetSize) {
                    const int32_t sent = flush(link, offset, cycle);
                    if (first) cycle.ids[queue->idCrc].wireBytes += static_cast<uint64_t>(sent);
                    offset = 0;
                } else if (first) {
                    cycle.ids[queue->idCrc].recordBytes += static_cast<uint64_t>(size + kRecordHeaderSize);
                }
                // The number is drawn only now, after any flush, and separately for each link, so
                // one message sent to two links carries two different numbers.
                offset += write_message_record(packet_.data() + offset, queue->idCrc, shared_.nextSequence(),
                                               message.body.data(), size);
                touched = true;
            }
        }
        if (offset > 0) {
            const int32_t sent = flush(link, offset, cycle);
            if (first) cycle.packetRatio = static_cast<double>(sent) / offset;
        }
        if (touched) std::fill(packet_.begin(), packet_.end(), 0);
    }

    // A cycle that sent nothing has no ratio; skipping it avoids dividing by zero and leaves the
    // average as it was.
    if (cycle.uncompressed > 0) {
        const double ratio = static_cast<double>(cycle.sent) / static_cast<double>(cycle.uncompressed);
        const double average = shared_.compressionRatioAverage.load();
        // Moves the average by 0.5 % of the difference: from 0.80, a cycle at 0.60 gives 0.799, so
        // single cycles hardly show.
        shared_.compressionRatioAverage.store(average + (ratio - average) * 0.005);
    }
    std::map<uint32_t, IdTraffic> traffic;
    for (auto& [id, c] : cycle.ids) {
        const double bytes = static_cast<double>(c.recordBytes) * cycle.packetRatio + static_cast<double>(c.wireBytes);
        traffic[id] = IdTraffic{std::move(c.name), c.count, static_cast<uint64_t>(bytes)};
    }
    // Merged once after all links are served, so the figures of a cycle arrive together.
    shared_.mergeTraffic(LinkSharedData::Direction::Sent, traffic);
}

}  // namespace Mirn
