// Value access on register bytes as a camera answers them: decoding, request shapes, write
// stamps, and the faults of a description that must give no value instead of a crash.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "config/log_capture.h"
#include "modules/genicam/genicam_fixtures.h"
#include "modules/genicam/genicam_xml.h"

namespace Mirn {
namespace {

using namespace genicam;
using TestUtil::answer_read;
using TestUtil::link_of;
using TestUtil::load_genicam;

std::string reg(const char* kind, const char* name, const char* address, int length, const char* extra) {
    return std::string("<") + kind + " Name=\"" + name + "\"><Address>" + address + "</Address><Length>" +
           std::to_string(length) + "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>" + extra + "</" +
           kind + ">";
}

Option<int64_t> read_int(GenicamXml& xml, const char* name, bool poll = false) {
    ValueContext ctx = xml.values();
    return resolve_nl_int_val(link_of(xml, name), ctx, nullptr, poll, false);
}

Option<double> read_float(GenicamXml& xml, const char* name) {
    ValueContext ctx = xml.values();
    return resolve_nl_float_val(link_of(xml, name), ctx, nullptr, false);
}

TEST(GenicamValues, DecodesRegisterBytes) {
    GenicamXml xml = load_genicam(
        reg("IntReg", "BigU", "0x10", 4, "<Endianess>BigEndian</Endianess>") +
        reg("IntReg", "BigS", "0x10", 4, "<Endianess>BigEndian</Endianess><Sign>Signed</Sign>") +
        reg("IntReg", "Wide", "0x18", 8, "") +
        reg("FloatReg", "FloatBE", "0x20", 4, "<Endianess>BigEndian</Endianess>") +
        reg("FloatReg", "FloatLE", "0x24", 4, "") + reg("FloatReg", "Double", "0x28", 8, "") +
        reg("MaskedIntReg", "Low", "0x30", 4, "<LSB>31</LSB><MSB>24</MSB><Endianess>BigEndian</Endianess>") +
        reg("MaskedIntReg", "Second", "0x30", 4, "<LSB>23</LSB><MSB>16</MSB><Endianess>BigEndian</Endianess>") +
        reg("MaskedIntReg", "Bit3", "0x30", 4, "<Bit>3</Bit><Endianess>BigEndian</Endianess>") +
        reg("MaskedIntReg", "Upside", "0x30", 4, "<LSB>16</LSB><MSB>23</MSB><Endianess>BigEndian</Endianess>") +
        reg("StringReg", "Serial", "0x40", 16, "") +
        "<StructReg Comment=\"S\"><Address>0x30</Address><Length>4</Length><pPort>Device</pPort>"
        "<Endianess>BigEndian</Endianess><StructEntry Name=\"EntryLow\"><LSB>31</LSB><MSB>24</MSB></StructEntry>"
        "</StructReg>");
    ASSERT_TRUE(xml);
    // Nothing read yet: no value, and one request per register.
    for (const char* name : {"BigU", "Wide", "FloatBE", "FloatLE", "Double", "Low"}) {
        EXPECT_FALSE(read_float(xml, name)) << name;
    }
    {
        ValueContext ctx = xml.values();
        EXPECT_FALSE(resolve_nl_string_val(link_of(xml, "Serial"), ctx));
    }
    EXPECT_EQ(xml.readRequests().size(), 7u);
    ASSERT_TRUE(answer_read(xml, 0x10, {0xFF, 0xFF, 0xFF, 0xFF}));
    ASSERT_TRUE(answer_read(xml, 0x18, {1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_TRUE(answer_read(xml, 0x20, {0x3F, 0x80, 0x00, 0x00}));
    ASSERT_TRUE(answer_read(xml, 0x24, {0x00, 0x00, 0x80, 0x3F}));
    double d = -2.5;
    std::vector<uint8_t> dbytes(8);
    std::memcpy(dbytes.data(), &d, 8);
    ASSERT_TRUE(answer_read(xml, 0x28, dbytes));
    ASSERT_TRUE(answer_read(xml, 0x30, {0x12, 0x34, 0x56, 0x78}));
    ASSERT_TRUE(answer_read(xml, 0x40, std::vector<uint8_t>(16, 'A')));

    // No sign is applied to register reads.
    EXPECT_EQ(read_int(xml, "BigU").value, 4294967295);
    EXPECT_EQ(read_int(xml, "BigS").value, 4294967295);
    EXPECT_EQ(read_int(xml, "Wide").value, 0x0807060504030201);
    EXPECT_EQ(read_float(xml, "FloatBE").value, 1.0);
    EXPECT_EQ(read_float(xml, "FloatLE").value, 1.0);
    EXPECT_EQ(read_float(xml, "Double").value, -2.5);
    EXPECT_EQ(read_int(xml, "Low").value, 0x78);
    EXPECT_EQ(read_int(xml, "Second").value, 0x56);
    EXPECT_EQ(read_int(xml, "Bit3").value, 1);
    EXPECT_EQ(read_int(xml, "Upside").value, 0);
    EXPECT_EQ(read_int(xml, "EntryLow").value, 0x78);
    // An integer read as a real, a register read as text of at most length - 1 characters.
    EXPECT_EQ(read_float(xml, "Low").value, 120.0);
    ValueContext ctx = xml.values();
    EXPECT_EQ(resolve_nl_string_val(link_of(xml, "Serial"), ctx).value, std::string(15, 'A'));
}

TEST(GenicamValues, ReadRequestShapesAndPolling) {
    GenicamXml xml = load_genicam(reg("IntReg", "Short", "6", 2, "") + reg("IntReg", "Odd", "2", 4, ""));
    ASSERT_TRUE(xml);
    EXPECT_FALSE(read_int(xml, "Short"));
    EXPECT_FALSE(read_int(xml, "Short"));  // waiting: nothing more appended
    EXPECT_FALSE(read_int(xml, "Odd"));
    std::vector<ReadRequest>& reads = xml.readRequests();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].address, 4u);
    EXPECT_EQ(reads[0].length, 4);
    EXPECT_EQ(reads[1].address, 0u);
    EXPECT_EQ(reads[1].length, 8);

    // Polling asks once while a read is outstanding, then again once it was answered.
    EXPECT_FALSE(read_int(xml, "Short", true));
    EXPECT_EQ(reads[0].wanted_stamp, 1);
    EXPECT_FALSE(read_int(xml, "Short", true));
    EXPECT_EQ(reads[0].wanted_stamp, 1);
    ASSERT_TRUE(answer_read(xml, 4, {0, 0, 0, 0}));
    // Answered: the value is there (the 2 bytes decode as no 4- or 8-byte value) and the poll
    // asks for the next reading.
    EXPECT_FALSE(read_int(xml, "Short", true));
    EXPECT_EQ(reads[0].wanted_stamp, 2);
    EXPECT_EQ(reads.size(), 2u);
}

TEST(GenicamValues, WriteStampsAndResend) {
    std::vector<ReadRequest> reads;
    std::vector<WriteRequest> writes;
    RegisterAccess ra{nullptr, 0x100, 4};
    const std::vector<uint8_t> bytes{1, 2, 3, 4};
    ASSERT_TRUE(queue_register_write_at(10.0, bytes, ra, false, &reads, writes));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].stamp, 1);
    // Acknowledged at 10.0.
    writes[0].acked_stamp = writes[0].stamp;
    writes[0].ack_time = 10.0;
    ASSERT_TRUE(queue_register_write_at(10.3, bytes, ra, false, &reads, writes));
    EXPECT_EQ(writes[0].stamp, 1);  // same bytes within 0.5 s: not sent again
    ASSERT_TRUE(queue_register_write_at(10.6, bytes, ra, false, &reads, writes));
    EXPECT_EQ(writes[0].stamp, 2);  // later: sent again once
    ASSERT_TRUE(queue_register_write_at(10.7, bytes, ra, false, &reads, writes));
    EXPECT_EQ(writes[0].stamp, 2);  // still unacknowledged: waits
    ASSERT_TRUE(queue_register_write_at(10.7, {9, 9, 9, 9}, ra, false, &reads, writes));
    EXPECT_EQ(writes[0].stamp, 3);  // different bytes always
    ASSERT_TRUE(queue_register_write_at(10.7, {9, 9, 9, 9}, ra, true, &reads, writes));
    EXPECT_EQ(writes[0].stamp, 4);  // forced
    EXPECT_EQ(writes.size(), 1u);
    // A covering read older than 0.5 s is asked again after the write.
    reads.push_back(ReadRequest{0x100, 4, 3, 3, 10.0, {0, 0, 0, 0}});
    ASSERT_TRUE(queue_register_write_at(10.9, {7, 7, 7, 7}, ra, false, &reads, writes));
    EXPECT_EQ(reads[0].wanted_stamp, 4);
    TestUtil::LogCapture log;
    EXPECT_FALSE(queue_register_write_at(11.0, {}, ra, false, &reads, writes));
}

TEST(GenicamValues, WritesThroughNodes) {
    GenicamXml xml = load_genicam(
        reg("IntReg", "Rw", "0x10", 4, "<Endianess>BigEndian</Endianess>") +
        "<IntReg Name=\"Wo\"><Address>0x20</Address><Length>8</Length><AccessMode>WO</AccessMode>"
        "<pPort>Device</pPort></IntReg>"
        "<IntReg Name=\"Ro\"><Address>0x30</Address><Length>4</Length><pPort>Device</pPort></IntReg>"
        "<Integer Name=\"Fixed\"><Value>3</Value></Integer>"
        "<Integer Name=\"ViaLink\"><pValue>Rw</pValue></Integer>" +
        reg("FloatReg", "F", "0x40", 4, "") + "<Float Name=\"FixedF\"><Value>1</Value></Float>" +
        "<StructReg Comment=\"S\"><Address>0x50</Address><Length>4</Length><pPort>Device</pPort>"
        "<StructEntry Name=\"Mid\"><LSB>23</LSB><MSB>16</MSB></StructEntry>"
        "<StructEntry Name=\"B5\"><Bit>5</Bit></StructEntry></StructReg>"
        "<Port Name=\"Other\"/>"
        "<IntReg Name=\"Elsewhere\"><Address>0x60</Address><Length>4</Length><AccessMode>RW</AccessMode>"
        "<pPort>Other</pPort></IntReg>");
    ASSERT_TRUE(xml);
    ValueContext ctx = xml.values();
    // WO: queued, no read request; RW: queued and read back.
    EXPECT_TRUE(write_nl_int_val(0x0102030405060708, link_of(xml, "Wo"), ctx));
    EXPECT_TRUE(xml.readRequests().empty());
    EXPECT_EQ(TestUtil::queued_write(xml, 0x20), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_TRUE(write_nl_int_val(0x11223344, link_of(xml, "ViaLink"), ctx));
    EXPECT_EQ(TestUtil::queued_write(xml, 0x10), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(xml.readRequests().size(), 1u);
    EXPECT_TRUE(write_nl_float_val(1.0, link_of(xml, "F"), ctx));
    EXPECT_EQ(TestUtil::queued_write(xml, 0x40), (std::vector<uint8_t>{0, 0, 0x80, 0x3F}));
    EXPECT_TRUE(write_nl_int_val(0xAB, link_of(xml, "Mid"), ctx));
    EXPECT_EQ(TestUtil::queued_write(xml, 0x50), (std::vector<uint8_t>{0, 0xAB, 0, 0}));
    EXPECT_TRUE(write_nl_int_val(1, link_of(xml, "B5"), ctx));
    EXPECT_EQ(TestUtil::queued_write(xml, 0x50), (std::vector<uint8_t>{0x20, 0, 0, 0}));

    TestUtil::LogCapture log;
    EXPECT_FALSE(write_nl_int_val(1, link_of(xml, "Ro"), ctx));
    EXPECT_TRUE(log.has("Error: Attempt to write to read only register (Ro)"));
    EXPECT_FALSE(write_nl_int_val(1, link_of(xml, "Fixed"), ctx));
    EXPECT_TRUE(log.has("Error: Attempt to write to read only integer (Fixed)"));
    EXPECT_FALSE(write_nl_float_val(1.0, link_of(xml, "FixedF"), ctx));
    EXPECT_TRUE(log.has("Attempt to write float to fixed value"));
    EXPECT_FALSE(write_nl_float_val(1e39, link_of(xml, "F"), ctx));
    EXPECT_TRUE(log.has("to r32")) << log.dump();
    EXPECT_FALSE(write_nl_int_val(1, link_of(xml, "F"), ctx));
    EXPECT_TRUE(log.has("Unhandled type to write int value to: FloatReg (F)"));
    // Another port than the device: unreadable and unwritable, silently, and nothing requested.
    log.clear();
    const size_t reads = xml.readRequests().size();
    EXPECT_FALSE(read_int(xml, "Elsewhere"));
    EXPECT_FALSE(write_nl_int_val(1, link_of(xml, "Elsewhere"), ctx));
    EXPECT_EQ(xml.readRequests().size(), reads);
    EXPECT_TRUE(log.entries().empty()) << log.dump();
}

TEST(GenicamValues, ConvertersAndSwissKnives) {
    GenicamXml xml = load_genicam(
        reg("FloatReg", "ExpoReg", "0x10", 4, "") + reg("IntReg", "RawReg", "0x20", 4, "") +
        "<Integer Name=\"Scale\"><Value>4</Value></Integer>"
        "<Converter Name=\"Expo\"><pVariable Name=\"S\">Scale</pVariable><FormulaTo>TO / S</FormulaTo>"
        "<FormulaFrom>FROM * S</FormulaFrom><pValue>ExpoReg</pValue></Converter>"
        "<IntConverter Name=\"Raw\"><pVariable Name=\"S\">Scale</pVariable><FormulaTo>TO - S</FormulaTo>"
        "<FormulaFrom>FROM + S</FormulaFrom><pValue>RawReg</pValue></IntConverter>"
        "<IntSwissKnife Name=\"Sum\"><pVariable Name=\"A\">RawReg</pVariable><pVariable Name=\"B\">Scale</pVariable>"
        "<Formula>A * B</Formula></IntSwissKnife>"
        "<Float Name=\"Huge\"><Value>1e30</Value></Float>"
        "<IntConverter Name=\"TooBig\"><FormulaTo>TO</FormulaTo><FormulaFrom>FROM</FormulaFrom>"
        "<pValue>Huge</pValue></IntConverter>");
    ASSERT_TRUE(xml);
    EXPECT_FALSE(read_float(xml, "Expo"));
    EXPECT_FALSE(read_int(xml, "Raw"));
    float f = 2.5f;
    std::vector<uint8_t> fb(4);
    std::memcpy(fb.data(), &f, 4);
    ASSERT_TRUE(answer_read(xml, 0x10, fb));
    ASSERT_TRUE(answer_read(xml, 0x20, {10, 0, 0, 0}));
    // A Converter over a FloatReg first tries the integer read, which reports the kind it does
    // not handle, and still gives the converted value.
    TestUtil::LogCapture log;
    EXPECT_EQ(read_float(xml, "Expo").value, 10.0);
    EXPECT_TRUE(log.has("Unhandled type to fetch integer value from: FloatReg (ExpoReg)")) << log.dump();
    EXPECT_EQ(read_int(xml, "Raw").value, 14);
    EXPECT_EQ(read_int(xml, "Sum").value, 40);
    ValueContext ctx = xml.values();
    AccessMode access = AccessMode::RW;
    EXPECT_EQ(resolve_nl_int_val(link_of(xml, "Sum"), ctx, &access, false, false).value, 40);
    EXPECT_EQ(access, AccessMode::RO);
    // The register of an IntConverter: its formula over the register address.
    const Option<RegisterAccess> ra = resolve_nl_register(link_of(xml, "Raw"), ctx, nullptr, false);
    ASSERT_TRUE(ra);
    EXPECT_EQ(ra.value.address, 0x20 + 4);
    // Writes run FormulaTo; the Converter's integer attempt on a FloatReg reports and the real
    // one succeeds.
    EXPECT_TRUE(write_nl_float_val(20.0, link_of(xml, "Expo"), ctx));
    float written = 0;
    std::memcpy(&written, TestUtil::queued_write(xml, 0x10).data(), 4);
    EXPECT_EQ(written, 5.0f);
    EXPECT_TRUE(write_nl_int_val(100, link_of(xml, "Raw"), ctx));
    EXPECT_EQ(TestUtil::queued_write(xml, 0x20), (std::vector<uint8_t>{96, 0, 0, 0}));
    // A real beyond 64 bits where an IntConverter needs an integer: logged, no value.
    log.clear();
    EXPECT_FALSE(read_int(xml, "TooBig"));
    EXPECT_TRUE(log.has("to i64")) << log.dump();
}

// Registers at a literal address of 4 or 8 bytes on the device port are read without the link
// path; the others go through it. Both must give the same values from the same bytes, also as
// formula variables in both number modes.
TEST(GenicamValues, DirectAndLinkedRegisterReadsAgree) {
    GenicamXml xml = load_genicam(
        "<Port Name=\"Other\"/><Integer Name=\"Base\"><Value>0x40</Value></Integer>" +
        reg("IntReg", "Lit4", "0x40", 4, "<Endianess>BigEndian</Endianess>") +
        reg("IntReg", "Lit8", "0x48", 8, "") + reg("IntReg", "Lit2", "0x50", 2, "") +
        "<IntReg Name=\"Based\"><Address>0</Address><pAddress>Base</pAddress><Length>4</Length>"
        "<pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>"
        "<IntReg Name=\"Elsewhere\"><Address>0x40</Address><Length>4</Length><pPort>Other</pPort></IntReg>"
        "<IntReg Name=\"WriteOnly\"><Address>0x40</Address><Length>4</Length><AccessMode>WO</AccessMode>"
        "<pPort>Device</pPort></IntReg>"
        "<IntSwissKnife Name=\"Diff\"><pVariable Name=\"A\">Lit4</pVariable><pVariable Name=\"B\">Based</pVariable>"
        "<pVariable Name=\"C\">Lit8</pVariable><Formula>(A - B) + C</Formula></IntSwissKnife>"
        "<SwissKnife Name=\"Half\"><pVariable Name=\"A\">Lit4</pVariable><Formula>A / 2</Formula></SwissKnife>"
        "<IntSwissKnife Name=\"Blind\"><pVariable Name=\"A\">WriteOnly</pVariable><Formula>A</Formula>"
        "</IntSwissKnife>");
    ASSERT_TRUE(xml);
    struct Case {
        const char* name;
        bool direct;
    };
    for (const Case& c : {Case{"Lit4", true}, Case{"Lit8", true}, Case{"Lit2", false}, Case{"Based", false},
                          Case{"Elsewhere", false}, Case{"WriteOnly", true}}) {
        const IndexEntry* e = xml.model().follow(link_of(xml, c.name));
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->as<IntRegNode>()->reg.fixed, c.direct) << c.name;
    }
    // Nothing answered yet: no values, and the first reads ask for the registers.
    EXPECT_FALSE(read_int(xml, "Diff"));
    EXPECT_FALSE(read_int(xml, "Lit8"));
    EXPECT_FALSE(read_int(xml, "Lit2"));
    ASSERT_TRUE(answer_read(xml, 0x40, {0x00, 0x01, 0x23, 0x45}));
    ASSERT_TRUE(answer_read(xml, 0x48, {7, 0, 0, 0, 0, 0, 0, 1}));
    ASSERT_TRUE(answer_read(xml, 0x50, {1, 2, 0, 0}));
    EXPECT_EQ(read_int(xml, "Lit4").value, 0x12345);
    EXPECT_EQ(read_int(xml, "Based").value, 0x12345);
    EXPECT_EQ(read_int(xml, "Lit8").value, int64_t(0x0100000000000007));
    EXPECT_EQ(read_int(xml, "Diff").value, int64_t(0x0100000000000007));
    EXPECT_EQ(read_float(xml, "Half").value, 0x12345 / 2.0);
    EXPECT_EQ(read_float(xml, "Lit4").value, double(0x12345));
    TestUtil::LogCapture log;
    EXPECT_FALSE(read_int(xml, "Lit2"));
    EXPECT_TRUE(log.has("Unexpected register length (2)")) << log.dump();
    EXPECT_FALSE(read_int(xml, "Elsewhere"));
    EXPECT_FALSE(read_int(xml, "WriteOnly"));
    EXPECT_FALSE(read_int(xml, "Blind"));
    // The register's access mode is reported on the direct path too.
    ValueContext ctx = xml.values();
    AccessMode access = AccessMode::RO;
    EXPECT_EQ(resolve_nl_int_val(link_of(xml, "Lit4"), ctx, &access, false, false).value, 0x12345);
    EXPECT_EQ(access, AccessMode::RW);
}

// A fixed register remembers the first request covering it and reads from there on. The
// result must stay that of a walk of the whole list: the first covering request that holds
// complete bytes, with poll raising every covering request it passes.
TEST(GenicamValues, RememberedRequestReadsAsTheWalk) {
    GenicamXml xml = load_genicam(reg("IntReg", "Lit4", "0x44", 4, "<Endianess>BigEndian</Endianess>") +
                                  "<IntSwissKnife Name=\"Twice\"><pVariable Name=\"X\">Lit4</pVariable>"
                                  "<Formula>X * 2</Formula></IntSwissKnife>");
    ASSERT_TRUE(xml);
    std::vector<ReadRequest>& reads = xml.readRequests();
    // Two covering requests: the first not answered yet, the second holding the bytes.
    ReadRequest wide;
    wide.address = 0x40;
    wide.length = 8;
    ReadRequest own;
    own.address = 0x44;
    own.length = 4;
    own.data = {0, 0, 0, 7};
    reads.push_back(wide);
    reads.push_back(own);
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(read_int(xml, "Lit4").value, 7);
        EXPECT_EQ(read_int(xml, "Twice").value, 14);
    }
    // Poll raises the unanswered first request and the answering one.
    EXPECT_EQ(read_int(xml, "Lit4", true).value, 7);
    EXPECT_EQ(reads[0].wanted_stamp, 1);
    EXPECT_EQ(reads[1].wanted_stamp, 1);
    // Once the first one is answered, its bytes win; a request added later changes nothing.
    reads[0].data = {0, 0, 0, 0, 0, 0, 0, 9};
    reads[0].data_stamp = 1;
    reads.push_back(ReadRequest{0x44, 4, 0, 0, 0.0, {0, 0, 0, 5}});
    EXPECT_EQ(read_int(xml, "Lit4").value, 9);
    EXPECT_EQ(read_int(xml, "Twice").value, 18);
    EXPECT_EQ(read_int(xml, "Lit4", true).value, 9);
    EXPECT_EQ(reads[0].wanted_stamp, 2);
    EXPECT_EQ(reads[1].wanted_stamp, 1);
    EXPECT_EQ(reads.size(), 3u);
}

// An integer formula over fixed registers that names each of them runs with its variables read
// straight from the register bytes; anything else (a variable the formula leaves out, a power)
// reads through the full path. Both must give the same values, requests and messages: a
// variable left out still makes the read wait for its register, a register not answered yet is
// asked for once, and a power beyond 64 bits is reported once per read.
TEST(GenicamValues, FormulasReadingRegistersAgreeWithTheFullRead) {
    GenicamXml xml = load_genicam(
        reg("IntReg", "A", "0x40", 4, "<Endianess>BigEndian</Endianess>") + reg("IntReg", "B", "0x44", 4, "") +
        reg("IntReg", "C", "0x48", 8, "<Endianess>BigEndian</Endianess>") +
        reg("IntReg", "D", "0x50", 4, "<Endianess>BigEndian</Endianess>") +
        "<IntSwissKnife Name=\"Word\"><pVariable Name=\"A\">A</pVariable><pVariable Name=\"D\">D</pVariable>"
        "<Formula>(A * D) + (D &amp; 0xFF)</Formula></IntSwissKnife>"
        // The same formula and names over the registers the other way round: compiled once,
        // each node's program reads its own registers.
        "<IntSwissKnife Name=\"Swapped\"><pVariable Name=\"A\">D</pVariable><pVariable Name=\"D\">A</pVariable>"
        "<Formula>(A * D) + (D &amp; 0xFF)</Formula></IntSwissKnife>" +
        "<IntSwissKnife Name=\"Sum\"><pVariable Name=\"A\">A</pVariable><pVariable Name=\"B\">B</pVariable>"
        "<pVariable Name=\"C\">C</pVariable><Formula>(A * B) + (C &amp; 0xFF)</Formula></IntSwissKnife>"
        "<IntSwissKnife Name=\"Long\"><pVariable Name=\"A\">A</pVariable><pVariable Name=\"B\">B</pVariable>"
        "<pVariable Name=\"C\">C</pVariable><Formula>(A * B) + (C &amp; 0xFF) - (A = 3 ? 1 : 2)</Formula>"
        "</IntSwissKnife>"
        "<IntSwissKnife Name=\"LeftOut\"><pVariable Name=\"A\">A</pVariable><pVariable Name=\"B\">B</pVariable>"
        "<pVariable Name=\"C\">C</pVariable><Formula>A + B</Formula></IntSwissKnife>"
        "<IntSwissKnife Name=\"Pow\"><pVariable Name=\"A\">A</pVariable><Formula>A ** 70</Formula></IntSwissKnife>"
        "<IntSwissKnife Name=\"Square\"><pVariable Name=\"B\">B</pVariable><Formula>B ** 2</Formula>"
        "</IntSwissKnife>");
    ASSERT_TRUE(xml);
    // Which nodes run a register program, and the register form their registers share (4 bytes
    // or 8, 0x80 for big-endian; 0 when they differ).
    struct Program {
        const char* node;
        bool direct;
        int form;
    };
    for (const Program& p : {Program{"Sum", true, 0}, Program{"Word", true, 0x84}, Program{"Swapped", true, 0x84},
                             Program{"Long", false, 0},
                             Program{"LeftOut", false, 0}, Program{"Pow", true, 0x84}, Program{"Square", true, 4}}) {
        const IndexEntry* e = xml.model().follow(link_of(xml, p.node));
        ASSERT_NE(e, nullptr) << p.node;
        EXPECT_EQ(e->as<SwissKnifeNode>()->formula_reads_registers, p.direct) << p.node;
        EXPECT_EQ(e->as<SwissKnifeNode>()->register_form, p.form) << p.node;
    }
    // The variables are read in their order and the first without bytes ends the read: each
    // register is asked for once it is reached, once however often the node is read.
    const std::vector<std::pair<uint64_t, std::vector<uint8_t>>> answers = {{0x40, {0, 0, 0, 3}},
                                                                             {0x44, {0x80, 2, 0, 0}}};
    for (size_t answered = 0; answered <= answers.size(); ++answered) {
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_FALSE(read_int(xml, "Sum"));
            EXPECT_FALSE(read_int(xml, "Long"));
            EXPECT_FALSE(read_int(xml, "LeftOut"));  // C held back, though the formula leaves it out
        }
        EXPECT_EQ(xml.readRequests().size(), answered + 1);
        if (answered < answers.size()) {
            ASSERT_TRUE(answer_read(xml, answers[answered].first, answers[answered].second));
        }
    }
    ASSERT_TRUE(answer_read(xml, 0x48, {0, 0, 0, 0, 0, 0, 0x12, 0x34}));
    ValueContext ctx = xml.values();
    AccessMode access = AccessMode::RW;
    EXPECT_EQ(resolve_nl_int_val(link_of(xml, "Sum"), ctx, &access, false, false).value, 3 * 0x280 + 0x34);
    EXPECT_EQ(access, AccessMode::RO);
    EXPECT_EQ(read_int(xml, "Long").value, 3 * 0x280 + 0x34 - 1);
    EXPECT_FALSE(read_int(xml, "Word"));  // D is asked for now
    ASSERT_TRUE(answer_read(xml, 0x50, {0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(read_int(xml, "Word").value, 3 * int64_t{0x12345678} + 0x78);
    EXPECT_EQ(read_int(xml, "Swapped").value, 3 * int64_t{0x12345678} + 3);
    EXPECT_EQ(read_int(xml, "LeftOut").value, 3 + 0x280);
    EXPECT_EQ(read_int(xml, "Square").value, 0x280 * 0x280);
    EXPECT_EQ(read_float(xml, "Sum").value, double(3 * 0x280 + 0x34));
    TestUtil::LogCapture log;
    for (int pass = 0; pass < 2; ++pass) EXPECT_FALSE(read_int(xml, "Pow"));
    EXPECT_EQ(log.count("to i64"), 2) << log.dump();
    // Another answer is read at once; after the inspector cleared the list the read asks again.
    ASSERT_TRUE(answer_read(xml, 0x40, {0, 0, 0, 4}));
    EXPECT_EQ(read_int(xml, "Sum").value, 4 * 0x280 + 0x34);
    EXPECT_EQ(read_int(xml, "Long").value, 4 * 0x280 + 0x34 - 2);
    EXPECT_EQ(read_int(xml, "Word").value, 4 * int64_t{0x12345678} + 0x78);
    xml.readRequests().clear();
    EXPECT_FALSE(read_int(xml, "Sum"));
    ASSERT_EQ(xml.readRequests().size(), 1u);
    EXPECT_EQ(xml.readRequests()[0].address, 0x40u);
    EXPECT_EQ(log.count("Unexpected"), 0) << log.dump();
}

// A formula repeated over nodes (same text, same variable names) is compiled once per load: each
// node must still read its own variables, another order of the names must not share it, and a
// formula that gives a message must give it for every node that holds it.
TEST(GenicamValues, RepeatedFormulasReadTheirOwnVariables) {
    auto integer = [](const char* name, int value) {
        return std::string("<Integer Name=\"") + name + "\"><Value>" + std::to_string(value) + "</Value></Integer>";
    };
    auto knife = [](const char* kind, const char* name, const char* x, const char* y, bool x_first,
                    const char* formula) {
        const std::string vx = std::string("<pVariable Name=\"X\">") + x + "</pVariable>";
        const std::string vy = std::string("<pVariable Name=\"Y\">") + y + "</pVariable>";
        return std::string("<") + kind + " Name=\"" + name + "\">" + (x_first ? vx + vy : vy + vx) + "<Formula>" +
               formula + "</Formula></" + kind + ">";
    };
    TestUtil::LogCapture log;
    GenicamXml xml = load_genicam(
        integer("A1", 3) + integer("B1", 4) + integer("A2", 10) + integer("B2", 20) +
        knife("IntSwissKnife", "K1", "A1", "B1", true, "X * 10 + Y") +
        knife("IntSwissKnife", "K2", "A2", "B2", true, "X * 10 + Y") +
        knife("IntSwissKnife", "K3", "A1", "B1", false, "X * 10 + Y") +
        knife("SwissKnife", "R1", "A1", "B1", true, "X * 10 + Y") +
        knife("IntSwissKnife", "K4", "A2", "B2", true, "X * 10 + Y") +
        knife("IntSwissKnife", "W1", "A1", "B1", true, "X + 5000000000") +
        knife("IntSwissKnife", "W2", "A2", "B2", true, "X + 5000000000") +
        knife("IntSwissKnife", "U1", "A1", "B1", true, "X + Q") +
        knife("IntSwissKnife", "U2", "A2", "B2", true, "X + Q"));
    ASSERT_TRUE(xml) << log.dump();
    struct Case {
        const char* node;
        int64_t value;
    };
    for (const Case& c : {Case{"K1", 34}, Case{"K2", 120}, Case{"K3", 34}, Case{"K4", 120},
                          Case{"W1", int64_t{3} + INT32_MAX}, Case{"W2", int64_t{10} + INT32_MAX}}) {
        EXPECT_EQ(read_int(xml, c.node).value, c.value) << c.node;
    }
    EXPECT_EQ(read_float(xml, "R1").value, 34.0);
    EXPECT_TRUE(log.has("Decimal number 5000000000 of W1")) << log.dump();
    EXPECT_TRUE(log.has("Decimal number 5000000000 of W2")) << log.dump();
    EXPECT_EQ(log.count("Unhandled token: \"Q\""), 2) << log.dump();
}

// Faults a camera's description can carry: each gives no value with the reason logged.
TEST(GenicamValues, DescriptionFaultsGiveNoValue) {
    TestUtil::LogCapture log;
    GenicamXml xml = load_genicam(
        "<Integer Name=\"A\"><pValue>B</pValue></Integer><Integer Name=\"B\"><pValue>A</pValue></Integer>"
        "<Integer Name=\"Huge\"><Value>0x100000000</Value></Integer>"
        "<Integer Name=\"Minus\"><Value>-8</Value></Integer>"
        "<IntReg Name=\"LongLen\"><Address>0</Address><pLength>Huge</pLength><pPort>Device</pPort></IntReg>"
        "<IntReg Name=\"Negative\"><pAddress>Minus</pAddress><Length>4</Length><pPort>Device</pPort></IntReg>"
        "<IntReg Name=\"Odd\"><Address>0</Address><Length>3</Length><pPort>Device</pPort></IntReg>"
        "<SwissKnife Name=\"Loop\"><pVariable Name=\"X\">Loop</pVariable><Formula>X + 1</Formula></SwissKnife>"
        "<Category Name=\"Cat\"/>");
    ASSERT_TRUE(xml) << log.dump();
    EXPECT_FALSE(read_int(xml, "A"));
    EXPECT_TRUE(log.has("Links deeper than")) << log.dump();
    EXPECT_FALSE(read_float(xml, "Loop"));
    EXPECT_FALSE(read_int(xml, "LongLen"));
    EXPECT_TRUE(log.has("Unable to cast 4294967296 to i32")) << log.dump();
    EXPECT_FALSE(read_int(xml, "Negative"));
    EXPECT_TRUE(log.has("Unable to cast -8 to u64")) << log.dump();
    EXPECT_FALSE(read_int(xml, "Odd"));
    ASSERT_TRUE(answer_read(xml, 0, {1, 2, 3, 4}));
    EXPECT_FALSE(read_int(xml, "Odd"));
    EXPECT_TRUE(log.has("Unexpected register length (3)")) << log.dump();
    EXPECT_FALSE(read_int(xml, "Cat"));
    EXPECT_TRUE(log.has("Unhandled type to fetch integer value from: Category (Cat)"));
    ValueContext ctx = xml.values();
    EXPECT_FALSE(resolve_nl_string_val(link_of(xml, "Cat"), ctx));
    EXPECT_TRUE(log.has("Unhandled type to fetch string value from: Category (Cat)"));
    EXPECT_FALSE(resolve_nl_register(link_of(xml, "Cat"), ctx, nullptr, false));
    EXPECT_TRUE(log.has("Unhandled type to fetch register value from: Category (Cat)"));
    // A link the load never resolved is refused, not followed.
    EXPECT_FALSE(resolve_nl_int_val(NodeLink{"A", -1}, ctx, nullptr, false, false));
    EXPECT_FALSE(resolve_nl_int_val(NodeLink{"A", 1 << 20}, ctx, nullptr, false, false));
}

}  // namespace
}  // namespace Mirn
