// Text fields, wrapped text, colour edits, the status dot and the stereo level meter.

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstring>

#include "gui/detail/widget_row.h"
#include "gui/imgui_user.h"
#include "math/r32.h"

namespace {

using Mirn::gui_scaled;
using Mirn::im_color;
using Mirn::detail::labelled_row;

// ImGui reads a caller's buffer up to its terminating zero: one that has none within its size
// gets it at the last byte rather than letting ImGui read past the end.
bool usable_buffer(char* buffer, size_t size) {
    // The size test also keeps size - 1 below from wrapping around. On false the callers draw no
    // row and report no change.
    if (!buffer || size == 0) return false;
    // strnlen returns size only when it met no zero in the whole buffer. Four bytes holding "abcd"
    // become "abc", so the last character is given up.
    if (strnlen(buffer, size) == size) buffer[size - 1] = '\0';
    return true;
}

// Computed on each call because both the interface scale and the current font size can change
// between frames. The height is three and a half text lines.
ImVec2 multiline_size() { return ImVec2(gui_scaled(235), 3.5f * ImGui::GetFontSize()); }

// N selects the ImGui editor and is also the component count handed to finite_edit, so colour must
// point to at least N floats. A value other than 3 takes the four-component editor.
template <size_t N>
bool color_edit(const char* label, float* colour, ImGuiColorEditFlags flags) {
    // The picker popup is drawn from inside the ColorEdit call, so the colour has to stay pushed
    // until the row is finished. The pop below must be reached on every path.
    ImGui::PushStyleColor(ImGuiCol_PopupBg, im_color(Mirn::color_darker_grey()));  // the picker popup
    const bool changed = labelled_row(label, [&] {
        return Mirn::detail::finite_edit<N>(colour, [&] {
            return N == 3 ? ImGui::ColorEdit3("##color_edit3", colour, flags) : ImGui::ColorEdit4("##color_edit4", colour, flags);
        });
    });
    ImGui::PopStyleColor();
    return changed;
}

}  // namespace

// The std::string overload from imgui_stdlib resizes the string as the user types, so no capacity
// is needed, unlike in the buffer variant.
bool MirnInputText(const char* label, std::string& text, ImGuiInputTextFlags flags) {
    return labelled_row(label, [&] { return ImGui::InputText("##input_text", &text, flags); });
}

// The text can't outgrow size, which counts the terminating zero: 16 bytes hold at most 15 bytes
// of text.
bool MirnInputTextBuffer(const char* label, char* buffer, size_t size, ImGuiInputTextFlags flags) {
    if (!usable_buffer(buffer, size)) return false;
    return labelled_row(label, [&] { return ImGui::InputText("##input_text", buffer, size, flags); });
}

bool MirnInputTextMultiline(const char* label, std::string& text, ImGuiInputTextFlags flags) {
    return labelled_row(label, [&] { return ImGui::InputTextMultiline("", &text, multiline_size(), flags); });
}

bool MirnInputTextMultilineBuffer(const char* label, char* buffer, size_t size, ImGuiInputTextFlags flags) {
    if (!usable_buffer(buffer, size)) return false;
    return labelled_row(label, [&] { return ImGui::InputTextMultiline("", buffer, size, multiline_size(), flags); });
}

bool MirnColorEdit3(const char* label, float rgb[3], ImGuiColorEditFlags flags) { return color_edit<3>(label, rgb, flags); }

bool MirnColorEdit4(const char* label, float rgba[4], ImGuiColorEditFlags flags) { return color_edit<4>(label, rgba, flags); }

// Passes the address of x as an array of four floats, which relies on the members of Vec4 lying
// next to each other in r, g, b, a order.
bool MirnColorEdit4(const char* label, Mirn::Vec4& rgba, ImGuiColorEditFlags flags) {
    return color_edit<4>(label, &rgba.x, flags);
}

void MirnStatusDot(const ImVec4& colour) {
    MirnSameLineColumn(gui_scaled(355));
    // The code point lies in Unicode's private use area, so the circle appears only if the current
    // font supplies that glyph.
    ImGui::TextColored(colour, "\xEF\x84\x91");  // U+F111, a filled circle
}

void MirnVuMeter(float leftLevel, float leftPeak, float rightLevel, float rightPeak, bool active) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiID id = window->GetID("VUMeter");
    const ImVec2 c = window->DC.CursorPos;
    const float p = gui_scaled(1);
    const ImRect frame(c, ImVec2(c.x + gui_scaled(19), c.y + gui_scaled(80)));
    // The space is reserved before the visibility test, so a meter scrolled out of view still
    // takes its place in the layout and only the drawing is skipped.
    ImGui::ItemSize(frame.GetSize(), style.FramePadding.y);
    if (!ImGui::ItemAdd(frame, id)) return;

    const float barWidth = gui_scaled(10) - 2 * p;
    const float barHeight = gui_scaled(80) - 2 * p;
    // In unscaled units the bars are 8 wide and start at 1 and 10 within the 19-wide frame, which
    // leaves a gap of 1 at each side and between them.
    const ImVec2 barTop[2] = {ImVec2(c.x + p, c.y + p), ImVec2(c.x + p + gui_scaled(9), c.y + p)};
    // GetColorU32 multiplies every alpha by the style's alpha.
    auto rgb = [](int r, int g, int b) { return ImGui::GetColorU32(ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f)); };
    const ImU32 inactive = rgb(62, 62, 62);
    const ImU32 green = active ? rgb(20, 160, 5) : inactive;
    const ImU32 yellow = active ? rgb(150, 150, 5) : inactive;
    const ImU32 red = active ? rgb(160, 20, 5) : inactive;

    ImDrawList* draw = window->DrawList;
    ImGui::RenderFrame(frame.Min, frame.Max, ImGui::GetColorU32(ImVec4(0.2f, 0.2f, 0.2f, 1.0f)), true, style.FrameRounding);
    for (const ImVec2& top : barTop) {
        draw->AddRectFilled(top, ImVec2(top.x + barWidth, top.y + barHeight), rgb(30, 30, 30));
    }

    // +18 dB at the top of a bar, -46 dB at its bottom.
    const float level[2] = {Mirn::amplitude_to_meter_db(leftLevel), Mirn::amplitude_to_meter_db(rightLevel)};
    const float peak[2] = {Mirn::amplitude_to_meter_db(leftPeak), Mirn::amplitude_to_meter_db(rightPeak)};
    // Screen y grows downwards, so louder means a smaller y. 0 dB lies 18/64 of the bar height
    // below the top and 12 dB lies 6/64 below it. The clamp keeps values off the scale inside the
    // bar.
    auto y = [&](int bar, float db) { return barTop[bar].y + std::clamp((18.0f - db) / 64.0f, 0.0f, 1.0f) * barHeight; };
    auto band = [&](int bar, float fromDb, float toY, ImU32 colour) {
        draw->AddRectFilled(ImVec2(barTop[bar].x, y(bar, fromDb)), ImVec2(barTop[bar].x + barWidth, toY), colour);
    };
    for (int bar = 0; bar < 2; ++bar) {
        // The three passes stack their bands, each capped where the next begins. A level of 15 dB
        // is green up to 0, yellow from 0 to 12 and red from 12 to 15.
        if (level[bar] > -64.0f) band(bar, std::min(level[bar], 0.0f), barTop[bar].y + barHeight, green);
    }
    for (int bar = 0; bar < 2; ++bar) {
        if (level[bar] > 0.0f) band(bar, std::min(level[bar], 12.0f), y(bar, 0.0f), yellow);
    }
    for (int bar = 0; bar < 2; ++bar) {
        if (level[bar] > 12.0f) band(bar, level[bar], y(bar, 12.0f), red);
    }
    for (int bar = 0; bar < 2; ++bar) {
        if (peak[bar] <= -64.0f) continue;
        // The peak line takes the colour of the band it falls in: 5 dB is yellow, 13 dB red. It is
        // drawn after the bands so that it stays visible over them.
        const ImU32 colour = peak[bar] > 12.0f ? red : peak[bar] > 0.0f ? yellow : green;
        const float top = y(bar, peak[bar]);
        draw->AddRectFilled(ImVec2(barTop[bar].x, top), ImVec2(barTop[bar].x + barWidth, top + p), colour);
    }
    // This second frame is painted over the bars, so the style's FrameBg colour tints them. An
    // opaque one would hide the meter.
    ImGui::RenderFrame(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), true, style.FrameRounding);
}

void MirnWrappedText(const char* text, float wrapWidth, bool startsAtLineStart) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->WriteAccessed = true;
    const ImGuiID id = ImHashStr(text);  // of the whole text, also when its head goes on the current line
    const char* textEnd = text + std::strlen(text);
    if (!startsAtLineStart) {
        // The head that still fits goes on the current line, the rest starts on the next one.
        const ImGuiStyle& style = ImGui::GetStyle();
        // Takes back the horizontal spacing that a preceding SameLine() put before the cursor, so
        // the text joins directly onto the previous item.
        window->DC.CursorPos.x -= style.ItemSpacing.x;
        // Here wrapWidth counts from the window's left edge, so what the line already holds is
        // subtracted.
        const float room = window->Pos.x + wrapWidth - window->DC.CursorPos.x;
        const char* headEnd = ImGui::GetFont()->CalcWordWrapPositionA(ImGui::GetFontSize() / ImGui::GetFont()->FontSize,
                                                                      text, textEnd, room);
        ImGui::TextUnformatted(text, headEnd);
        text = headEnd < textEnd ? headEnd + 1 : textEnd;  // one separator
        if (text == textEnd) return;
        // TextUnformatted moved the cursor down by a line plus the item spacing. Without removing
        // that spacing the rest would look like a separate item, not a continuation.
        window->DC.CursorPos.y -= style.ItemSpacing.y;
    }
    const ImVec2 size = ImGui::CalcTextSize(text, textEnd, false, wrapWidth);
    const ImVec2 at = window->DC.CursorPos;
    const ImRect box(at.x, at.y, at.x + size.x, at.y + size.y);
    ImGui::ItemSize(size);
    // Empty text still takes up its line in the layout but draws nothing.
    if (!ImGui::ItemAdd(box, id) || text == textEnd) return;
    ImGui::RenderTextWrapped(box.Min, text, textEnd, wrapWidth);  // the text colour, style alpha applied
}
