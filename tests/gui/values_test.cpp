// The labelled value widgets in real frames: a change is reported exactly in the frames that
// change the value, ranges clamp as the flags say, non-finite input never lands.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gui/imgui_harness.h"
#include "gui/imgui_user.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

// The first row of the test window: value column from x = 140, 235 wide, frame 19 high at y = 8.
constexpr float kRowY = 8 + 9.5f;
// Centre of component i of an n-component field (ImGui splits 235 minus the inner spacings).
ImVec2 component(int i, int n) {
    // A single field fills the whole column, so its middle is half of 235, rounded down to 117.
    if (n == 1) return ImVec2(140 + 117, kRowY);
    // With n = 3, (235 - 8) / 3 rounds down to 75, so component 1 has its centre at 140 + 79 +
    // 37.5 = 256.5.
    const float one = std::floor((235.0f - 4.0f * static_cast<float>(n - 1)) / static_cast<float>(n));
    return ImVec2(140 + static_cast<float>(i) * (one + 4) + one / 2, kRowY);
}

class ValueWidgets : public testing::Test {
protected:
    // gtest builds the fixture anew for each test, but all cases in one test's loop share this
    // harness.
    ImGuiHarness gui;
};

// A widget over some bytes of storage; the test compares the bytes around every frame.
struct Case {
    const char* name;
    int components;
    // Casts the storage to the widget's own type and returns what the widget reports.
    std::function<bool(void* storage)> draw;
};

// Holds each widget to one contract: it returns true in exactly those frames in which the bytes of
// its value change.
TEST_F(ValueWidgets, ReportTrueExactlyInTheFramesThatChangeTheValue) {
    const std::vector<Case> cases = {
        {"DragInt", 1, [](void* s) { return MirnDragInt("v", static_cast<int*>(s), 0.5f); }},
        {"DragInt2", 2, [](void* s) { return MirnDragInt2("v", static_cast<int*>(s), 0.5f); }},
        {"DragInt3", 3, [](void* s) { return MirnDragInt3("v", static_cast<int*>(s), 0.5f); }},
        {"DragInt4", 4, [](void* s) { return MirnDragInt4("v", static_cast<int*>(s), 0.5f); }},
        {"DragInt5", 5, [](void* s) { return MirnDragInt5("v", static_cast<int*>(s), 0.5f); }},
        {"DragFloat", 1, [](void* s) { return MirnDragFloat("v", static_cast<float*>(s), 0.01f); }},
        {"DragFloat2", 2, [](void* s) { return MirnDragFloat2("v", static_cast<float*>(s), 0.01f); }},
        {"DragVec2", 2, [](void* s) { return MirnDragVec2("v", static_cast<Vec2*>(s), 0.01f); }},
        {"DragFloat3", 3, [](void* s) { return MirnDragFloat3("v", static_cast<float*>(s), 0.01f); }},
        {"DragVec3", 3, [](void* s) { return MirnDragVec3("v", static_cast<Vec3*>(s), 0.01f); }},
        {"DragFloat4", 4, [](void* s) { return MirnDragFloat4("v", static_cast<float*>(s), 0.01f); }},
        {"DragFloat5", 5, [](void* s) { return MirnDragFloat5("v", static_cast<float*>(s), 0.01f); }},
        {"DragDouble", 1, [](void* s) { return MirnDragDouble("v", static_cast<double*>(s), 0.01f); }},
        {"DragDVec3", 3, [](void* s) { return MirnDragDVec3("v", static_cast<double*>(s), 0.01f); }},
        {"DragDVec4", 4, [](void* s) { return MirnDragDVec4("v", static_cast<double*>(s), 0.01f); }},
        {"DragPercent", 1, [](void* s) { return MirnDragPercent("v", static_cast<float*>(s), 0, 0, "%.1f"); }},
        {"SliderInt", 1, [](void* s) { return MirnSliderInt("v", static_cast<int*>(s), 0, 100); }},
        {"SliderFloat", 1, [](void* s) { return MirnSliderFloat("v", static_cast<float*>(s), 0, 1); }},
        {"SliderFloat3", 3, [](void* s) { return MirnSliderFloat3("v", static_cast<float*>(s), 0, 1); }},
        {"SliderFloat4", 4, [](void* s) { return MirnSliderFloat4("v", static_cast<float*>(s), 0, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Aligned for the doubles and larger than the biggest value, four doubles in 32 bytes. All
        // bytes zero are the number 0 in each of the types used.
        alignas(8) unsigned char storage[64] = {};
        unsigned char before[64];
        int changedFrames = 0, reportedFrames = 0, mismatches = 0;
        auto body = [&] {
            // Taken in each frame just before drawing, so the comparison shows what this one call
            // wrote.
            std::memcpy(before, storage, sizeof storage);
            const bool reported = c.draw(storage);
            const bool changed = std::memcmp(before, storage, sizeof storage) != 0;
            changedFrames += changed;
            reportedFrames += reported;
            // Compares frame by frame. The totals alone would also agree if a report came one
            // frame late.
            mismatches += reported != changed;
        };
        // Without input nothing may change, not even through a first-frame correction.
        gui.frames(2, body);
        EXPECT_EQ(changedFrames, 0);
        // A drag (or slider press) on the last component, then frames without input.
        const ImVec2 at = component(c.components - 1, c.components);
        // Starting 20 pixels left of the centre still hits the narrowest field: the last of five
        // begins at x = 328 and the press is at 329.5.
        gui.drag(ImVec2(at.x - 20, at.y), 3, 10, body);
        gui.frames(3, body);
        // Without this check a drag that missed the field would pass, as no change and no report
        // agree too.
        EXPECT_GT(changedFrames, 0);
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(reportedFrames, changedFrames);
    }
}

struct TypedCase {
    const char* name;
    const char* typed;
    double expected;
    std::function<bool(double* value)> draw;  // the widget on a value converted from and to double
};

// Wraps a float or int widget so that it works on a double, which lets one table hold cases of
// different types.
template <class T>
std::function<bool(double*)> as_double(std::function<bool(T*)> widget) {
    // Captures the widget by value, because the returned function outlives the parameter.
    return [widget](double* value) {
        // The value passes through T in each frame, so only what T can hold survives. The starting
        // 3 is exact as a float and as an int.
        T v = static_cast<T>(*value);
        const bool changed = widget(&v);
        *value = static_cast<double>(v);
        return changed;
    };
}

// Typed numbers show the clamping rules best, as they can jump straight out of the range.
TEST_F(ValueWidgets, TypedValuesClampAsTheFlagsSay) {
    constexpr ImGuiSliderFlags kClamp = ImGuiSliderFlags_AlwaysClamp;
    // The float, int and slider cases clamp typed input only with the flag, while the double drag
    // clamps without one. A minimum and maximum of 0 mean no range, even with the flag. With 5 as
    // minimum and 1 as maximum, a typed 4 ends at 1, so the maximum has the last word. The percent
    // field takes 50 and stores 0.5.
    const std::vector<TypedCase> cases = {
        {"float clamped", "15", 10, as_double<float>([](float* v) { return MirnDragFloat("v", v, 1, 0, 10, "%.3f", kClamp); })},
        {"float not clamped without the flag", "15", 15, as_double<float>([](float* v) { return MirnDragFloat("v", v, 1, 0, 10); })},
        {"float without range", "1000000", 1e6, as_double<float>([](float* v) { return MirnDragFloat("v", v, 1, 0, 0, "%.3f", kClamp); })},
        {"int clamped", "-5", 0, as_double<int>([](int* v) { return MirnDragInt("v", v, 1, 0, 10, "%d", kClamp); })},
        {"slider clamped", "2", 1, as_double<float>([](float* v) { return MirnSliderFloat("v", v, 0, 1, "%.3f", kClamp); })},
        {"slider not clamped without the flag", "2", 2, as_double<float>([](float* v) { return MirnSliderFloat("v", v, 0, 1); })},
        {"double clamped after any change", "7", 5, [](double* v) { return MirnDragDouble("v", v, 1, 1, 5); }},
        {"double min = max = 0 never clamps", "1000000000000", 1e12, [](double* v) { return MirnDragDouble("v", v, 1, 0, 0); }},
        {"double min above max ends at max", "4", 1, [](double* v) { return MirnDragDouble("v", v, 1, 5, 1); }},
        {"percent", "50", 0.5, as_double<float>([](float* v) { return MirnDragPercent("v", v, 0, 100, "%.1f"); })},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Differs from each expected result, so a widget that ignores the typing fails.
        double value = 3;
        int reported = 0;
        auto body = [&] { reported += c.draw(&value); };
        gui.frame(body);
        gui.typeIntoField(component(0, 1), c.typed, body);
        // The tolerance grows with the expected number, since a float or a large double cannot
        // meet a fixed one: 1e12 may be off by 1e6, while numbers up to 1 may be off by 1e-6.
        EXPECT_NEAR(value, c.expected, 1e-6 * std::max(1.0, std::fabs(c.expected)));
        EXPECT_GT(reported, 0);
    }
}

TEST_F(ValueWidgets, NonFiniteInputNeverLands) {
    // 1e39 is finite as text and as a double but beyond the largest float, about 3.4e38, so it
    // turns infinite only on its way into a float.
    const char* inputs[] = {"nan", "inf", "-inf", "1e39"};
    for (const char* typed : inputs) {
        SCOPED_TRACE(typed);
        float f = 2.5f;
        float f3[3] = {1, 2, 3};
        double d = 4.5;
        float slider = 0.5f;
        float colour[4] = {0.1f, 0.2f, 0.3f, 1.0f};
        // One count for all five widgets, so a rejected input that is still reported as a change
        // shows up, whichever widget it came from.
        int reported = 0;
        const std::vector<std::function<bool()>> widgets = {
            [&] { return MirnDragFloat("f", &f); },
            [&] { return MirnDragFloat3("f3", f3); },
            [&] { return MirnDragDouble("d", &d, 1, 0, 0); },
            [&] { return MirnSliderFloat("s", &slider, 0, 1); },  // (a clamped field turns inf into its end)
            [&] { return MirnColorEdit4("c", colour, ImGuiColorEditFlags_Float); },
        };
        for (size_t i = 0; i < widgets.size(); ++i) {
            auto body = [&] { reported += widgets[i](); };
            gui.frame(body);
            // The colour edit, at index 4, is a row of four number fields, so the aim moves to the
            // first of them.
            gui.typeIntoField(component(0, i == 4 ? 4 : 1), typed, body);
        }
        EXPECT_EQ(f, 2.5f);
        EXPECT_EQ(f3[0], 1.0f);
        EXPECT_EQ(d, std::string(typed) == "1e39" ? 1e39 : 4.5);  // a double holds 1e39
        EXPECT_EQ(slider, 0.5f);
        EXPECT_EQ(colour[0], 0.1f);
        // Only the double drag takes 1e39, so it gives the single report. The three other inputs
        // give none.
        EXPECT_EQ(reported, std::string(typed) == "1e39" ? 1 : 0);
    }
}

// Dragging clamps without any flag, unlike typing into a float field.
TEST_F(ValueWidgets, DraggingPastTheRangeStopsAtItsEnd) {
    float value = 0.5f;
    auto body = [&] { MirnDragFloat("v", &value, 0.1f, 0, 1); };
    gui.frame(body);
    gui.drag(component(0, 1), 20, 10, body);
    EXPECT_EQ(value, 1.0f);
    float fraction = 0.5f;
    // The range is given in percent while the stored value is a fraction, so the upper end of 100
    // is a stored 1.0.
    auto percent = [&] { MirnDragPercent("p", &fraction, 0, 100, "%.1f"); };
    gui.frame(percent);
    gui.drag(component(0, 1), 100, 10, percent);
    EXPECT_FLOAT_EQ(fraction, 1.0f);
}

TEST_F(ValueWidgets, PercentShowsTheFractionTimesHundred) {
    float fraction = 0.25f;
    auto body = [&] { MirnDragPercent("p", &fraction, 0, 100, "%.1f"); };
    gui.frame(body);
    // 0.25 times 100, with the one decimal of "%.1f".
    EXPECT_EQ(gui.fieldText(component(0, 1), body), "25.0");
    // Opening the text input must not write the number back through the conversion.
    EXPECT_EQ(fraction, 0.25f);
}

// The values would not survive a trip through float: 1e300 would become infinite, and 0.1 and 1/3
// would lose digits. Exact comparisons therefore show whether a component was written at all.
TEST_F(ValueWidgets, DoubleVectorsWriteOnlyTheEditedComponents) {
    double v[3] = {0.1, 1e300, 1.0 / 3.0};  // none of them is a float
    double w[4] = {0.1, 0.2, 0.3, 0.4};
    auto body = [&] {
        MirnDragDVec3("v", v, 0.1f);
        MirnDragDVec4("w", w, 0.1f);
    };
    gui.frames(3, body);
    EXPECT_EQ(v[0], 0.1);  // drawing alone writes nothing
    // Edits only the first of the three components. The other two, and the second widget, must
    // keep their bits.
    gui.typeIntoField(component(0, 3), "2", body);
    EXPECT_EQ(v[0], 2.0);
    EXPECT_EQ(v[1], 1e300);
    EXPECT_EQ(v[2], 1.0 / 3.0);
    EXPECT_EQ(w[1], 0.2);
}

TEST_F(ValueWidgets, UniformDragScalesAllThreeByTheirMean) {
    Vec3 v{1, 2, 3};
    bool uniform = true;
    auto body = [&] { MirnDragFloat3Uniform("Scale", &v, &uniform, 0.1f); };
    gui.frame(body);
    // The mean of 1, 2 and 3 is 2. Typing 4 gives the factor 2, hence 2, 4 and 6.
    gui.typeIntoField(ImVec2(200, kRowY), "4", body);
    EXPECT_FLOAT_EQ(v.x, 2);
    EXPECT_FLOAT_EQ(v.y, 4);
    EXPECT_FLOAT_EQ(v.z, 6);
    // The mean is now 4, so the factor is 1e-7 / 4 = 2.5e-8 and the components become 5e-8, 1e-7
    // and 1.5e-7. Their proportions stay, so a later edit can scale them up again, which it could
    // not do with zeros.
    gui.typeIntoField(ImVec2(200, kRowY), "0", body);  // a mean of 0 becomes 1e-7
    EXPECT_FLOAT_EQ(v.x, 5e-8f);
    EXPECT_FLOAT_EQ(v.y, 1e-7f);
    EXPECT_FLOAT_EQ(v.z, 1.5e-7f);

    // Components that cancel out have no factor: no infinity, no NaN.
    v = {-1, 2, -1};
    // -1, 2 and -1 have a mean of 0, and dividing by it would give no usable factor. The checks
    // ask only for finite components with the typed mean, not for a certain split.
    gui.typeIntoField(ImVec2(200, kRowY), "3", body);
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    EXPECT_FLOAT_EQ((v.x + v.y + v.z) / 3, 3);
}

TEST_F(ValueWidgets, SeparateModeNeverLeavesAZero) {
    Vec3 v{1, 2, 3};
    bool uniform = false;
    auto body = [&] { MirnDragFloat3Uniform("Scale", &v, &uniform, 0.1f); };
    gui.frame(body);
    // x = 150 lies in the first of the three separate fields, so the 0 is typed for v.x alone.
    gui.typeIntoField(ImVec2(150, kRowY), "0", body);
    EXPECT_EQ(v.x, 1e-7f);
    v.y = 0;  // set elsewhere: shown as 1e-7 from the next frame on
    // No input here: drawing by itself replaces the zero.
    gui.frame(body);
    EXPECT_EQ(v.y, 1e-7f);
}

// Both widgets have the same label, so their states must be told apart by something else.
// Otherwise the edit of b would reach a as well.
TEST_F(ValueWidgets, UniformDragsWithTheSameLabelKeepSeparateStates) {
    Vec3 a{1, 1, 1}, b{1, 1, 1};
    bool lockA = true, lockB = true;
    ImVec2 second;
    auto body = [&] {
        MirnDragFloat3Uniform("Scale", &a, &lockA);
        MirnDragFloat3Uniform("Scale", &b, &lockB);
        // The last item drawn belongs to the second widget, so its top edge gives that widget's
        // row without assuming a row height.
        second = ImGui::GetItemRectMin();
    };
    // This frame has to come before the typing, because it is what fills in the position used
    // below.
    gui.frame(body);
    // Half a frame height below the top edge is the middle of the row.
    gui.typeIntoField(ImVec2(200, second.y + 9.5f), "2", body);
    EXPECT_FLOAT_EQ(b.x, 2);
    EXPECT_EQ(a.x, 1);
}

TEST_F(ValueWidgets, LockButtonTogglesUniformWithoutReportingAChange) {
    Vec3 v{1, 2, 3};
    bool uniform = false;
    int reported = 0;
    auto body = [&] { reported += MirnDragFloat3Uniform("Scale", &v, &uniform); };
    gui.frame(body);
    // The column ends at x = 375, so the click is 10 pixels inside its right edge.
    gui.click(ImVec2(140 + 235 - 10, kRowY), body);  // the button at the row's end
    EXPECT_TRUE(uniform);
    // The return value speaks of the vector only; the caller sees the toggle through its own flag.
    EXPECT_EQ(reported, 0);
}

TEST_F(ValueWidgets, CheckboxReportsClicks) {
    bool value = false;
    int reported = 0;
    auto body = [&] { reported += checkbox("Enabled", &value); };
    gui.frames(2, body);
    EXPECT_EQ(reported, 0);
    gui.click(ImVec2(150, kRowY), body);
    EXPECT_TRUE(value);
    // One click is one report, although the checkbox is drawn in further frames around it.
    EXPECT_EQ(reported, 1);
}

TEST_F(ValueWidgets, ComboChoosesThroughItsGetter) {
    // Static, so the getter can use it without a capture and still convert to a plain function
    // pointer.
    static const char* const kNames[] = {"Nearest", "Linear", "Cubic"};
    auto getter = [](void*, int i) -> const char* { return kNames[i]; };
    int index = 0;
    int reported = 0;
    auto body = [&] { reported += MirnCombo("Filter", &index, getter, nullptr, 3); };
    gui.frame(body);
    gui.click(component(0, 1), body);  // opens the popup
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(popup, nullptr);
    // ImGui keeps a window it has once created, so finding it by name does not yet prove that the
    // popup is open.
    ASSERT_TRUE(popup->Active);
    const int itemScope = 2;  // ImGui 1.86 scopes combo item i by the int i
    // Follows the order in which ImGui builds the ID: the popup's ID, then the item's scope, then
    // its label.
    const ImGuiID cubic = ImHashStr("Cubic", 0, ImHashData(&itemScope, sizeof itemScope, popup->ID));
    // Choosing the item by its ID needs no knowledge of where the popup places it.
    gui.activate(cubic, body);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(reported, 1);
}

TEST_F(ValueWidgets, ReadOnlyDragsChangeNothing) {
    // The value is passed by copy: typing and dragging leave what it shows unchanged.
    auto body = [&] {
        // The widget gets a plain 7 in each frame, so an edit has no variable of the caller to
        // land in. The inputs below go to this first row.
        MirnInactiveDragInt("Frames", 7);
        MirnInactiveDragFloat("Rate", 2.5f, "%.1f");
    };
    gui.frame(body);
    // Read before and after the typing and dragging, so the last check compares with a text known
    // to have been right.
    EXPECT_EQ(gui.fieldText(component(0, 1), body), "7");
    gui.typeIntoField(component(0, 1), "9", body);
    gui.drag(component(0, 1), 10, 5, body);
    EXPECT_EQ(gui.fieldText(component(0, 1), body), "7");
}

}  // namespace
}  // namespace Mirn
