// GVCP datagrams byte for byte, the discovery acknowledge and the first-URL rules.

#include <gtest/gtest.h>

#include "gige_test_support.h"
#include "modules/video_capture/gig_e_command_channel_state.h"
#include "network/gvcp_wire.h"

namespace Mirn {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(GvcpWire, CommandsAreByteExact) {
    // The header is eight bytes: 0x42, a flag byte, then command, payload length and request id as
    // big-endian 16-bit values. Discovery has length 0, so nothing follows its id 0xFFFF.
    EXPECT_EQ(gvcp::discovery_command(), (Bytes{0x42, 0x01, 0x00, 0x02, 0x00, 0x00, 0xFF, 0xFF}));
    // The heartbeat: READREG of CCP.
    EXPECT_EQ(gvcp::readreg_command(0x1234, {0x0A00}),
              (Bytes{0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x12, 0x34, 0x00, 0x00, 0x0A, 0x00}));
    // The control-privilege request: WRITEREG CCP = 1, 16 bytes.
    EXPECT_EQ(gvcp::writereg_command(7, 0x0A00, 1),
              (Bytes{0x42, 0x01, 0x00, 0x82, 0x00, 0x08, 0x00, 0x07, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x01}));
    // The payload is a 32-bit address, two zero bytes and a 16-bit count, so 512 appears as 0x02
    // 0x00.
    EXPECT_EQ(gvcp::readmem_command(0xFFFF, 0x8000, 512),
              (Bytes{0x42, 0x01, 0x00, 0x84, 0x00, 0x08, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x02, 0x00}));
    // Raw bytes are already in wire order and must come out unswapped, unlike the integer value
    // given to writereg_command.
    const uint8_t four[] = {0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(gvcp::writereg_bytes_command(2, 0x30028, four, 4),
              (Bytes{0x42, 0x01, 0x00, 0x82, 0x00, 0x08, 0x00, 0x02, 0x00, 0x03, 0x00, 0x28, 0xDE, 0xAD, 0xBE, 0xEF}));
    const uint8_t eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The last argument counts data only. The length field adds the four address bytes, 8 + 4 =
    // 0x0C, and the eight-byte header brings the datagram to 20.
    const Bytes writemem = gvcp::writemem_command(3, 0x30008, eight, 8);
    EXPECT_EQ(writemem, (Bytes{0x42, 0x01, 0x00, 0x86, 0x00, 0x0C, 0x00, 0x03, 0x00, 0x03, 0x00, 0x08, 1, 2, 3, 4,
                               5, 6, 7, 8}));
    EXPECT_EQ(writemem.size(), 20u);
    // A read of two bytes keeps its length in the header but carries no address.
    EXPECT_EQ(gvcp::readreg_command(9, 2, {}), (Bytes{0x42, 0x01, 0x00, 0x80, 0x00, 0x02, 0x00, 0x09}));
}

// Success is more than zero: 0x0100 passes too, while 0x0001 fails although its top bit is clear.
TEST(GvcpWire, StatusNamesAndSuccess) {
    EXPECT_TRUE(gvcp::status_success(0x0000));
    EXPECT_TRUE(gvcp::status_success(0x0100));
    EXPECT_FALSE(gvcp::status_success(0x8006));
    EXPECT_FALSE(gvcp::status_success(0x0001));
    EXPECT_STREQ(gvcp::gev_status_name(0x8006), "GEV_STATUS_ACCESS_DENIED");
    EXPECT_STREQ(gvcp::gev_status_name(0x8007), "GEV_STATUS_BUSY");
    EXPECT_STREQ(gvcp::gev_status_name(0x8FFF), "GEV_STATUS_ERROR");
    EXPECT_STREQ(gvcp::gev_status_name(0x1234), "unknown");
}

// Builds a valid 256-byte acknowledge, 8 header bytes plus 248 of payload, for the test to damage
// one field at a time. Offsets count from the start of the datagram, so payload offset 10 is index
// 18.
Bytes discovery_ack() {
    Bytes d(256, 0);
    d[2] = 0x00, d[3] = 0x03, d[4] = 0x00, d[5] = 248;
    const uint8_t mac[] = {0x00, 0x30, 0x53, 0x01, 0xAB, 0xCD};
    std::copy(mac, mac + 6, d.begin() + 18);
    d[44] = 192, d[45] = 168, d[46] = 7, d[47] = 9;
    std::fill(d.begin() + 80, d.begin() + 112, 'M');  // 32 bytes without NUL
    const std::string model = "Cam\0junk";
    std::copy(model.begin(), model.end(), d.begin() + 112);
    const std::string serial = "SN42";
    std::copy(serial.begin(), serial.end(), d.begin() + 224);
    return d;
}

TEST(GvcpWire, DiscoveryAcknowledge) {
    const Bytes d = discovery_ack();
    std::optional<GigECameraInfo> info = gvcp::parse_discovery_ack(d.data(), 256, "192.168.7.1");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mac, "00-30-53-01-AB-CD");
    EXPECT_EQ(info->ip, "192.168.7.9");
    EXPECT_EQ(info->manufacturer, std::string(32, 'M'));  // exactly its own field, not beyond
    EXPECT_EQ(info->model, "Cam");
    EXPECT_EQ(info->serial, "SN42");
    EXPECT_EQ(info->adapterIp, "192.168.7.1");
    EXPECT_EQ(info->displayName, "192.168.7.9 " + std::string(32, 'M') + " Cam");

    Bytes longer = d;
    longer.push_back(0);
    // The size must be exactly 256: one byte less or more is refused even though the header is
    // intact.
    EXPECT_FALSE(gvcp::parse_discovery_ack(d.data(), 255, ""));
    EXPECT_FALSE(gvcp::parse_discovery_ack(longer.data(), 257, ""));
    Bytes failed = d;
    failed[1] = 1;
    EXPECT_FALSE(gvcp::parse_discovery_ack(failed.data(), 256, ""));
    // The datagram keeps its 256 bytes here; only the length in its header disagrees.
    Bytes wrongLength = d;
    wrongLength[5] = 247;
    EXPECT_FALSE(gvcp::parse_discovery_ack(wrongLength.data(), 256, ""));
}

TEST(GvcpWire, FirstUrl) {
    TestUtil::SafeLog log;
    struct Case {
        std::string url;
        bool ok;
        uint32_t address, size;
        const char* message;
    };
    // Address and size are hexadecimal with or without 0x, and the scheme ignores case. A trailing
    // semicolon adds an empty fourth part, nine hex digits do not fit 32 bits, and 4000001 is one
    // byte over the limit.
    const Case cases[] = {
        {"Local:camera.zip;8000;1A2B", true, 0x8000, 0x1A2B, nullptr},
        {"LOCAL:cam.xml;0x10000;0x200", true, 0x10000, 0x200, nullptr},
        {"File:///tmp/cam.xml", false, 0, 0, "does not contain local"},
        {"http://example.com/cam.xml", false, 0, 0, "does not contain local"},
        {"Local:cam.xml;8000;1A2B;", false, 0, 0, "splits into 4 parts"},
        {"Local:cam.xml;123456789;10", false, 0, 0, "Unable to parse hex (123456789)"},
        {"Local:cam.xml;8000;4000001", false, 0, 0, "Xml size too large"},  // above 64 MiB, nothing allocated
    };
    for (const Case& c : cases) {
        uint32_t address = 0, size = 0;
        EXPECT_EQ(parse_first_url(c.url, address, size), c.ok) << c.url;
        // The outputs are compared only on success; after a failure the logged reason is what
        // counts.
        if (c.ok) {
            EXPECT_EQ(address, c.address) << c.url;
            EXPECT_EQ(size, c.size) << c.url;
        } else {
            EXPECT_TRUE(log.has(c.message)) << c.url << "\n" << log.dump();
        }
    }
}

}  // namespace
}  // namespace Mirn
