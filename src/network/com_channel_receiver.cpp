/*
 * Turns the datagram bodies of one link into delivered messages. handleDatagram sorts each body by
 * its leading magic: packed records go to parsePacket, decompressed first when the compressed bit
 * is set, and pieces of a large message go to handleFragment, which passes the full set to
 * finishReassembly. Both routes end in the sequence check followed by delivery_.deliver. The
 * reassembly state and the scratch buffer have no lock, so one thread must drive an instance.
 */
#include "network/com_channel_receiver.h"

#include <cstring>

#include "compression/compression.h"
#include "utils/chrono.h"
#include "utils/log.h"

namespace Mirn {

using namespace ComChannelWire;

ComChannelReceiver::ComChannelReceiver(LinkSharedData& shared, ComChannelDelivery& delivery, const Uuid& link)
    : shared_(shared), delivery_(delivery), link_(link) {
    // This one scratch buffer serves whole packets and reassembled messages alike, so each result
    // must be used up before the next decompression overwrites it.
    pod_vec_grow(&decompressed_, kMaxMessageSize, 1);
}

ComChannelReceiver::~ComChannelReceiver() { pod_vec_free(&decompressed_); }

void ComChannelReceiver::drop(uint64_t& counter, const char* what, int64_t value) {
    ++dropped_;
    // The test sees the count before the increment and the text prints it after, so each counter
    // warns at its 1st, 1001st and 2001st drop.
    if (counter++ % 1000 == 0) {
        MIRN_LOG_WARN("Com channel datagram dropped: %s (%lld; %llu such so far)", what, static_cast<long long>(value),
                      static_cast<unsigned long long>(counter));
    }
}

void ComChannelReceiver::handleDatagram(const uint8_t* data, int32_t size) {
    if (size > kMaxDatagramSize) {
        drop(oversized_, "longer than the 2048-byte receive buffer", size);
        return;
    }
    if (size < kRecordHeaderSize) return;
    const uint16_t raw = read_u16(data);
    const uint16_t magic = raw & static_cast<uint16_t>(~kCompressedBit);
    // A foreign magic leaves without a warning and counts neither as a received packet nor as a
    // drop.
    if (magic != kMagicMessage && magic != kMagicStats && magic != kMagicFragment) return;
    shared_.rxPackets.fetch_add(1);

    // LZ4 fragments are left alone here because their compression spans the whole message and can
    // only be undone once every piece is in place.
    if ((raw & kCompressedBit) && raw != kMagicFragmentLz4) {
        const uint32_t announced = read_u32(data + 2);
        if (announced > static_cast<uint32_t>(kMaxMessageSize)) {
            drop(badLength_, "compressed packet announces more than the largest message", announced);
            return;
        }
        // The two magic bytes stay uncompressed in front of the output, hence the + 2: an
        // announced length of 500 must give 502 bytes.
        if (mirn_rs::compression::decompress(data, size, 2, &decompressed_) != 0 ||
            decompressed_.len != static_cast<int32_t>(announced) + 2) {
            drop(badLz4_, "compressed packet does not decode to its announced length", announced);
            return;
        }
        // parsePacket compares plain magics, so with the compressed bit left in it would stop at
        // the first record.
        write_u16(decompressed_.data, magic);
        parsePacket(decompressed_.data, decompressed_.len, size);
        return;
    }
    if (magic == kMagicMessage || magic == kMagicStats) {
        parsePacket(data, size, size);
    } else {
        handleFragment(data, size);
    }
}

// Walks the records packed back to back. wireSize is what the link carried and length what is
// parsed; they differ only for a decompressed packet.
void ComChannelReceiver::parsePacket(const uint8_t* packet, int32_t length, int32_t wireSize) {
    if (length < kRecordHeaderSize) return;
    const int32_t maxInvalid = shared_.limits.maxInvalidPacketsInARow.load();
    std::map<uint32_t, IdTraffic> traffic;
    bool accepted = false;
    int32_t o = 0;
    while (o + kRecordHeaderSize <= length) {
        const uint8_t* r = packet + o;
        const uint16_t magic = read_u16(r);
        const uint32_t id = read_u32(r + 2);
        const uint16_t sequence = read_u16(r + 6);
        if (magic == kMagicStats) {
            // accept runs first, so the sequence check sees a statistics record even when its id
            // or a cut-off end then keeps it from being read.
            if (sequences_.accept(id, sequence, maxInvalid) && id == 0 && o + kStatsRecordSize <= length) {
                const LinkCounters c = read_stats_record(r);
                shared_.remoteTxPackets = c.txPackets;
                shared_.remoteRxPackets = c.rxPackets;
                shared_.remoteTxRate = c.txRate;
                shared_.remoteRxRate = c.rxRate;
                shared_.remoteStatsTime = time_now_s();
            }
            o += kStatsRecordSize;
        } else if (magic == kMagicMessage) {
            const int32_t n = read_u16(r + 8);
            // A payload running past the packet ends the walk, because the next record's start is
            // unknown. Messages delivered before it stay delivered.
            if (o + kRecordHeaderSize + n > length) {
                MIRN_LOG_ERROR("Corrupt Com Channel message: Wrong payload size for magic 0x%X and messageIdCrc 0x%X",
                               magic, id);
                break;
            }
            if (sequences_.accept(id, sequence, maxInvalid)) {
                IdTraffic& t = traffic[id];
                t.count += 1;
                // Each message is charged its share of the wire size: 300 payload bytes in a
                // 1000-byte packet that arrived as 400 bytes count as 300 * 400 / 1000 = 120.
                t.bytes += static_cast<uint64_t>(n) * static_cast<uint64_t>(wireSize) / static_cast<uint64_t>(length);
                delivery_.deliver(id, r + kRecordHeaderSize, n, link_);
                accepted = true;
            }
            o += kRecordHeaderSize + n;
        } else {
            break;
        }
    }
    // Added once per packet however many messages it held; a packet with statistics alone adds
    // nothing here.
    if (accepted) shared_.rxBytes.fetch_add(static_cast<uint64_t>(wireSize));
    shared_.mergeTraffic(LinkSharedData::Direction::Received, traffic);
}

void ComChannelReceiver::handleFragment(const uint8_t* data, int32_t size) {
    if (size < kFragmentHeaderSize) return;
    const bool compressed = read_u16(data) == kMagicFragmentLz4;
    const uint32_t id = read_u32(data + 2);
    const uint16_t sequence = read_u16(data + 6);
    const uint32_t total = read_u32(data + 8);
    const uint32_t offset = read_u32(data + 12);
    const uint32_t k = static_cast<uint32_t>(size - kFragmentHeaderSize);
    if (k == 0) return;

    // Only one message is reassembled at a time, so an admitted fragment with another sequence
    // discards an unfinished one. A fragment refused here leaves the current reassembly untouched.
    if (!fragmentStarted_ || sequence != fragmentSequence_) {
        if (!sequences_.admitFragment(id, sequence, shared_.limits.maxInvalidPacketsInARow.load())) return;
        if (total == 0 || total > static_cast<uint32_t>(kMaxMessageSize)) {
            drop(badFragment_, "fragmented message larger than the largest message", total);
            return;
        }
        fragmentStarted_ = true;
        fragmentSequence_ = sequence;
        fragmentId_ = id;
        fragmentCompressed_ = compressed;
        reassembly_.assign(total, 0);
        remaining_ = total;
        reassemblyWireBytes_ = 0;
        pieces_.clear();
    }
    // A fragment must belong to the message in progress and cover bytes nobody covered yet.
    if (id != fragmentId_ || compressed != fragmentCompressed_ || total != reassembly_.size() ||
        uint64_t{offset} + k > total) {
        return;
    }
    // The pieces held never overlap, so only the two neighbours need checking: with bytes 0 to 999
    // held, a piece at 500 is refused by the one before it, while a piece at 1000 fits.
    auto next = pieces_.lower_bound(offset);
    // This sum cannot wrap in 32 bits, since the 64-bit check above already held it to total.
    if (next != pieces_.end() && next->first < offset + k) return;
    if (next != pieces_.begin()) {
        auto previous = std::prev(next);
        if (uint64_t{previous->first} + previous->second > offset) return;
    }
    if (remaining_ == 0) return;  // completed already
    pieces_.emplace(offset, k);
    std::memcpy(reassembly_.data() + offset, data + kFragmentHeaderSize, k);
    reassemblyWireBytes_ += size;
    remaining_ -= k;
    // Pieces are disjoint and lie within total, so zero here means that every byte has arrived, in
    // whatever order.
    if (remaining_ == 0) {
        finishReassembly();
        reassemblyWireBytes_ = 0;
    }
}

void ComChannelReceiver::finishReassembly() {
    const uint8_t* payload = reassembly_.data();
    int32_t length = static_cast<int32_t>(reassembly_.size());
    if (fragmentCompressed_) {
        // A compressed message starts with its decompressed size in 4 bytes, so one of 4 bytes or
        // fewer holds no data and is dropped as well.
        const uint32_t announced = length >= 4 ? read_u32(payload) : 0;
        if (length <= 4 || announced > static_cast<uint32_t>(kMaxMessageSize)) {
            drop(badLength_, "compressed message announces more than the largest message", announced);
            return;
        }
        if (mirn_rs::compression::decompress(payload, length, 0, &decompressed_) != 0 ||
            decompressed_.len != static_cast<int32_t>(announced)) {
            drop(badLz4_, "compressed message does not decode to its announced length", announced);
            return;
        }
        payload = decompressed_.data;
        length = decompressed_.len;
    }
    // Decoding comes before this check, so a message that failed to decode is never put forward as
    // the newest of its id.
    if (!sequences_.accept(fragmentId_, fragmentSequence_, shared_.limits.maxInvalidPacketsInARow.load())) return;
    shared_.rxBytes.fetch_add(static_cast<uint64_t>(reassemblyWireBytes_));
    // payload points into reassembly_ or decompressed_, which later datagrams overwrite, so the
    // bytes hold only for the duration of this call.
    delivery_.deliver(fragmentId_, payload, length, link_);
    std::map<uint32_t, IdTraffic> traffic;
    traffic[fragmentId_] = IdTraffic{{}, 1, static_cast<uint64_t>(reassemblyWireBytes_)};
    shared_.mergeTraffic(LinkSharedData::Direction::Received, traffic);
}

}  // namespace Mirn
