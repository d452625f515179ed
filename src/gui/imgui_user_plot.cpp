// The stacked plot of several histories: a legend of averages aligned on their decimal points
// in the label column, the stacked bands in the value column.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "gui/detail/value_fields.h"
#include "gui/detail/widget_row.h"
#include "gui/imgui_user.h"

namespace {

using Mirn::im_color;

const ImVec4 kPalette[] = {{1, 1, 1, 1}, {0.7f, 0.7f, 0.7f, 1}, {0.4f, 0.4f, 0.4f, 1}};

float whole_width(const char* begin, const char* end) {
    return std::trunc(ImGui::CalcTextSize(begin, end).x + 0.99999f);
}

const char* series_name(const std::vector<std::string>& names, size_t i) {
    return i < names.size() ? names[i].c_str() : "Unknown";
}

// "%.*f" of value, as printf prints it (made without printf where it can, see detail/value_fields.h).
void print_fixed(char (&text)[128], float value, int decimals) {
    if (Mirn::detail::format_fixed(text, sizeof text, static_cast<double>(value), decimals) < 0) {
        std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
    }
}

ImU32 with_style_alpha(ImVec4 colour) {
    colour.w *= ImGui::GetStyle().Alpha;
    return ImGui::ColorConvertFloat4ToU32(colour);
}

}  // namespace

namespace Mirn {

void measure_decimal_parts(float value, int decimals, DecimalParts& widest) {
    char text[128];
    print_fixed(text, value, decimals);
    const char* end = text + std::strlen(text);
    const char* point = std::find(static_cast<const char*>(text), end, '.');
    widest.integer = std::max(widest.integer, whole_width(text, point));
    widest.fraction = std::max(widest.fraction, whole_width(point, end));
}

int plot_legend_decimals(const std::vector<float>& averages, float room) {
    for (int decimals = 6; decimals >= 1; --decimals) {
        DecimalParts widest;
        for (float average : averages) measure_decimal_parts(average, decimals, widest);
        if (widest.integer + widest.fraction <= room) return decimals;
    }
    return 1;
}

}  // namespace Mirn

void MirnPlot(const char* label, const std::vector<std::string>& names,
              const std::vector<const PodRingbuf<float>*>& series) {
    const ImVec4 orange = im_color(Mirn::color_orange());
    ImGui::BeginGroup();
    MirnWidgetLabel(label, im_color(Mirn::color_white()));
    if (series.empty()) {
        ImGui::TextColored(orange, "No data");
        ImGui::EndGroup();
        return;
    }
    int32_t n = series[0]->count;
    for (const PodRingbuf<float>* s : series) {
        if (s->count < n) {
            ImGui::TextColored(orange, "Inconsistent data size.");
            n = s->count;
        }
    }
    if (n == 0) {
        ImGui::TextColored(orange, "At least one empty data vector given.");
        ImGui::EndGroup();
        return;
    }

    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiStyle& style = ImGui::GetStyle();
    const size_t count = series.size();
    const float line = ImGui::GetFontSize() + style.ItemSpacing.y;
    const float x0 = window->Pos.x + Mirn::detail::value_column_x();
    const float y0 = window->DC.CursorPos.y;
    const float x1 = x0 + Mirn::detail::value_width();
    const float y1 = y0 + static_cast<float>(count) * line - style.ItemSpacing.y;
    const float cursorX = window->DC.CursorPos.x;
    const ImRect frame(x0, y0, x1, y1);
    const ImRect inner(frame.Min.x + style.FramePadding.x, frame.Min.y + style.FramePadding.y,
                      frame.Max.x - style.FramePadding.x, frame.Max.y - style.FramePadding.y);
    const ImRect whole(cursorX, y0, x1, y1);
    const ImGuiID id = window->GetID(label);
    ImGui::ItemSize(whole);
    if (!ImGui::ItemAdd(whole, id)) {
        ImGui::EndGroup();
        return;
    }
    ImGui::RenderFrame(frame.Min, frame.Max, with_style_alpha(style.Colors[ImGuiCol_FrameBg]), true,
                       style.FrameRounding);

    std::vector<float> averages(count);
    bool anyUnnamed = false;
    float widestName = 0;
    size_t longestName = 0;
    for (size_t i = 0; i < count; ++i) {
        double sum = 0;
        for (int32_t k = 0; k < n; ++k) sum += series[i]->at(k);
        averages[i] = static_cast<float>(sum / n);
        anyUnnamed = anyUnnamed || i >= names.size();
        const char* name = series_name(names, i);
        widestName = std::max(widestName, whole_width(name, nullptr));
        longestName = std::max(longestName, std::strlen(name));
    }
    if (anyUnnamed) longestName = std::max<size_t>(longestName, 7);

    // Legend: the top line is the top of the stack.
    const float numbersRight = x0 - style.FramePadding.x;
    const float room = numbersRight - cursorX - widestName - ImGui::CalcTextSize(" ").x;
    const int decimals = Mirn::plot_legend_decimals(averages, room);
    Mirn::DecimalParts widest;
    for (float average : averages) Mirn::measure_decimal_parts(average, decimals, widest);
    const float numbersLeft = numbersRight - widest.integer - widest.fraction;
    ImDrawList* draw = window->DrawList;
    int highlighted = -1;
    for (size_t row = 0; row < count; ++row) {
        const size_t i = count - 1 - row;
        const ImU32 colour = with_style_alpha(kPalette[i % 3]);
        const float y = y0 + static_cast<float>(row) * line;
        char name[128];
        const char* fullName = series_name(names, i);
        const size_t nameLength = strnlen(fullName, sizeof name - 1);  // at most 127 bytes, as "%s" into the buffer
        std::memcpy(name, fullName, nameLength);
        name[nameLength] = '\0';
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        ImGui::RenderTextClipped(ImVec2(cursorX, y), ImVec2(numbersLeft, y + line), name, nullptr, nullptr);
        char number[128];
        print_fixed(number, averages[i], decimals);
        const char* point = std::strchr(number, '.');
        const float integerWidth = whole_width(number, point);
        draw->AddText(ImVec2(numbersRight - widest.fraction - integerWidth, y), colour, number);
        ImGui::PopStyleColor();
        const ImRect lineRect(cursorX, y, numbersRight, y + ImGui::GetTextLineHeight() + style.FramePadding.y);
        if (ImGui::ItemHoverable(lineRect, id)) {
            ImGui::SetTooltip("%s %.7g", series_name(names, i), static_cast<double>(averages[i]));
            highlighted = static_cast<int>(i);
        }
    }

    // Per-sample values under the mouse.
    if (ImGui::ItemHoverable(frame, id)) {
        const float at = (ImGui::GetIO().MousePos.x - inner.Min.x) / inner.GetWidth() * static_cast<float>(n);
        const int32_t k = std::clamp(static_cast<int32_t>(at), 0, n - 1);
        const float column = static_cast<float>(longestName) * ImGui::GetFontSize() * 0.55f;
        ImGui::BeginTooltip();
        for (size_t row = 0; row < count; ++row) {
            const size_t i = count - 1 - row;
            ImGui::TextUnformatted(series_name(names, i));
            ImGui::SameLine(column);
            ImGui::Text("%8.3f", static_cast<double>(series[i]->at(k)));
        }
        ImGui::EndTooltip();
    }

    // Stacked bands, series 0 at the bottom.
    std::vector<float> totals(static_cast<size_t>(n), 0.0f);
    float bottom = FLT_MAX;
    for (int32_t k = 0; k < n; ++k) {
        for (const PodRingbuf<float>* s : series) totals[static_cast<size_t>(k)] += s->at(k);
        bottom = std::min(bottom, series[0]->at(k));
    }
    float top = *std::max_element(totals.begin(), totals.end());
    if (top <= bottom + FLT_EPSILON) {
        bottom -= 1;
        top += inner.GetHeight() - 1;
    }
    const float scale = inner.GetHeight() / (top - bottom);
    const int32_t columns = std::max(n, 2);
    auto columnX = [&](int32_t c) { return inner.Min.x + static_cast<float>(c) * inner.GetWidth() / (columns - 1); };
    auto toY = [&](float v) { return inner.Max.y - (v - bottom) * scale; };
    std::vector<float> lower(static_cast<size_t>(columns), inner.Max.y);
    std::vector<float> running(static_cast<size_t>(n), 0.0f);
    for (size_t j = 0; j < count; ++j) {
        const ImU32 colour = with_style_alpha(static_cast<int>(j) == highlighted ? im_color(Mirn::color_accent())
                                                                                : kPalette[j % 3]);
        std::vector<float> upper(static_cast<size_t>(columns));
        for (int32_t c = 0; c < columns; ++c) {
            const int32_t k = std::min(c, n - 1);
            if (c < n) running[static_cast<size_t>(k)] += series[j]->at(k);
            upper[static_cast<size_t>(c)] = toY(running[static_cast<size_t>(k)]);
        }
        for (int32_t c = 0; c + 1 < columns; ++c) {
            const auto a = static_cast<size_t>(c), b = static_cast<size_t>(c + 1);
            const ImVec2 lowA(columnX(c), lower[a]), lowB(columnX(c + 1), lower[b]);
            const ImVec2 upA(columnX(c), upper[a]), upB(columnX(c + 1), upper[b]);
            draw->AddTriangleFilled(lowA, upA, upB, colour);
            draw->AddTriangleFilled(lowA, upB, lowB, colour);
        }
        lower = std::move(upper);
    }
    ImGui::EndGroup();
}
