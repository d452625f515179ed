#pragma once
// The LLTP packet: one frame slice ("O", 8-byte header) or one RaptorQ encoding packet ("Z",
// 18-byte header with transfer length, symbol size and a CRC-32 of header bytes 0..13), all
// fields big-endian, inside a link datagram of type Lltp. The parser takes the datagram without
// its type byte, checks every field before anything is sized from it, and never copies the
// payload. Frame numbers are 16-bit serial numbers; a sender starts at 64535. Any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "transport/link_datagram.h"

namespace Mirn::Transport {

inline constexpr uint8_t kLltpPlainKind = 'O';
inline constexpr uint8_t kLltpFecKind = 'Z';
inline constexpr size_t kLltpPlainHeaderSize = 8;
inline constexpr size_t kLltpFecHeaderSize = 18;
inline constexpr uint32_t kLltpMaxBufferCount = 10000;
inline constexpr uint16_t kLltpFirstFrameNumber = 64535;
inline constexpr uint32_t kLltpMaxSourceSymbols = 56403;  // RFC 6330's largest K'

struct LltpFecParams {
    uint32_t transferLength = 0;
    uint16_t symbolSize = 0;
    bool operator==(const LltpFecParams&) const = default;
};

struct LltpPacket {
    ByteView data;  // the payload after the header; never empty
    uint32_t linkIndex = 0;
    uint32_t frameNo = 0;
    uint32_t bufferCount = 0;
    uint32_t bufferIndex = 0;
    std::optional<LltpFecParams> fec;
    uint8_t interfaceKind = 0;
};

struct PacketError {
    enum class Kind : uint8_t { PacketLen, Magic, FecParams, BufferIndexOrCount, Crc };
    Kind kind = Kind::PacketLen;
    uint32_t len = 0;    // PacketLen
    uint32_t magic = 0;  // Magic
    uint32_t index = 0;  // BufferIndexOrCount
    uint32_t count = 0;  // BufferIndexOrCount
    // The debug form the depayloader logs: "PacketLen { len: 5 }", "Crc", ...
    std::string debugText() const;
};

// Parses one LLTP datagram. On failure `error` says why and the datagram is released.
std::optional<LltpPacket> parse_packet(QueuedDatagram datagram, PacketError& error);

// K = ceil(L / T) in single precision, saturated to 0..65535 as the header check counts it.
uint32_t lltp_source_symbols(uint32_t transferLength, uint16_t symbolSize);

struct LltpHeader {
    uint8_t linkIndex = 0;
    uint16_t frameNo = 0;
    uint16_t bufferCount = 0;
    uint16_t bufferIndex = 0;
    std::optional<LltpFecParams> fec;
};
// Writes the 8 or 18 header bytes (with the CRC for "Z") and returns the count.
size_t write_lltp_header(const LltpHeader& header, uint8_t* out);

// Serial-number order of 16-bit frame numbers: negative when a is older than b, positive when
// newer, 0 when equal or exactly 32768 apart.
int compare_frame_numbers(uint32_t a, uint32_t b);
// True when `packet` counts as newer than `reference` (1 <= d <= 32768 or d <= -32768).
bool frame_number_newer(uint32_t packet, uint32_t reference);

}  // namespace Mirn::Transport
