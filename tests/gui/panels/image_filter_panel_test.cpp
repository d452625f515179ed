// The image filter's section of a stream's settings panel in real ImGui frames: the node's label
// follows apply_filter without losing its open state, each filter type shows its own controls,
// and the drags clamp typed values to their ranges.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "config/panorama_video_settings_helpers.h"
#include "graphics/texture/image_filter.h"
#include "gui/imgui_harness.h"
#include "gui/panels/image_filter_panel.h"
#include "modules/video_capture/drawn_text.h"

namespace Mirn {
namespace {

using Config::BlurKernel;
using Config::FilterType;
using Config::ImageTransferSettings;
using TestUtil::drawn_alone_at;
using TestUtil::ImGuiHarness;

// Holds one GUI and one settings object per test. Each frame draws the panel straight from
// settings, so a test can either change a setting and look at the texts, or use a control and look
// at the setting.
class ImageFilterGui : public testing::Test {
protected:
    // The texts one frame draws, a line per row.
    std::string shown() {
        gui.frame(body());
        return TestUtil::all_drawn();
    }
    std::function<void()> body() {
        // The returned function refers to the fixture and copies no settings, so later changes to
        // them show in the next frame.
        return [this] { draw_image_filter_panel(settings); };
    }
    // Opens the node by clicking its label (first row).
    void open() {
        gui.click(ImVec2(30, 8 + 9.5f), body());
        ASSERT_NE(shown().find("Apply Filter"), std::string::npos) << "node did not open";
    }
    // The centre of the value column of the row labelled `label`.
    ImVec2 field(const std::string& label) {
        // Draws first, because the label is looked up among the texts of the latest frame, and a
        // row can move when other controls appear or vanish.
        gui.frame(body());
        const auto at = drawn_alone_at(label);
        EXPECT_TRUE(at.has_value()) << label << "\n" << TestUtil::all_drawn();
        // After a failed lookup the point lies outside the window, so the click that follows hits
        // no control.
        return at ? ImVec2(140 + 117, at->y + 6) : ImVec2(-1, -1);
    }

    ImGuiHarness gui;
    ImageTransferSettings settings;
};

TEST_F(ImageFilterGui, ClosedNodeShowsOnlyItsLabelWhichMarksAnActiveFilter) {
    std::string text = shown();
    EXPECT_NE(text.find("Filter"), std::string::npos);
    EXPECT_EQ(text.find("ACTIVE"), std::string::npos);
    EXPECT_EQ(text.find("Apply Filter"), std::string::npos);
    // Set directly, without opening the node: the label has to follow the setting even while the
    // node is closed.
    settings.apply_filter = true;
    text = shown();
    EXPECT_NE(text.find("Filter (ACTIVE)"), std::string::npos);
    EXPECT_EQ(text.find("Apply Filter"), std::string::npos);
}

TEST_F(ImageFilterGui, NodeStaysOpenWhenApplyFilterChangesItsLabel) {
    open();
    const ImVec2 checkbox = field("Apply Filter");
    // The checkbox square starts the value column.
    gui.click(ImVec2(140 + 9, checkbox.y), body());
    EXPECT_TRUE(settings.apply_filter);
    const std::string text = shown();
    // ImGui normally derives a node's ID, and with it the open state, from its label. Seeing both
    // the new label and the checkbox shows that the ID stays the same when the text changes.
    EXPECT_NE(text.find("Filter (ACTIVE)"), std::string::npos) << text;
    EXPECT_NE(text.find("Apply Filter"), std::string::npos) << text;
}

TEST_F(ImageFilterGui, EachTypeShowsItsControls) {
    struct Case {
        FilterType type;
        const char* typeName;
        bool kernel;
        // The label of the pass count, which differs for motion blur only.
        const char* passes;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    };
    const std::vector<Case> cases = {
        {FilterType::sharpen, "Sharpen", true, "Passes", {"Sharpening"}, {"Edge Strength", "Cutoff"}},
        {FilterType::blur_with_edges, "Blur with edges", true, "Passes", {"Edge Strength", "Cutoff"}, {"Sharpening"}},
        {FilterType::blur, "Blur", true, "Passes", {}, {"Sharpening", "Edge Strength", "Cutoff"}},
        {FilterType::bilateral, "Bilateral", false, "Passes", {}, {"Sharpening", "Edge Strength", "Cutoff"}},
        {FilterType::mean, "Mean", false, "Passes", {}, {"Sharpening", "Edge Strength", "Cutoff"}},
        {FilterType::motion_blur, "Motion Blur", true, "Blur Passes", {"Sharpening"}, {"Edge Strength", "Cutoff"}},
    };
    // The node is opened once and has to stay open while the loop changes the type.
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeName);
        // Writes the type directly and does not go through the combo; the lookup of typeName then
        // checks that the combo shows it.
        settings.filter.filter_type = c.type;
        gui.frame(body());
        const std::string all = TestUtil::all_drawn();
        EXPECT_TRUE(drawn_alone_at(c.typeName).has_value()) << all;
        EXPECT_EQ(drawn_alone_at("Blur Kernel").has_value(), c.kernel) << all;
        EXPECT_TRUE(drawn_alone_at(c.passes).has_value()) << all;
        if (c.kernel) {
            // No case changes the kernel, so the combo shows its default each time.
            EXPECT_TRUE(drawn_alone_at("Box 3x3").has_value()) << all;
        }
        for (const char* label : c.shown) EXPECT_TRUE(drawn_alone_at(label).has_value()) << label << "\n" << all;
        for (const char* label : c.hidden) EXPECT_FALSE(drawn_alone_at(label).has_value()) << label << "\n" << all;
    }
}

TEST_F(ImageFilterGui, TypedValuesAreClampedToTheirRanges) {
    open();
    // This type shows Passes, Edge Strength and Cutoff together, so all the cases can run without
    // switching.
    settings.filter.filter_type = FilterType::blur_with_edges;
    struct Case {
        const char* label;
        const char* typed;
        int32_t passes;
        float amount, cutoff;
    };
    // The rows build on each other, and each lists all three values expected after its input.
    // Passes stays at 4 once the third row has typed it, and the strength goes from 2 to 10 to 0.
    // The limits seen are 1 to 10 for passes, 0 to 10 for the strength and at most 0.5 for the
    // cutoff.
    const std::vector<Case> cases = {
        {"Passes", "50", 10, 2.0f, 0.05f},      {"Passes", "0", 1, 2.0f, 0.05f},
        {"Passes", "4", 4, 2.0f, 0.05f},        {"Edge Strength", "12", 4, 10.0f, 0.05f},
        {"Edge Strength", "-1", 4, 0.0f, 0.05f}, {"Cutoff", "0.9", 4, 0.0f, 0.5f},
        {"Cutoff", "0.25", 4, 0.0f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " <- " + c.typed);
        gui.typeIntoField(field(c.label), c.typed, body());
        EXPECT_EQ(settings.filter.passes, c.passes);
        // "Edge Strength" edits sharpen_amount, the field that has no setting of its own name.
        EXPECT_FLOAT_EQ(settings.filter.sharpen_amount, c.amount);
        EXPECT_FLOAT_EQ(settings.filter.edge_cutoff, c.cutoff);
    }
    // The field shows three decimals, so the stored 0.25 reads "0.250".
    EXPECT_EQ(gui.fieldText(field("Cutoff"), body()), "0.250");
}

TEST_F(ImageFilterGui, KernelComboWritesThePickedKernel) {
    open();
    gui.click(field("Blur Kernel"), body());
    // The click opens the list; this frame draws its entries so that one can be found by its text.
    gui.frame(body());
    const auto item = drawn_alone_at("Gaussian 7x7");
    ASSERT_TRUE(item.has_value()) << TestUtil::all_drawn();
    gui.click(ImVec2(item->x + 5, item->y + 6), body());
    EXPECT_EQ(settings.filter.blur_kernel, BlurKernel::gaussian7);
}

TEST(ImageFilterNames, DisplayNamesOfEveryValue) {
    const char* const types[] = {"Sharpen", "Blur with edges", "Blur", "Bilateral", "Mean", "Motion Blur"};
    // The index is cast to the enum, so the arrays must list the names in the order of the numeric
    // values: 0 to 5 for the types, 0 to 9 for the kernels.
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(filter_type_display_name(static_cast<FilterType>(i)), types[i]);
    const char* const kernels[] = {"Box 3x3",      "Box 5x5",      "Box 7x7",      "Box 9x9",
                                   "Box 15x15",    "Gaussian 3x3", "Gaussian 5x5", "Gaussian 7x7",
                                   "Gaussian 9x9", "Gaussian 15x15"};
    for (int i = 0; i < 10; ++i) EXPECT_STREQ(blur_kernel_display_name(static_cast<BlurKernel>(i)), kernels[i]);
    // 6 is the first value past the types, and -1 below tests the lower side for the kernels. Both
    // calls end in SIGTRAP, so EXPECT_EXIT runs them in a child process and the test itself goes
    // on.
    EXPECT_EXIT(filter_type_display_name(static_cast<FilterType>(6)), testing::KilledBySignal(SIGTRAP),
                "Invalid enum value");
    EXPECT_EXIT(blur_kernel_display_name(static_cast<BlurKernel>(-1)), testing::KilledBySignal(SIGTRAP),
                "Invalid enum value");
}

}  // namespace
}  // namespace Mirn
