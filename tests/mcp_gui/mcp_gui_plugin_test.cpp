// The GUI plug-in mcp_gui.so in the fake host: registration, the two settings, the drawing
// context's uploads, the status overlay read from published shared data, the editor's writes and
// a host too old for a drawing function.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "mcp_gui/mui_test_support.h"
#include "plugins/mcp/mcp_shared/records.h"
#include "projs/mirn_mui/src/frame.h"

namespace Mirn::Test {
namespace {

class McpGuiPlugin : public testing::Test {
protected:
    void SetUp() override {
        index_ = host_.load(MIRN_MCP_GUI_PLUGIN);
        ASSERT_GE(index_, 0) << host_.lastError();
        ASSERT_EQ(host_.plugin(index_).entityTypes.size(), 1u);
    }
    void TearDown() override {
        for (FakeHost::Instance& e : live_) host_.shutdown(e);
    }
    FakeHost::Instance& make() {
        live_.push_back(host_.instantiate(host_.plugin(index_).entityTypes.at(0)));
        host_.init(live_.back());
        return live_.back();
    }
    void addEntity(const std::string& name, float x) {
        FakeEntity e;
        e.id[0] = static_cast<uint8_t>(host_.entities.size() + 1);
        e.name = name;
        e.world = MirnPluginMat4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1}};
        host_.entities.push_back(e);
    }
    void publish(const mcp::VehicleMcpShared& status) {
        const std::vector<uint8_t> bytes = mcp::vehicle_mcp_shared_to_cbor(status);
        publishRaw(bytes);
    }
    void publishRaw(const std::vector<uint8_t>& bytes) {
        const uint32_t n = static_cast<uint32_t>(bytes.size());
        const uint8_t size[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        host_.publish("vehicle_mcp_size", size, 4);
        host_.publish("vehicle_mcp", bytes.data(), bytes.size());
    }
    // The texts drawn in one update.
    std::vector<std::string> texts(FakeHost::Instance& e) {
        host_.clearLogs();
        host_.update(e);
        std::vector<std::string> out;
        for (const std::string& call : calls_with(host_, "im_draw_add_text_aligned ")) {
            const std::string rest = call.substr(std::strlen("im_draw_add_text_aligned "));
            // The text ends before the centre's three numbers and the rest (15 numbers in all).
            size_t cut = rest.size();
            for (int spaces = 0; spaces < 18; ++spaces) cut = rest.rfind(' ', cut - 1);
            out.push_back(rest.substr(0, cut));
        }
        return out;
    }
    bool panelDrawn(FakeHost::Instance& e) {
        host_.clearLogs();
        host_.update(e);
        return !calls_with(host_, "im_draw_push_view_space").empty();
    }
    static mcp::VehicleMcpShared status(uint64_t ping, std::optional<uint64_t> roundtrip,
                                        nlohmann::json userData = nullptr) {
        mcp::VehicleMcpShared s;
        mcp::VehicleFeedbackState f;
        f.ping_latency_ms = ping;
        f.message_latency_roundtrip = roundtrip;
        if (!userData.is_null()) f.vehicle_data = mcp::VehicleUserData{std::nullopt, userData};
        s.vehicle_feedback["vehicle"] = f;
        return s;
    }

    FakeHost host_{0};
    int index_ = -1;
    std::vector<FakeHost::Instance> live_;
};

TEST_F(McpGuiPlugin, RegistersTheEntityTypeAndUploadsItsResourcesPerInstance) {
    const MirnPluginRegistration& r = host_.plugin(index_).entityTypes[0];
    const auto* bytes = reinterpret_cast<const char*>(&r);
    EXPECT_STREQ(bytes, "896d6170-b8b8-497b-879b-f71b8d46ca78");
    EXPECT_STREQ(bytes + 37, "MCP Gui");
    make();
    make();
    // Each image starts its handle counters at 1: fonts 1 and 2, shaders 1, 2 and 3, 4.
    const std::vector<std::string> fonts = calls_with(host_, "upload_font");
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[0].rfind("upload_font 1 64 sources 1 sizes ", 0), 0u);
    EXPECT_NE(fonts[0].find(" 0 ranges 0xF000 0xF35F 0 0"), std::string::npos) << fonts[0];
    EXPECT_EQ(fonts[1].rfind("upload_font 2 64", 0), 0u);
    std::vector<std::string> shaders;
    for (const std::string& call : calls_with(host_, "upload_shader")) shaders.push_back(call.substr(0, 15));
    EXPECT_EQ(shaders, (std::vector<std::string>{"upload_shader 1", "upload_shader 2", "upload_shader 3",
                                                 "upload_shader 4"}));
    EXPECT_NE(calls_with(host_, "upload_shader 1 \n            vec4 frag(Params p) {").size(), 0u);
    EXPECT_EQ(host_.crashes(), 0);
}

TEST_F(McpGuiPlugin, LatencyPanelShowsPingAndRoundtrip) {
    FakeHost::Instance& e = make();
    // No mcp running: nothing drawn, nothing cached.
    EXPECT_TRUE(texts(e).empty());
    publish(status(12, std::nullopt));
    EXPECT_EQ(texts(e), (std::vector<std::string>{"Ping Latency", "12 ms", "Message roundtrip", "0 ms"}));
    publish(status(7, 1500));
    EXPECT_EQ(texts(e), (std::vector<std::string>{"Ping Latency", "7 ms", "Message roundtrip", "1500 ms"}));
    // The size key gone: the last record stays shown.
    host_.sharedData().erase("vehicle_mcp_size");
    EXPECT_EQ(texts(e).size(), 4u);
    // The size key back without its record, or with bytes that do not decode: nothing.
    publish(status(7, 1500));
    host_.sharedData().erase("vehicle_mcp");
    EXPECT_TRUE(texts(e).empty());
    publishRaw({0xA1, 0x61, 0x78});
    EXPECT_TRUE(texts(e).empty());
    // An empty vehicle map draws nothing at all.
    publish(mcp::VehicleMcpShared{});
    EXPECT_TRUE(texts(e).empty());
    EXPECT_EQ(host_.crashes(), 0);
}

TEST_F(McpGuiPlugin, FiguresOfASilentVehicleOrAnOldRecordShowGreyedWithTheirAge) {
    FakeHost::Instance& e = make();
    const auto greyed = [&](const std::string& text) {
        for (const std::string& call : calls_with(host_, "im_draw_add_text_aligned " + text + " "))
            if (call.find(" 0.5 0.5 0.5 1 ") != std::string::npos) return true;
        return false;
    };
    // Vehicle data a second old is still live.
    mcp::VehicleMcpShared s = status(15, 1015);
    s.vehicle_feedback["vehicle"].ms_since_last_vehicle_data = 1000;
    publish(s);
    EXPECT_EQ(texts(e), (std::vector<std::string>{"Ping Latency", "15 ms", "Message roundtrip", "1015 ms"}));
    EXPECT_FALSE(greyed("15 ms"));
    // 3 s without vehicle data: the last figures, greyed, with their age; the round trip as it
    // was when the data last came (it counts on from the last returned timestamp).
    s = status(15, 3017);
    s.vehicle_feedback["vehicle"].ms_since_last_vehicle_data = 3005;
    publish(s);
    EXPECT_EQ(texts(e),
              (std::vector<std::string>{"Ping Latency", "15 ms, 3 s ago", "Message roundtrip", "12 ms, 3 s ago"}));
    EXPECT_TRUE(greyed("15 ms, 3 s ago"));
    EXPECT_TRUE(greyed("12 ms, 3 s ago"));
    EXPECT_FALSE(greyed("Ping Latency"));
    // A live record that is no longer published (the control pipeline stopped): it ages frame
    // by frame and past the bound shows as stale.
    publish(status(9, 20));
    EXPECT_EQ(texts(e), (std::vector<std::string>{"Ping Latency", "9 ms", "Message roundtrip", "20 ms"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const std::vector<std::string> aged = texts(e);
    ASSERT_EQ(aged.size(), 4u);
    EXPECT_EQ(aged[1].rfind("9 ms, ", 0), 0u) << aged[1];
    EXPECT_NE(aged[1].find(" s ago"), std::string::npos) << aged[1];
    EXPECT_TRUE(greyed(aged[1]));
    // Published again: live again.
    publish(status(9, 20));
    EXPECT_EQ(texts(e)[1], "9 ms");
    EXPECT_EQ(host_.crashes(), 0);
}

TEST_F(McpGuiPlugin, UserDataMembersThatNameEntitiesGetLabels) {
    addEntity("a", 10);
    addEntity("b", 20);
    FakeHost::Instance& e = make();
    nlohmann::json data = {{"b", 1.5}, {"a", "x\"y"}, {"c", true}, {std::string("a\0b", 3), 1}};
    publish(status(1, 2, data));
    const std::vector<std::string> all = texts(e);
    // Label rows carry the content's drop shadow: each text is drawn as its shadow, then itself.
    EXPECT_EQ(all, (std::vector<std::string>{"Ping Latency", "1 ms", "Message roundtrip", "2 ms", "a", "\"x\\\"y\"",
                                             "a", "\"x\\\"y\"", "b", "1.5", "b", "1.5"}));
    // Text user data names no member: no labels.
    publish(status(1, 2, "just text"));
    EXPECT_EQ(texts(e).size(), 4u);
    EXPECT_EQ(host_.crashes(), 0);
}

// The overlay keeps the decoded record while its bytes stay the same: other bytes of the same
// length, and the same bytes after the record was gone, must still be drawn afresh.
TEST_F(McpGuiPlugin, EveryNewRecordIsDrawnEvenAtTheSameLength) {
    addEntity("a", 10);
    FakeHost::Instance& e = make();
    const std::vector<uint8_t> first = mcp::vehicle_mcp_shared_to_cbor(status(11, 12, {{"a", 1}}));
    const std::vector<uint8_t> second = mcp::vehicle_mcp_shared_to_cbor(status(13, 14, {{"a", 2}}));
    ASSERT_EQ(first.size(), second.size());
    publishRaw(first);
    EXPECT_EQ(texts(e), (std::vector<std::string>{"Ping Latency", "11 ms", "Message roundtrip", "12 ms", "a", "1", "a",
                                                  "1"}));
    EXPECT_EQ(texts(e).size(), 8u);  // unchanged bytes: the same drawing
    publishRaw(second);
    const std::vector<std::string> expected{"Ping Latency", "13 ms", "Message roundtrip", "14 ms", "a", "2", "a", "2"};
    EXPECT_EQ(texts(e), expected);
    host_.sharedData().erase("vehicle_mcp");
    EXPECT_TRUE(texts(e).empty());
    publishRaw(second);
    EXPECT_EQ(texts(e), expected);
    EXPECT_EQ(host_.crashes(), 0);
}

TEST_F(McpGuiPlugin, SettingZeroHidesThePanelButNotTheLabels) {
    host_.settingsInt["disable_latency_gui"] = 0;
    addEntity("a", 10);
    FakeHost::Instance& e = make();
    publish(status(1, 2, {{"a", 3}}));
    EXPECT_FALSE(panelDrawn(e));
    EXPECT_EQ(texts(e), (std::vector<std::string>{"a", "3", "a", "3"}));
    // Absent, or any other value than 0 and 1, shows it: 1 or absent is "shown".
    host_.settingsInt["disable_latency_gui"] = 1;
    EXPECT_TRUE(panelDrawn(make()));
    host_.settingsInt.erase("disable_latency_gui");
    EXPECT_TRUE(panelDrawn(make()));
}

TEST_F(McpGuiPlugin, EditorWritesTheStyleOnlyWhenItChanged) {
    FakeHost::Instance& e = make();
    host_.gui(e);
    EXPECT_TRUE(calls_with(host_, "set_option").empty());
    EXPECT_EQ(calls_with(host_, "tree_pop").size(), 1u);
    host_.pressedButtons = {"Reset"};
    host_.gui(e);
    EXPECT_EQ(host_.settingsString.at("style").size(), 566u);
    // Unticking the checkbox stores 0 and hides the panel from the next frame.
    host_.pressedButtons.clear();
    host_.checkboxToggles = true;
    host_.gui(e);
    EXPECT_EQ(host_.settingsInt.at("disable_latency_gui"), 0);
    publish(status(1, 2));
    EXPECT_FALSE(panelDrawn(e));
    // A reload reads both settings back: hidden, and the edited style (glass, shadow, debug on).
    FakeHost::Instance& again = make();
    EXPECT_FALSE(panelDrawn(again));
    const Mui::Style stored = Mui::style_from_setting(host_.settingsString.at("style"));
    EXPECT_EQ(stored.glass_frame, 3);
    EXPECT_TRUE(stored.shadow_dir.has_value());
}

TEST_F(McpGuiPlugin, UnreadableStoredStyleGivesTheDefaultSilentlyAndStaysStored) {
    Mui::Style marked;
    marked.border_width = 3;
    host_.settingsString["style"] = Mui::style_to_setting(marked) + "=";
    FakeHost::Instance& e = make();
    publish(status(1, 2));
    host_.clearLogs();
    host_.update(e);
    // The default style: no outline.
    EXPECT_TRUE(calls_with(host_, "im_draw_add_rectangle_border").empty());
    EXPECT_TRUE(host_.logs().empty());
    EXPECT_EQ(host_.settingsString.at("style").back(), '=');
    // The readable text draws the 3-wide outline.
    host_.settingsString["style"] = Mui::style_to_setting(marked);
    FakeHost::Instance& good = make();
    host_.clearLogs();
    host_.update(good);
    EXPECT_FALSE(calls_with(host_, "im_draw_add_rectangle_border").empty());
}

TEST_F(McpGuiPlugin, HostWithoutTheLatchCrashesTheEntityWithItsMessage) {
    Mui::Style glass;
    glass.glass_frame = 9;
    host_.settingsString["style"] = Mui::style_to_setting(glass);
    FakeHost::Instance& e = make();
    publish(status(1, 2));
    host_.clearLogs();
    host_.update(e);
    EXPECT_EQ(calls_with(host_, "im_draw_latch_backbuffer").front(), "im_draw_latch_backbuffer 5");
    host_.emptyUpdate = {offsetof(MirnPluginUpdateParams, im_draw_latch_backbuffer)};
    host_.clearLogs();
    host_.update(e);
    EXPECT_NE(host_.logText().find("This version of Mirn is too old to have the im_draw_latch_backbuffer function"),
              std::string::npos);
    EXPECT_NE(host_.logText().find("Panic occurred in MCP Gui Update"), std::string::npos);
    EXPECT_EQ(host_.crashes(), 1);
    // Crashed: nothing more is drawn, also once the host offers the function again.
    host_.clearEmptied();
    host_.clearLogs();
    host_.update(e);
    EXPECT_TRUE(calls_with(host_, "im_draw").empty());
}

TEST_F(McpGuiPlugin, RefusedShaderFailsInitAndPlaybackNeverBlocks) {
    host_.shaderAccepted = false;
    FakeHost::Instance& e = make();
    EXPECT_EQ(host_.crashes(), 1);
    EXPECT_NE(host_.logText().find("Panic occurred in MCP Gui Init"), std::string::npos);
    publish(status(1, 2));
    EXPECT_TRUE(texts(e).empty());
    // Nothing reads the playback queue: past its 128 blocks they are dropped, the caller runs on.
    for (int i = 0; i < 300; ++i) host_.playback(e, std::vector<uint8_t>(i % 3, uint8_t(i)));
}

}  // namespace
}  // namespace Mirn::Test
