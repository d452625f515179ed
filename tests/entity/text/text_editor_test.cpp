// The Text entity's property editor in real Dear ImGui frames (no GL): the glow checkbox, and a
// font collection's variants (a .ttc made from DejaVu Sans) with the font choice resetting them.

#include <gtest/gtest.h>

#include "config/log_capture.h"
#include "entity/text/text.h"
#include "utils/file.h"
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
    record.typeData.text().glow_size = 4;
    std::unique_ptr<Text> text = Text::createWithFontFolders(nullptr, &record, {TestUtil::make_temp_dir("no_fonts")});
    text->doUpdate(nullptr, nullptr);
    ASSERT_FALSE(text->isDirty());
    ImGuiHarness gui;
    const auto body = [&] { text->doDrawGuiProperties(nullptr); };
    gui.frame(body);
    const ImGuiID glow = ImGuiHarness::idInWindow("test", {"Glow", "##checkbox"});
    gui.activate(glow, body);
    EXPECT_EQ(record.typeData.text().glow_size, 0);
    EXPECT_TRUE(text->isDirty());
    text->doUpdate(nullptr, nullptr);
    gui.activate(glow, body);
    EXPECT_EQ(record.typeData.text().glow_size, 1);
    EXPECT_TRUE(text->isDirty());
}

namespace {

uint32_t read_u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
void write_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A TrueType collection of `count` fonts, all the font of `ttf`: the 'ttcf' header, then the font
// with its table offsets moved past the header (collection offsets count from the file's start).
std::vector<uint8_t> collection_of(const std::vector<uint8_t>& ttf, uint32_t count) {
    const uint32_t header = 12 + 4 * count;
    std::vector<uint8_t> out(header);
    write_u32(out, 0, 0x74746366);  // 'ttcf'
    write_u32(out, 4, 0x00010000);
    write_u32(out, 8, count);
    for (uint32_t i = 0; i < count; ++i) write_u32(out, 12 + 4 * i, header);
    std::vector<uint8_t> font = ttf;
    const uint32_t tables = uint32_t(font[4]) << 8 | font[5];
    for (uint32_t t = 0; t < tables; ++t) write_u32(font, 12 + 16 * t + 8, read_u32(font, 12 + 16 * t + 8) + header);
    out.insert(out.end(), font.begin(), font.end());
    return out;
}

}  // namespace

TEST(TextEditor, ACollectionOffersItsVariantsAndChoosingAFontStartsAtVariantZero) {
    TestUtil::ensure_render_thread();
    const std::vector<unsigned char> bytes = read_entire_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(bytes.empty());
    const std::vector<uint8_t> ttf(bytes.begin(), bytes.end());
    const std::string dir = TestUtil::make_temp_dir("collection_fonts");
    const std::vector<uint8_t> ttc = collection_of(ttf, 3);
    ASSERT_TRUE(write_entire_file(dir + "/family.ttc", std::vector<unsigned char>(ttc.begin(), ttc.end())));
    ASSERT_TRUE(write_entire_file(dir + "/arial.ttf", bytes));

    Config::EntitySettings record;
    record.type = Config::EntityType::text;
    record.typeData.text().font_name = "Family";
    record.typeData.text().font_variant = 2;
    std::unique_ptr<Text> text = Text::createWithFontFolders(nullptr, &record, {dir});
    EXPECT_EQ(text->fontCount(), 3);
    EXPECT_EQ(record.typeData.text().font_name, "Family");
    EXPECT_EQ(record.typeData.text().font_variant, 2);
    {
        // A variant the file does not hold: the built-in font, with a warning.
        TestUtil::LogCapture log;
        EXPECT_TRUE(text->loadFont("Family", 7, true));
        EXPECT_TRUE(log.has("Failed to load font Family (variant 7) - using fallback font", "warn"));
        EXPECT_EQ(record.typeData.text().font_name, kBuiltInFontName);
        EXPECT_TRUE(text->loadFont("Family", 1, true));
    }

    ImGuiHarness gui;
    const auto body = [&] { text->doDrawGuiProperties(nullptr); };
    gui.frame(body);
    // Choosing Arial (the first entry) loads it at variant 0.
    const ImGuiID combo = ImGuiHarness::idInWindow("test", {"Font", "##combo"});
    gui.chooseComboItem(combo, 0, "Arial", body);
    EXPECT_EQ(record.typeData.text().font_name, "Arial");
    EXPECT_EQ(record.typeData.text().font_variant, 0);
    EXPECT_EQ(text->fontCount(), 1);
    EXPECT_TRUE(text->isDirty());
}

}  // namespace
}  // namespace Mirn
