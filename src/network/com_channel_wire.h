#pragma once
// The com-channel wire format: the bodies of link datagrams of packet type 2 (the link appends
// and strips the type byte). All fields little-endian.
//
//   message record     u16 0xA81A, u32 CRC-32 of the text id, u16 sequence, u16 length n, n bytes
//   statistics record  u16 0xA81B, u32 0, u16 sequence, u16 36, u32 0, u64 txPackets,
//                      u64 rxPackets, f64 txRate, f64 rxRate (kbit/s)                   46 bytes
//   fragment           u16 0xA81F (plain body) or 0xA91F (LZ4 body), u32 id CRC, u16 sequence,
//                      u32 body size, u32 offset of the data in the body, data     16 + k bytes
//
// A packet is a run of records; it travels LZ4-compressed when that is strictly shorter: its
// first two bytes kept with bit 0x100 set, a u32 with the length of the rest, then the LZ4 block
// of the rest. Fragments are never packed with records nor compressed as packets; the body of a
// 0xA91F message is a u32 uncompressed length and the LZ4 block of the whole payload.
//
// Sequences: one 16-bit counter per sender, shared by every record and fragmented message on
// every link, starting at 0xFFFF after each restart. The receiver keeps, per link, the last
// accepted sequence of every id; SequenceState holds those rules. Plain values; any thread.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace Mirn::ComChannelWire {

inline constexpr uint16_t kMagicMessage = 0xA81A;
inline constexpr uint16_t kMagicStats = 0xA81B;
inline constexpr uint16_t kMagicFragment = 0xA81F;
inline constexpr uint16_t kMagicFragmentLz4 = 0xA91F;
inline constexpr uint16_t kCompressedBit = 0x100;

inline constexpr int32_t kRecordHeaderSize = 10;
inline constexpr int32_t kStatsRecordSize = 46;
inline constexpr int32_t kStatsPayloadSize = 36;
inline constexpr int32_t kFragmentHeaderSize = 16;
// The largest payload the channels carry (0xFFFF, not 65536).
inline constexpr int32_t kMaxMessageSize = 0xFFFF;
// The receive buffer of a link: a com-channel datagram body is never longer.
inline constexpr int32_t kMaxDatagramSize = 2048;
// The packet sizes the editor offers; a value from a settings file is clamped to them.
inline constexpr int32_t kMinPacketSize = 256;
inline constexpr int32_t kMaxPacketSize = 2047;

int32_t clamp_packet_size(int32_t value);

inline uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t read_u32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t read_u64(const uint8_t* p);
double read_f64(const uint8_t* p);
void write_u16(uint8_t* p, uint16_t v);
void write_u32(uint8_t* p, uint32_t v);
void write_u64(uint8_t* p, uint64_t v);
void write_f64(uint8_t* p, double v);

struct LinkCounters {
    uint64_t txPackets = 0;
    uint64_t rxPackets = 0;
    double txRate = 0.0;  // kbit/s
    double rxRate = 0.0;
};

// Writers into a buffer with room for the record; each returns the bytes written.
int32_t write_message_record(uint8_t* out, uint32_t idCrc, uint16_t sequence, const uint8_t* payload, int32_t size);
int32_t write_stats_record(uint8_t* out, uint16_t sequence, const LinkCounters& counters);
void write_fragment_header(uint8_t* out, bool compressed, uint32_t idCrc, uint16_t sequence, uint32_t bodySize,
                           uint32_t offset);
// The four values of a statistics record starting at `record` (46 bytes).
LinkCounters read_stats_record(const uint8_t* record);

// The receive side's sequence rules of one link.
struct SequenceState {
    std::unordered_map<uint32_t, uint16_t> lastById;
    // Stands in for ids without an entry: starts at 0xFFFF (so a restarted sender's first
    // record, 0xFFFF, is refused and its 0x0000 accepted) and trails the newest accepted
    // sequence by at most 8192, so an id first seen late in the counter's cycle is accepted.
    uint16_t lastSequence = 0xFFFF;
    uint32_t invalidInARow = 0;

    // A record (or a completed fragmented message): accepted when newer than the id's last
    // sequence, or when maxInvalid refusals came in a row (a restarted peer), which moves every
    // id's last sequence to it. Accepting records the sequence and clears the refusal count.
    bool accept(uint32_t idCrc, uint16_t sequence, int32_t maxInvalid);
    // The first fragment of a new message: refused (and counted) like a record, but an
    // admitted one changes nothing else; its sequence is recorded when the message completes.
    bool admitFragment(uint32_t idCrc, uint16_t sequence, int32_t maxInvalid);

private:
    uint16_t lastOf(uint32_t idCrc) const;
};

}  // namespace Mirn::ComChannelWire
