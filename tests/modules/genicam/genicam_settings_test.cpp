// The operator's configured feature values applied to a described camera on every update, with
// the camera's answers played into the read requests.

#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "config/log_capture.h"
#include "generated_settings/panorama_video_settings.h"
#include "modules/genicam/genicam_fixtures.h"
#include "modules/genicam/genicam_xml.h"

namespace Mirn {
namespace {

using namespace genicam;
using Config::GenicamSyncMethod;
using TestUtil::answer_read;
using TestUtil::queued_write;

// Width: an 8-byte register; Gain: a float register; Reverse: a Boolean with OnValue 3; Fire: a
// command register; Mode: an enumeration; Fixed: a literal integer.
const char* const kCamera = R"(
  <Integer Name="Width"><pValue>WidthReg</pValue></Integer>
  <IntReg Name="WidthReg"><Address>0x100</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Integer Name="Fixed"><Value>5</Value></Integer>
  <Float Name="Gain"><pValue>GainReg</pValue></Float>
  <FloatReg Name="GainReg"><Address>0x110</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
  <Boolean Name="Reverse"><pValue>ReverseReg</pValue><OnValue>3</OnValue></Boolean>
  <IntReg Name="ReverseReg"><Address>0x120</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Enumeration Name="Mode"><pValue>ModeReg</pValue><EnumEntry Name="A"><Value>1</Value></EnumEntry></Enumeration>
  <IntReg Name="ModeReg"><Address>0x130</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Command Name="Fire"><pValue>FireReg</pValue><CommandValue>2</CommandValue></Command>
  <IntReg Name="FireReg"><Address>0x140</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort></IntReg>
  <Command Name="Empty"><pValue>EmptyReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="EmptyReg"><Address>0x150</Address><Length>0</Length><AccessMode>WO</AccessMode><pPort>Device</pPort></IntReg>
)";

// The bytes come out in the host's order, which on a little-endian host is what the float
// registers here expect, as none of them sets Endianess.
std::vector<uint8_t> float_bytes(float f) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
}

// The first applySettings asks for every configured register; the camera then answers.
GenicamXml camera_with_answers(Config::GenicamSettings& settings, float gain = 10.0f) {
    GenicamXml xml = TestUtil::load_genicam(kCamera);
    // EXPECT is used because ASSERT can't return from a function that has a result; a failed load
    // is recorded and the helper carries on.
    EXPECT_TRUE(xml);
    xml.applySettings(settings, nullptr);
    // Although settings are configured, nothing may be queued yet: the camera's present values are
    // still unknown, and a write waits for them.
    EXPECT_TRUE(xml.writeRequests().empty());
    // The lowest byte comes first, so Width reads 0x20. The results of these calls are ignored on
    // purpose: a register that the settings don't name has no request, its answer is dropped, and
    // one helper serves tests that configure only some features.
    answer_read(xml, 0x100, {0x20, 0, 0, 0, 0, 0, 0, 0});
    answer_read(xml, 0x110, float_bytes(gain));
    answer_read(xml, 0x120, {0, 0, 0, 0});
    answer_read(xml, 0x130, {0, 0, 0, 0});
    return xml;
}

TEST(GenicamSettings, IntegerIsTheLowAndHighWords) {
    Config::GenicamSettings settings;
    // The two numbers are the low and the high 32 bits. The low word must be widened without its
    // sign: extending -1 would set the upper four bytes to 0xFF as well and lose the configured
    // high word of 0.
    settings.integer_configs.push_back({"Width", -1, 0, GenicamSyncMethod::none});
    GenicamXml xml = camera_with_answers(settings);
    xml.applySettings(settings, nullptr);
    // -1 and 0 make 4294967295, not -1.
    EXPECT_EQ(queued_write(xml, 0x100), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
}

// Covers both directions of synchronisation: polling moves the camera's value into the settings,
// while copying from a master moves the master's value into the follower's settings and from there
// to the camera.
TEST(GenicamSettings, PollFollowsTheCameraAndMasterIsCopied) {
    Config::GenicamSettings settings;
    settings.integer_configs.push_back({"Width", 7, 7, GenicamSyncMethod::poll_from_device});
    settings.float_configs.push_back({"Gain", 1.0f, GenicamSyncMethod::poll_from_device});
    GenicamXml xml = camera_with_answers(settings, 12.5f);
    xml.applySettings(settings, nullptr);
    // The configured 7/7 and 1.0 differ from the camera's 0x20 and 12.5, yet no write may follow,
    // since with polling the settings give way. The 64-bit 0x20 is split back into a low word of
    // 0x20 and a high word of 0.
    EXPECT_TRUE(xml.writeRequests().empty());
    EXPECT_EQ(settings.integer_configs[0].value_a, 0x20);
    EXPECT_EQ(settings.integer_configs[0].value_b, 0);
    EXPECT_EQ(settings.float_configs[0].value, 12.5f);

    Config::GenicamSettings master;
    master.integer_configs.push_back({"Width", 1, 0, GenicamSyncMethod::none});
    master.integer_configs.push_back({"Width", 0x40, 0, GenicamSyncMethod::none});  // the last one wins
    Config::GenicamSettings follower;
    follower.integer_configs.push_back({"Width", 0, 0, GenicamSyncMethod::get_from_master});
    // The helper's own update runs without a master and must queue nothing; the follower gets its
    // value in the next call, which passes one.
    GenicamXml second = camera_with_answers(follower);
    second.applySettings(follower, &master);
    EXPECT_EQ(follower.integer_configs[0].value_a, 0x40);
    // The copied 0x40 differs from the camera's 0x20, so the same update that changes the
    // follower's settings also queues the write.
    EXPECT_EQ(queued_write(second, 0x100), (std::vector<uint8_t>{0x40, 0, 0, 0, 0, 0, 0, 0}));
}

// Checks when a difference counts as a change for floats, and which raw numbers stand for a
// Boolean and an enumeration entry in the register.
TEST(GenicamSettings, FloatToleranceBooleanAndEnumeration) {
    struct Case {
        float camera;
        bool written;
    };
    // With 10.0 configured, a reading off by about 0.0001 is close enough to leave alone, while
    // one off by about 0.001 is corrected. The exact match shows that equal values cause no write.
    for (const Case& c : std::initializer_list<Case>{{10.0001f, false}, {10.001f, true}, {10.0f, false}}) {
        SCOPED_TRACE(c.camera);
        Config::GenicamSettings settings;
        settings.float_configs.push_back({"Gain", 10.0f, GenicamSyncMethod::none});
        GenicamXml xml = camera_with_answers(settings, c.camera);
        xml.applySettings(settings, nullptr);
        // An empty vector means that no write was queued. When there is one, it carries the
        // configured 10.0, not the camera's reading.
        EXPECT_EQ(queued_write(xml, 0x110), c.written ? float_bytes(10.0f) : std::vector<uint8_t>{});
    }
    Config::GenicamSettings settings;
    settings.boolean_configs.push_back({"Reverse", true});
    settings.enumeration_configs.push_back({"Mode", 1});
    GenicamXml xml = camera_with_answers(settings);
    xml.applySettings(settings, nullptr);
    // True is written as the node's OnValue of 3 rather than as 1, and the enumeration writes its
    // configured number directly, lowest byte first.
    EXPECT_EQ(queued_write(xml, 0x120), (std::vector<uint8_t>{3, 0, 0, 0}));
    EXPECT_EQ(queued_write(xml, 0x130), (std::vector<uint8_t>{1, 0, 0, 0}));
    // false with no OffValue writes 0 (the camera now reports 3, which is the OnValue).
    answer_read(xml, 0x120, {3, 0, 0, 0});
    settings.boolean_configs[0].value = false;
    xml.applySettings(settings, nullptr);
    // The write list keeps one entry per register, so the zeros replace the 3 queued earlier at
    // this address.
    EXPECT_EQ(queued_write(xml, 0x120), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(GenicamSettings, CommandsFireEveryNthUpdate) {
    Config::GenicamSettings settings;
    // The last number is the interval in updates. Counting starts at 0, so with 5 the command
    // fires on updates 0, 5 and 10 of the twelve.
    settings.command_configs.push_back({"Fire", true, 5});
    GenicamXml xml = TestUtil::load_genicam(kCamera);
    ASSERT_TRUE(xml);
    std::vector<uint64_t> fired;
    int64_t last_stamp = 0;
    for (uint64_t call = 0; call < 12; ++call) {
        xml.applySettings(settings, nullptr);
        const WriteRequest* w = TestUtil::write_request(xml, 0x140);
        // A queued write stays in the list after it fired, so finding it proves nothing about this
        // update; a raised stamp does. The bytes are the same each time and no write is
        // acknowledged here, so the rising stamp also shows that commands don't wait as repeated
        // identical writes otherwise do.
        if (w && w->stamp != last_stamp) {
            fired.push_back(call);
            last_stamp = w->stamp;
        }
    }
    EXPECT_EQ(fired, (std::vector<uint64_t>{0, 5, 10}));
    EXPECT_EQ(queued_write(xml, 0x140), (std::vector<uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ(xml.updateCount(), 12u);

    // N of 0 or below fires on every update; a command register of length 0 is skipped with
    // one message.
    Config::GenicamSettings every;
    every.command_configs.push_back({"Fire", true, 0});
    every.command_configs.push_back({"Empty", true, 1});
    every.command_configs.push_back({"Fire", false, 1});
    GenicamXml other = TestUtil::load_genicam(kCamera);
    TestUtil::LogCapture log;
    for (int i = 0; i < 3; ++i) other.applySettings(every, nullptr);
    // Three updates give exactly three stamps: the entry with interval 0 fires each time, and the
    // disabled entry for the same command adds none.
    EXPECT_EQ(TestUtil::write_request(other, 0x140)->stamp, 3);
    EXPECT_FALSE(TestUtil::write_request(other, 0x150));
    // The message appears once over three updates, so a command that can't be sent doesn't fill
    // the log.
    EXPECT_EQ(log.count("Command Empty has a register of 0 bytes"), 1) << log.dump();
}

// A literal has no register behind it, so the attempt fails without any answer from the camera. A
// configured name that the description lacks must not queue anything either.
TEST(GenicamSettings, LiteralIntegerIsReportedNotWritten) {
    Config::GenicamSettings settings;
    settings.integer_configs.push_back({"Fixed", 6, 0, GenicamSyncMethod::none});
    settings.integer_configs.push_back({"NotOnThisCamera", 6, 0, GenicamSyncMethod::none});
    GenicamXml xml = TestUtil::load_genicam(kCamera);
    TestUtil::LogCapture log;
    xml.applySettings(settings, nullptr);
    xml.applySettings(settings, nullptr);
    // Unlike the message for an empty command register, this one is repeated on each update.
    EXPECT_EQ(log.count("Error: Attempt to write to read only integer (Fixed)"), 2) << log.dump();
    EXPECT_TRUE(xml.writeRequests().empty());
}

TEST(GenicamSettings, DeviceResetAndTemperature) {
    // Both features appear twice under one name. The first DeviceReset leads to a register on a
    // port other than the device, so the reset has to go on to the second. The two temperatures
    // differ only in address, which lets the test answer one and leave the other waiting.
    GenicamXml xml = TestUtil::load_genicam(R"(
      <Command Name="DeviceReset"><pValue>Missing</pValue><CommandValue>1</CommandValue></Command>
      <Command Name="DeviceReset"><pValue>ResetReg</pValue><CommandValue>1</CommandValue></Command>
      <IntReg Name="Missing"><Address>0x10</Address><Length>4</Length><pPort>Elsewhere</pPort></IntReg>
      <Port Name="Elsewhere"/>
      <IntReg Name="ResetReg"><Address>0x20</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort></IntReg>
      <Float Name="DeviceTemperature"><pValue>T1</pValue></Float>
      <Float Name="DeviceTemperature"><pValue>T2</pValue></Float>
      <FloatReg Name="T1"><Address>0x30</Address><Length>4</Length><pPort>Device</pPort></FloatReg>
      <FloatReg Name="T2"><Address>0x34</Address><Length>4</Length><pPort>Device</pPort></FloatReg>)");
    ASSERT_TRUE(xml);
    xml.resetDevice();
    EXPECT_EQ(queued_write(xml, 0x20), (std::vector<uint8_t>{1, 0, 0, 0}));
    // This call is needed for more than its result of -1: it also queues the read requests that
    // the next answer fills. It must go past the unanswered T1 and ask for T2 too, or the answer
    // at 0x34 would find no request.
    EXPECT_EQ(xml.deviceTemperature(), -1.0f);
    answer_read(xml, 0x34, float_bytes(41.5f));  // the first one still unanswered
    EXPECT_EQ(xml.deviceTemperature(), 41.5f);

    GenicamXml none = TestUtil::load_genicam("<Integer Name=\"X\"><Value>1</Value></Integer>");
    TestUtil::LogCapture log;
    none.resetDevice();
    EXPECT_TRUE(log.has("Failed to send DeviceReset command to camera", "warn")) << log.dump();
    EXPECT_TRUE(none.writeRequests().empty());
    // A missing temperature node gives the same -1 as one that is still unanswered, so callers
    // can't tell the two apart by the value.
    EXPECT_EQ(none.deviceTemperature(), -1.0f);
}

// PayloadSize in the forms cameras give it: a literal, an Integer over a register, a register
// itself, and (as aravis's fake camera has it) an IntSwissKnife over Width, Height and the bits
// per pixel in PixelFormat. Read once the registers it needs are answered; a node of another
// kind is no size, and a description without it has none.
TEST(GenicamSettings, PayloadSizeInEachForm) {
    // These registers are put in front of every case, but only those that the size depends on get
    // requested. They are big-endian, so the answers below list the highest byte first.
    const char* const kRegisters = R"(
      <IntReg Name="SizeReg"><Address>0x40</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
      <IntReg Name="Width"><Address>0x44</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
      <IntReg Name="Height"><Address>0x48</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
      <IntReg Name="PixelFormat"><Address>0x4C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>)";
    // Presence and value are separate results: a size over a register is present from the start,
    // but has no value until the camera has answered.
    struct Case {
        const char* what;
        std::string nodes;
        bool present;
        std::optional<int64_t> size;  // once the registers are answered
    };
    const Case cases[] = {
        {"literal", "<Integer Name=\"PayloadSize\"><Value>3072</Value></Integer>", true, 3072},
        {"Integer over a register", "<Integer Name=\"PayloadSize\"><pValue>SizeReg</pValue></Integer>", true, 0x12345},
        {"register", "<IntReg Name=\"PayloadSize\"><Address>0x40</Address><Length>4</Length><AccessMode>RO</AccessMode>"
                     "<pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>",
         true, 0x12345},
        // 640 x 480 of a 12-bit format (0x010C0000 | id): 640 x 480 x 12 / 8 bytes.
        {"IntSwissKnife", "<IntSwissKnife Name=\"PayloadSize\"><pVariable Name=\"WIDTH\">Width</pVariable>"
                          "<pVariable Name=\"HEIGHT\">Height</pVariable><pVariable Name=\"PIXELFORMAT\">PixelFormat</pVariable>"
                          "<Formula>WIDTH * HEIGHT * ((PIXELFORMAT>>16)&amp;0xFF) / 8</Formula></IntSwissKnife>",
         true, 460800},
        {"a float", "<Float Name=\"PayloadSize\"><Value>3072</Value></Float>", false, std::nullopt},
        {"absent", "", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GenicamXml xml = TestUtil::load_genicam(std::string(kRegisters) + c.nodes);
        ASSERT_TRUE(xml);
        // Starting from the opposite of the expected answer makes the check fail if payloadSize
        // leaves the flag untouched.
        bool present = !c.present;
        Option<int64_t> size = xml.payloadSize(true, &present);
        EXPECT_EQ(present, c.present);
        if (!xml.readRequests().empty()) { EXPECT_FALSE(size); }  // nothing read from the camera yet
        // The camera answers what was asked (a formula may ask for one register at a time).
        for (int round = 0; round < 4 && !xml.readRequests().empty() && !size; ++round) {
            // All four answers are offered in each round, and those without a request are dropped.
            // The formula reads its variables in order and stops at the first without bytes, so
            // Width, Height and PixelFormat are answered in rounds one to three. The limit of four
            // leaves one to spare and ends the loop if a size never comes.
            for (const auto& [address, bytes] : std::vector<std::pair<uint64_t, std::vector<uint8_t>>>{
                     {0x40, {0x00, 0x01, 0x23, 0x45}},  // 0x12345
                     {0x44, {0x00, 0x00, 0x02, 0x80}},  // 640
                     {0x48, {0x00, 0x00, 0x01, 0xE0}},  // 480
                     {0x4C, {0x01, 0x0C, 0x00, 0x47}}}) {
                answer_read(xml, address, bytes);
            }
            size = xml.payloadSize(false, &present);
        }
        // For the formula, 0x010C0047 shifted right by 16 is 0x010C, masked to 12 bits per pixel,
        // and 640 * 480 * 12 / 8 gives 460800. The Option is turned into a std::optional so that
        // having no size can be compared as well; the float and absent cases make no requests,
        // skip the loop and keep the first result.
        EXPECT_EQ(size ? std::optional<int64_t>(size.value) : std::nullopt, c.size);
    }
}

}  // namespace
}  // namespace Mirn
