// Fonts and text: building atlases, measuring and wrapping, and the text builders' geometry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/im_draw/im_draw_fixture.h"
#include "graphics/im_draw/im_draw_font.h"
#include "graphics/im_draw/im_draw_text_layout.h"
#include "graphics/log_capture.h"
#include "math/vec_ops.h"
#include "mirn_resources/embedded_files.h"

namespace Mirn {
namespace {

using ImDrawText = TestUtil::ImDrawGlTest;


// The result only borrows the embedded bytes: pointer and length are passed on and the font data
// is not copied.
ImDrawTtfData dejavu() {
    const Slice<const uint8_t> ttf = load_embedded_resource("DejaVuSans-Bold.ttf");
    return ImDrawTtfData{ttf.data, ttf.len};
}

// The box starts inside out, so the first vertex sets both ends of each axis. With no vertices at
// all, min stays above max.
struct Bounds {
    float minX = FLT_MAX, maxX = -FLT_MAX, minY = FLT_MAX, maxY = -FLT_MAX;
};

// Folds x and y of the vertices from index `from` to the end of the list. Depth is ignored, so
// tests about z walk the positions themselves.
Bounds bounds_of(const ImDraw& list, int32_t from = 0) {
    Bounds b;
    for (int32_t i = from; i < list.vertexCount(); ++i) {
        const Vec3 p = list.positions().data[i];
        b.minX = std::min(b.minX, p.x);
        b.maxX = std::max(b.maxX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxY = std::max(b.maxY, p.y);
    }
    return b;
}

// Expected line width in font pixels at the font's own size, to be scaled by the caller. It reads
// one byte as one code point and gives line breaks no special treatment, so pass it single-line
// ASCII. The cast keeps bytes above 127 from turning negative where char is signed.
float advance(const ImDrawFont& font, const char* text) {
    float sum = 0;
    for (const char* c = text; *c != 0; ++c) sum += font.glyph(static_cast<unsigned char>(*c)).advance;
    return sum;
}

TEST_F(ImDrawText, FontBuildingRejectsBadInput) {
    const ImDrawTtfData ttf = dejavu();
    const ImDrawTtfData two[] = {ttf, ttf};
    const ImDrawCodePointRange latin[] = {{32, 126}};
    const Slice<const ImDrawCodePointRange> one(latin, 1);
    // Three set bytes and 61 zeros: the buffer is present and has a length, so this case gets past
    // the empty-input checks and has to fail in the font loading itself.
    const uint8_t garbage[64] = {1, 2, 3};
    const ImDrawTtfData notAFont{garbage, 64};
    struct Case {
        std::string name;
        Slice<const ImDrawTtfData> buffers;
        Slice<const Slice<const ImDrawCodePointRange>> ranges;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no buffers", {}, {&one, 1}, "No font data provided, not loading fonts"},
        {"no ranges", {&ttf, 1}, {}, "No font ranges provided, not loading fonts"},
        {"two buffers, one range list", {two, 2}, {&one, 1}, "Font data/ranges mismatch, not loading fonts"},
        {"not a font", {&notAFont, 1}, {&one, 1}, "Error loading fonts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps one case's messages out of the next one's counts.
        TestUtil::CountingLogCapture log;
        const ImDrawFont font = ImDrawFont::createFromMultipleTtf(c.buffers, c.ranges, 20);
        EXPECT_FALSE(font.valid());
        EXPECT_EQ(log.count(c.message), 1) << log.all();
        EXPECT_EQ(log.count("createFromMultipleTtf"), 1);
    }
}

TEST_F(ImDrawText, DefaultFontHasLatin1AndHebrewOnly) {
    const ImDrawFont& font = context_.defaultFont();
    ASSERT_TRUE(font.valid());
    EXPECT_EQ(font.pixelSize(), kFontSize);
    EXPECT_GT(font.ascent(), 0);
    EXPECT_LT(font.descent(), 0);
    struct Case {
        int32_t codePoint;
        bool present;
    };
    for (const Case& c : std::initializer_list<Case>{{'A', true},
                                                      {' ', true},
                                                      {0xE9, true},     // e acute
                                                      {0xFF, true},     // y diaeresis, end of the range
                                                      {0x5D0, true},    // Hebrew alef
                                                      {0x5EA, true},    // Hebrew tav
                                                      {31, false},      // below the range
                                                      {0x100, false},   // A macron: the font has it, the ranges do not
                                                      {0x416, false},   // Cyrillic
                                                      {0x4E00, false},  // CJK
                                                      {-1, false}}) {
        SCOPED_TRACE(c.codePoint);
        EXPECT_EQ(font.hasGlyph(c.codePoint), c.present);
    }
    // A missing code point shows the fallback glyph.
    const ImDrawGlyph& fallback = font.glyph(0x416);
    const ImDrawGlyph& question = font.glyph('?');
    // Equal advance alone could be chance; the matching u0 below shows that both lookups lead to
    // the same place in the atlas.
    EXPECT_EQ(fallback.advance, question.advance);
    EXPECT_EQ(fallback.u0, question.u0);
    // A blank is present in the table and moves the pen, but is marked as having nothing to draw.
    // Layout relies on this to leave it out of the quads.
    EXPECT_FALSE(font.glyph(' ').visible);
    EXPECT_TRUE(font.glyph('A').visible);
}

TEST_F(ImDrawText, MergedFontsShareOneTable) {
    const ImDrawTtfData two[] = {dejavu(), dejavu()};
    const ImDrawCodePointRange first[] = {{32, 90}};
    const ImDrawCodePointRange second[] = {{91, 126}, {0x100, 0x101}};
    // Range lists pair with buffers by index. 'z' (122) lies only in the second list, so finding
    // it proves the second buffer was merged. 0xE9 (233) falls in the gap between 126 and 0x100
    // and must stay absent.
    const Slice<const ImDrawCodePointRange> lists[] = {{first, 1}, {second, 2}};
    const ImDrawFont merged = ImDrawFont::createFromMultipleTtf({two, 2}, {lists, 2}, 24);
    ASSERT_TRUE(merged.valid());
    EXPECT_TRUE(merged.hasGlyph('A'));
    EXPECT_TRUE(merged.hasGlyph('z'));
    EXPECT_TRUE(merged.hasGlyph(0x101));
    EXPECT_FALSE(merged.hasGlyph(0xE9));
    // Same face and size: the merged glyph measures like the first font's would.
    EXPECT_NEAR(merged.glyph('z').advance, context_.defaultFont().glyph('z').advance * 24 / kFontSize, 0.75f);
}

TEST_F(ImDrawText, MeasuringCountsLinesAndAdvances) {
    const ImDrawFont& font = context_.defaultFont();
    const float F = font.pixelSize();
    struct Case {
        const char* text;
        float width;
        int lines;
    };
    // The rules covered here: empty text still takes one line's height, a newline at the very end
    // opens no further line, an empty line in the middle counts, and a carriage return has no
    // width. The width is that of the widest line, not the sum.
    for (const Case& c : std::initializer_list<Case>{{"", 0, 1},
                                                      {"ab", advance(font, "ab"), 1},
                                                      {"ab\ncde", std::max(advance(font, "ab"), advance(font, "cde")), 2},
                                                      {"abc\n", advance(font, "abc"), 1},
                                                      {"a\n\nb", std::max(advance(font, "a"), advance(font, "b")), 3},
                                                      {"a\rb", advance(font, "ab"), 1}}) {
        SCOPED_TRACE(c.text);
        // A wrap width of 0 means no wrapping: the expected widths are those of whole, unbroken
        // lines.
        const Vec2 size = measure_text(font, c.text, F, 0);
        EXPECT_FLOAT_EQ(size.x, c.width);
        EXPECT_FLOAT_EQ(size.y, c.lines * F);
        // At twice the size everything doubles.
        const Vec2 twice = measure_text(font, c.text, 2 * F, 0);
        EXPECT_FLOAT_EQ(twice.x, 2 * c.width);
        EXPECT_FLOAT_EQ(twice.y, 2 * c.lines * F);
    }
}

TEST_F(ImDrawText, WrappingBreaksBetweenWordsOrInsideLongOnes) {
    const ImDrawFont& font = context_.defaultFont();
    const float F = font.pixelSize();
    const float aaa = advance(font, "aaa");
    const float aaaBbb = advance(font, "aaa bbb");
    // Room for one word per line: two lines, the blank at the break dropped.
    Vec2 size = measure_text(font, "aaa bbb", F, (aaa + aaaBbb) / 2);
    EXPECT_FLOAT_EQ(size.y, 2 * F);
    EXPECT_FLOAT_EQ(size.x, std::max(aaa, advance(font, "bbb")));
    // Room for both: one line.
    size = measure_text(font, "aaa bbb", F, aaaBbb + 1);
    EXPECT_FLOAT_EQ(size.y, F);
    // A word longer than the line breaks between its characters: 3.5 a's per line.
    size = measure_text(font, "aaaaaaaa", F, 3.5f * advance(font, "a"));
    EXPECT_FLOAT_EQ(size.y, 3 * F);
    EXPECT_FLOAT_EQ(size.x, aaa);
    // Even a line too narrow for one glyph keeps one per line.
    size = measure_text(font, "abc", F, 1);
    EXPECT_FLOAT_EQ(size.y, 3 * F);
}

TEST_F(ImDrawText, LayoutPlacesGlyphBoxesLineByLine) {
    const ImDrawFont& font = context_.defaultFont();
    const float F = font.pixelSize();
    PodVec<ImDrawGlyphQuad> quads;
    // Laying out at 2F doubles the positions, hence the factor 2 in the checks below. Texture
    // coordinates such as u0 do not scale with the size.
    layout_text(font, "A B\nA", 2 * F, 0, quads);
    // The blank has nothing to draw.
    ASSERT_EQ(quads.len, 3);
    const ImDrawGlyph& a = font.glyph('A');
    EXPECT_FLOAT_EQ(quads[0].x0, 2 * a.x0);
    EXPECT_FLOAT_EQ(quads[0].y0, 2 * a.y0);
    EXPECT_FLOAT_EQ(quads[0].x1, 2 * a.x1);
    EXPECT_FLOAT_EQ(quads[0].u0, a.u0);
    // The skipped blank still advances the pen, so B starts after the width of "A ", not right
    // after A.
    EXPECT_FLOAT_EQ(quads[1].x0, 2 * (advance(font, "A ") + font.glyph('B').x0));
    // The second line starts over one line (2F) lower.
    EXPECT_FLOAT_EQ(quads[2].x0, quads[0].x0);
    EXPECT_FLOAT_EQ(quads[2].y0, quads[0].y0 + 2 * F);
    // Capitals sit below the line top and on the baseline at the ascent.
    EXPECT_GT(a.y0, 0);
    EXPECT_NEAR(a.y1, font.ascent(), 1.0f);
    quads.free();
}

TEST_F(ImDrawText, TextStandsOnItsPositionAlongRight) {
    ImDraw list = makeList();
    const Vec3 pos{1, 2, 3};
    // The up vector's length, 0.5, is the text height. The right vector gives a direction only:
    // its length of 2 must not stretch the text, which the x checks with k confirm.
    list.addText("AB", pos, Vec3{0, 0.5f, 0}, Vec3{2, 0, 0}, kWhite);
    // Two glyphs at six vertices each.
    EXPECT_EQ(list.vertexCount(), 12);
    EXPECT_EQ(list.states().data[0].texture.id(), context_.defaultFont().texture().id());
    const Bounds b = bounds_of(list);
    const ImDrawFont& font = context_.defaultFont();
    const float k = 0.5f / font.pixelSize();
    // Heights 0 to s above the position hold the first line; capitals touch neither bound.
    const float lowest = std::max(font.glyph('A').y1, font.glyph('B').y1);
    // Glyph y runs downwards from the line's top while the world's y runs up, so the offset is
    // flipped. If the lowest edge were at 0.75 of the pixel size, the text's bottom would be at 2
    // + 0.25 * 0.5 = 2.125.
    EXPECT_NEAR(b.minY, 2 + (1 - lowest / font.pixelSize()) * 0.5f, 1e-5f);
    EXPECT_LE(b.maxY, 2.5f);
    EXPECT_NEAR(b.minX, 1 + font.glyph('A').x0 * k, 1e-5f);
    EXPECT_NEAR(b.maxX, 1 + (font.glyph('A').advance + font.glyph('B').x1) * k, 1e-5f);
    for (const Vec3& p : list.positions()) EXPECT_EQ(p.z, 3);
    for (const Vec4& c : list.colors()) EXPECT_EQ(c, kWhite);
    // The item covers the text's extent.
    const ImDrawItem* item = list.lastItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->kind, ImDrawItemKind::Parallelogram);
    // The item's origin is the lower left corner of the drawn glyphs and its edges span their
    // width and height; it is not the full line box.
    EXPECT_NEAR(item->origin.x, b.minX, 1e-5f);
    EXPECT_NEAR(item->origin.y, b.minY, 1e-5f);
    EXPECT_NEAR(item->edgeU.x, b.maxX - b.minX, 1e-5f);
    EXPECT_NEAR(item->edgeV.y, b.maxY - b.minY, 1e-5f);
}

TEST_F(ImDrawText, FacingTextIsUprightAndFlatTextReadsAlongX) {
    ImDraw list = makeList();
    // Facing +z (towards a viewer on the z axis): reads along cross(Y, Z) = +X, up is +Y.
    list.addTextFacing("A", Vec3{}, Vec3{0, 0, 1}, 1, kWhite);
    for (const Vec3& p : list.positions()) EXPECT_NEAR(p.z, 0, 1e-6f);
    Bounds b = bounds_of(list);
    EXPECT_GT(b.maxX, 0);
    EXPECT_GE(b.minY, -1e-5f);
    // These normals are parallel to Y, so cross(Y, normal) is zero and gives no reading direction.
    // Normalising it would yield NaN, which the is_finite check catches; +X is expected to stand
    // in for both signs.
    for (const Vec3 normal : {Vec3{0, 1, 0}, Vec3{0, -1, 0}}) {
        SCOPED_TRACE(normal.y);
        ImDraw flat = makeList();
        flat.addTextFacing("A", Vec3{}, normal, 1, kWhite);
        for (const Vec3& p : flat.positions()) {
            ASSERT_TRUE(is_finite(p));
            EXPECT_NEAR(p.y, 0, 1e-6f);
        }
        EXPECT_GT(bounds_of(flat).maxX, 0);
    }
}

TEST_F(ImDrawText, AlignedTextIsCentredOnItsPosition) {
    const ImDrawFont& font = context_.defaultFont();
    const float F = font.pixelSize();
    const float t = 0.4f;
    ImDraw list = makeList();
    list.addTextAligned("Mirn", Vec3{}, Vec2{10, 3}, t, Vec3{0, 1, 0}, Vec3{1, 0, 0}, ImDrawTextAlign::Center, kWhite);
    const Bounds b = bounds_of(list);
    const float k = t / F;
    const float tw = advance(font, "Mirn");
    // Horizontally: the line [0, tw] maps to [-tw k / 2, tw k / 2].
    EXPECT_NEAR(b.minX, (font.glyph('M').x0 - tw / 2) * k, 1e-5f);
    // Vertically the line box [top - t, top], top = (F - D) / 2 * k: centred, shifted by half the descent.
    const float top = (F - font.descent()) / 2 * k;
    EXPECT_LE(b.maxY, top + 1e-5f);
    EXPECT_GE(b.minY, top - t - 1e-5f);
    float highest = FLT_MAX;
    // Glyph y grows downwards, so the smallest y0 belongs to the tallest letter.
    for (const char c : std::string("Mirn")) highest = std::min(highest, font.glyph(c).y0);
    EXPECT_NEAR(b.maxY, top - highest * k, 1e-5f);
}

TEST_F(ImDrawText, AlignmentsPutTheLineAtTheBoxEdges) {
    const ImDrawFont& font = context_.defaultFont();
    const float F = font.pixelSize();
    const float t = 0.5f, w = 6;
    const float k = t / F;
    ImDraw left = makeList();
    left.addTextAligned("ab", Vec3{}, Vec2{w, 1}, t, Vec3{0, 1, 0}, Vec3{1, 0, 0}, ImDrawTextAlign::Left, kWhite);
    // The box is centred on the position, so a width of 6 runs from -3 to 3 and the pen starts at
    // -3.
    EXPECT_NEAR(bounds_of(left).minX, -w / 2 + font.glyph('a').x0 * k, 1e-4f);
    ImDraw right = makeList();
    right.addTextAligned("ab", Vec3{}, Vec2{w, 1}, t, Vec3{0, 1, 0}, Vec3{1, 0, 0}, ImDrawTextAlign::Right, kWhite);
    const ImDrawGlyph& b = font.glyph('b');
    // The end of the last advance meets the right edge, not the last ink: b stops short of it by
    // advance - x1.
    EXPECT_NEAR(bounds_of(right).maxX, w / 2 - (b.advance - b.x1) * k, 1e-4f);
    // The item covers the drawn extent, wherever the alignment puts it.
    const ImDrawItem* item = left.lastItem();
    ASSERT_NE(item, nullptr);
    EXPECT_NEAR(item->origin.x, bounds_of(left).minX, 1e-5f);
}

TEST_F(ImDrawText, TextNeedingMoreLinesThanFitIsScaledDown) {
    const ImDrawFont& font = context_.defaultFont();
    const float F = font.pixelSize();
    const float D = font.descent();
    const float s = 1;
    // One word per line: three lines.
    const float wrapPixels = (advance(font, "aaa") + advance(font, "aaa bbb")) / 2;
    // Dividing by F and multiplying by s turns the pixel width into world units, so the builder
    // wraps at the same place as the measurement checked below. The height is filled in per case.
    const Vec2 box2{wrapPixels / F * s, 0};
    ASSERT_FLOAT_EQ(measure_text(font, "aaa bbb ccc", F, wrapPixels).y, 3 * F);
    struct Case {
        float boxLines;
        int g;
    };
    // g is how many line heights the block may take. A box 2.5 lines high gives 2, one exactly 2
    // high gives just 1, and one of 4 leaves the three lines at full size.
    for (const Case& c : std::initializer_list<Case>{{2.5f, 2}, {2.0f, 1}, {4.0f, 3}}) {
        SCOPED_TRACE(c.boxLines);
        ImDraw list = makeList();
        list.addTextAligned("aaa bbb ccc", Vec3{}, Vec2{box2.x, c.boxLines * s}, s, Vec3{0, 1, 0}, Vec3{1, 0, 0},
                            ImDrawTextAlign::Center, kWhite);
        // g lines of height s hold the three lines: the block spans g * s from its top.
        const float top = (3 * F - D) * c.g / 2 * (s / (3 * F));
        const Bounds b = bounds_of(list);
        EXPECT_LE(b.maxY, top + 1e-4f);
        EXPECT_GE(b.minY, top - c.g * s - 1e-4f);
        // The last line's glyphs reach into the last third of the block.
        EXPECT_LT(b.minY, top - c.g * s * 2 / 3);
    }
}

TEST_F(ImDrawText, AlignedTextWithoutHeightAddsNothing) {
    // Zero and negative heights behave alike: no vertices, yet an item is still recorded, so
    // asking about the last item after the call is valid and reports no hover.
    for (const Vec2 box : {Vec2{2, 0}, Vec2{2, -1}}) {
        ImDraw list = makeList();
        list.addTextAligned("abc", Vec3{}, box, 1, Vec3{0, 1, 0}, Vec3{1, 0, 0}, ImDrawTextAlign::Left, kWhite);
        EXPECT_EQ(list.vertexCount(), 0);
        ASSERT_NE(list.lastItem(), nullptr);
        EXPECT_FALSE(list.isLastItemHovered());
    }
}

TEST_F(ImDrawText, CalcTextSizeScalesToTheHeight) {
    const ImDrawFont& font = context_.defaultFont();
    ImDraw list = makeList();
    const Vec2 size = list.calcTextSize("ab\nc", 0.5f, 0);
    EXPECT_FLOAT_EQ(size.x, advance(font, "ab") * 0.5f / font.pixelSize());
    // Two lines of height 0.5 each.
    EXPECT_FLOAT_EQ(size.y, 1.0f);
}

TEST_F(ImDrawText, RemovingTextRestoresTheVertexCount) {
    ImDraw list = makeList();
    // The rectangle makes the starting count non-zero, so removing the text must take away its own
    // vertices and leave earlier ones alone.
    list.addRectangle(Vec3{}, Vec2{1, 1}, kWhite);
    const int32_t before = list.vertexCount();
    list.addTextAligned("hello world", Vec3{}, Vec2{2, 1}, 0.3f, Vec3{0, 1, 0}, Vec3{1, 0, 0},
                        ImDrawTextAlign::Left, kWhite);
    EXPECT_GT(list.vertexCount(), before);
    list.removeLastItem();
    EXPECT_EQ(list.vertexCount(), before);
}

TEST_F(ImDrawText, AFontOfItsOwnIsUsedWhenGiven) {
    const ImDrawTtfData ttf = dejavu();
    const ImDrawCodePointRange digits[] = {{'0', '9'}};
    const Slice<const ImDrawCodePointRange> list1(digits, 1);
    const ImDrawFont own = ImDrawFont::createFromMultipleTtf({&ttf, 1}, {&list1, 1}, 16);
    ASSERT_TRUE(own.valid());
    ImDraw list = makeList();
    list.addText("42", Vec3{}, Vec3{0, 1, 0}, Vec3{1, 0, 0}, kWhite, &own);
    EXPECT_EQ(list.states().data[0].texture.id(), own.texture().id());
    ImDraw fallback = makeList();
    // A default-constructed font is a non-null pointer to an invalid font. The builder must look
    // at validity, not just at null, to fall back to the default font.
    const ImDrawFont empty;
    fallback.addText("42", Vec3{}, Vec3{0, 1, 0}, Vec3{1, 0, 0}, kWhite, &empty);
    EXPECT_EQ(fallback.states().data[0].texture.id(), context_.defaultFont().texture().id());
}

}  // namespace
}  // namespace Mirn
