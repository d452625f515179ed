// The drop detector's section of the settings panel in real ImGui frames.

#include <gtest/gtest.h>

#include <string>

#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_harness.h"
#include "gui/panels/drop_detector_panel.h"
#include "modules/video_capture/drawn_text.h"

namespace Mirn {
namespace {

using TestUtil::drawn_alone_at;

class DropDetectorGui : public testing::Test {
protected:
    // The texts one frame draws, a line per row.
    std::string shown() {
        gui.frame(body());
        return TestUtil::all_drawn();
    }
    std::function<void()> body() {
        return [this] { draw_drop_detector_panel(settings); };
    }
    ImVec2 row(const char* label) {
        gui.frame(body());
        const auto at = drawn_alone_at(label);
        EXPECT_TRUE(at.has_value()) << label << "\n" << TestUtil::all_drawn();
        return at ? ImVec2(at->x, at->y + 6) : ImVec2(-1, -1);
    }
    TestUtil::ImGuiHarness gui;
    Config::ImageTransferSettings settings;
};

TEST_F(DropDetectorGui, EnableSwitchesBetweenTheDefaultAndOffAndTheTimeoutClamps) {
    EXPECT_NE(shown().find("Drop Detector (ACTIVE)"), std::string::npos);
    gui.click(ImVec2(40, 8 + 9.5f), body());  // opens the node
    const ImVec2 enable = row("Enable");
    gui.click(ImVec2(140 + 9, enable.y), body());
    EXPECT_FLOAT_EQ(settings.black_frame_timeout_ms, -1.0f);
    std::string text = shown();
    EXPECT_EQ(text.find("ACTIVE"), std::string::npos) << text;
    EXPECT_EQ(text.find("Timeout"), std::string::npos) << text;  // off: no time-out field
    EXPECT_NE(text.find("Enable"), std::string::npos) << text;   // the node stayed open

    gui.click(ImVec2(140 + 9, enable.y), body());
    EXPECT_FLOAT_EQ(settings.black_frame_timeout_ms, 200.0f);
    const ImVec2 timeout = row("Timeout");
    gui.typeIntoField(ImVec2(140 + 117, timeout.y), "5000", body());
    EXPECT_FLOAT_EQ(settings.black_frame_timeout_ms, 1000.0f);
    gui.typeIntoField(ImVec2(140 + 117, timeout.y), "-30", body());
    EXPECT_FLOAT_EQ(settings.black_frame_timeout_ms, 0.0f);  // clamped: still on
}

}  // namespace
}  // namespace Mirn
