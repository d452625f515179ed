// The Text entity's property editor in real Dear ImGui frames (no GL): the glow checkbox.

#include <gtest/gtest.h>

#include "entity/text/text.h"
#include "generated_settings/entity_settings.h"
#include "gui/imgui_harness.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

TEST(TextEditor, TheGlowCheckboxSwitchesTheGlowOffAndOnAndMarksThePictureDirty) {
    TestUtil::ensure_render_thread();
    Config::EntitySettings record;
    record.type = Config::EntityType::text;
    record.typeData.text.glow_size = 4;
    std::unique_ptr<Text> text = Text::createWithFontFolders(nullptr, &record, {TestUtil::make_temp_dir("no_fonts")});
    text->doUpdate(nullptr, nullptr);
    ASSERT_FALSE(text->isDirty());
    ImGuiHarness gui;
    const auto body = [&] { text->doDrawGuiProperties(nullptr); };
    gui.frame(body);
    const ImGuiID glow = ImGuiHarness::idInWindow("test", {"Glow", "##checkbox"});
    gui.activate(glow, body);
    EXPECT_EQ(record.typeData.text.glow_size, 0);
    EXPECT_TRUE(text->isDirty());
    text->doUpdate(nullptr, nullptr);
    gui.activate(glow, body);
    EXPECT_EQ(record.typeData.text.glow_size, 1);
    EXPECT_TRUE(text->isDirty());
}

}  // namespace
}  // namespace Mirn
