// The Text entity's fonts and layout without GL: the font list of a folder, the fallback chain
// with the stored font name, the tree label, and the laid-out bitmap's numbers with DejaVu Sans.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "config/log_capture.h"
#include "entity/text/text.h"
#include "entity/text/text_font.h"
#include "generated_settings/entity_settings.h"
#include "scene/scene_fixture.h"
#include "utils/file.h"

namespace Mirn {
namespace {

using Config::EntitySettings;
using Config::EntityType;

// Checks how a text entity finds its font and how text is laid out on the CPU. The list tests use
// dummy files, while the TextEntity tests copy one real font under several file names, because the
// file name decides the name a font is listed by. The entity writes the font it settled on back
// into its settings record, which is where the checks look. The TextLayout tests call the
// rasteriser directly with the same font.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void copy_font(const std::string& to) {
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(kDejaVu, to, std::filesystem::copy_options::overwrite_existing);
}

std::vector<std::string> names_of(const std::vector<FontEntry>& fonts) {
    std::vector<std::string> out;
    for (const FontEntry& f : fonts) out.push_back(f.name);
    return out;
}

TEST(TextFontList, ListsLowerCaseTrueTypeFilesByDisplayName) {
    const std::string dir = TestUtil::make_temp_dir("fonts_list");
    // The content is no font at all: files are listed by extension without being parsed. FONT.TTF
    // is left out because the extension must be lower case.
    for (const char* name : {"arial.ttf", "b.ttf", "FONT.TTF"}) TestUtil::write_text(dir + "/" + name, "x");
    EXPECT_EQ(names_of(list_system_fonts({dir})), (std::vector<std::string>{"Arial", "b"}));

    // Family folders are searched, missing folders skipped, equal names kept.
    const std::string other = TestUtil::make_temp_dir("fonts_list_other");
    for (const char* name : {"dejavu/zed.ttc", "dejavu/arial.ttf", "c.otf", "Upper.ttf", "_x.ttf"}) {
        std::filesystem::create_directories(std::filesystem::path(other + "/" + name).parent_path());
        TestUtil::write_text(other + "/" + name, "x");
    }
    const std::vector<FontEntry> fonts = list_system_fonts({dir, other + "/missing", other});
    // The order goes by byte value: capitals, then the underscore, then small letters, so Zed
    // precedes _x and b comes last. c.otf is not listed.
    EXPECT_EQ(names_of(fonts), (std::vector<std::string>{"Arial", "Arial", "Upper", "Zed", "_x", "b"}));
    auto normal = [](const std::string& p) { return std::filesystem::path(p).lexically_normal().generic_string(); };
    EXPECT_EQ(fonts[0].path, normal(dir + "/arial.ttf"));
    EXPECT_EQ(fonts[1].path, normal(other + "/dejavu/arial.ttf"));
}

TEST(TextFontList, DisplayNames) {
    // Only the last extension is cut. The first letter is raised only if it is ASCII and the name
    // is longer than one letter: ab becomes Ab, b stays b.
    const std::pair<const char*, const char*> cases[] = {
        {"arial.ttf", "Arial"}, {"b.ttf", "b"}, {"ab.ttc", "Ab"}, {"Zeta.ttf", "Zeta"}, {"9lives.ttf", "9lives"},
        {"\xC3\xA9t\xC3\xA9.ttf", "\xC3\xA9t\xC3\xA9"}, {"dejavu.sans.ttf", "Dejavu.sans"},
    };
    for (const auto& [file, name] : cases) EXPECT_EQ(font_display_name(file), name) << file;
}

class TextEntity : public TestUtil::EngineFixture {
protected:
    // The entity works on the caller's record, not on a copy: a test edits it later and expects
    // the change to show. Declare the record before the Text so that it outlives it.
    std::unique_ptr<Text> make(EntitySettings& record, const std::vector<std::string>& folders) {
        return Text::createWithFontFolders(&engine_, &record, folders);
    }
};

TEST_F(TextEntity, TheFirstFontFollowsTheStoredNameThenHelveticaArialAndTheBuiltInFont) {
    const std::string all = TestUtil::make_temp_dir("fonts_all");
    copy_font(all + "/helvetica.ttf");
    copy_font(all + "/arial.ttf");
    copy_font(all + "/sans/mine.ttf");
    const std::string arialOnly = TestUtil::make_temp_dir("fonts_arial");
    copy_font(arialOnly + "/arial.ttf");
    const std::string none = TestUtil::make_temp_dir("fonts_none");
    struct Case {
        std::string folder;
        std::string stored;
        std::string expected;
    };
    // The folder all lists Arial, Helvetica and Mine in that order, yet Helvetica is chosen for an
    // empty or unknown stored name: the preference counts, not the list position.
    const Case cases[] = {
        {all, "", "Helvetica"},          {all, "Mine", "Mine"},  {all, "Gone", "Helvetica"},
        {arialOnly, "", "Arial"},        {none, "", kBuiltInFontName},
        {none, "Arial", kBuiltInFontName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.stored);
        EntitySettings record = TestUtil::entity_record("", EntityType::text);
        record.typeData.text().font_name = c.stored;
        record.typeData.text().font_variant = 0;
        std::unique_ptr<Text> text = make(record, {c.folder});
        EXPECT_EQ(record.typeData.text().font_name, c.expected);
        EXPECT_EQ(record.typeData.text().font_variant, 0);
        // This counts the fonts inside the loaded file, not the files in the folder, so it is 1
        // even where three files are listed.
        EXPECT_EQ(text->fontCount(), 1);
        if (c.expected != kBuiltInFontName) {
            EXPECT_EQ(text->fonts()[text->fontIndex()].name, c.expected);
        }
    }
}

TEST_F(TextEntity, AFileThatIsNoFontFallsBackToTheBuiltInFontWithAWarning) {
    const std::string dir = TestUtil::make_temp_dir("fonts_broken");
    TestUtil::write_text(dir + "/broken.ttf", std::string(4096, 'x'));
    // A usable Arial lies beside the broken file, yet a failed load goes straight to the built-in
    // font without trying another name.
    copy_font(dir + "/arial.ttf");
    TestUtil::LogCapture log;
    EntitySettings record = TestUtil::entity_record("", EntityType::text);
    record.typeData.text().font_name = "Broken";
    record.typeData.text().font_variant = 3;
    std::unique_ptr<Text> text = make(record, {dir});
    EXPECT_EQ(log.count("Failed to load font Broken (variant 3) - using fallback font", "warn"), 1) << log.dump();
    EXPECT_EQ(record.typeData.text().font_name, kBuiltInFontName);
    EXPECT_EQ(record.typeData.text().font_variant, 0);
    // Choosing a listed font loads it and stores its name; a name not listed changes nothing.
    EXPECT_TRUE(text->loadFont("Arial", 0, true));
    EXPECT_EQ(record.typeData.text().font_name, "Arial");
    // False means that the name is not in the list. A listed font without the wanted variant
    // returns true, although the built-in font is then in use.
    EXPECT_FALSE(text->loadFont("Nowhere", 0, true));
    EXPECT_EQ(record.typeData.text().font_name, "Arial");
}

TEST_F(TextEntity, AnUnnamedTextIsListedWithItsFirstLine) {
    const std::string none = TestUtil::make_temp_dir("fonts_label");
    EntitySettings record = TestUtil::entity_record("", EntityType::text);
    std::unique_ptr<Text> text = make(record, {none});
    text->doUpdate(nullptr, nullptr);
    EXPECT_STREQ(text->getTypeName(), "Text: Some nice text!");
    record.typeData.text().text = "First line\nsecond line";
    text->doUpdate(nullptr, nullptr);
    EXPECT_STREQ(text->getTypeName(), "Text: First line");
    record.id = "Sign";
    // No update runs in between: the id is read when the name is asked for, and hides the first
    // line.
    EXPECT_STREQ(text->getTypeName(), "Text");
    EXPECT_TRUE(text->usesPostRotation());
    EXPECT_STREQ(text->getIcon(), "\xEF\x80\xB1");
}

// ---- Layout with DejaVu Sans.

class TextLayout : public testing::Test {
protected:
    void SetUp() override {
        const std::vector<unsigned char> bytes = read_entire_file(kDejaVu);
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(font_.load(std::vector<uint8_t>(bytes.begin(), bytes.end()), 0));
    }
    // The default resolution of 128 gives the margin of 65 that the tests below write out as a
    // number, so the two change together.
    TextRaster raster(std::string_view text, float resolution = 128.0f, int32_t maxSide = 16384) {
        return rasterise_text(font_, text, resolution, maxSide);
    }
    // The first column with ink in rows [y0, y1).
    static int32_t first_ink_column(const TextRaster& r, int32_t y0, int32_t y1) {
        // Columns form the outer loop so that the leftmost one wins, whichever row holds it. The
        // result is -1 for a blank band.
        for (int32_t x = 0; x < r.width; ++x) {
            for (int32_t y = y0; y < y1; ++y) {
                if (r.pixels[static_cast<size_t>(y) * r.width + x] != 0) return x;
            }
        }
        return -1;
    }
    TextFont font_;
};

TEST_F(TextLayout, MarginsAndSidesOfMultiplesOfFour) {
    // The values fit half the resolution, rounded up, plus one: 127.2 gives 63.6, then 64, then
    // 65.
    const std::pair<float, int32_t> margins[] = {{128.0f, 65}, {127.2f, 65}, {10.0f, 6}, {5000.0f, 2501}};
    for (const auto& [resolution, margin] : margins) EXPECT_EQ(text_margin(resolution), margin) << resolution;
    for (const char* text : {"A", "Ay", "Some nice text!", "x\ny\nzz"}) {
        SCOPED_TRACE(text);
        const TextRaster r = raster(text);
        EXPECT_EQ(r.margin, 65);
        EXPECT_EQ(r.width % 4, 0);
        EXPECT_EQ(r.height % 4, 0);
        // Adding 3 before the integer division rounds up to a multiple of four. A text 70.2 wide
        // gives 130 + 71 = 201, which becomes 204.
        EXPECT_EQ(r.width, (2 * 65 + static_cast<int32_t>(std::ceil(r.textWidth)) + 3) / 4 * 4);
        EXPECT_EQ(r.height, (2 * 65 + static_cast<int32_t>(std::ceil(r.textBottom)) + 3) / 4 * 4);
        // The margin stays empty on every side.
        for (int32_t y = 0; y < r.height; ++y) {
            for (int32_t x = 0; x < r.width; ++x) {
                if (x >= 65 && x < r.width - 65 && y >= 65 && y < r.height - 65) continue;
                ASSERT_EQ(r.pixels[static_cast<size_t>(y) * r.width + x], 0) << x << "," << y;
            }
        }
    }
    const TextRaster a = raster("A");
    EXPECT_GT(*std::max_element(a.pixels.begin(), a.pixels.end()), 250);
    const TextRaster empty = raster("");
    EXPECT_EQ(empty.width, 0);
    EXPECT_TRUE(empty.glyphs.empty());
    EXPECT_FALSE(empty.refused);
}

TEST_F(TextLayout, EachLineBreakAddsOneLineAdvanceAndLaterLinesStartAtTheirBearing) {
    const TextRaster one = raster("l");
    const TextRaster three = raster("l\nl\nl");
    EXPECT_FLOAT_EQ(three.textBottom - one.textBottom, 2 * one.lineAdvance);
    ASSERT_GT(one.glyphs[0].left_bearing, 5.0f);  // 'l' stands well right of its origin
    // The first line starts at the margin without its bearing, the second one after it.
    const int32_t line = static_cast<int32_t>(one.lineAdvance);
    const int32_t first = first_ink_column(three, 65, 65 + line);
    const int32_t second = first_ink_column(three, 65 + line, 65 + 2 * line);
    // The first line's ink starts at the margin, so the difference is the bearing itself: a
    // bearing of 12 gives columns 65 and 77. The tolerance covers whole columns against a
    // fractional bearing.
    EXPECT_NEAR(second - first, one.glyphs[0].left_bearing, 1.0);
}

TEST_F(TextLayout, InvalidUtf8EndsTheText) {
    const TextRaster ab = raster("AB");
    // In order: an overlong form of zero, a surrogate, a value above U+10FFFF, a continuation byte
    // without a lead, and a three-byte sequence cut short by the C that follows.
    for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xE2\x82"}) {
        const std::string text = std::string("AB") + bad + "CD";
        SCOPED_TRACE(text);
        EXPECT_EQ(decode_text_code_points(text), (std::vector<int32_t>{'A', 'B'}));
        const TextRaster r = raster(text);
        EXPECT_EQ(r.width, ab.width);
        EXPECT_EQ(r.pixels, ab.pixels);
    }
    EXPECT_EQ(decode_text_code_points("\xE2\x82\xAC!"), (std::vector<int32_t>{0x20AC, '!'}));
}

TEST_F(TextLayout, ABitmapBeyondTheLimitIsRefused) {
    EXPECT_TRUE(raster("A long line of text", 128.0f, 512).refused);
    // The margins alone take 130 of the 512 pixels, which leaves room for one letter but not for
    // the line above.
    EXPECT_FALSE(raster("A", 128.0f, 512).refused);
    EXPECT_TRUE(raster("A", -3.0f).refused);
    // NaN compares false with every number, so a plain test such as resolution <= 0 would let it
    // through.
    EXPECT_TRUE(raster("A", std::nanf("")).refused);
    EXPECT_TRUE(raster("A", 1e30f).refused);
}

TEST(TextQuad, OneTexelIsFontSizeOverResolution) {
    struct Case {
        float fontSize, resolution;
        int32_t width;
        float halfWidth;
    };
    // The result is half of fontSize * width / resolution: 0.04 * 512 / 128 = 0.16, so 0.08.
    const Case cases[] = {{0.04f, 128.0f, 512, 0.08f}, {0.04f, 512.0f, 512, 0.02f}, {1.0f, 100.0f, 1, 0.005f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(text_quad_half_width(c.fontSize, c.resolution, c.width), c.halfWidth);
}

}  // namespace
}  // namespace Mirn
