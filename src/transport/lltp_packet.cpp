/*
 * Reads and writes the LLTP packet header and orders its 16-bit frame numbers. Fields are
 * big-endian: kind in byte 0, link index in 1, frame number from 2, packet count from 4 and packet
 * index from 6. The FEC kind adds the transfer length from 8, the symbol size from 12 and a CRC
 * from 14. Parsing checks the length before it reads a field, and reports the first failure
 * through the error argument.
 */
#include "transport/lltp_packet.h"

#include <cmath>

#include "utils/plain/crc32.h"

namespace Mirn::Transport {
namespace {

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) {
    // Widened before shifting, since a byte of 128 or more shifted by 24 does not fit a signed
    // int.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

PacketError error_of(PacketError::Kind kind) {
    PacketError e;
    e.kind = kind;
    return e;
}

}  // namespace

std::string PacketError::debugText() const {
    switch (kind) {
        case Kind::PacketLen: return "PacketLen { len: " + std::to_string(len) + " }";
        case Kind::Magic: return "Magic { magic: " + std::to_string(magic) + " }";
        case Kind::FecParams: return "FecParams";
        case Kind::BufferIndexOrCount:
            return "BufferIndexOrCount { index: " + std::to_string(index) + ", count: " + std::to_string(count) + " }";
        case Kind::Crc: return "Crc";
    }
    return "Unknown";
}

// The number of symbols needed, rounded up: 1000 bytes in symbols of 64 give 15.625, so 16. A
// length of 0, or 0 divided by 0, gives 0; any other length with a symbol size of 0 gives
// infinity, capped at 65535.
uint32_t lltp_source_symbols(uint32_t transferLength, uint16_t symbolSize) {
    const float k = std::ceil(static_cast<float>(transferLength) / static_cast<float>(symbolSize));
    if (std::isnan(k) || k <= 0.0f) return 0;
    if (k >= 65535.0f) return 65535;
    return static_cast<uint32_t>(k);
}

// Takes the datagram by value and writes error on failure only, so callers read it just when the
// result is empty.
std::optional<LltpPacket> parse_packet(QueuedDatagram datagram, PacketError& error) {
    const size_t n = datagram.payload.size;
    const uint8_t* p = datagram.payload.data;
    if (n < 5 || n > kMaxDatagramSize) {
        error = error_of(PacketError::Kind::PacketLen);
        error.len = static_cast<uint32_t>(n);
        return std::nullopt;
    }
    size_t headerSize = 0;
    if (p[0] == kLltpPlainKind) {
        if (n < kLltpPlainHeaderSize + 1) {
            error = error_of(PacketError::Kind::PacketLen);
            error.len = static_cast<uint32_t>(n);
            return std::nullopt;
        }
        headerSize = kLltpPlainHeaderSize;
    } else if (p[0] == kLltpFecKind) {
        // The FEC kind needs at least five bytes after its header, the plain kind above just one.
        if (n < kLltpFecHeaderSize + 5) {
            error = error_of(PacketError::Kind::PacketLen);
            error.len = static_cast<uint32_t>(n);
            return std::nullopt;
        }
        // Covers the 14 header bytes before the CRC field, not the data that follows.
        if (crc32(p, 14) != be32(p + 14)) {
            error = error_of(PacketError::Kind::Crc);
            return std::nullopt;
        }
        headerSize = kLltpFecHeaderSize;
    } else {
        error = error_of(PacketError::Kind::Magic);
        error.magic = p[0];
        return std::nullopt;
    }
    const uint32_t count = be16(p + 4);
    const uint32_t index = be16(p + 6);
    // The index starts at 0, so a count of 3 admits 0 to 2, and a count of 0 is refused with any
    // index.
    if (count > kLltpMaxBufferCount || index >= count || index >= kLltpMaxBufferCount) {
        error = error_of(PacketError::Kind::BufferIndexOrCount);
        error.index = index;
        error.count = count;
        return std::nullopt;
    }
    LltpPacket packet;
    if (p[0] == kLltpFecKind) {
        LltpFecParams fec{be32(p + 8), be16(p + 12)};
        // A symbol size of 0 can never carry a frame: refused like any other unusable pair.
        if (fec.symbolSize == 0 || fec.symbolSize > kLltpMaxSourceSymbols || fec.symbolSize % 8 != 0 ||
            lltp_source_symbols(fec.transferLength, fec.symbolSize) > kLltpMaxSourceSymbols) {
            error = error_of(PacketError::Kind::FecParams);
            return std::nullopt;
        }
        packet.fec = fec;
    }
    packet.linkIndex = p[1];
    packet.frameNo = be16(p + 2);
    packet.bufferCount = count;
    packet.bufferIndex = index;
    packet.interfaceKind = datagram.interfaceKind;
    // The offset is measured from the start of the owner's buffer, because the payload may begin
    // inside it: a payload at 32 puts the data at 32 plus the header size.
    packet.data = ByteView::of(datagram.payload.owner, static_cast<size_t>(p - datagram.payload.owner->data()) + headerSize,
                               n - headerSize);
    return packet;
}

// The buffer must have room for the header of the chosen kind, as nothing is checked here. The
// return value tells where the data begins.
size_t write_lltp_header(const LltpHeader& header, uint8_t* out) {
    out[0] = header.fec ? kLltpFecKind : kLltpPlainKind;
    out[1] = header.linkIndex;
    put16(out + 2, header.frameNo);
    put16(out + 4, header.bufferCount);
    put16(out + 6, header.bufferIndex);
    if (!header.fec) return kLltpPlainHeaderSize;
    put32(out + 8, header.fec->transferLength);
    put16(out + 12, header.fec->symbolSize);
    // Computed last, because it covers the 14 bytes written above.
    put32(out + 14, crc32(out, 14));
    return kLltpFecHeaderSize;
}

// Compares across the wrap: 1 against 65535 differs by -65534 and counts as newer. Numbers exactly
// 32768 apart have no order and compare as equal.
int compare_frame_numbers(uint32_t a, uint32_t b) {
    const int32_t d = static_cast<int32_t>(a) - static_cast<int32_t>(b);
    if (d == 0 || d == 32768 || d == -32768) return 0;
    if ((d >= -32767 && d <= -1) || d >= 32769) return -1;
    return 1;
}

// Differs from compare_frame_numbers at a distance of 32768, which counts as newer in both
// directions here: 32768 is newer than 0, and 0 newer than 32768.
bool frame_number_newer(uint32_t packet, uint32_t reference) {
    const int32_t d = static_cast<int32_t>(packet) - static_cast<int32_t>(reference);
    return (d >= 1 && d <= 32768) || d <= -32768;
}

}  // namespace Mirn::Transport
