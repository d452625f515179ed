#pragma once
// The text an ImGui frame drew, read back from its draw data: every glyph quad is matched to the
// font atlas's glyph by its texture corners, glyphs on one baseline form a line (left to right,
// a gap of one advance read as a space, a wider one, between items, as two). A panel test can so check which labels,
// buttons and values a layout shows, and where. After ImGui::Render; default font only.

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Mirn::TestUtil {

struct DrawnLine {
    std::string text;
    ImVec2 start;           // top-left of the first glyph
    std::vector<float> xs;  // left edge of each character of `text` (spaces: where the gap starts)
};

inline std::vector<DrawnLine> drawn_lines() {
    std::vector<DrawnLine> lines;
    const ImDrawData* data = ImGui::GetDrawData();
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    if (data == nullptr || font == nullptr) return lines;
    std::map<std::pair<float, float>, const ImFontGlyph*> byCorner;
    for (const ImFontGlyph& g : font->Glyphs) {
        if (g.Visible) byCorner[{g.U0, g.V0}] = &g;
    }
    struct Glyph {
        float x, y;
        char c;
    };
    std::vector<Glyph> glyphs;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        const ImVector<ImDrawVert>& v = list->VtxBuffer;
        for (int i = 0; i + 2 < v.Size; ++i) {
            const auto found = byCorner.find({v[i].uv.x, v[i].uv.y});
            if (found == byCorner.end()) continue;
            const ImFontGlyph* g = found->second;
            if (v[i + 2].uv.x != g->U1 || v[i + 2].uv.y != g->V1) continue;
            glyphs.push_back({v[i].pos.x - g->X0, v[i].pos.y - g->Y0, static_cast<char>(g->Codepoint)});
            i += 3;
        }
    }
    // One line per baseline, its glyphs in x order, a space for each wider gap.
    const float advance = font->FallbackAdvanceX;
    std::sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) { return a.x < b.x; });
    std::vector<float> lastX;
    for (const Glyph& g : glyphs) {
        size_t index = lines.size();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (std::fabs(lines[i].start.y - g.y) < 1.0f) index = i;
        }
        if (index == lines.size()) {
            lines.push_back({std::string(), ImVec2(g.x, g.y), {}});
            lastX.push_back(g.x);
        } else if (g.x - lastX[index] > 2.5f * advance) {  // another item: two spaces
            lines[index].text.append("  ");
            lines[index].xs.push_back(lastX[index] + advance);
            lines[index].xs.push_back(lastX[index] + advance);
        } else if (g.x - lastX[index] > 1.5f * advance) {  // a space of the text
            lines[index].text.push_back(' ');
            lines[index].xs.push_back(lastX[index] + advance);
        }
        lines[index].text.push_back(g.c);
        lines[index].xs.push_back(g.x);
        lastX[index] = g.x;
    }
    return lines;
}

// Top-left of the first drawn occurrence of `text`; nothing when no line holds it.
inline std::optional<ImVec2> drawn_at(const std::string& text) {
    for (const DrawnLine& line : drawn_lines()) {
        const size_t at = line.text.find(text);
        if (at != std::string::npos) return ImVec2(line.xs[at], line.start.y);
    }
    return std::nullopt;
}

// The same for a whole item's text: at a line's start or after an item gap, and followed by the
// line's end or an item gap ("Play" is not found in "Play Time").
inline std::optional<ImVec2> drawn_alone_at(const std::string& text) {
    for (const DrawnLine& line : drawn_lines()) {
        for (size_t at = line.text.find(text); at != std::string::npos; at = line.text.find(text, at + 1)) {
            const size_t end = at + text.size();
            const bool before = at == 0 || (at >= 2 && line.text.compare(at - 2, 2, "  ") == 0);
            const bool after = end == line.text.size() || line.text.compare(end, 2, "  ") == 0;
            if (before && after) return ImVec2(line.xs[at], line.start.y);
        }
    }
    return std::nullopt;
}

inline bool drawn(const std::string& text) { return drawn_at(text).has_value(); }

inline std::string all_drawn() {
    std::string all;
    for (const DrawnLine& line : drawn_lines()) all += line.text + "\n";
    return all;
}

// The middle of the row whose label (alone on its line) is `label`, for clicks into its value
// column; a failed expectation and -100 when the label is not drawn.
inline float drawn_row_y(const std::string& label) {
    const auto at = drawn_alone_at(label);
    EXPECT_TRUE(at.has_value()) << label << "\n" << all_drawn();
    return at ? at->y + 6 : -100;
}

}  // namespace Mirn::TestUtil
