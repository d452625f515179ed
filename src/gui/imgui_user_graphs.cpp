// Value histories as line graphs, and the tone-curve editor.

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "gui/detail/value_fields.h"
#include "gui/detail/widget_row.h"
#include "gui/imgui_user.h"
#include "math/r32.h"
#include "utils/str.h"

namespace {

using Mirn::gui_scaled;

// Samples oldest first, whatever slot the ring's oldest element sits in.
float ring_sample(void* data, int index) { return static_cast<const PodRingbuf<float>*>(data)->at(index); }

Mirn::Vec2 lerp(Mirn::Vec2 a, Mirn::Vec2 b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// The cubic Bézier through four points at t, by repeated linear interpolation.
Mirn::Vec2 bezier(const Mirn::Vec2 p[4], float t) {
    // Three rounds of interpolation reduce four points to one. For heights 0, 0, 1, 1 at t = 0.5
    // the first round gives 0, 0.5, 1, the second 0.25 and 0.75, the last 0.5.
    const Mirn::Vec2 a = lerp(p[0], p[1], t), b = lerp(p[1], p[2], t), c = lerp(p[2], p[3], t);
    return lerp(lerp(a, b, t), lerp(b, c, t), t);
}

float distance(Mirn::Vec2 a, Mirn::Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// printf's "%5.02f" of value appended to out; false for a value printf is left to print.
bool append_width5_fixed2(std::string& out, double value) {
    // Room for the largest double: 309 digits before the point, plus sign, point and two decimals.
    char text[400];
    const int length = Mirn::detail::format_fixed(text, sizeof text, value, 2);
    if (length < 0) return false;
    // Pads on the left to the minimum width: 1.5 becomes " 1.50", while 12.34 already has five
    // characters and gets none.
    if (length < 5) out.append(static_cast<size_t>(5 - length), ' ');
    out.append(text, static_cast<size_t>(length));
    return true;
}

// "label: newest, avr: average, max: maximum unit", each number as "%5.02f" prints it (made here:
// printf is slow in this program, see detail/value_fields.h).
std::string stat_caption(const char* label, const char* unit, double newest, double average, double maximum) {
    std::string caption = label;
    caption += ": ";
    // Once one number fails, the later ones are skipped and the partly built caption is dropped in
    // favour of the printf form below.
    bool made = append_width5_fixed2(caption, newest);
    caption += ", avr: ";
    made = made && append_width5_fixed2(caption, average);
    caption += ", max: ";
    made = made && append_width5_fixed2(caption, maximum);
    if (!made) return Mirn::format_string("%s: %5.02f, avr: %5.02f, max: %5.02f %s", label, newest, average, maximum, unit);
    caption += ' ';
    caption += unit;
    return caption;
}

}  // namespace

namespace Mirn {

GraphRange graph_range(const PodRingbuf<float>& values, float min, float max, bool zeroBase) {
    GraphRange range{min, max};
    // The default arguments, both 0, land here and so ask for the samples' own range.
    if (nearly_equal(min, max, kNearlyEqualEpsilon) || min > max) {
        // Starts inverted so that the first finite sample sets both ends. Samples 2 and 5 give 2
        // to 6 after the headroom below.
        range = {FLT_MAX, -FLT_MAX};
        values.for_each([&](float v) {
            if (!std::isfinite(v)) return;
            range.min = v < range.min ? v : range.min;
            range.max = v > range.max ? v : range.max;
        });
        range.max *= 1.2f;
    }
    // Applied last, so it also overrides a given minimum: 10 to 20 becomes 0 to 20.
    if (zeroBase) range.min = 0;
    return range;
}

}  // namespace Mirn

void MirnGraph(const char* label, const PodRingbuf<float>& values, float min, float max, bool zeroBase) {
    Mirn::GraphRange range = Mirn::graph_range(values, min, max, zeroBase);
    ImGui::BeginGroup();
    MirnWidgetLabel(label, Mirn::im_color(Mirn::color_white()));
    MirnSameLineColumn(Mirn::detail::value_column_x());
    ImGui::PushItemWidth(Mirn::detail::value_width());
    if (values.count == 0) {
        const float zero = 0;
        // With no samples to measure, range.min may still be FLT_MAX. PlotLines takes that as a
        // request to find the bottom from its data, here the single 0.
        ImGui::PlotLines("##mirn_graph", &zero, 1, 0, nullptr, range.min, 1.0f);
    } else {
        // PlotLines wants a non-const user pointer; ring_sample only reads through it.
        ImGui::PlotLines("##mirn_graph", ring_sample, const_cast<PodRingbuf<float>*>(&values), values.count, 0,
                         nullptr, range.min, range.max);
    }
    ImGui::PopItemWidth();
    ImGui::EndGroup();
}

void MirnStatGraph(const char* label, const char* unit, const PodRingbuf<float>& values, float scaleMax) {
    // Also keeps the average below from dividing by zero and last() from being asked of an empty
    // ring.
    if (values.count == 0) return;
    double maximum = -DBL_MAX, sum = 0;
    values.for_each([&](float v) {
        if (std::isnan(v)) return;  // NaN samples still count in the average's divisor
        maximum = std::fmax(maximum, static_cast<double>(v));
        sum += static_cast<double>(v);
    });
    // Samples 2, NaN, 4 average to 6 / 3 = 2, not 3.
    const double average = sum / values.count;
    const std::string caption = stat_caption(label, unit, static_cast<double>(values.last()), average, maximum);
    ::label("%s", caption.c_str());
    MirnSetCursorX(0);
    // The graph begins one item spacing from the window's left edge, so taking that spacing off
    // the width makes it end where the value column ends.
    ImGui::PushItemWidth(gui_scaled(235) + gui_scaled(140) - ImGui::GetStyle().ItemSpacing.x);
    const bool anySample = maximum > -DBL_MAX;  // not all NaN
    // A scaleMax of 100 is used as it is; with 0 and a largest sample of 50 the top is 60; with
    // nothing but NaN it is 1.
    const float top = scaleMax > 0 ? scaleMax : anySample ? static_cast<float>(1.2 * maximum) : 1.0f;
    ImGui::PlotLines("", ring_sample, const_cast<PodRingbuf<float>*>(&values), values.count, 0, nullptr, 0.0f, top);
    ImGui::PopItemWidth();
}

bool MirnCurveEdit(const char* label, Mirn::Vec2 points[4]) {
    MirnWidgetLabel(label, Mirn::im_color(Mirn::color_white()));
    MirnSameLineColumn(Mirn::detail::value_column_x());
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const float side = gui_scaled(235);
    const ImVec2 origin = window->DC.CursorPos;
    const ImRect canvas(origin, ImVec2(origin.x + side, origin.y + side));
    const ImGuiID id = window->GetID(label);
    // Reserves the space before the clipping test, so the layout below stays the same when the
    // square is scrolled out of view and neither drawn nor edited.
    ImGui::ItemSize(canvas);
    if (!ImGui::ItemAdd(canvas, id)) return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::RenderFrame(canvas.Min, canvas.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), true, style.FrameRounding);

    // Unit square, y upwards.
    auto toScreen = [&](Mirn::Vec2 p) { return ImVec2(canvas.Min.x + p.x * side, canvas.Min.y + (1 - p.y) * side); };
    const bool hovered = ImGui::ItemHoverable(canvas, id);
    bool editing = false;
    if (hovered) {
        ImGui::SetHoveredID(id);
        if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            // Set even when neither inner point is in reach, so a true result means the button is
            // held here, not that a point moved.
            editing = true;
            const ImVec2 mouse = ImGui::GetIO().MousePos;
            // The inverse of toScreen: with a side of 235, a mouse 47 pixels right of and below
            // the top left corner gives (0.2, 0.8).
            const Mirn::Vec2 m{(mouse.x - canvas.Min.x) / side, 1 - (mouse.y - canvas.Min.y) / side};
            const float d1 = distance(m, points[1]), d2 = distance(m, points[2]);
            constexpr float kReach = 0.125f;
            // The point is chosen anew each frame, with no memory of which one was being dragged.
            // A moved point sits exactly under the mouse, so it is picked up again unless the
            // mouse jumps more than kReach in one frame or the other point is nearer.
            if (d2 <= kReach && d2 <= d1) {
                points[2] = m;  // the nearer inner point, P2 on a tie
            } else if (d1 <= kReach) {
                points[1] = m;
            }
        }
    }

    ImDrawList* draw = window->DrawList;
    const ImU32 grid = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    // Nine lines each way, at the tenths; the frame itself marks 0 and 1.
    for (int i = 1; i < 10; ++i) {
        const float at = side * static_cast<float>(i) / 10;
        draw->AddLine(ImVec2(canvas.Min.x + at, canvas.Min.y), ImVec2(canvas.Min.x + at, canvas.Max.y), grid);
        draw->AddLine(ImVec2(canvas.Min.x, canvas.Min.y + at), ImVec2(canvas.Max.x, canvas.Min.y + at), grid);
    }
    // Sampled after the edit above, so the curve already follows a point moved in this frame.
    ImVec2 previous = toScreen(bezier(points, 0));
    for (int i = 1; i < 32; ++i) {
        // Dividing by 31 makes the last step t = 1, so the 31 segments end exactly on points[3].
        const ImVec2 next = toScreen(bezier(points, static_cast<float>(i) / 31));
        draw->AddLine(previous, next, ImGui::GetColorU32(ImGuiCol_PlotLines));
        previous = next;
    }
    if (hovered) {
        const ImU32 handle = ImGui::GetColorU32(ImGuiCol_PlotLinesHovered);
        // The handle lines start at the corners of the square, not at points[0] and points[3];
        // they meet the ends of the curve when those two points are the corners.
        draw->AddLine(toScreen({0, 0}), toScreen(points[1]), handle);
        draw->AddLine(toScreen({1, 1}), toScreen(points[2]), handle);
        for (int i : {1, 2}) {
            const ImVec2 c = toScreen(points[i]);
            draw->AddRect(ImVec2(c.x - 2, c.y - 2), ImVec2(c.x + 2, c.y + 2), handle);
        }
    }
    return editing;
}
