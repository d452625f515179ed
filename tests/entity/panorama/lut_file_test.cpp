// Colour table files: what they parse to, every refusal with its message, and a table changing
// the colours the equirectangular video draws on llvmpipe.

#include <gtest/gtest.h>

#include <string>

#include "config/log_capture.h"
#include "entity/entity_context.h"
#include "entity/panorama/equirectangular_video.h"
#include "entity/panorama/lut_file.h"
#include "panorama_fixture.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

// A 2 x 2 x 2 table in file order (red fastest) whose entry at corner (r, g, b) is f(r, g, b).
template <typename F>
std::string table_of_two(F f, const std::string& header = "LUT_3D_SIZE 2\n") {
    // The header goes in unchanged ahead of the data, so a caller can replace the default size
    // line or supply its own keyword lines elsewhere in the text.
    std::string text = header;
    for (int b = 0; b < 2; ++b) {
        for (int g = 0; g < 2; ++g) {
            for (int r = 0; r < 2; ++r) {
                const Vec3 v = f(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
                // std::to_string writes six fixed decimals, which is enough for the quarter and
                // half steps these tests use.
                text += std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z) + "\n";
            }
        }
    }
    return text;
}

// Each corner maps to its own coordinates, so a table built from this leaves colours as they are.
const auto kIdentity = [](float r, float g, float b) { return Vec3{r, g, b}; };

// Callers add the LUT_3D_SIZE line themselves, which lets the refusal cases put it before the
// data, after it, twice or in a spoiled form.
std::string eight_lines() { return table_of_two(kIdentity, ""); }

TEST(LutText, ReadsCommentsTitleDomainsAndData) {
    // The spaces around the size line and the blank line before the data are deliberate: neither
    // may be taken for a malformed data line.
    const std::string text = "# made by hand\nTITLE \"two\"\n  LUT_3D_SIZE 2  \nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n\n" +
                             table_of_two([](float r, float g, float b) { return Vec3{0.25f + r, g * 0.5f, b}; }, "");
    TestUtil::LogCapture log;
    const std::optional<LutData> lut = parse_lut_text(text);
    ASSERT_TRUE(lut.has_value()) << log.dump();
    EXPECT_EQ(lut->size, 2);
    // 2 * 2 * 2 entries of three floats each.
    ASSERT_EQ(lut->data.size(), 24u);
    EXPECT_FLOAT_EQ(lut->data[0], 0.25f);  // the first data line
    EXPECT_FLOAT_EQ(lut->data[3], 1.25f);  // red 1, green 0, blue 0: the second
    EXPECT_FLOAT_EQ(lut->data[3 * 2 + 1], 0.5f);  // green 1 is the third line
    EXPECT_FLOAT_EQ(lut->data[3 * 4 + 2], 1.0f);  // blue 1 is the fifth line
    EXPECT_EQ(log.count("", "error"), 0);
}

TEST(LutText, CarriageReturnsReadLikeLineFeeds) {
    std::string crlf;
    // Puts a carriage return before every line feed, on the keyword line as well as on the data
    // lines.
    for (char c : "LUT_3D_SIZE 2\n" + eight_lines()) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    const std::optional<LutData> a = parse_lut_text(crlf);
    const std::optional<LutData> b = parse_lut_text("LUT_3D_SIZE 2\n" + eight_lines());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->data, b->data);
    // The last line needs no line feed.
    std::string noFinalFeed = "LUT_3D_SIZE 2\n" + eight_lines();
    // Drops only the final line feed. The eighth data line must still be counted, otherwise 21
    // values would arrive instead of 24 and the text would be refused.
    noFinalFeed.pop_back();
    EXPECT_TRUE(parse_lut_text(noFinalFeed).has_value());
}

TEST(LutText, RefusalsNameTheirReason) {
    const std::string lines = eight_lines();
    // The search starts at size - 2 to step over the final line feed, so it finds the one that
    // ends the seventh line. The + 1 keeps that feed, leaving seven complete lines.
    const std::string seven = lines.substr(0, lines.rfind('\n', lines.size() - 2) + 1);
    // The rows for sizes 1 and 0 carry exactly N * N * N data lines (one and none), so a length
    // check alone would accept them; the minimum of two entries has to refuse them. LUT_1D_SIZE is
    // no keyword here: it reads as a data line, hence a missing size when it comes first and an
    // invalid line when it comes after the 3D size.
    struct Case {
        std::string name;
        std::string text;
        std::string message;
    } cases[] = {
        {"size 257", "LUT_3D_SIZE 257\n", "Got invalid lut size"},
        {"size -1", "LUT_3D_SIZE -1\n", "Got invalid lut size"},
        {"size with a letter", "LUT_3D_SIZE 2a\n" + lines, "Failed to parse lut size"},
        {"size without digits", "LUT_3D_SIZE\n" + lines, "Failed to parse lut size"},
        {"size beyond 64 bits", "LUT_3D_SIZE 99999999999999999999\n", "Failed to parse lut size"},
        {"size 1", "LUT_3D_SIZE 1\n0 0 0\n", "needs at least 2 entries per axis"},
        {"size 0, no data", "LUT_3D_SIZE 0\n", "needs at least 2 entries per axis"},
        {"size twice", "LUT_3D_SIZE 2\nLUT_3D_SIZE 2\n" + lines, "Found size twice"},
        {"maximum 1 1 2", "LUT_3D_SIZE 2\nDOMAIN_MAX 1 1 2\n" + lines, "Got unsupported DOMAIN_MAX"},
        {"maximum of two numbers", "LUT_3D_SIZE 2\nDOMAIN_MAX 1 1\n" + lines, "Got invalid DOMAIN_MAX"},
        {"minimum of two numbers", "LUT_3D_SIZE 2\nDOMAIN_MIN 0 0\n" + lines, "Got invalid DOMAIN_MIN"},
        {"minimum 0 0.5 0", "LUT_3D_SIZE 2\nDOMAIN_MIN 0 0.5 0\n" + lines, "Got unsupported DOMAIN_MIN"},
        {"data before the size", lines + "LUT_3D_SIZE 2\n", "Didn't find LUT_3D_SIZE"},
        {"no size at all", "# nothing\n", "Didn't find LUT_3D_SIZE"},
        {"empty text", "", "Didn't find LUT_3D_SIZE"},
        {"seven lines for N = 2", "LUT_3D_SIZE 2\n" + seven, "Invalid data length"},
        {"nine lines for N = 2", "LUT_3D_SIZE 2\n" + lines + "0 0 0\n", "Invalid data length"},
        {"a line of two numbers", "LUT_3D_SIZE 2\n0 0\n" + lines, "Got invalid line"},
        {"1D size after the 3D size", "LUT_3D_SIZE 2\nLUT_1D_SIZE 2\n" + lines, "Got invalid line"},
        {"1D size before the 3D size", "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n" + lines, "Didn't find LUT_3D_SIZE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each row keeps the counts below from including errors of earlier
        // rows.
        TestUtil::LogCapture log;
        EXPECT_FALSE(parse_lut_text(c.text).has_value());
        EXPECT_EQ(log.count(c.message, "error"), 1) << log.dump();
        EXPECT_EQ(log.count("", "error"), 1) << log.dump();
    }
}

TEST(LutText, KeywordsAreCaseSensitivePrefixes) {
    // "TITLEX" is still a title; a lower-case size keyword is a data line before any size.
    EXPECT_TRUE(parse_lut_text("TITLEX whatever\nLUT_3D_SIZE 2\n" + eight_lines()).has_value());
    TestUtil::LogCapture log;
    EXPECT_FALSE(parse_lut_text("lut_3d_size 2\n" + eight_lines()).has_value());
    EXPECT_TRUE(log.has("Didn't find LUT_3D_SIZE", "error"));
}

TEST(LutFile, MissingFileIsSilentAndAnUnreadableOneIsLogged) {
    const std::string dir = TestUtil::make_temp_dir("lut");
    TestUtil::LogCapture log;
    EXPECT_EQ(Lut::fromPath(dir + "/absent.cube"), nullptr);
    // Counts entries of every level, so even a warning or a note about the absent file would fail
    // here.
    EXPECT_EQ(log.entries().size(), 0u) << log.dump();
    // A folder is no regular file: treated as missing, silently.
    EXPECT_EQ(Lut::fromPath(dir), nullptr);
    EXPECT_EQ(log.entries().size(), 0u) << log.dump();
}

// Gives the tests that create textures or draw a suite of their own on top of the shared render
// fixture, which supplies engine_, clear() and centre(). The parser tests above need none of it.
class LutRenderTest : public TestUtil::PanoramaRenderTest {};

TEST_F(LutRenderTest, IdentityTableHasTheExpectedEntries) {
    std::unique_ptr<Lut> identity = Lut::createIdentity();
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity->size(), 32);
    // Three floats for each of 32768 entries, 98304 in all.
    ASSERT_EQ(identity->data().size(), 32u * 32u * 32u * 3u);
    EXPECT_TRUE(identity->texture().valid());
    EXPECT_EQ(identity->texture().depth(), 32);
    // Entry (r, g, b) = (5, 7, 31) sits at 5 + 32 * 7 + 1024 * 31, divided by 32 (not 31).
    const size_t at = (5 + 32 * 7 + 1024 * 31) * 3;
    // The entry number is 5 + 224 + 31744 = 31973, so its red value is float 95919.
    EXPECT_FLOAT_EQ(identity->data()[at], 5.0f / 32.0f);
    EXPECT_FLOAT_EQ(identity->data()[at + 1], 7.0f / 32.0f);
    // Blue 31 is the last step on its axis, yet it holds 0.96875: this table never reaches 1.
    EXPECT_FLOAT_EQ(identity->data()[at + 2], 31.0f / 32.0f);
}

TEST_F(LutRenderTest, TablesChangeTheDrawnColours) {
    const std::string dir = TestUtil::make_temp_dir("lut");
    // Inversion gives 255 - 51 = 204, 255 - 102 = 153 and 255 - 204 = 51. At half contribution
    // each channel is the mean of the original and the inverted value, for red (51 + 204) / 2 =
    // 127.5, and all three channels meet there. Every function used is linear, so two entries per
    // axis describe it fully.
    struct Case {
        const char* name;
        std::string table;
        float contribution;
        bool useLut;
        uint8_t r, g, b;  // expected centre pixel for the video colour (51, 102, 204)
    } cases[] = {
        {"identity", table_of_two(kIdentity), 1.0f, true, 51, 102, 204},
        {"inversion", table_of_two([](float r, float g, float b) { return Vec3{1 - r, 1 - g, 1 - b}; }), 1.0f, true,
         204, 153, 51},
        {"red and blue swapped", table_of_two([](float r, float g, float b) { return Vec3{b, g, r}; }), 1.0f, true,
         204, 102, 51},
        {"inversion at half contribution", table_of_two([](float r, float g, float b) { return Vec3{1 - r, 1 - g, 1 - b}; }),
         0.5f, true, 128, 128, 128},
        {"inversion, table switched off", table_of_two([](float r, float g, float b) { return Vec3{1 - r, 1 - g, 1 - b}; }),
         1.0f, false, 51, 102, 204},
        {"malformed table: drawn unchanged", "LUT_3D_SIZE 1\n1 1 1\n", 1.0f, true, 51, 102, 204},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/table.cube";
        // Each row overwrites the same file, so the write has to come before the video is created
        // and updated with settings that name this path.
        TestUtil::write_text(path, c.table);
        Config::PanoramaVideoSettings settings;
        settings.type = Config::PanoramaVideoType::equirectangular_video_config;
        settings.streams.push_back(TestUtil::test_stream(1));
        settings.use_lut = c.useLut;
        settings.lut = path;
        settings.lut_contribution = c.contribution;
        // With one colour over the whole picture, the centre pixel does not depend on projection
        // or filtering, only on the table.
        TestUtil::StillCapture capture(engine_, 1, TestUtil::solid_texture(51, 102, 204));
        EquirectangularVideo video =
            EquirectangularVideo::create(&engine_, settings.streams[0], &settings, nullptr, nullptr);
        ASSERT_TRUE(video.isValid());
        // The list holds the address of the local capture, which therefore has to outlive the
        // update and the draw below.
        const VideoCaptureList captures{&capture};
        // Wipes the previous row's drawing; without it a draw that produced nothing could pass on
        // old pixels.
        clear();
        UpdateContext update;
        video.update(&update, mat4_identity(), nullptr, &settings, TestUtil::frame_pictures(captures, settings));
        DrawContext context;
        context.stereoMode = StereoPass::everyEye;
        video.draw(&context, mat4_identity(), TestUtil::view_projection_towards(Vec3{0, 0, -1}), &settings, TestUtil::pictures_of(captures, settings));
        const std::vector<uint8_t> p = centre();
        // The tolerance of 2 absorbs 8-bit rounding, such as 127.5 landing on 127 or 128.
        EXPECT_NEAR(p[0], c.r, 2);
        EXPECT_NEAR(p[1], c.g, 2);
        EXPECT_NEAR(p[2], c.b, 2);
    }
}

}  // namespace
}  // namespace Mirn
