#pragma once
// The GigE Vision control protocol (GVCP) on the wire: the commands this program sends to
// cameras, byte for byte, and the reading of their acknowledges. Shared by the discovery, the
// control channel and the register synchronisation, and by the test camera's own checks.
//
// Pure functions over bytes: any thread. All multi-byte fields are big-endian. The trap: every
// byte read here comes from the network; parsers check sizes before they read and never trust a
// length field beyond the datagram.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Mirn {

// One camera as its discovery acknowledge describes it, all fields as text.
struct GigECameraInfo {
    std::string mac;                // "%02X-%02X-%02X-%02X-%02X-%02X", high part first
    std::string ip;                 // current IPv4 address
    std::string manufacturer;
    std::string model;
    std::string deviceVersion;
    std::string manufacturerInfo;
    std::string serial;
    std::string userName;
    std::string adapterIp;          // the adapter whose socket received the acknowledge
    std::string displayName;        // ip, manufacturer, model separated by blanks

    bool operator==(const GigECameraInfo&) const = default;
};

namespace gvcp {

constexpr int32_t kPort = 3956;
constexpr uint8_t kKey = 0x42;
constexpr uint8_t kFlagAckRequired = 0x01;

enum Command : uint16_t {
    DISCOVERY_CMD = 0x0002,
    DISCOVERY_ACK = 0x0003,
    READREG_CMD = 0x0080,
    READREG_ACK = 0x0081,
    WRITEREG_CMD = 0x0082,
    WRITEREG_ACK = 0x0083,
    READMEM_CMD = 0x0084,
    READMEM_ACK = 0x0085,
    WRITEMEM_CMD = 0x0086,
    WRITEMEM_ACK = 0x0087,
};

// Bootstrap registers.
constexpr uint32_t kRegFirstUrl = 0x0200;  // 512 bytes of text
constexpr uint32_t kRegCcp = 0x0A00;       // control channel privilege
constexpr uint32_t kRegScp0 = 0x0D00;      // stream channel 0 port
constexpr uint32_t kRegScps0 = 0x0D04;     // stream channel 0 packet size
constexpr uint32_t kRegScda0 = 0x0D18;     // stream channel 0 destination address
constexpr int32_t kFirstUrlSize = 512;

constexpr uint16_t kStatusSuccess = 0x0000;
constexpr uint16_t kStatusPacketResend = 0x0100;
constexpr uint16_t kStatusAccessDenied = 0x8006;
constexpr uint16_t kStatusBusy = 0x8007;

constexpr int32_t kDiscoveryAckSize = 256;

// 0x0000 and 0x0100 both mean the command succeeded.
inline bool status_success(uint16_t status) { return (status & 0xFEFF) == 0; }
// "GEV_STATUS_ACCESS_DENIED", ...; "unknown" for a status it does not name.
const char* gev_status_name(uint16_t status);

uint16_t read_u16(const uint8_t* p);
uint32_t read_u32(const uint8_t* p);
void write_u16(uint8_t* p, uint16_t value);
void write_u32(uint8_t* p, uint32_t value);

// 42 01 00 02 00 00 FF FF
std::vector<uint8_t> discovery_command();
// READREG of the given addresses; the length field is 4 per address.
std::vector<uint8_t> readreg_command(uint16_t requestId, const std::vector<uint32_t>& addresses);
// READREG whose length field is `lengthField` (what the register synchronisation puts there for
// reads of fewer than 4 bytes) with the given addresses.
std::vector<uint8_t> readreg_command(uint16_t requestId, uint16_t lengthField, const std::vector<uint32_t>& addresses);
// WRITEREG of one register: 16 bytes.
std::vector<uint8_t> writereg_command(uint16_t requestId, uint32_t address, uint32_t value);
// WRITEREG of consecutive registers from `data` as it stands (4 bytes per register, a trailing
// part left out).
std::vector<uint8_t> writereg_bytes_command(uint16_t requestId, uint32_t address, const uint8_t* data, int32_t size);
// READMEM: u32 address, u16 zero, u16 count: 16 bytes.
std::vector<uint8_t> readmem_command(uint16_t requestId, uint32_t address, uint16_t count);
// WRITEMEM: u32 address then the bytes as they stand.
std::vector<uint8_t> writemem_command(uint16_t requestId, uint32_t address, const uint8_t* data, int32_t size);

struct AckHeader {
    uint16_t status = 0;
    uint16_t code = 0;
    uint16_t length = 0;  // payload bytes after the header
    uint16_t ackId = 0;
};
// The header of a datagram of at least 8 bytes.
std::optional<AckHeader> parse_ack_header(const uint8_t* data, int32_t size);

// A DISCOVERY_ACK of exactly 256 bytes with status 0 and length 248; the text fields end at
// their first NUL or their own end. The adapter address fills adapterIp. None otherwise.
std::optional<GigECameraInfo> parse_discovery_ack(const uint8_t* data, int32_t size, const std::string& adapterIp);

}  // namespace gvcp
}  // namespace Mirn
