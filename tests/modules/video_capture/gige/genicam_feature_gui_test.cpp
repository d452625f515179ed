// The GenICam feature editor and the description inspector in real ImGui frames, on a loaded
// description whose request lists are filled the way the control channel fills them.

#include <GLFW/glfw3.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "gui/gui_open_file.h"
#include "gui/imgui_harness.h"
#include "modules/genicam/genicam_fixtures.h"
#include "modules/genicam/genicam_xml.h"
#include "modules/video_capture/drawn_text.h"
#include "modules/video_capture/genicam_feature_gui.h"
#include "modules/video_capture/genicam_inspector_gui.h"
#include "support/test_support.h"
#include "utils/str.h"

namespace Mirn {
namespace {

using namespace genicam;
using Config::GenicamSyncMethod;
using TestUtil::answer_read;
using TestUtil::drawn;

// Exposure: bounded float 0-100 with a unit holding a conversion; Free: an unbounded float;
// Step: integer with Inc 4; Still: integer with Inc 0; Wide: integer bounds beyond 32 bits;
// Huge: a float beyond 32-bit range; Fire: a 4-byte command register; Literal: a literal command;
// Odd: display name with "##" and conversions; Mode: an enumeration; Lit: a literal command
// under a second Root. Cam contains itself.
const char* const kCamera = R"(
  <Category Name="Root"><pFeature>Cam</pFeature><pFeature>Odd</pFeature></Category>
  <Category Name="Cam"><DisplayName>Camera Controls</DisplayName><pFeature>Exposure</pFeature><pFeature>Free</pFeature><pFeature>Step</pFeature><pFeature>Fire</pFeature><pFeature>Cam</pFeature></Category>
  <Float Name="Exposure"><DisplayName>EXPOSURE Time</DisplayName><pValue>ExpReg</pValue><Min>0</Min><Max>100</Max><Unit>%n us</Unit></Float>
  <FloatReg Name="ExpReg"><Address>0x200</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
  <Float Name="Free"><pValue>FreeReg</pValue></Float>
  <FloatReg Name="FreeReg"><Address>0x204</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
  <Integer Name="Step"><pValue>StepReg</pValue><Min>-100</Min><Max>100</Max><Inc>4</Inc></Integer>
  <IntReg Name="StepReg"><Address>0x208</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign></IntReg>
  <Integer Name="Still"><pValue>StillReg</pValue><Min>0</Min><Max>100</Max><Inc>0</Inc></Integer>
  <IntReg Name="StillReg"><Address>0x20C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Integer Name="Wide"><pValue>WideReg</pValue><Min>0x0</Min><Max>0xFFFFFFFFFF</Max></Integer>
  <IntReg Name="WideReg"><Address>0x210</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Float Name="Huge"><pValue>HugeReg</pValue></Float>
  <FloatReg Name="HugeReg"><Address>0x218</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
  <Command Name="Fire"><pValue>FireReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="FireReg"><Address>0x220</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort></IntReg>
  <Integer Name="Odd"><DisplayName>Odd##Name %n %s</DisplayName><Value>5</Value></Integer>
  <Enumeration Name="Mode"><pValue>ModeReg</pValue><EnumEntry Name="A"><DisplayName>Alpha</DisplayName><Value>1</Value></EnumEntry><EnumEntry Name="B"><Value>2</Value></EnumEntry></Enumeration>
  <IntReg Name="ModeReg"><Address>0x228</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Command Name="Lit"><Value>0</Value><CommandValue>1</CommandValue></Command>
  <Category Name="Root"><pFeature>Lit</pFeature></Category>
  <Boolean Name="Flip"><pValue>FlipReg</pValue></Boolean>
  <IntReg Name="FlipReg"><Address>0x22C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
)";

std::vector<uint8_t> f32_bytes(float f) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
}

std::vector<uint8_t> f64_bytes(double d) {
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
}

std::vector<uint8_t> i32_bytes(int32_t v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// A description with every register the editor asks for answered.
struct Rig {
    TestUtil::ImGuiHarness gui;
    GenicamXml xml = TestUtil::load_genicam(kCamera);
    Config::GenicamSettings settings;
    std::function<void()> body = [this] { draw_genicam_gui(&xml, settings); };

    // Draws once so the editor files its reads, then plays the camera's answers.
    void answer(float exposure, float free, int32_t step, double huge = 1.0) {
        gui.frame(body);
        answer_read(xml, 0x200, f32_bytes(exposure));
        answer_read(xml, 0x204, f32_bytes(free));
        answer_read(xml, 0x208, i32_bytes(step));
        answer_read(xml, 0x20C, i32_bytes(0));
        answer_read(xml, 0x210, i32_bytes(0));
        answer_read(xml, 0x218, f64_bytes(huge));
        answer_read(xml, 0x228, i32_bytes(1));
        answer_read(xml, 0x22C, i32_bytes(0));
        gui.frame(body);
    }
    // Opens a tree node of the editor (under its settings scope) before the next frame.
    void open(std::initializer_list<const char*> path) {
        gui.frame([&] {
            ImGui::PushID(&settings);
            int pushed = 0;
            for (const char* p : path) {
                ImGui::GetStateStorage()->SetInt(ImGui::GetID(p), 1);
                ImGui::PushID(p);
                ++pushed;
            }
            for (int i = 0; i < pushed; ++i) ImGui::PopID();
            ImGui::PopID();
        });
    }
    // The value field right of a row label (the value column starts 140 pixels in).
    ImVec2 field(const std::string& label) { return ImVec2(250.0f, TestUtil::drawn_row_y(label)); }
};

TEST(GenicamFeatureGui, FloatConfigSnapsWithinTolerance) {
    struct Case {
        const char* feature;
        float configured, device;
        float expected;
    };
    // Bounds 0-100 give a tolerance of 1.0; without bounds it is 1 % of the configured value.
    const Case cases[] = {
        {"Exposure", 10.0f, 10.05f, 10.05f},
        {"Free", 10.0f, 10.05f, 10.05f},
        {"Free", 10.0f, 10.2f, 10.0f},
    };
    for (const Case& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.xml);
        rig.settings.float_configs.push_back({c.feature, c.configured, GenicamSyncMethod::none});
        rig.answer(c.device, c.device, 0);
        EXPECT_EQ(rig.settings.float_configs[0].value, c.expected) << c.feature << " " << c.device;
    }
    EXPECT_FALSE(float_snap(10.0f, 10.2f, 0, 0).snaps);
    EXPECT_FLOAT_EQ(float_snap(10.0f, 10.2f, 0, 0).tolerance, 0.1f);
    EXPECT_FLOAT_EQ(float_snap(10.0f, 10.05f, 0, 100).tolerance, 1.0f);
    EXPECT_FLOAT_EQ(float_snap(0.0f, 0.0005f, 0, 0).tolerance, 0.001f);
}

// Not snapped, the value shows the waiting dots after the unit; snapped, it does not.
TEST(GenicamFeatureGui, UnsnappedFloatShowsWaitingDots) {
    Rig rig;
    rig.settings.float_configs.push_back({"Free", 10.0f, GenicamSyncMethod::none});
    rig.answer(10.2f, 10.2f, 0);
    rig.gui.frame(rig.body);
    // The dots cycle through "   ", ".  ", ".. ", "..." : the field text is the value and the dots.
    const std::string expected = std::string("10.000 ") + loading_dots_spaced();
    const std::string all = TestUtil::all_drawn();
    EXPECT_NE(all.find(trim(expected.c_str())), std::string::npos) << all;
    EXPECT_EQ(rig.settings.float_configs[0].value, 10.0f);
}

TEST(GenicamFeatureGui, IntegerDragStepsByIncrement) {
    struct Case {
        const char* feature;
        const char* typed;
        int32_t value_a, value_b;
    };
    const Case cases[] = {
        {"Step", "10", 8, 0},
        {"Step", "-10", -8, -1},
        {"Still", "10", 10, 0},  // Inc 0: no stepping
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.settings.integer_configs.push_back({c.feature, 0, 0, GenicamSyncMethod::none});
        rig.answer(1.0f, 1.0f, 0);
        rig.gui.typeIntoField(rig.field(c.feature), c.typed, rig.body);
        EXPECT_EQ(rig.settings.integer_configs[0].value_a, c.value_a) << c.feature << " " << c.typed;
        EXPECT_EQ(rig.settings.integer_configs[0].value_b, c.value_b) << c.feature << " " << c.typed;
    }
    EXPECT_EQ(step_integer(10, 4), 8);
    EXPECT_EQ(step_integer(-10, 4), -8);
    EXPECT_EQ(step_integer(7, 0), 7);
}

// Bounds beyond 32 bits are clamped for the drag: Min 0 and Max 0xFFFFFFFFFF keep 0 to 2^31 - 1
// (cut to 32 bits, the maximum would be -1 and leave the drag unbounded).
TEST(GenicamFeatureGui, WideIntegerBoundsAreClamped) {
    struct Case {
        const char* typed;
        int32_t value_a;
    };
    for (const Case& c : {Case{"2147483647", 2147483647}, Case{"-5", 0}}) {
        Rig rig;
        rig.settings.integer_configs.push_back({"Wide", 7, 0, GenicamSyncMethod::none});
        rig.answer(1.0f, 1.0f, 0);
        rig.gui.typeIntoField(rig.field("Wide"), c.typed, rig.body);
        EXPECT_EQ(rig.settings.integer_configs[0].value_a, c.value_a) << c.typed;
        EXPECT_EQ(rig.settings.integer_configs[0].value_b, 0) << c.typed;
    }
}

// A float beyond the 32-bit range is shown as text and not edited.
TEST(GenicamFeatureGui, HugeFloatIsShownNotEdited) {
    Rig rig;
    rig.settings.float_configs.push_back({"Huge", 3.0f, GenicamSyncMethod::none});
    rig.answer(1.0f, 1.0f, 0, 1e300);
    rig.gui.frame(rig.body);
    EXPECT_TRUE(drawn("Huge: 1e+300")) << TestUtil::all_drawn();
    EXPECT_EQ(rig.settings.float_configs[0].value, 3.0f);
}

TEST(GenicamFeatureGui, CommandClickQueuesItsValue) {
    Rig rig;
    rig.settings.command_configs.push_back({"Fire", false, 2});
    rig.answer(1.0f, 1.0f, 0);
    const auto at = TestUtil::drawn_at("Fire");
    ASSERT_TRUE(at.has_value()) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::queued_write(rig.xml, 0x220).empty());
    rig.gui.click(ImVec2(at->x + 3, at->y + 6), rig.body);
    EXPECT_EQ(TestUtil::queued_write(rig.xml, 0x220), (std::vector<uint8_t>{1, 0, 0, 0}));
}

// Camera texts are shown as they are: "##" hides nothing, "%n" and "%s" are not conversions.
TEST(GenicamFeatureGui, CameraTextsAreNeverFormats) {
    Rig rig;
    rig.settings.integer_configs.push_back({"Odd", 5, 0, GenicamSyncMethod::none});
    rig.settings.float_configs.push_back({"Exposure", 10.0f, GenicamSyncMethod::none});
    rig.answer(10.0f, 1.0f, 0);
    rig.open({"All Settings"});
    rig.gui.frame(rig.body);
    const std::string all = TestUtil::all_drawn();
    EXPECT_TRUE(drawn("Odd# #Name %n %s")) << all;        // the configured line's label
    EXPECT_TRUE(drawn("Odd##Name %n %s [int]")) << all;   // the tree node shows the whole text
    EXPECT_TRUE(drawn("10.000 %n us")) << all;            // the unit inside the value format
    EXPECT_EQ(label_text("a##b###c"), "a# #b# ##c");
    EXPECT_EQ(format_text("5 %d %%"), "5 %%d %%%%");
}

// A lower-case filter finds upper-case display names and flattens the tree; a category inside
// itself is walked once.
TEST(GenicamFeatureGui, FilterIsCaseBlindAndFlat) {
    Rig rig;
    rig.answer(10.0f, 1.0f, 0);
    rig.open({"All Settings"});
    rig.gui.frame(rig.body);
    EXPECT_TRUE(drawn("Camera Controls")) << TestUtil::all_drawn();
    rig.xml.filter() = "exposure";
    rig.gui.frame(rig.body);
    const std::string all = TestUtil::all_drawn();
    EXPECT_TRUE(drawn("EXPOSURE Time [float]")) << all;
    EXPECT_FALSE(drawn("Camera Controls")) << all;
    EXPECT_FALSE(drawn("Free [float]")) << all;
    size_t count = 0;
    for (const auto& line : TestUtil::drawn_lines()) count += line.text.find("EXPOSURE Time [float]") != std::string::npos;
    EXPECT_EQ(count, 1u) << all;
    rig.xml.filter() = "[command]";
    rig.gui.frame(rig.body);
    EXPECT_TRUE(drawn("Fire [command]")) << TestUtil::all_drawn();
    EXPECT_FALSE(drawn("EXPOSURE Time [float]"));
}

// "Control Active" in the tree adds a config from the device value and removes it again.
TEST(GenicamFeatureGui, ControlActiveAddsAndRemoves) {
    Rig rig;
    rig.xml.filter() = "exposure";
    rig.open({"All Settings"});
    rig.answer(10.0f, 1.0f, 0);  // the tree's features ask for their registers
    ImGuiID node = 0, active = 0;
    const auto ids = [&] {
        ImGui::PushID(&rig.settings);
        ImGui::PushID("All Settings");
        ImGui::PushID("tree");
        ImGui::PushID(0);  // the first Root
        ImGui::PushID(0);  // Cam in Root
        ImGui::PushID(0);  // Exposure in Cam
        node = ImGui::GetID("feature");
        ImGui::PushID("feature");
        ImGui::PushID("Control Active");
        active = ImGui::GetID("##checkbox");
        for (int i = 0; i < 8; ++i) ImGui::PopID();
    };
    rig.gui.frame(ids);
    rig.gui.frame([&] { ImGui::GetStateStorage()->SetInt(node, 1); });
    rig.gui.frame(rig.body);
    EXPECT_TRUE(TestUtil::drawn("Value: 10.000 %n us")) << TestUtil::all_drawn();  // not configured yet
    rig.gui.activate(active, rig.body);
    ASSERT_EQ(rig.settings.float_configs.size(), 1u) << TestUtil::all_drawn();
    EXPECT_EQ(rig.settings.float_configs[0].name, "Exposure");
    EXPECT_EQ(rig.settings.float_configs[0].value, 10.0f);
    EXPECT_EQ(rig.settings.float_configs[0].sync, GenicamSyncMethod::none);
    rig.settings.float_configs.push_back({"Free", 3.0f, GenicamSyncMethod::none});
    rig.gui.frames(2, rig.body);
    rig.gui.activate(active, rig.body);  // now on: the click removes it, and only it
    ASSERT_EQ(rig.settings.float_configs.size(), 1u);
    EXPECT_EQ(rig.settings.float_configs[0].name, "Free");
    EXPECT_TRUE(rig.xml.writeRequests().empty());  // the camera keeps its value
}

// A config whose node does not exist draws nothing and stays; an enumeration config that matches
// no entry selects nothing; a literal command is never offered for sending.
TEST(GenicamFeatureGui, MissingNodesUnknownEntriesAndLiteralCommands) {
    Rig rig;
    rig.settings.float_configs.push_back({"NoSuchFeature", 1.0f, GenicamSyncMethod::none});
    rig.settings.enumeration_configs.push_back({"Mode", 7});
    rig.settings.command_configs.push_back({"Lit", false, 2});
    rig.answer(1.0f, 1.0f, 0);
    rig.gui.frame(rig.body);
    const std::string all = TestUtil::all_drawn();
    EXPECT_FALSE(drawn("NoSuchFeature")) << all;
    ASSERT_EQ(rig.settings.float_configs.size(), 1u);
    EXPECT_TRUE(TestUtil::drawn_alone_at("Mode").has_value()) << all;
    EXPECT_FALSE(drawn("Alpha")) << all;  // the camera's entry is Alpha, the config's 7 is none
    EXPECT_TRUE(drawn("(Lit: direct value commands not supported)")) << all;
    rig.settings.enumeration_configs[0].value = 1;
    rig.gui.frame(rig.body);
    EXPECT_TRUE(drawn("Alpha")) << TestUtil::all_drawn();
}

// A configured Boolean's checkbox keeps its identity while its label carries the waiting dots.
TEST(GenicamFeatureGui, BooleanCheckboxKeepsItsIdentityWhileWaiting) {
    Rig rig;
    rig.settings.boolean_configs.push_back({"Flip", true});
    rig.answer(1.0f, 1.0f, 0);
    ImGuiID box = 0;
    rig.gui.frame([&] {
        ImGui::PushID(&rig.settings);
        ImGui::PushID("bool");
        ImGui::PushID(0);
        ImGui::PushID("Flip...###bool");  // any text before "###"
        box = ImGui::GetID("##checkbox");
        for (int i = 0; i < 4; ++i) ImGui::PopID();
    });
    rig.gui.frame(rig.body);
    EXPECT_TRUE(drawn("Flip")) << TestUtil::all_drawn();
    rig.gui.activate(box, rig.body);
    EXPECT_FALSE(rig.settings.boolean_configs[0].value);
    EXPECT_TRUE(rig.xml.writeRequests().empty());  // the editor itself writes nothing
}

// Both categories named "Root" are walked.
TEST(GenicamFeatureGui, EveryRootIsWalked) {
    Rig rig;
    rig.xml.filter() = "[command]";
    rig.open({"All Settings"});
    rig.answer(1.0f, 1.0f, 0);
    rig.gui.frame(rig.body);
    const std::string all = TestUtil::all_drawn();
    EXPECT_TRUE(drawn("Fire [command]")) << all;
    EXPECT_TRUE(drawn("(Lit: direct value commands not supported)")) << all;
}

// A description is the camera's word: categories nested a hundred thousand levels deep, or each
// listing the next level fifty times, must neither exhaust the stack nor multiply the work of a
// frame. The walk stops at its depth and entry bounds and says so; what lies within is drawn.
TEST(GenicamFeatureGui, TheCategoryWalkIsBounded) {
    struct Case {
        const char* name;
        int levels;
        int listings;  // how often each category lists the next
        const char* note;
    };
    const Case cases[] = {
        {"deep", 100000, 1, "(categories nested deeper than this are not shown)"},
        {"wide", 12, 50, "(feature list cut short: the description lists too many entries)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = "<Category Name=\"Root\"><pFeature>Near</pFeature><pFeature>C0</pFeature></Category>\n"
                           "<Integer Name=\"Near\"><Value>1</Value></Integer>\n"
                           "<Integer Name=\"Far\"><Value>2</Value></Integer>\n";
        for (int level = 0; level < c.levels; ++level) {
            body += "<Category Name=\"C" + std::to_string(level) + "\">";
            const std::string next = level + 1 < c.levels ? "C" + std::to_string(level + 1) : "Far";
            for (int i = 0; i < c.listings; ++i) body += "<pFeature>" + next + "</pFeature>";
            body += "</Category>\n";
        }
        TestUtil::ImGuiHarness gui;
        GenicamXml xml = TestUtil::load_genicam(body);
        ASSERT_TRUE(xml);
        Config::GenicamSettings settings;
        xml.filter() = "near";  // the walk goes everywhere; only Near is drawn, the note comes right after
        gui.frame([&] {
            ImGui::PushID(&settings);
            ImGui::GetStateStorage()->SetInt(ImGui::GetID("All Settings"), 1);
            ImGui::PopID();
        });
        const auto started = std::chrono::steady_clock::now();
        gui.frame([&] { draw_genicam_gui(&xml, settings); });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::string all = TestUtil::all_drawn();
        EXPECT_TRUE(drawn("Near [int]")) << all;
        EXPECT_FALSE(drawn("Far [int]")) << all;
        EXPECT_TRUE(drawn(c.note)) << all;
        EXPECT_LT(seconds, 5.0);
    }
}

TEST(GenicamInspectorGui, ReadRequestsByDataSize) {
    TestUtil::ImGuiHarness gui;
    GenicamXml xml = TestUtil::load_genicam(kCamera);
    ASSERT_TRUE(xml);
    auto& reads = xml.readRequests();
    reads.clear();
    reads.push_back({0x300, 2, 1, 0, 0.0, {}});
    reads.push_back({0x310, 6, 1, 0, 0.0, {}});
    reads.push_back({0x320, 4, 1, 1, 0.0, {0x78, 0x56, 0x34, 0x12}});
    const auto body = [&] { draw_genicam_inspector(xml, nullptr); };
    gui.frame([&] { ImGui::GetStateStorage()->SetInt(ImGui::GetID("Read Requests"), 1); });
    gui.frame(body);
    std::string all = TestUtil::all_drawn();
    EXPECT_TRUE(drawn("0x00000300 (2) waiting for read")) << all;
    EXPECT_TRUE(drawn("0x00000310 (6) waiting for read")) << all;
    EXPECT_TRUE(drawn("0x00000320 (4): 0x12345678")) << all;
    reads[0].data = {1, 2};
    reads[1].data = {1, 2, 3, 4, 5, 6};
    gui.frame(body);
    all = TestUtil::all_drawn();
    EXPECT_TRUE(drawn("0x00000300 (2) read ok")) << all;
    EXPECT_TRUE(drawn("0x00000310 (6) read ok")) << all;
    EXPECT_FALSE(drawn("waiting for read")) << all;
}

TEST(GenicamInspectorGui, SaveOfZippedDescriptionWritesUnzippedText) {
    const std::string text = TestUtil::genicam_document(kCamera);
    GenicamXml xml = TestUtil::load_genicam_bytes(TestUtil::make_zip({{"camera.xml", text}}), true);
    ASSERT_TRUE(xml);
    const std::string path = "/tmp/mirn_genicam_save_" + std::to_string(getpid()) + ".xml";
    ASSERT_TRUE(save_description_text(xml, path));
    std::string written;
    ASSERT_TRUE(read_file_to_string(path.c_str(), written));
    EXPECT_EQ(written, text);
    unlink(path.c_str());
}

// The "Save XML" button of "XML Info": the chosen file gets the unzipped text.
TEST(GenicamInspectorGui, SaveXmlButtonWritesTheUnzippedText) {
    const std::string text = TestUtil::genicam_document(kCamera);
    GenicamXml xml = TestUtil::load_genicam_bytes(TestUtil::make_zip({{"camera.xml", text}}), true);
    ASSERT_TRUE(xml);
    TestUtil::ImGuiHarness gui;
    Engine engine = TestUtil::make_widget_test_engine();
    const std::string path = TestUtil::make_temp_dir("genicam_save") + "/camera.xml";
    // The dialog as the button opens it, started on the file to write.
    GuiOpenFile dialog = GuiOpenFile::createSave(engine.widgetServices(), "xml", "Save XML", path);
    dialog.setTag("Save XML");
    const XmlSaveSlot save{engine.widgetServices(), dialog};
    const auto body = [&] {
        ImGui::GetStateStorage()->SetInt(ImGui::GetID("XML Info"), 1);
        draw_genicam_inspector(xml, &save);
    };
    gui.frames(2, body);
    gui.pressKey(GLFW_KEY_ENTER, body);
    std::string written;
    ASSERT_TRUE(read_file_to_string(path.c_str(), written));
    EXPECT_EQ(written, text);
}

}  // namespace
}  // namespace Mirn
