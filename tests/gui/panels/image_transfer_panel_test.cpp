// The image transfers' part of a stream's settings panel in real ImGui frames over real
// transfers: the fields each format adds, the shared sections after them, and what the frame
// group coherence and the mono16 cut-offs write.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "gui/imgui_harness.h"
#include "gui/panels/image_transfer_panel.h"
#include "modules/video_capture/drawn_text.h"
#include "sync/image_transfer_raw10.h"
#include "sync/transfer_fixture.h"

namespace Mirn {
namespace {

using TestUtil::drawn_alone_at;

// Takes make() from the transfer fixture and adds the GUI. The settings belong to this fixture,
// not to a transfer, so they carry over when a test creates another transfer.
class TransferPanel : public TestUtil::TransferTest {
protected:
    // The transfer is captured by reference, so it must live as long as the returned function is
    // used.
    std::function<void()> body(ImageTransferApi& transfer) {
        return [this, &transfer] { draw_image_transfer_panel(transfer, settings); };
    }
    // The centre of the value column of the row labelled `label`.
    ImVec2 field(ImageTransferApi& transfer, const std::string& label) {
        // The frame has to be drawn with the same transfer, since the format decides which rows
        // exist and where they sit.
        gui.frame(body(transfer));
        const auto at = drawn_alone_at(label);
        EXPECT_TRUE(at.has_value()) << label << "\n" << TestUtil::all_drawn();
        return at ? ImVec2(140 + 117, at->y + 6) : ImVec2(-1, -1);
    }
    TestUtil::ImGuiHarness gui;
    ImageTransferSettings settings;
};

TEST_F(TransferPanel, EachFormatAddsItsFieldsBeforeTheSharedSections) {
    struct Case {
        VideoCaptureFormat format;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    };
    const std::vector<Case> cases = {
        {VideoCaptureFormat::rgb, {}, {"Color Format", "Gamma", "Color Mode"}},
        {VideoCaptureFormat::bgra, {}, {"Color Format", "Gamma"}},
        {VideoCaptureFormat::nv12, {"Color Format", "YCbCr HD Reduced (BT.709)"}, {"Deinterlace", "Gamma"}},
        {VideoCaptureFormat::yuv, {"Color Format"}, {"Deinterlace"}},
        {VideoCaptureFormat::uyvy, {"Color Format", "Deinterlace"}, {"Gamma"}},
        {VideoCaptureFormat::v210, {"Color Format"}, {"Deinterlace"}},
        {VideoCaptureFormat::mono8, {"Color Mode", "Gray"}, {"Color Format"}},
        {VideoCaptureFormat::mono16, {"Low Cut", "High Cut"}, {"Color Format"}},
        {VideoCaptureFormat::raw, {"Gamma", "Bayer Pattern", "Type 1", "HQ Debayering"}, {"Scale"}},
        {VideoCaptureFormat::raw16, {"Gamma", "Bayer Pattern", "HQ Debayering", "Scale"}, {"Color Format"}},
        {VideoCaptureFormat::raw10, {"Shader Type", "Curve", "HQ Debayering", "Gamma"}, {"Bayer Pattern"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(video_capture_format_name(c.format));
        // Each case gets its own 64 x 32 transfer, which is released at the end of the pass, while
        // the window and its settings continue into the next one.
        std::unique_ptr<ImageTransfer> transfer = make(c.format, 64, 32);
        ASSERT_NE(transfer, nullptr);
        // Makes the window tall enough for the long panels: ImGui does not draw text that is
        // clipped away, and the lookups below find only what was drawn.
        gui.setWindowSize(ImVec2(800, 1000));
        gui.frame(body(*transfer));
        const std::string all = TestUtil::all_drawn();
        for (const char* label : c.shown) EXPECT_TRUE(drawn_alone_at(label).has_value()) << label << "\n" << all;
        for (const char* label : c.hidden) EXPECT_FALSE(drawn_alone_at(label).has_value()) << label << "\n" << all;
        // The shared sections follow, in this order.
        const auto filter = drawn_alone_at("Filter");
        // The labels carry the default states: the detector starts active and so has the suffix,
        // while the filter and the coherence section start off and have none.
        const auto detector = drawn_alone_at("Drop Detector (ACTIVE)");
        const auto coherence = drawn_alone_at("Frame Group Coherence");
        ASSERT_TRUE(filter && detector && coherence) << all;
        // y grows downwards, so a smaller value means higher up in the panel.
        EXPECT_LT(filter->y, detector->y);
        EXPECT_LT(detector->y, coherence->y);
    }
}

TEST_F(TransferPanel, Raw10ModesShowTheirOwnControls) {
    std::unique_ptr<ImageTransfer> transfer = make(VideoCaptureFormat::raw10, 64, 32);
    gui.setWindowSize(ImVec2(800, 1000));
    struct Case {
        Raw10ColorMode mode;
        const char* name;
        std::vector<const char*> shown;
    };
    const std::vector<Case> cases = {
        {Raw10ColorMode::curve, "Curve", {"Gamma"}},
        {Raw10ColorMode::reinhart, "Extended Reinhart", {"Max White Luminance"}},
        {Raw10ColorMode::range_repeat, "Range Repeat", {"Range"}},
        {Raw10ColorMode::histogram, "Histogram", {"RGB Histogram", "Show histogram"}},
    };
    // Controls that belong to single modes. Each mode is checked against the whole list, so a
    // control that stays visible after a mode change is caught.
    const std::vector<const char*> all = {"Gamma", "Max White Luminance", "Range", "RGB Histogram"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode changes on the same transfer, so the panel has to follow the setting and not
        // something fixed when the transfer was made.
        settings.raw10_color_mode = c.mode;
        gui.frame(body(*transfer));
        EXPECT_TRUE(drawn_alone_at(c.name).has_value()) << TestUtil::all_drawn();
        for (const char* label : all) {
            // Comparing with a string_view compares the characters; two const char* would be
            // compared by address.
            const bool expected = std::find(c.shown.begin(), c.shown.end(), std::string_view(label)) != c.shown.end();
            EXPECT_EQ(drawn_alone_at(label).has_value(), expected) << label << "\n" << TestUtil::all_drawn();
        }
    }
}

TEST_F(TransferPanel, Mono16CutsStayOrdered) {
    std::unique_ptr<ImageTransfer> transfer = make(VideoCaptureFormat::mono16, 16, 16);
    settings.low_cut = 0.2f;
    settings.high_cut = 0.6f;
    gui.typeIntoField(field(*transfer, "Low Cut"), "0.9", body(*transfer));
    // Each cut limits the other, so low never exceeds high: the typed 0.9 stops at 0.6.
    EXPECT_FLOAT_EQ(settings.low_cut, 0.6f);  // clamped to the high cut
    // Moves the low cut down to 0.3 first, which then becomes the lower limit for the high cut:
    // the typed 0.1 is raised to 0.3.
    gui.typeIntoField(field(*transfer, "Low Cut"), "0.3", body(*transfer));
    gui.typeIntoField(field(*transfer, "High Cut"), "0.1", body(*transfer));
    EXPECT_FLOAT_EQ(settings.high_cut, 0.3f);  // clamped to the low cut
    gui.typeIntoField(field(*transfer, "High Cut"), "2", body(*transfer));
    // Upwards the high cut is limited by 1.0, the end of the range, so 2 is cut to that.
    EXPECT_FLOAT_EQ(settings.high_cut, 1.0f);
}

TEST_F(TransferPanel, FrameGroupCoherenceEnablesPicksAMasterAndStoresTheMarginInSeconds) {
    std::unique_ptr<ImageTransfer> transfer = make(VideoCaptureFormat::rgb, 16, 16);
    gui.setWindowSize(ImVec2(800, 1000));
    gui.frame(body(*transfer));
    const auto node = drawn_alone_at("Frame Group Coherence");
    ASSERT_TRUE(node.has_value()) << TestUtil::all_drawn();
    // The section starts closed, so its rows exist only after this click on the label.
    gui.click(ImVec2(node->x + 10, node->y + 6), body(*transfer));
    const ImVec2 enable = field(*transfer, "Enable");
    // "Enable" of the coherence node is the last one: the detector's node is closed.
    gui.click(ImVec2(140 + 9, enable.y), body(*transfer));
    ASSERT_TRUE(settings.frame_group_coherence_active);
    gui.frame(body(*transfer));
    // The suffix changes the label, yet the node must stay open, because the master entry and the
    // Margin row are looked up next.
    EXPECT_TRUE(drawn_alone_at("Frame Group Coherence (ACTIVE)").has_value()) << TestUtil::all_drawn();
    EXPECT_TRUE(drawn_alone_at("(This camera is master)").has_value()) << TestUtil::all_drawn();
    gui.typeIntoField(field(*transfer, "Margin"), "12.5", body(*transfer));
    // The field takes milliseconds and the setting holds seconds: 12.5 is stored as 0.0125.
    EXPECT_FLOAT_EQ(settings.frame_group_coherence_margin_s, 0.0125f);
    gui.typeIntoField(field(*transfer, "Margin"), "500", body(*transfer));
    // The margin is limited to 100 ms, so 500 is stored as 0.1.
    EXPECT_FLOAT_EQ(settings.frame_group_coherence_margin_s, 0.1f);
    // With a master id that no capture has, the first entry shows.
    settings.frame_group_coherence_master_uuid = Uuid::generate();
    gui.frame(body(*transfer));
    EXPECT_TRUE(drawn_alone_at("(This camera is master)").has_value());
}

}  // namespace
}  // namespace Mirn
