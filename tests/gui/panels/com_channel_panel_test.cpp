// The "Com Channels" section in real ImGui frames: the link and per-id statistics it shows, and
// the settings it edits (the send-rate limit reaches the manager at once).

#include "gui/panels/com_channel_panel.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "generated_settings/project_settings.h"
#include "gui/imgui_harness.h"
#include "modules/video_capture/drawn_text.h"
#include "network/com_channel_manager.h"
#include "utils/plain/crc32.h"

namespace Mirn {
namespace {

using TestUtil::drawn_alone_at;

class ComChannelGui : public testing::Test {
protected:
    void SetUp() override {
        gui.setWindowSize(ImVec2(800, 1400));
        auto map = channels.linkData().messageQueueStats.lock();
        MessageStats named;
        named.name = "CLIPBOARD_MESSAGE_ID";
        named.id = crc32("CLIPBOARD_MESSAGE_ID");
        named.avgTxRate = 12.5;
        named.txCount = 3;
        named.txBytes = 2048;
        (*map)[named.id] = named;
        MessageStats unnamed;
        unnamed.id = 0x00ABCDEF;
        unnamed.avgRxRate = 99.0;
        (*map)[unnamed.id] = unnamed;
        channels.linkData().txPackets = 17;
        channels.linkData().txRate = 1500.0;
    }
    std::function<void()> body() {
        return [this] { draw_com_channel_panel(channels, settings, engine.widgetServices()); };
    }
    std::string shown() {
        gui.frame(body());
        return TestUtil::all_drawn();
    }
    void open(const char* label) {
        gui.frame(body());
        const auto at = drawn_alone_at(label);
        ASSERT_TRUE(at.has_value()) << label << "\n" << TestUtil::all_drawn();
        gui.click(ImVec2(at->x + 4, at->y + 6), body());
    }
    TestUtil::ImGuiHarness gui;
    Engine engine = TestUtil::make_widget_test_engine();
    ComChannelManager channels = ComChannelManager::New::create();
    Config::ComChannelManagerSettings settings;
};

TEST_F(ComChannelGui, ShowsLinkAndMessageStatistics) {
    EXPECT_EQ(shown().find("Local Statistics"), std::string::npos);  // closed
    open("Com Channels");
    open("Link");
    open("Message Statistics");
    const std::string text = shown();
    for (const char* expected : {"Local Statistics:", "Remote Statistics:", "1.50 Mbps", "Tx sequence number: 65535",
                                 "CLIPBOARD_MESSAGE_ID (", "(00ABCDEF)", "12.5 Kbps", "99.0 Kbps", "Message Queues"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    // Sorted by the average send rate, highest first: the named id leads.
    EXPECT_LT(text.find("CLIPBOARD_MESSAGE_ID ("), text.find("(00ABCDEF)")) << text;
}

TEST_F(ComChannelGui, LimitSendRateHidesTheRateAndTakesEffectAtOnce) {
    open("Com Channels");
    open("Advanced");
    std::string text = shown();
    EXPECT_NE(text.find("Async Send Rate"), std::string::npos) << text;
    const auto box = drawn_alone_at("Limit Send Rate");
    ASSERT_TRUE(box.has_value()) << text;
    // Labels sit left, the box in the value column at x = 140.
    gui.click(ImVec2(140 + 9, box->y + 6), body());
    EXPECT_FALSE(settings.limit_send_rate);
    text = shown();
    EXPECT_EQ(text.find("Async Send Rate"), std::string::npos) << text;
    // Flushes from another thread are no longer held back by the rate.
    ComChannelManagerThreadedApi* api = channels.threadedApi();
    const std::vector<uint8_t> body = {1};
    api->sendMessage(Uuid{}, "X", Slice<const uint8_t>(body));
    api->flushMessages();
    EXPECT_EQ(channels.takeOutgoing().size(), 1u);
}

}  // namespace
}  // namespace Mirn
