/*
 * Turns cumulative link counters into smoothed rate samples, keeps each link's packet log
 * consistent and bounded, and converts packet events to and from the byte block of a raw
 * recording. The log functions work on a caller-owned PacketLog and take no lock themselves. For a
 * recording, events are first collected with their link index, then written as one block; reading
 * goes through the header first, because the record reader does no size check of its own.
 */
#include "services/network_manager/link_history.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "math/modulo.h"

namespace Mirn {

static_assert(std::endian::native == std::endian::little, "the recording block is stored as the machine's bytes");

RateSeries::RateSeries() {
    history.reserve(kCountedPacketTypes);
    for (int32_t k = 0; k < kCountedPacketTypes; ++k) history.emplace_back(kHistory, 0.0f);
}

// Example with a scale of 125: from rest, 1000 more bytes in 0.05 s lift the smoothed difference
// to 70, a sample of 11.2; if that traffic continues, the samples approach 160.
void RateSeries::push(const std::array<uint64_t, kCountedPacketTypes>& counters, float interval, float scale) {
    for (int32_t k = 0; k < kCountedPacketTypes; ++k) {
        // The counters only grow, but a link re-created under the same id starts again at zero:
        // the difference is taken in double so that it cannot wrap to a huge rate.
        const double delta = static_cast<double>(counters[k]) - static_cast<double>(last[k]);
        smoothed[k] += static_cast<float>((delta - smoothed[k]) * 0.07);
        // The nominal interval, not the measured one: the rate stays steady when a frame is late.
        history[k]->push_back(smoothed[k] / interval / scale);
        last[k] = counters[k];
    }
}

void append_link_events(PacketLog& log, const std::vector<PacketEvent>& events) {
    std::optional<uint16_t> newest;
    for (const PacketEvent& event : events) {
        PacketEvent logged = event;
        logged.exported = false;
        log.events.push_back(logged);
        if (event.type != 0) continue;
        // Wrap-around order decides, not the plain number, so frame 2 can follow frame 65535.
        if (!newest || sequence_newer(event.frame, *newest)) newest = event.frame;
    }
    if (!newest) return;
    // Runs after the new events were appended, so it covers them as well as the old ones. Without
    // an LLTP event in the batch the log is left as it grew.
    std::erase_if(log.events, [&](const PacketEvent& e) { return sequence_newer(e.frame, *newest); });
}

void drop_events_before(PacketLog& log, double time) {
    std::erase_if(log.events, [&](const PacketEvent& e) { return e.time < time; });
}

void trim_events(PacketLog& log, size_t limit) {
    // Relies on the oldest events being in front: with 10 events and a limit of 4, the first 6 go.
    if (log.events.size() > limit) log.events.erase(log.events.begin(), log.events.end() - static_cast<std::ptrdiff_t>(limit));
}

bool add_extended_stats_record(std::vector<ExtendedStatsRecord>& records, size_t link, const PacketEvent& event) {
    if (link > 255) return false;
    records.push_back({static_cast<uint8_t>(link), event});
    return true;
}

namespace {

template <typename T>
void put(std::vector<uint8_t>& out, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

template <typename T>
T get(const uint8_t* p) {
    // Copied bytewise because fields are not aligned in the block: the first record's time sits at
    // offset 20, no multiple of 8.
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

}  // namespace

// Written field by field, so struct padding never reaches the block: 1 + 1 + 2 + 2 + 2 + 4 + 8 =
// 20 bytes per record. The exported flag is not stored.
void write_extended_stats_chunk(std::vector<uint8_t>& out, const std::vector<ExtendedStatsRecord>& records) {
    out.reserve(out.size() + kExtendedStatsHeaderSize + records.size() * kExtendedStatsRecordSize);
    put<uint32_t>(out, kExtendedStatsRawRecVersion);
    put<uint32_t>(out, static_cast<uint32_t>(records.size()));
    for (const ExtendedStatsRecord& record : records) {
        put<uint8_t>(out, record.link);
        put<uint8_t>(out, static_cast<uint8_t>(record.event.type & 0xFF));
        put<uint16_t>(out, record.event.frame);
        put<uint16_t>(out, record.event.value1);
        put<uint16_t>(out, record.event.value2);
        put<int32_t>(out, record.event.count);
        put<double>(out, record.event.time);
    }
}

std::optional<ExtendedStatsHeader> read_extended_stats_header(const uint8_t* data, int32_t size) {
    if (data == nullptr || size < kExtendedStatsHeaderSize) return std::nullopt;
    // Both values are returned as stored; judging the version and comparing the count with the
    // block's size is up to the caller.
    return ExtendedStatsHeader{get<uint32_t>(data), get<uint32_t>(data + 4)};
}

ExtendedStatsRecord read_extended_stats_record(const uint8_t* data, uint32_t index) {
    // Widened before multiplying, since index * 20 could wrap in 32 bits. Record 1 starts at 8 +
    // 20 = 28.
    const uint8_t* p = data + kExtendedStatsHeaderSize + static_cast<size_t>(index) * kExtendedStatsRecordSize;
    ExtendedStatsRecord record;
    record.link = p[0];
    record.event.type = p[1];
    record.event.frame = get<uint16_t>(p + 2);
    record.event.value1 = get<uint16_t>(p + 4);
    record.event.value2 = get<uint16_t>(p + 6);
    record.event.count = get<int32_t>(p + 8);
    record.event.time = get<double>(p + 12);
    return record;
}

}  // namespace Mirn
