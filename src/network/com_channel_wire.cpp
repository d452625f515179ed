/*
 * Encodes and decodes the com-channel records byte by byte, so the layout does not depend on the
 * host's byte order, and applies the sequence rules of the receive side. The multi-field writers
 * are built on the small integer writers at fixed offsets and check no bounds, so the caller must
 * supply room for the record. On the receive side accept runs the same test as admitFragment and
 * then moves the stored sequences, which admitFragment leaves alone.
 */
#include "network/com_channel_wire.h"

#include <algorithm>
#include <cstring>

#include "math/modulo.h"

namespace Mirn::ComChannelWire {

int32_t clamp_packet_size(int32_t value) { return std::clamp(value, kMinPacketSize, kMaxPacketSize); }

uint64_t read_u64(const uint8_t* p) { return uint64_t{read_u32(p)} | uint64_t{read_u32(p + 4)} << 32; }

double read_f64(const uint8_t* p) {
    const uint64_t bits = read_u64(p);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void write_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void write_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void write_u64(uint8_t* p, uint64_t v) {
    write_u32(p, static_cast<uint32_t>(v));
    write_u32(p + 4, static_cast<uint32_t>(v >> 32));
}

void write_f64(uint8_t* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    write_u64(p, bits);
}

int32_t write_message_record(uint8_t* out, uint32_t idCrc, uint16_t sequence, const uint8_t* payload, int32_t size) {
    write_u16(out, kMagicMessage);
    write_u32(out + 2, idCrc);
    write_u16(out + 6, sequence);
    // The length field has 16 bits, so size must lie in 0..65535; only then does it match the
    // bytes copied below.
    write_u16(out + 8, static_cast<uint16_t>(size));
    // An empty message is a bare 10-byte header, and its payload pointer is not touched.
    if (size > 0) std::memcpy(out + kRecordHeaderSize, payload, static_cast<size_t>(size));
    return kRecordHeaderSize + size;
}

int32_t write_stats_record(uint8_t* out, uint16_t sequence, const LinkCounters& counters) {
    write_u16(out, kMagicStats);
    write_u32(out + 2, 0);
    write_u16(out + 6, sequence);
    write_u16(out + 8, kStatsPayloadSize);
    write_u32(out + 10, 0);
    write_u64(out + 14, counters.txPackets);
    write_u64(out + 22, counters.rxPackets);
    write_f64(out + 30, counters.txRate);
    write_f64(out + 38, counters.rxRate);
    return kStatsRecordSize;
}

void write_fragment_header(uint8_t* out, bool compressed, uint32_t idCrc, uint16_t sequence, uint32_t bodySize,
                           uint32_t offset) {
    write_u16(out, compressed ? kMagicFragmentLz4 : kMagicFragment);
    write_u32(out + 2, idCrc);
    write_u16(out + 6, sequence);
    write_u32(out + 8, bodySize);
    write_u32(out + 12, offset);
}

LinkCounters read_stats_record(const uint8_t* record) {
    LinkCounters c;
    c.txPackets = read_u64(record + 14);
    c.rxPackets = read_u64(record + 22);
    c.txRate = read_f64(record + 30);
    c.rxRate = read_f64(record + 38);
    return c;
}

uint16_t SequenceState::lastOf(uint32_t idCrc) const {
    auto found = lastById.find(idCrc);
    return found != lastById.end() ? found->second : lastSequence;
}

bool SequenceState::admitFragment(uint32_t idCrc, uint16_t sequence, int32_t maxInvalid) {
    // Widening to 64 bits keeps the comparison signed; a negative maxInvalid would otherwise turn
    // into a huge unsigned limit. With maxInvalid 3, three old sequences are refused and the
    // fourth passes on the count alone.
    if (!sequence_newer(sequence, lastOf(idCrc)) && int64_t{invalidInARow} < maxInvalid) {
        ++invalidInARow;
        return false;
    }
    return true;
}

bool SequenceState::accept(uint32_t idCrc, uint16_t sequence, int32_t maxInvalid) {
    if (!admitFragment(idCrc, sequence, maxInvalid)) return false;
    // Must run before the count is cleared below, as the count is the only sign that the peer
    // restarted.
    if (int64_t{invalidInARow} >= maxInvalid) {
        for (auto& entry : lastById) entry.second = sequence;
        lastSequence = sequence;
    }
    // Entries untouched for a long time are pulled along, so they cannot look newer once the
    // counter wraps.
    const uint16_t stale = static_cast<uint16_t>(sequence - 8192);
    // Example: accepting 10000 gives stale 1808, so an id last seen at 500 moves up to 1808.
    for (auto& entry : lastById) {
        if (sequence_newer(stale, entry.second)) entry.second = stale;
    }
    if (sequence_newer(stale, lastSequence)) lastSequence = stale;
    lastById[idCrc] = sequence;
    invalidInARow = 0;
    return true;
}

}  // namespace Mirn::ComChannelWire
