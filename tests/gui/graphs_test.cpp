// Line graphs of histories and the tone-curve editor.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "gui/imgui_harness.h"
#include "gui/imgui_user.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

PodRingbuf<float> ring_of(std::initializer_list<float> values, int32_t capacity = 8) {
    PodRingbuf<float> ring(capacity);
    for (float v : values) ring.push_back(v);
    return ring;
}

TEST(GraphRangeRule, GivenRangeOrTheSamplesOwn) {
    PodRingbuf<float> ring = ring_of({1, 5, 3, std::numeric_limits<float>::quiet_NaN()});
    struct Case {
        const char* name;
        float min, max;
        bool zeroBase;
        float expectedMin, expectedMax;
    };
    for (const Case& c : std::initializer_list<Case>{{"given", 0, 10, false, 0, 10},
                                                     {"equal: automatic", 0, 0, false, 1, 6},
                                                     {"nearly equal: automatic", 2, 2.0001f, false, 1, 6},
                                                     {"inverted: automatic", 10, 0, false, 1, 6},
                                                     {"automatic on zero", 0, 0, true, 0, 6},
                                                     {"given on zero", 2, 10, true, 0, 10}}) {
        SCOPED_TRACE(c.name);
        const GraphRange range = graph_range(ring, c.min, c.max, c.zeroBase);
        EXPECT_FLOAT_EQ(range.min, c.expectedMin);
        EXPECT_FLOAT_EQ(range.max, c.expectedMax);
    }
    ring.free();
}

class Graphs : public testing::Test {
protected:
    ImGuiHarness gui;
};

TEST_F(Graphs, GraphsDrawFullPartialAndEmptyHistories) {
    PodRingbuf<float> wrapped = ring_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 4);  // oldest in slot 2
    PodRingbuf<float> partial(8);
    partial.push_front(2);  // the oldest element is not in slot 0
    partial.push_front(1);
    PodRingbuf<float> empty(8);
    ImVec2 size;
    gui.frame([&] {
        MirnGraph("Wrapped", wrapped);
        size = ImGui::GetItemRectSize();
        MirnGraph("Partial", partial, 0, 10, true);
        MirnGraph("Empty", empty);
        MirnStatGraph("Empty", "ms", empty);
    });
    EXPECT_EQ(size.x, 140 - 8 + 235);  // label column and value column
    wrapped.free();
    partial.free();
    empty.free();
}

TEST_F(Graphs, StatGraphCaptionShowsNewestAverageAndMaximum) {
    PodRingbuf<float> ring = ring_of({std::numeric_limits<float>::quiet_NaN(), 3, 3});
    std::string text;
    gui.frame([&] {
        ImGui::LogToBuffer();  // what ImGui renders as text
        MirnStatGraph("Latency", "ms", ring);
        text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
    });
    // The NaN sample counts in the average's divisor, not in the sum or the maximum.
    EXPECT_NE(text.find("Latency:  3.00, avr:  2.00, max:  3.00 ms"), std::string::npos) << text;
    ring.free();
}

class CurveEditor : public Graphs {
protected:
    // The canvas is 235 square at (140, 8); unit-square y runs upwards. ImGui floors the mouse
    // position, so the tests place it on whole pixels: (px, py) from the canvas' bottom left.
    static ImVec2 at(int px, int py) { return ImVec2(140.0f + static_cast<float>(px), 8.0f + 235.0f - static_cast<float>(py)); }
    static float unit(int pixels) { return static_cast<float>(pixels) / 235.0f; }
    bool press(ImVec2 where, Vec2 points[4]) {
        bool editing = false;
        auto body = [&] { editing = MirnCurveEdit("##curve", points) || editing; };
        gui.mouseMove(where);
        gui.frame(body);
        gui.mouseButton(true);
        gui.frame(body);
        gui.mouseButton(false);
        gui.frame(body);
        return editing;
    }
};

TEST_F(CurveEditor, MovesTheInnerPointNearTheMouse) {
    Vec2 points[4] = {{0, 0}, {0.25f, 0.25f}, {0.75f, 0.75f}, {1, 1}};
    EXPECT_TRUE(press(at(70, 72), points));
    EXPECT_NEAR(points[1].x, unit(70), 1e-6);
    EXPECT_NEAR(points[1].y, unit(72), 1e-6);
    EXPECT_EQ(points[2].x, 0.75f);
    EXPECT_EQ(points[0].x, 0.0f);  // the end points never move
}

TEST_F(CurveEditor, FarPressesMoveNothingButStillReportTheHold) {
    Vec2 points[4] = {{0, 0}, {0.25f, 0.25f}, {0.75f, 0.75f}, {1, 1}};
    EXPECT_TRUE(press(at(117, 211), points));
    EXPECT_EQ(points[1].x, 0.25f);
    EXPECT_EQ(points[2].x, 0.75f);
}

TEST_F(CurveEditor, ATieGoesToTheSecondInnerPoint) {
    Vec2 points[4] = {{0, 0}, {unit(100), unit(100)}, {unit(140), unit(100)}, {1, 1}};
    press(at(120, 100), points);  // 20 pixels from each
    EXPECT_EQ(points[1].x, unit(100));
    EXPECT_NEAR(points[2].x, unit(120), 1e-6);
}

}  // namespace
}  // namespace Mirn
