/*
 * Builds GVCP command datagrams and parses the acknowledges that come back. Each command builder
 * starts from header(), which allocates the whole datagram zero-filled, and then writes its
 * payload from byte 8 on. The parsers return nothing unless the size fits, and copy what they
 * read, so no result points into the receive buffer.
 */
#include "network/gvcp_wire.h"

#include <cstdio>

namespace Mirn::gvcp {
namespace {

// The buffer is 8 + length bytes, so length has to cover everything the caller writes afterwards.
// Bytes left unwritten go out as zero.
std::vector<uint8_t> header(uint16_t command, uint16_t length, uint16_t requestId) {
    std::vector<uint8_t> d(8 + length, 0);
    d[0] = kKey;
    d[1] = kFlagAckRequired;
    write_u16(&d[2], command);
    write_u16(&d[4], length);
    write_u16(&d[6], requestId);
    return d;
}

// The size bound comes before the byte is read, so a field filled to its last byte without a NUL
// yields all its characters and never reads into the next field.
std::string field_text(const uint8_t* p, size_t size) {
    size_t n = 0;
    while (n < size && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

const char* gev_status_name(uint16_t status) {
    switch (status) {
        case 0x0000: return "GEV_STATUS_SUCCESS";
        case 0x0100: return "GEV_STATUS_PACKET_RESEND";
        case 0x8001: return "GEV_STATUS_NOT_IMPLEMENTED";
        case 0x8002: return "GEV_STATUS_INVALID_PARAMETER";
        case 0x8003: return "GEV_STATUS_INVALID_ADDRESS";
        case 0x8004: return "GEV_STATUS_WRITE_PROTECT";
        case 0x8005: return "GEV_STATUS_BAD_ALIGNMENT";
        case 0x8006: return "GEV_STATUS_ACCESS_DENIED";
        case 0x8007: return "GEV_STATUS_BUSY";
        case 0x800C: return "GEV_STATUS_PACKET_UNAVAILABLE";
        case 0x800D: return "GEV_STATUS_DATA_OVERRUN";
        case 0x800E: return "GEV_STATUS_INVALID_HEADER";
        case 0x8010: return "GEV_STATUS_PACKET_NOT_YET_AVAILABLE";
        case 0x8011: return "GEV_STATUS_PACKET_AND_PREV_REMOVED_FROM_MEMORY";
        case 0x8012: return "GEV_STATUS_PACKET_REMOVED_FROM_MEMORY";
        case 0x8013: return "GEV_STATUS_NO_REF_TIME";
        case 0x8014: return "GEV_STATUS_PACKET_TEMPORARILY_UNAVAILABLE";
        case 0x8015: return "GEV_STATUS_OVERFLOW";
        case 0x8016: return "GEV_STATUS_ACTION_LATE";
        case 0x8017: return "GEV_STATUS_LEADER_TRAILER_OVERFLOW";
        case 0x8FFF: return "GEV_STATUS_ERROR";
        default: return "unknown";
    }
}

uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t read_u32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void write_u16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}
void write_u32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

std::vector<uint8_t> discovery_command() {
    std::vector<uint8_t> d = header(DISCOVERY_CMD, 0, 0xFFFF);
    return d;
}

// The length field is 16 bits wide, so it holds for at most 16383 addresses.
std::vector<uint8_t> readreg_command(uint16_t requestId, const std::vector<uint32_t>& addresses) {
    return readreg_command(requestId, static_cast<uint16_t>(4 * addresses.size()), addresses);
}

std::vector<uint8_t> readreg_command(uint16_t requestId, uint16_t lengthField, const std::vector<uint32_t>& addresses) {
    std::vector<uint8_t> d = header(READREG_CMD, static_cast<uint16_t>(4 * addresses.size()), requestId);
    // Replaces only the announced length. The datagram keeps its real size: one address with a
    // lengthField of 2 still makes 12 bytes.
    write_u16(&d[4], lengthField);
    for (size_t i = 0; i < addresses.size(); ++i) write_u32(&d[8 + 4 * i], addresses[i]);
    return d;
}

std::vector<uint8_t> writereg_command(uint16_t requestId, uint32_t address, uint32_t value) {
    std::vector<uint8_t> d = header(WRITEREG_CMD, 8, requestId);
    write_u32(&d[8], address);
    write_u32(&d[12], value);
    return d;
}

// Each register becomes an address and value pair of 8 bytes. With size 10 and address 0x0D00,
// pairs is 2: the payload is 16 bytes for 0x0D00 and 0x0D04, and the last two data bytes are
// dropped.
std::vector<uint8_t> writereg_bytes_command(uint16_t requestId, uint32_t address, const uint8_t* data, int32_t size) {
    const int32_t pairs = size / 4;
    std::vector<uint8_t> d = header(WRITEREG_CMD, static_cast<uint16_t>(8 * pairs), requestId);
    for (int32_t i = 0; i < pairs; ++i) {
        write_u32(&d[8 + 8 * i], address + 4u * static_cast<uint32_t>(i));
        // Copied in memory order without a swap, so the data must already be in wire order, unlike
        // the value given to writereg_command.
        for (int32_t b = 0; b < 4; ++b) d[12 + 8 * i + b] = data[4 * i + b];
    }
    return d;
}

std::vector<uint8_t> readmem_command(uint16_t requestId, uint32_t address, uint16_t count) {
    std::vector<uint8_t> d = header(READMEM_CMD, 8, requestId);
    write_u32(&d[8], address);
    // Bytes 12 and 13 are the zero half before the count; they keep the zero from header().
    write_u16(&d[14], count);
    return d;
}

// The payload is the 4 address bytes plus the data, so size may be at most 65531 for the 16-bit
// length to hold. The size is not padded or rounded here.
std::vector<uint8_t> writemem_command(uint16_t requestId, uint32_t address, const uint8_t* data, int32_t size) {
    std::vector<uint8_t> d = header(WRITEMEM_CMD, static_cast<uint16_t>(4 + size), requestId);
    write_u32(&d[8], address);
    for (int32_t i = 0; i < size; ++i) d[12 + i] = data[i];
    return d;
}

std::optional<AckHeader> parse_ack_header(const uint8_t* data, int32_t size) {
    // Only the 8 header bytes are guaranteed afterwards. The returned length is the sender's
    // claim, so a caller must compare it with the received size before reading the payload.
    if (!data || size < 8) return std::nullopt;
    return AckHeader{read_u16(data), read_u16(data + 2), read_u16(data + 4), read_u16(data + 6)};
}

std::optional<GigECameraInfo> parse_discovery_ack(const uint8_t* data, int32_t size, const std::string& adapterIp) {
    // The exact size makes all fixed offsets below valid; the last field, at 240 with 16 bytes,
    // ends right at 256.
    if (!data || size != kDiscoveryAckSize) return std::nullopt;
    if (read_u16(data) != 0 || read_u16(data + 2) != DISCOVERY_ACK || read_u16(data + 4) != 248) return std::nullopt;
    GigECameraInfo info;
    // Serves both texts: the MAC takes 17 characters and the longest IPv4 address 15, plus the
    // NUL.
    char text[32];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", data[18], data[19], data[20], data[21], data[22],
                  data[23]);
    info.mac = text;
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", data[44], data[45], data[46], data[47]);
    info.ip = text;
    // The offsets count from the start of the datagram, so they include the 8 header bytes.
    info.manufacturer = field_text(data + 80, 32);
    info.model = field_text(data + 112, 32);
    info.deviceVersion = field_text(data + 144, 32);
    info.manufacturerInfo = field_text(data + 176, 48);
    info.serial = field_text(data + 224, 16);
    info.userName = field_text(data + 240, 16);
    info.adapterIp = adapterIp;
    info.displayName = info.ip + " " + info.manufacturer + " " + info.model;
    return info;
}

}  // namespace Mirn::gvcp
