// The widget set's number fields make their value text themselves in frames without editing:
// the text is printf's to the byte, and a field draws exactly what ImGui's own widget draws.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gui/detail/value_fields.h"
#include "gui/imgui_harness.h"
#include "gui/imgui_user.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

// The reference for the tests below. The longest text here, -FLT_MAX with "%.20f", takes 61
// characters, far less than the buffer.
std::string printf_text(const char* format, double value) {
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string fast_text(const char* format, ImGuiDataType type, const void* value) {
    char text[512];
    const int length = detail::format_value_text(text, sizeof text, format, type, value);
    return length < 0 ? "<none>" : std::string(text, static_cast<size_t>(length));
}

// Runs each value through each format twice, as a double and narrowed to a float, because the two
// types may take different ways to their digits.
TEST(ValueText, FloatsAndDoublesAsPrintfPrintsThem) {
    const std::vector<const char*> formats = {"%.3f", "%.0f", "%.1f", "%.2f", "%.6f", "%f", "%.9f", "%.1f°",
                                              "x = %.2f m", "%.12f", "%.20f"};
    // Picked for rounding and for the ends of the range. 0.5, 1.5 and 2.5 are exact ties, which
    // "%.0f" prints as 0, 2 and 2. 2.675 is stored slightly below its decimal value, so "%.2f"
    // gives 2.67. -0.0 and small negative numbers must keep their minus sign.
    std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.0005, 0.00049999999, -0.0004,
                                  1.0 / 3, 2.0 / 3, 123456.789, -98765.4321, 1e9 + 0.5, 1e15, 3.4e38, 1e-30,
                                  0.1, 0.2, 0.3, 1.005, 2.675, 1e22, 9.995, 99.95, -1e-9, 1e-40, -1e-45, 0.05,
                                  0.0625, 0.03125, 4.5, 5.5, 1e12, 5.5e11, 1099511627776.0, FLT_MAX, -FLT_MAX,
                                  FLT_MIN, 16777216.0, 0.95, 0.995, 0.9995, 0.99995};
    // A deterministic spread over many magnitudes and signs.
    uint64_t seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        // Unsigned arithmetic wraps at 64 bits by definition, so the sequence is the same on each
        // platform.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift leaves 53 bits, as many as a double holds exactly, and the division by 2^53
        // brings them into the range from 0 up to but not including 1.
        const double mantissa = static_cast<double>(seed >> 11) / 9007199254740992.0;
        // Gives powers of ten from -12 to 11.
        const int exponent = static_cast<int>((seed >> 3) % 24) - 12;
        values.push_back((i % 2 ? -1 : 1) * mantissa * std::pow(10.0, exponent));
    }
    for (const char* format : formats) {
        for (double value : values) {
            SCOPED_TRACE(testing::Message() << format << " of " << value);
            // ASSERT and not EXPECT, so a broken formatter stops at the first wrong text and does
            // not print thousands of them.
            ASSERT_EQ(fast_text(format, ImGuiDataType_Double, &value), printf_text(format, value));
            // Narrowing makes new values: -1e-45, for example, becomes the float nearest to it, a
            // subnormal. The reference widens the float again, as printf takes floating-point
            // arguments as doubles.
            const float single = static_cast<float>(value);
            ASSERT_EQ(fast_text(format, ImGuiDataType_Float, &single), printf_text(format, static_cast<double>(single)));
        }
    }
}

// Floats over their whole range, from random bit patterns: every precision the fields print in
// integer arithmetic (0 to 9 decimals) and one beyond.
TEST(ValueText, AnyFloatAsPrintfPrintsIt) {
    const char* const formats[] = {"%.0f", "%.1f", "%.2f", "%.3f", "%.4f", "%.5f", "%.6f", "%.7f", "%.8f", "%.9f", "%.10f"};
    uint32_t seed = 2463534242u;
    for (int i = 0; i < 20000; ++i) {
        // A xorshift step: it never turns a nonzero state into zero, so the sequence cannot get
        // stuck.
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        // Most patterns between 2^-40 and 2^40, where the fields' numbers live; the rest anywhere.
        const uint32_t bits = i % 4 == 0 ? seed : (seed & 0x807FFFFFu) | ((87u + seed % 80u) << 23);
        // In three of four rounds the mask keeps the sign and the 23 fraction bits, and the
        // exponent field is replaced by 87 to 166. Less the bias of 127, that is 2^-40 to 2^39.
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // Only the unmasked patterns can be an infinity or NaN. Those are left to printf, which
        // another test checks.
        if (!std::isfinite(value)) continue;
        // 11 formats and a period of 4 share no factor, so each format meets both the whole-range
        // patterns and the narrowed ones.
        const char* format = formats[i % 11];
        ASSERT_EQ(fast_text(format, ImGuiDataType_Float, &value), printf_text(format, static_cast<double>(value)))
            << format << " of bits " << bits;
    }
}

// The smallest int32_t matters most: its magnitude, 2147483648, does not fit the type, so simply
// negating it would overflow. The formats put text before and after the number, including a
// multi-byte character.
TEST(ValueText, IntegersAsPrintfPrintsThem) {
    for (const char* format : {"%d", "%d px", "#%d", "%d°"}) {
        for (int32_t value : {0, 1, -1, 42, -1000, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
            char expected[64];
            std::snprintf(expected, sizeof expected, format, value);
            EXPECT_EQ(fast_text(format, ImGuiDataType_S32, &value), expected) << format << " of " << value;
        }
    }
}

// The formatter must refuse, with a negative length, what it does not print itself; a near miss in
// the text would be worse than no text.
TEST(ValueText, LeavesEveryOtherFormatToPrintf) {
    const float f = 1.5f;
    const int32_t i = 7;
    // With these two the format is one the formatter handles, and the value alone makes it refuse.
    const double nan = std::nan(""), inf = HUGE_VAL;
    struct Case {
        const char* format;
        ImGuiDataType type;
        const void* value;
    };
    // Covers widths, flags, other conversions, an escaped percent sign, two numbers, a precision
    // with no digits or with three, a format without a number, and formats that do not match the
    // data type.
    for (const Case& c : std::vector<Case>{
             {"%5.2f", ImGuiDataType_Float, &f},   {"%+.2f", ImGuiDataType_Float, &f},
             {"%g", ImGuiDataType_Float, &f},      {"%e", ImGuiDataType_Float, &f},
             {"%.3f %%", ImGuiDataType_Float, &f}, {"%.3f%.3f", ImGuiDataType_Float, &f},
             {"%.f", ImGuiDataType_Float, &f},     {"%.123f", ImGuiDataType_Float, &f},
             {"no number", ImGuiDataType_Float, &f}, {"%d", ImGuiDataType_Float, &f},
             {"%.0f", ImGuiDataType_S32, &i},      {"%3d", ImGuiDataType_S32, &i},
             {"%u", ImGuiDataType_S32, &i},        {"%.3f", ImGuiDataType_Double, &nan},
             {"%.3f", ImGuiDataType_Double, &inf}, {"%d", ImGuiDataType_U32, &i},
         }) {
        EXPECT_EQ(fast_text(c.format, c.type, c.value), "<none>") << c.format;
    }
    // Text that does not fit the buffer with its zero.
    char small[6];
    const double value = 12.5;
    // "12.50" has 5 characters and fills the 6 bytes with its zero. "12.500" would need 7, so the
    // next format is refused.
    EXPECT_EQ(detail::format_value_text(small, sizeof small, "%.2f", ImGuiDataType_Double, &value), 5);
    EXPECT_STREQ(small, "12.50");
    EXPECT_EQ(detail::format_value_text(small, sizeof small, "%.3f", ImGuiDataType_Double, &value), -1);
}

// The draw data of the test window after a few frames of `body`, in a fresh context.
struct Drawn {
    // Copies, because the context that owns the draw list ends with the harness inside draw().
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
};

// Each call gets its own harness, so no hover, focus or layout state passes from one drawing to
// the other.
Drawn draw(const std::function<void()>& body, ImVec2 mouse) {
    ImGuiHarness gui;
    gui.mouseMove(mouse);
    // More than one frame is needed: ImGui finds the hovered window from what earlier frames laid
    // out, so the first frame cannot show the hover colour yet.
    gui.frames(3, body);
    const ImDrawList* list = ImGuiHarness::window()->DrawList;
    return {{list->VtxBuffer.begin(), list->VtxBuffer.end()}, {list->IdxBuffer.begin(), list->IdxBuffer.end()}};
}

// Compares exactly, without a tolerance. The sizes come first, so the loop cannot index past the
// shorter list. A failed ASSERT leaves only this helper, and the caller goes on with its next
// case.
void expect_same_drawing(const Drawn& ours, const Drawn& imgui) {
    ASSERT_EQ(ours.vertices.size(), imgui.vertices.size());
    ASSERT_EQ(ours.indices, imgui.indices);
    for (size_t v = 0; v < ours.vertices.size(); ++v) {
        const ImDrawVert& a = ours.vertices[v];
        const ImDrawVert& b = imgui.vertices[v];
        ASSERT_TRUE(a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.uv.x == b.uv.x && a.uv.y == b.uv.y && a.col == b.col)
            << "vertex " << v;
    }
}

// Draws each field twice, once through detail and once through ImGui's own call, with the same
// label, values and mouse position. The mouse hovers but never presses, so both sides read
// unchanged values.
TEST(ValueFields, DrawExactlyWhatImGuisOwnFieldsDraw) {
    float floats[5] = {0.1234f, -7.5f, 1e6f, 0.0005f, 42.0f};
    int32_t ints[5] = {-3, 0, 12345, 7, std::numeric_limits<int32_t>::min()};
    double number = 2.0 / 3;
    // For the drags, a minimum equal to the maximum means no range. The sliders need a real one,
    // and -10 to 1e7 holds all the floats above.
    const float fmin = 0, fmax = 0, smin = -10, smax = 1e7f;
    const int32_t imin = 0, imax = 0;
    const double dmin = 0, dmax = 0;
    struct Case {
        const char* name;
        std::function<void()> ours, imgui;
    };
    // Single fields are compared with ImGui's scalar calls, and rows of several with its N
    // versions, which also split the width. The last case uses a format the formatter refuses, so
    // the fallback has to draw the same as well.
    const std::vector<Case> cases = {
        {"drag float", [&] { detail::drag_scalars("##f", ImGuiDataType_Float, floats, 1, 1, &fmin, &fmax, "%.3f", 0); },
         [&] { ImGui::DragScalar("##f", ImGuiDataType_Float, floats, 1, &fmin, &fmax, "%.3f", 0); }},
        {"drag float 3 with a unit",
         [&] { detail::drag_scalars("##f3", ImGuiDataType_Float, floats, 3, 1, &fmin, &fmax, "%.1f°", 0); },
         [&] { ImGui::DragScalarN("##f3", ImGuiDataType_Float, floats, 3, 1, &fmin, &fmax, "%.1f°", 0); }},
        {"drag float 5", [&] { detail::drag_scalars("##f5", ImGuiDataType_Float, floats, 5, 1, &fmin, &fmax, "%.2f", 0); },
         [&] { ImGui::DragScalarN("##f5", ImGuiDataType_Float, floats, 5, 1, &fmin, &fmax, "%.2f", 0); }},
        {"drag ints with a visible label",
         [&] { detail::drag_scalars("Ints", ImGuiDataType_S32, ints, 5, 1, &imin, &imax, "%d", 0); },
         [&] { ImGui::DragScalarN("Ints", ImGuiDataType_S32, ints, 5, 1, &imin, &imax, "%d", 0); }},
        {"drag int with a float format",
         [&] { detail::drag_scalars("##i", ImGuiDataType_S32, ints, 1, 1, &imin, &imax, "%.0f", 0); },
         [&] { ImGui::DragScalar("##i", ImGuiDataType_S32, ints, 1, &imin, &imax, "%.0f", 0); }},
        {"drag double", [&] { detail::drag_scalars("##d", ImGuiDataType_Double, &number, 1, 1, &dmin, &dmax, "%.6f", 0); },
         [&] { ImGui::DragScalar("##d", ImGuiDataType_Double, &number, 1, &dmin, &dmax, "%.6f", 0); }},
        {"slider float 4",
         [&] { detail::slider_scalars("##s4", ImGuiDataType_Float, floats, 4, &smin, &smax, "%.3f", 0); },
         [&] { ImGui::SliderScalarN("##s4", ImGuiDataType_Float, floats, 4, &smin, &smax, "%.3f", 0); }},
        {"logarithmic slider",
         [&] { detail::slider_scalars("##sl", ImGuiDataType_Float, floats, 1, &smin, &smax, "%.1f", ImGuiSliderFlags_Logarithmic); },
         [&] { ImGui::SliderScalar("##sl", ImGuiDataType_Float, floats, &smin, &smax, "%.1f", ImGuiSliderFlags_Logarithmic); }},
        {"a format left to printf",
         [&] { detail::drag_scalars("##g", ImGuiDataType_Float, floats, 2, 1, &fmin, &fmax, "%+8.2e", 0); },
         [&] { ImGui::DragScalarN("##g", ImGuiDataType_Float, floats, 2, 1, &fmin, &fmax, "%+8.2e", 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Away from the fields, and hovering the first one (its frame colour changes).
        for (ImVec2 mouse : {ImVec2(700, 500), ImVec2(20, 17)}) {
            expect_same_drawing(draw(c.ours, mouse), draw(c.imgui, mouse));
        }
    }
}

// In frames that may edit a field, ImGui gets the caller's format: the text input of Ctrl + click
// shows the number without the format's decorations, and dragging rounds to the format.
TEST(ValueFields, EditsUseTheCallersFormat) {
    ImGuiHarness gui;
    float value = 1.25f;
    auto body = [&] { MirnDragFloat("Angle", &value, 0.01f, 0, 0, "%.1f°"); };
    EXPECT_EQ(gui.fieldText(ImVec2(140 + 117, 17.5f), body), "1.2");  // printf's rounding of 1.25
    gui.drag(ImVec2(140 + 117, 17.5f), 3, 4, body);
    // Times ten, a value with one decimal is a whole number. The starting 1.25 would fail here, as
    // 12.5 rounds to 13.
    EXPECT_FLOAT_EQ(value * 10, std::round(value * 10));  // rounded to one decimal while dragging
    // Proves that the drag moved the value at all.
    EXPECT_NE(value, 1.25f);
}

// Tabbing from one field's text input into the next opens the next one's text input with the
// number as the caller's format prints it, without its decorations, as ImGui's own field does.
TEST(ValueFields, TabbingIntoAFieldEditsItWithTheCallersFormat) {
    ImGuiHarness gui;
    float first = 1.0f, second[2] = {2.25f, 3.0f};
    auto body = [&] {
        MirnDragFloat("First", &first, 0.1f, 0, 0, "%.1f°");
        MirnDragFloat2("Second", second, 0.1f, 0, 0, "%.2f m");
    };
    // Opens the text input of the first field, the starting point for the tabbing.
    gui.ctrlClick(ImVec2(140 + 117, 17.5f), body);
    ASSERT_NE(ImGui::GetActiveID(), 0u);
    std::vector<std::string> texts;
    // The first Tab goes to the first component of "Second", the second Tab to its other
    // component.
    for (int i = 0; i < 2; ++i) {
        gui.pressKey(GLFW_KEY_TAB, body);
        // The focus moves on only after the frame that saw the key, so the next field needs
        // another frame to open its input.
        gui.frame(body);
        const ImGuiInputTextState& state = GImGui->InputTextState;
        // Makes sure that the text state belongs to the field now active and is not left over from
        // the one before.
        ASSERT_EQ(state.ID, ImGui::GetActiveID());
        // InitialTextA keeps the text the input was opened with, which is the number as formatted
        // for editing.
        texts.emplace_back(state.InitialTextA.Data);
    }
    // Two decimals come from "%.2f m", and the unit is gone. The first field's format would have
    // given one decimal.
    EXPECT_EQ(texts, (std::vector<std::string>{"2.25", "3.00"}));
}

}  // namespace
}  // namespace Mirn
