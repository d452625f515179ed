// Loading GenICam descriptions: one small document per reading rule and message, zip archives
// made by Debian's zip, and the acquisition command lookup.

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "config/log_capture.h"
#include "modules/genicam/genicam_fixtures.h"
#include "modules/genicam/genicam_xml.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

using namespace genicam;
using TestUtil::load_genicam;

std::string integer(const std::string& name, const std::string& inner) {
    return "<Integer Name=\"" + name + "\">" + inner + "</Integer>";
}

TEST(GenicamXmlParser, IntegerTexts) {
    struct Case {
        const char* value;
        int64_t expected;
        bool warns;
    };
    for (const Case& c : std::initializer_list<Case>{{"0x10", 16, false},
                                                     {" 0x10", 0, false},
                                                     {"12abc", 12, false},
                                                     {"-7", -7, false},
                                                     {"0x7FFFFFFFFFFFFFFF", INT64_MAX, false},
                                                     {"4294967295", INT32_MAX, true},
                                                     {"-4294967296", INT32_MIN, true}}) {
        SCOPED_TRACE(c.value);
        TestUtil::LogCapture log;
        GenicamXml xml = load_genicam(integer("Gain", std::string("<Value>") + c.value + "</Value>"));
        ASSERT_TRUE(xml);
        ASSERT_EQ(xml.model().integers.size(), 1u);
        EXPECT_EQ(xml.model().integers[0].value_source, ValueSource::Literal);
        EXPECT_EQ(xml.model().integers[0].value, c.expected);
        EXPECT_EQ(log.count("beyond signed 32 bits", "warn"), c.warns ? 1 : 0) << log.dump();
        if (c.warns) { EXPECT_TRUE(log.has("Gain")) << log.dump(); }
    }
    TestUtil::LogCapture log;
    EXPECT_FALSE(load_genicam(integer("Gain", "<Value>0x11112222333344445</Value>")));
    EXPECT_TRUE(log.has("more than 16 hexadecimal digits")) << log.dump();
    EXPECT_FALSE(load_genicam(integer("Gain", "<Value>0x8000000000000000</Value>")));
}

// A document that breaks a rule is refused as a whole with the rule's message.
TEST(GenicamXmlParser, RefusedDocuments) {
    const std::string reg_tail = "<Length>4</Length><pPort>Device</pPort>";
    struct Case {
        const char* rule;
        std::string body;
        const char* message;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"boolean text", "<Boolean Name=\"B\"><Value>maybe</Value></Boolean>", "Invalid camera xml"},
             {"boolean without value", "<Boolean Name=\"B\"></Boolean>", "Invalid camera xml"},
             {"boolean both forms", "<Boolean Name=\"B\"><Value>1</Value><pValue>B</pValue></Boolean>",
              "both a value and its link"},
             {"link to nothing", integer("I", "<pValue>Nowhere</pValue>"), "Invalid camera xml"},
             {"integer without value", integer("I", "<Min>1</Min>"), "Invalid camera xml"},
             {"integer both forms", integer("I", "<Value>1</Value><pValue>I</pValue>"), "both a value and its link"},
             {"both defaults",
              integer("I", "<pIndex>I</pIndex><ValueDefault>5</ValueDefault><pValueDefault>I</pValueDefault>"),
              "both ValueDefault and pValueDefault"},
             {"visibility", integer("I", "<Visibility>Wizard</Visibility><Value>1</Value>"),
              "Illegal visibility value in camera xml: Wizard"},
             {"endianess", "<IntReg Name=\"R\"><Address>0</Address>" + reg_tail + "<Endianess>Middle</Endianess></IntReg>",
              "Invalid camera xml"},
             {"sign", "<IntReg Name=\"R\"><Address>0</Address>" + reg_tail + "<Sign>Maybe</Sign></IntReg>",
              "Invalid camera xml"},
             {"int representation", integer("I", "<Value>1</Value><Representation>Fancy</Representation>"),
              "Invalid camera xml"},
             {"float representation", "<Float Name=\"F\"><Value>1</Value><Representation>HexNumber</Representation></Float>",
              "Invalid camera xml"},
             {"missing name", "<Integer><Value>1</Value></Integer>", "without Name"},
             {"register without address", "<IntReg Name=\"R\">" + reg_tail + "</IntReg>", "without Address"},
             {"register without length", "<IntReg Name=\"R\"><Address>0</Address><pPort>Device</pPort></IntReg>",
              "Invalid camera xml"},
             {"register with both lengths",
              "<IntReg Name=\"R\"><Address>0</Address><pLength>L</pLength>" + reg_tail + "</IntReg>",
              "both Length and pLength"},
             {"register without port", "<IntReg Name=\"R\"><Address>0</Address><Length>4</Length></IntReg>",
              "without pPort"},
             {"length beyond 32 bits", "<IntReg Name=\"R\"><Address>0</Address><Length>0x100000000</Length>"
                                       "<pPort>Device</pPort></IntReg>",
              "beyond 32 bits"},
             {"masked only LSB", "<MaskedIntReg Name=\"M\"><Address>0</Address>" + reg_tail + "<LSB>3</LSB></MaskedIntReg>",
              "Invalid camera xml"},
             {"masked Bit and LSB",
              "<MaskedIntReg Name=\"M\"><Address>0</Address>" + reg_tail + "<Bit>1</Bit><LSB>3</LSB></MaskedIntReg>",
              "Bit with LSB or MSB"},
             {"masked length 0",
              "<MaskedIntReg Name=\"M\"><Address>0</Address><Length>0</Length><pPort>Device</pPort><Bit>1</Bit>"
              "</MaskedIntReg>",
              "Length below 1"},
             {"string without value", "<String Name=\"S\"/>", "Invalid camera xml"},
             {"enum entry without value",
              "<Enumeration Name=\"E\"><Value>1</Value><EnumEntry Name=\"A\"></EnumEntry></Enumeration>",
              "EnumEntry without Value"},
             {"swiss knife without formula", "<SwissKnife Name=\"S\"></SwissKnife>", "without Formula"},
             {"converter without pValue",
              "<Converter Name=\"C\"><FormulaTo>TO</FormulaTo><FormulaFrom>FROM</FormulaFrom></Converter>",
              "without pValue"},
             {"variable without name",
              "<SwissKnife Name=\"S\"><pVariable>S</pVariable><Formula>1</Formula></SwissKnife>",
              "formula part without Name"},
             {"struct reg without comment",
              "<StructReg><Address>0</Address>" + reg_tail + "<StructEntry Name=\"E\"><Bit>0</Bit></StructEntry></StructReg>",
              "without Comment"},
             {"port swap text", "<Port Name=\"P\"><SwapEndianess>sometimes</SwapEndianess></Port>",
              "Invalid camera xml"}}) {
        SCOPED_TRACE(c.rule);
        TestUtil::LogCapture log;
        EXPECT_FALSE(load_genicam(c.body));
        EXPECT_TRUE(log.has(c.message, "error")) << log.dump();
    }
}

TEST(GenicamXmlParser, EveryKindReadsItsFields) {
    TestUtil::LogCapture log;
    GenicamXml xml = load_genicam(R"(
      <Category Name="Root"><pFeature>Gain</pFeature><pFeature>Mode</pFeature></Category>
      <Integer Name="Gain">
        <ToolTip>tip</ToolTip><DisplayName>Gain (dB)</DisplayName><Visibility>Guru</Visibility>
        <pIsAvailable>Flag</pIsAvailable><pInvalidator>A</pInvalidator><pInvalidator></pInvalidator>
        <pValue>GainReg</pValue><Min>-3</Min><pMax>Limit</pMax><Inc>2</Inc><Unit>dB</Unit>
        <Representation>HexNumber</Representation>
      </Integer>
      <Integer Name="Limit"><Value>100</Value></Integer>
      <Integer Name="Indexed"><pIndex>Limit</pIndex><ValueIndexed Index="1">9</ValueIndexed><ValueDefault>5</ValueDefault></Integer>
      <Integer Name="IndexedLink"><pIndex>Limit</pIndex><pValueDefault>Limit</pValueDefault></Integer>
      <IntReg Name="GainReg"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode>
        <pPort>Device</pPort><Sign>Signed</Sign><Endianess>BigEndian</Endianess></IntReg>
      <Boolean Name="Flag"><Value>Yes</Value><OnValue>3</OnValue></Boolean>
      <Boolean Name="Flag2"><Value>fAlSe</Value></Boolean>
      <Float Name="Expo"><pIndex>Limit</pIndex><ValueDefault>0x3f800000</ValueDefault></Float>
      <Float Name="Bad"><pIndex>Limit</pIndex><ValueDefault>abc</ValueDefault></Float>
      <Enumeration Name="Mode"><Value>2</Value>
        <EnumEntry Name="Off"><pIsAvailable>Nowhere</pIsAvailable><Value>0</Value></EnumEntry>
        <EnumEntry Name="On"><Value>0x2</Value></EnumEntry></Enumeration>
      <String Name="Vendor"><Value>Acme</Value></String>
      <StringReg Name="Serial"><Address>0x48</Address><Length>16</Length><pPort>Device</pPort></StringReg>
      <IntSwissKnife Name="Sum"><pVariable Name="G">Gain</pVariable><Constant Name="K">0x10</Constant>
        <Expression Name="X">G + K</Expression><Formula>X * 2</Formula></IntSwissKnife>
      <Converter Name="Conv"><pVariable Name="A">Gain</pVariable><pVariable Name="B">Limit</pVariable>
        <FormulaTo>TO * A</FormulaTo><FormulaFrom>FROM / B</FormulaFrom><pValue>GainReg</pValue></Converter>
      <Port Name="Chunk"><ChunkID>0x42</ChunkID><SwapEndianess>y</SwapEndianess></Port>
      <StructReg Comment="Bits"><Address>0x200</Address><Length>4</Length><pPort>Device</pPort>
        <StructEntry Name="Low"><LSB>31</LSB><MSB>24</MSB></StructEntry>
        <StructEntry Name="Top"><Bit>31</Bit></StructEntry></StructReg>
    )");
    ASSERT_TRUE(xml) << log.dump();
    const GenicamModel& m = xml.model();
    const IntegerNode& gain = m.integers[0];
    EXPECT_EQ(gain.base.tool_tip.value, "tip");
    EXPECT_FALSE(gain.base.description);
    EXPECT_EQ(gain.base.visibility, Visibility::Guru);
    EXPECT_EQ(gain.base.p_invalidators, (std::vector<std::string>{"A", ""}));
    EXPECT_EQ(m.index[gain.base.p_is_available.value.index].name, "Flag");
    EXPECT_EQ(gain.min.value, -3);
    EXPECT_FALSE(gain.max);
    EXPECT_EQ(m.index[gain.p_max.value.index].name, "Limit");
    EXPECT_EQ(gain.representation.value, IntRepresentation::HexNumber);
    // pIndex with a ValueDefault is the literal default; with pValueDefault a link.
    EXPECT_EQ(m.integers[2].value_source, ValueSource::Literal);
    EXPECT_EQ(m.integers[2].value, 5);
    EXPECT_EQ(m.integers[3].value_source, ValueSource::Link);
    EXPECT_EQ(m.integers[3].p_value.target, "Limit");
    EXPECT_EQ(m.int_regs[0].reg.address.value, 0x100);
    EXPECT_EQ(m.int_regs[0].reg.access_mode, AccessMode::RW);
    EXPECT_EQ(m.int_regs[0].sign, Sign::Signed);
    EXPECT_EQ(m.int_regs[0].endianess, Endianess::BigEndian);
    EXPECT_TRUE(m.booleans[0].value);
    EXPECT_EQ(m.booleans[0].on_value.value, 3);
    EXPECT_FALSE(m.booleans[1].value);
    EXPECT_EQ(m.floats[0].value, 1.0);
    EXPECT_EQ(m.floats[1].value, 0.0);
    EXPECT_TRUE(log.has("Error: Could not parse 'abc' to float")) << log.dump();
    ASSERT_EQ(m.enumerations[0].entries.size(), 2u);
    EXPECT_EQ(m.enumerations[0].entries[1].value, 2);
    // An EnumEntry's links are stored by name and never followed (nor need their target).
    EXPECT_EQ(m.enumerations[0].entries[0].base.p_is_available.value.index, -1);
    EXPECT_EQ(m.strings[0].value, "Acme");
    EXPECT_EQ(m.string_regs[0].reg.length, 16);
    // An IntSwissKnife constant is decimal text: "0x10" is 0.
    EXPECT_EQ(m.int_swiss_knives[0].int_constants[0].value, 0);
    EXPECT_TRUE(m.int_swiss_knives[0].formula_ops.usable);
    // A Converter's variables end with TO and FROM, unresolved.
    const ConverterNode& conv = m.converters[0];
    ASSERT_EQ(conv.variables.size(), 4u);
    EXPECT_EQ(conv.variables[2].name, "TO");
    EXPECT_EQ(conv.variables[3].name, "FROM");
    EXPECT_EQ(conv.variables[2].link.index, -1);
    EXPECT_EQ(conv.variables[3].link.index, -1);
    EXPECT_EQ(m.index[conv.variables[1].link.index].name, "Limit");
    EXPECT_EQ(m.ports[1].chunk_id.value, 0x42);
    EXPECT_TRUE(m.ports[1].swap_endianess.value);
    // A StructEntry is named and knows its owner; the StructReg has no index entry.
    const IndexEntry* low = TestUtil::find_node(xml, "Low");
    ASSERT_TRUE(low);
    EXPECT_EQ(low->kind, NodeKind::StructEntry);
    EXPECT_EQ(low->as<StructEntryNode>()->owner, &m.struct_regs[0]);
    EXPECT_EQ(m.struct_regs[0].entries[0].bits.bit_selection, BitSelection::BitRange);
    EXPECT_EQ(m.index.back().name, "Top");
    for (const IndexEntry& e : m.index) EXPECT_NE(e.kind, NodeKind::StructReg);
    EXPECT_EQ(m.categories[0].p_features.size(), 2u);
}

TEST(GenicamXmlParser, GroupsAtAnyDepthAndUnknownElements) {
    std::string body = "<Integer Name=\"A\"><Value>1</Value></Integer>";
    for (int i = 0; i < 5000; ++i) body = "<Group Comment=\"g\">" + body + "</Group>";
    body += "<Group><Unknown Name=\"X\"/><Group><Integer Name=\"B\"><Value>2</Value></Integer></Group></Group>"
            "<!-- note --><Integer Name=\"C\"><Value>3</Value></Integer>";
    GenicamXml xml = load_genicam(body);
    ASSERT_TRUE(xml);
    ASSERT_EQ(xml.model().integers.size(), 3u);
    EXPECT_EQ(xml.model().integers[0].base.name, "A");
    EXPECT_EQ(xml.model().integers[1].base.name, "B");
    EXPECT_EQ(xml.model().integers[2].base.name, "C");
}

TEST(GenicamXmlParser, DuplicateNamesResolveToTheFirstInIndexOrder) {
    // The Float comes first in the document, but Integers come before Floats in the index.
    GenicamXml xml = load_genicam(R"(
      <Float Name="Twin"><Value>2.5</Value></Float>
      <Integer Name="Twin"><Value>7</Value></Integer>
      <Integer Name="Twin"><Value>8</Value></Integer>
      <Integer Name="User"><pValue>Twin</pValue></Integer>)");
    ASSERT_TRUE(xml);
    const NodeLink& link = xml.model().integers[2].p_value;
    const IndexEntry& target = xml.model().index[link.index];
    EXPECT_EQ(target.kind, NodeKind::Integer);
    EXPECT_EQ(target.as<IntegerNode>()->value, 7);
}

TEST(GenicamXmlParser, AcquisitionCommandLookup) {
    // Address 1000 and the base 0x200 both read as hexadecimal; the value is shifted to Bit 3.
    GenicamXml xml = load_genicam(R"(
      <Command Name="AcquisitionStart"><pValue>Acq'Reg</pValue><CommandValue>1</CommandValue></Command>
      <Command Name="AcquisitionStart"><pValue>Other</pValue><CommandValue>1</CommandValue></Command>
      <MaskedIntReg Name="Acq'Reg"><Address>1000</Address><pAddress>Base</pAddress><Length>4</Length>
        <AccessMode>WO</AccessMode><pPort>Device</pPort><Bit>3</Bit></MaskedIntReg>
      <IntReg Name="Other"><Address>0x40</Address><Length>4</Length><pPort>Device</pPort></IntReg>
      <Integer Name="Base"><Value>0x200</Value></Integer>
      <Command Name="AcquisitionStop"><pValue>Other</pValue><CommandValue>0x5</CommandValue></Command>)");
    ASSERT_TRUE(xml);
    EXPECT_EQ(xml.acquisitionStartCommand(), (CommandInfo{1, 0x1200, 8}));
    // A hexadecimal CommandValue reads as 0.
    EXPECT_EQ(xml.acquisitionStopCommand(), (CommandInfo{1, 0x40, 0}));

    struct Case {
        const char* name;
        std::string body;
        const char* message;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"missing", "", "Failed to find AcquisitionStart in camera xml"},
             {"no register",
              "<Command Name=\"AcquisitionStart\"><pValue>R</pValue><CommandValue>1</CommandValue></Command>"
              "<Integer Name=\"R\"><Value>0</Value></Integer>",
              "Failed to find register for AcquisitionStart in camera xml (R)"},
             {"no base",
              "<Command Name=\"AcquisitionStart\"><Value>0</Value><CommandValue>1</CommandValue></Command>"
              "<IntReg Name=\"\"><pAddress>B</pAddress></IntReg>",
              "Failed to find"},
             {"negative value",
              "<Command Name=\"AcquisitionStart\"><pValue>R</pValue><CommandValue>-1</CommandValue></Command>"
              "<IntReg Name=\"R\"><Address>10</Address><Length>4</Length><pPort>Device</pPort></IntReg>",
              "negative CommandValue"},
             {"address beyond 32 bits",
              "<Command Name=\"AcquisitionStart\"><pValue>R</pValue><CommandValue>1</CommandValue></Command>"
              "<IntReg Name=\"R\"><Address>0x100000000</Address><Length>4</Length><pPort>Device</pPort></IntReg>",
              "beyond 32 bits"}}) {
        SCOPED_TRACE(c.name);
        TestUtil::LogCapture log;
        GenicamXml x = load_genicam(c.body);
        // The lookups never refuse the description (the "no base" body is refused for its
        // nameless IntReg, after the lookup reported).
        if (std::string(c.name) != "no base") {
            ASSERT_TRUE(x) << log.dump();
            EXPECT_EQ(x.acquisitionStartCommand(), CommandInfo{});
        }
        EXPECT_TRUE(log.has(c.message)) << log.dump();
    }
}

TEST(GenicamXmlParser, TextAndWellFormedness) {
    TestUtil::LogCapture log;
    EXPECT_FALSE(TestUtil::load_genicam_bytes("", false));
    EXPECT_TRUE(log.has("Empty xml data"));
    EXPECT_FALSE(TestUtil::load_genicam_bytes("<RegisterDescription><Integer", false));
    EXPECT_TRUE(log.has("Failed to parse camera xml file (")) << log.dump();
    // Parsed up to the first zero byte: what follows it is never seen.
    std::string bytes = TestUtil::genicam_document("<Integer Name=\"A\"><Value>1</Value></Integer>");
    bytes.push_back('\0');
    bytes += "<<< not xml";
    GenicamXml xml = TestUtil::load_genicam_bytes(bytes, false);
    ASSERT_TRUE(xml);
    EXPECT_EQ(xml.xml().size(), bytes.find('\0'));
    // No RegisterDescription: an empty model.
    GenicamXml other = TestUtil::load_genicam_bytes("<Other/>", false);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other.model().index.empty());
}

TEST(GenicamXmlParser, ZippedDescriptions) {
    const std::string doc = TestUtil::genicam_document("<Integer Name=\"A\"><Value>0x10</Value></Integer>");
    const std::string one = TestUtil::make_zip({{"camera.xml", doc}});
    ASSERT_FALSE(one.empty()) << "Debian's zip is needed";
    GenicamXml xml = TestUtil::load_genicam_bytes(one, true);
    ASSERT_TRUE(xml);
    EXPECT_EQ(xml.xml(), doc);
    EXPECT_EQ(xml.model().integers[0].value, 16);

    TestUtil::LogCapture log;
    EXPECT_FALSE(TestUtil::load_genicam_bytes(TestUtil::make_zip({{"a.xml", doc}, {"b.xml", doc}}), true));
    EXPECT_TRUE(log.has("Unexpected number of files in xml zip (2 != 1)")) << log.dump();
    // An archive without files (what zip leaves after deleting its only file).
    std::string empty;
    ASSERT_EQ(std::system(("cd '" + TestUtil::make_temp_dir("genicam_empty") + "' && printf x > f && zip -q e.zip f && "
                           "zip -q -d e.zip f && cp e.zip '" + TestUtil::test_root() + "/empty.zip'").c_str()), 0);
    empty = TestUtil::read_text(TestUtil::test_root() + "/empty.zip");
    ASSERT_EQ(empty.size(), 22u);
    EXPECT_FALSE(TestUtil::load_genicam_bytes(empty, true));
    EXPECT_TRUE(log.has("Unexpected number of files in xml zip (0 != 1)")) << log.dump();
    log.clear();
    EXPECT_FALSE(TestUtil::load_genicam_bytes(doc, true));
    EXPECT_TRUE(log.has("Failed init xml zip from memory"));
    EXPECT_TRUE(log.has("Empty xml data"));

    // An entry that states more than 64 MiB is refused before anything is allocated for it:
    // the stated size in the central directory is raised, the data stays small.
    std::string big = one;
    const size_t central = big.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    const uint32_t stated = (64u << 20) + 1;
    std::memcpy(&big[central + 24], &stated, 4);
    log.clear();
    EXPECT_FALSE(TestUtil::load_genicam_bytes(big, true));
    EXPECT_TRUE(log.has("Failed to stat file in xml zip")) << log.dump();
    // A corrupted entry (its CRC no longer matches) is refused at extraction.
    std::string corrupt = one;
    const size_t local = corrupt.find("PK\x03\x04");
    std::memset(&corrupt[local + 14], 0x5A, 4);  // CRC-32 of the local header
    std::memcpy(&corrupt[central + 16], &corrupt[local + 14], 4);
    log.clear();
    EXPECT_FALSE(TestUtil::load_genicam_bytes(corrupt, true));
    EXPECT_TRUE(log.has("Failed to extract file in xml zip")) << log.dump();
}

TEST(GenicamXmlParser, UnusableFormulaLoadsAndReadsNothing) {
    TestUtil::LogCapture log;
    GenicamXml xml = load_genicam(R"(
      <IntSwissKnife Name="Broken"><Formula>(1 + 2</Formula></IntSwissKnife>
      <IntSwissKnife Name="Fine"><Formula>1 + 2</Formula></IntSwissKnife>)");
    ASSERT_TRUE(xml);
    EXPECT_EQ(log.count("parenthesis should have been stripped during parsing"), 1) << log.dump();
    ValueContext ctx = xml.values();
    EXPECT_FALSE(resolve_nl_int_val(TestUtil::link_of(xml, "Broken"), ctx, nullptr, false, false));
    EXPECT_EQ(resolve_nl_int_val(TestUtil::link_of(xml, "Fine"), ctx, nullptr, false, false).value, 3);
}

TEST(GenicamXmlParser, HandleMoves) {
    GenicamXml a = load_genicam("<Integer Name=\"A\"><Value>1</Value></Integer>");
    ASSERT_TRUE(a);
    const IntegerNode* record = &a.model().integers[0];
    GenicamXml b = std::move(a);
    EXPECT_FALSE(a);
    ASSERT_TRUE(b);
    // The records stay where they were: the index still refers to them.
    EXPECT_EQ(b.model().index[0].as<IntegerNode>(), record);
    b.reset();
    EXPECT_FALSE(b);
}

}  // namespace
}  // namespace Mirn
