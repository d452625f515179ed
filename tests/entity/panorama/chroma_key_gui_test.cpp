// The renderers' "Chroma Key" section in real Dear ImGui frames: its title, the switch, the
// master picker, and the thresholds that keep their order while dragged.

#include "../../gui/imgui_harness.h"
#include "../../modules/video_capture/drawn_text.h"
#include "entity/panorama/video_color.h"
#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "panorama_fixture.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

class ChromaKeyGuiTest : public TestUtil::PanoramaRenderTest {};

TEST_F(ChromaKeyGuiTest, TheChromaKeySectionEditsTheKeyAndKeepsTheThresholdsInOrder) {
    Config::PanoramaVideoSettings settings;
    ImGuiHarness gui;
    gui.setWindowSize(ImVec2(800, 900));
    bool corrected = false;
    const auto body = [&] { corrected = draw_chroma_key_gui(&settings, &engine_.entityRegister()) || corrected; };
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Chroma Key")) << TestUtil::all_drawn();
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"###_chroma_key"}), body);
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Enable")) << TestUtil::all_drawn();
    EXPECT_FALSE(TestUtil::drawn("Color"));
    gui.click(ImVec2(140 + 9, TestUtil::drawn_row_y("Enable")), body);
    ASSERT_TRUE(settings.use_chroma_key);
    gui.frame(body);
    EXPECT_TRUE(TestUtil::drawn("Chroma Key (Active)")) << TestUtil::all_drawn();
    EXPECT_TRUE(TestUtil::drawn("None")) << TestUtil::all_drawn();  // the master picker, nothing chosen

    Config::ChromaKeyData& key = settings.chroma_key;
    key.threshold_cut = 0.3f;
    key.threshold_blend = 0.5f;
    key.threshold_color_subtract = 0.5004f;
    gui.frame(body);
    // Blend dragged onto cut pushes cut down (by 0.001 each frame it is pressed against it); cut
    // dragged onto blend pushes blend up.
    gui.typeIntoField(ImVec2(140 + 117, TestUtil::drawn_row_y("Threshold: Blend")), "0.1", body);
    EXPECT_LT(key.threshold_cut, 0.3f);
    EXPECT_GT(key.threshold_cut, 0.29f);
    EXPECT_GE(key.threshold_blend, key.threshold_cut);
    EXPECT_LE(key.threshold_blend, 0.3f);
    const float blend = key.threshold_blend;
    gui.typeIntoField(ImVec2(140 + 117, TestUtil::drawn_row_y("Threshold: Cut")), "0.9", body);
    EXPECT_LE(key.threshold_cut, key.threshold_blend);
    EXPECT_GT(key.threshold_blend, blend);
    EXPECT_LT(key.threshold_blend, blend + 0.01f);
    gui.typeIntoField(ImVec2(140 + 117, TestUtil::drawn_row_y("Threshold: Color")), "2", body);
    EXPECT_FLOAT_EQ(key.threshold_color_subtract, 1.0f);
    EXPECT_FALSE(corrected);
    gui.typeIntoField(ImVec2(140 + 117, TestUtil::drawn_row_y("Color Correction")), "0.25", body);
    EXPECT_TRUE(corrected);
    EXPECT_FLOAT_EQ(key.color_subtraction, 0.25f);
}

}  // namespace
}  // namespace Mirn
