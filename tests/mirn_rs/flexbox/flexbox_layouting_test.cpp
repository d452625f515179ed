// The video layout on layouts worked out by hand (the reasoning stands beside each row): growth
// held by a maximum transferred through the aspect ratio, padding, groups with absolute output
// positions, columns, gaps, every justify and align value, the "auto" threshold, shrinking,
// absolute and relative insets, percentage-sized videos in nested groups, overflowing
// space-around; the one deliberate departure from CSS (a video's ratio carried through its
// limits); and the bad inputs that fail with a logged reason.

#include "mirn_rs/flexbox/flexbox_layouting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/log_capture.h"
#include "generated_settings/flexbox_settings.h"

namespace {

using mirn_rs::flexbox_layouting::calculate_video_layout;
using mirn_rs::flexbox_layouting::VideoLayoutInput;
using mirn_rs::flexbox_layouting::VideoLayoutOutput;
using Mirn::Config::FlexAlignItems;
using Mirn::Config::FlexboxData;
using Mirn::Config::FlexJustification;

struct LayoutRect {
    float x, y, w, h;
};

struct Entry {
    uint16_t width = 0, height = 0;  // 0 x 0: a group
    uint8_t parent = 255;
    bool group = false;
    FlexboxData data;
};

Entry video(uint16_t w, uint16_t h, uint8_t parent = 255, FlexboxData data = {}) { return {w, h, parent, false, data}; }
Entry group(uint8_t parent = 255, FlexboxData data = {}) { return {0, 0, parent, true, data}; }

struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::vector<LayoutRect> expected;
    float padding[4] = {0, 0, 0, 0};
};

FlexboxData with(void (*edit)(FlexboxData&)) {
    FlexboxData d;
    edit(d);
    return d;
}

bool run_layout(const std::vector<Entry>& entries, const float padding[4], std::vector<VideoLayoutOutput>* out,
                int32_t width = 1920, int32_t height = 1080) {
    std::vector<VideoLayoutInput> inputs;
    for (const Entry& e : entries) {
        inputs.push_back({e.width, e.height, e.parent, static_cast<uint8_t>(e.group ? 1 : 0), &e.data});
    }
    out->assign(entries.size(), VideoLayoutOutput{});
    const int32_t viewport[2] = {width, height};
    return calculate_video_layout(viewport, padding, inputs.data(), out->data(), static_cast<int32_t>(inputs.size()));
}

FlexboxData row_group_justify(FlexJustification j) {
    FlexboxData d;
    d.justification = j;
    return d;
}

FlexboxData quarter_fixed() {
    FlexboxData d;
    d.width = 0.25f;
    d.flex_grow = 0.0f;
    return d;
}

FlexboxData eighth_fixed() {
    FlexboxData d;
    d.width = 0.125f;
    d.flex_grow = 0.0f;
    return d;
}

FlexboxData full_height_group(FlexAlignItems a) {
    FlexboxData d;
    d.width = 1.0f;
    d.height = 1.0f;
    d.align_items = a;
    d.justification = FlexJustification::start;
    return d;
}

std::vector<Case> cases() {
    std::vector<Case> c;
    // The root is a 1920 x 1080 row, centred both ways. The 1.6 video starts at 0 (no content),
    // grows to 1920, but max_height 100 % = 1080 transferred through 1.6 caps the width at 1728:
    // 1728 x 1080, centred at x (1920 - 1728) / 2 = 96.
    c.push_back({"one_video_default", {video(1280, 800)}, {{96, 0, 1728, 1080}}});
    // Content box 1860 x 1040 from (40, 10): the cap becomes 1040 x 1.6 = 1664; x = 40 + (1860 - 1664) / 2.
    c.push_back({"padding", {video(1280, 800)}, {{138, 10, 1664, 1040}}, {10, 20, 30, 40}});
    // Two 16:9 videos share the row equally: 960 wide, 960 / (16/9) = 540 high, centred at y 270.
    c.push_back({"two_videos", {video(1280, 720), video(1280, 720)}, {{0, 270, 960, 540}, {960, 270, 960, 540}}});
    // The row group grows to 1920 and takes its children's 540 height; outputs are absolute.
    c.push_back({"row_group",
                 {group(), video(1280, 720, 0), video(1280, 720, 0)},
                 {{0, 270, 1920, 540}, {0, 270, 960, 540}, {960, 270, 960, 540}}});
    // A column group 100 % high: the videos split its 1080 height (540 each, 960 wide through the
    // ratio); the group is 960 wide by content but grows to 1920 in the root, and centres them.
    c.push_back({"column_group",
                 {group(255, with([](FlexboxData& d) {
                      d.direction = Mirn::Config::FlexDirection::column;
                      d.height = 1.0f;
                  })),
                  video(1280, 720, 0), video(1280, 720, 0)},
                 {{0, 0, 1920, 1080}, {480, 0, 960, 540}, {480, 540, 960, 540}}});
    // A 10 % gap of the 1920 wide group is 192: 1728 left, 864 each, 486 high, group at y 297.
    c.push_back({"gap_width",
                 {group(255, with([](FlexboxData& d) { d.gap_width = 0.1f; })), video(1280, 720, 0), video(1280, 720, 0)},
                 {{0, 297, 1920, 486}, {0, 297, 864, 486}, {1056, 297, 864, 486}}});
    // Two fixed 25 % (480 x 270) videos in a 1920 wide group leave 960 free; the group is 270 high at y 405.
    struct J {
        const char* name;
        FlexJustification j;
        float a, b;
    };
    const J justifies[] = {
        {"justify_start", FlexJustification::start, 0, 480},
        {"justify_end", FlexJustification::end, 960, 1440},
        {"justify_center", FlexJustification::center, 480, 960},
        {"justify_stretch", FlexJustification::stretch, 0, 480},           // as start
        {"justify_space_between", FlexJustification::space_between, 0, 1440},
        {"justify_space_evenly", FlexJustification::space_evenly, 320, 1120},  // 960 / 3 around each
        {"justify_space_around", FlexJustification::space_around, 240, 1200},  // 480 per item, half at the ends
    };
    for (const J& j : justifies) {
        c.push_back({j.name,
                     {group(255, row_group_justify(j.j)), video(1280, 720, 0, quarter_fixed()), video(1280, 720, 0, quarter_fixed())},
                     {{0, 405, 1920, 270}, {j.a, 405, 480, 270}, {j.b, 405, 480, 270}}});
    }
    // A 1920 x 1080 group (100 % both ways) holding a 480 x 270 and a 240 x 135 video, packed at the start.
    struct A {
        const char* name;
        FlexAlignItems a;
        float ya, ha, yb, hb;
    };
    const A aligns[] = {
        {"align_start", FlexAlignItems::start, 0, 270, 0, 135},
        {"align_end", FlexAlignItems::end, 810, 270, 945, 135},
        {"align_center", FlexAlignItems::center, 405, 270, 472.5f, 135},
        // Bottom edges are the synthesised baselines: the smaller one moves down by 270 - 135.
        {"align_baseline", FlexAlignItems::baseline, 0, 270, 135, 135},
        // An auto height stretches over the whole line; the set width stays.
        {"align_stretch", FlexAlignItems::stretch, 0, 1080, 0, 1080},
    };
    for (const A& a : aligns) {
        c.push_back({a.name,
                     {group(255, full_height_group(a.a)), video(1280, 720, 0, quarter_fixed()), video(1280, 720, 0, eighth_fixed())},
                     {{0, 0, 1920, 1080}, {0, a.ya, 480, a.ha}, {480, a.yb, 240, a.hb}}});
    }
    // Without growth a width of 0.001 is auto (no content: 0 x 0 in the centre); 0.0011 is 0.11 %
    // of 1920 = 2.112 wide, 1.32 high, centred.
    c.push_back({"width_0_001_is_auto", {video(1280, 800, 255, with([](FlexboxData& d) {
                                               d.width = 0.001f;
                                               d.flex_grow = 0;
                                           }))},
                 {{960, 540, 0, 0}}});
    c.push_back({"width_0_0011_is_percent", {video(1280, 800, 255, with([](FlexboxData& d) {
                                                   d.width = 0.0011f;
                                                   d.flex_grow = 0;
                                               }))},
                 {{958.944f, 539.34f, 2.112f, 1.32f}}});
    // 75 % each is 2880 in 1920: both shrink by 480 to 960 (540 high); with A's shrink 0, B alone
    // loses 960 and ends 480 x 270 beside A's 1440 x 810.
    c.push_back({"shrink_equal",
                 {video(1280, 720, 255, with([](FlexboxData& d) { d.width = 0.75f; })),
                  video(1280, 720, 255, with([](FlexboxData& d) { d.width = 0.75f; }))},
                 {{0, 270, 960, 540}, {960, 270, 960, 540}}});
    c.push_back({"shrink_zero",
                 {video(1280, 720, 255, with([](FlexboxData& d) {
                      d.width = 0.75f;
                      d.flex_shrink = 0;
                  })),
                  video(1280, 720, 255, with([](FlexboxData& d) { d.width = 0.75f; }))},
                 {{0, 135, 1440, 810}, {1440, 405, 480, 270}}});
    // min_width 50 % lifts an auto, non-growing video to 960 x 600; max_width 25 % stops growth at 480 x 300.
    c.push_back({"min_width", {video(1280, 800, 255, with([](FlexboxData& d) {
                                     d.min_width = 0.5f;
                                     d.flex_grow = 0;
                                 }))},
                 {{480, 240, 960, 600}}});
    c.push_back({"max_width", {video(1280, 800, 255, with([](FlexboxData& d) { d.max_width = 0.25f; }))}, {{720, 390, 480, 300}}});
    // Absolute: insets 10 % / 20 % / 30 % / 40 % of the root's padding box give left 768, right 384,
    // so 768 wide, 480 high through 1.6, at (768, 108); it takes no room from its sibling.
    c.push_back({"absolute_insets",
                 {video(1280, 800, 255, with([](FlexboxData& d) {
                      d.position = Mirn::Config::FlexPositioning::absolute;
                      d.inset_top = 0.1f;
                      d.inset_right = 0.2f;
                      d.inset_bottom = 0.3f;
                      d.inset_left = 0.4f;
                  })),
                  video(1280, 800)},
                 {{768, 108, 768, 480}, {96, 0, 1728, 1080}}});
    // Baseline row 1920 x 540 at y 270. The 4:3 video is 480 x 108 (25 %, 20 %), a column that
    // centres its 480 wide picture: 360 high through the ratio, it cannot shrink below that, so it
    // overflows from -126 and its baseline lies at 234. The 16:9 one is 480 x 270, baseline 270.
    // Aligned at 270: the first starts 36 down (y 306), the second at the top.
    c.push_back({"baseline_of_an_overflowing_picture",
                 {group(255, with([](FlexboxData& d) {
                      d.width = 1.0f;
                      d.height = 0.5f;
                      d.align_items = FlexAlignItems::baseline;
                      d.justification = FlexJustification::start;
                  })),
                  video(640, 480, 0, with([](FlexboxData& d) {
                      d.direction = Mirn::Config::FlexDirection::column;
                      d.width = 0.25f;
                      d.height = 0.2f;
                      d.flex_grow = 0;
                      d.justification = FlexJustification::center;
                  })),
                  video(1280, 720, 0, with([](FlexboxData& d) {
                      d.width = 0.25f;
                      d.flex_grow = 0;
                  }))},
                 {{0, 270, 1920, 540}, {0, 306, 480, 108}, {480, 270, 480, 270}}});
    // A column 540 high (50 %) of auto width: its 4:3 video asks for 108 x 4/3 = 144 before it
    // grows, so the column is 144 wide, centred at x 888; the video then grows to 540 high, 720
    // wide, centred over the column at x 888 + (144 - 720) / 2 = 600.
    c.push_back({"column_width_from_the_sizes_before_growing",
                 {group(255, with([](FlexboxData& d) {
                      d.direction = Mirn::Config::FlexDirection::column;
                      d.height = 0.5f;
                      d.flex_grow = 0;
                  })),
                  video(640, 480, 0, with([](FlexboxData& d) { d.height = 0.2f; }))},
                 {{888, 270, 144, 540}, {600, 270, 720, 540}}});
    // Nested: a column 100 % high (it grows to 1920 wide) holds a row group whose only size is
    // its minimum width, 10 % of 1920 = 192. The row asks for no width of its own (its videos'
    // 50 % widths cannot resolve while it is measured), so it is 192 wide; laid out at that width
    // each video is 96 wide, 54 high through 16:9, and the row is 54 high: centred in the column
    // at ((1920 - 192) / 2, (1080 - 54) / 2) = (864, 513).
    c.push_back({"percentage_videos_in_a_nested_group",
                 {group(255, with([](FlexboxData& d) {
                      d.direction = Mirn::Config::FlexDirection::column;
                      d.height = 1.0f;
                  })),
                  group(0, with([](FlexboxData& d) {
                      d.min_width = 0.1f;
                      d.flex_grow = 0;
                  })),
                  video(1280, 720, 1, with([](FlexboxData& d) {
                      d.width = 0.5f;
                      d.flex_grow = 0;
                  })),
                  video(1280, 720, 1, with([](FlexboxData& d) {
                      d.width = 0.5f;
                      d.flex_grow = 0;
                  }))},
                 {{0, 0, 1920, 1080}, {864, 513, 192, 54}, {864, 513, 96, 54}, {960, 513, 96, 54}}});
    // A column 1920 x 216 (20 %) at y 432 holds a 960 x 540 video (50 % wide, no shrinking):
    // space-around cannot centre an overflowing line safely, so the video starts at the top.
    c.push_back({"overflowing_space_around_starts_at_the_start",
                 {group(255, with([](FlexboxData& d) {
                      d.direction = Mirn::Config::FlexDirection::column;
                      d.width = 1.0f;
                      d.height = 0.2f;
                  })),
                  video(1280, 720, 0, with([](FlexboxData& d) {
                      d.width = 0.5f;
                      d.flex_shrink = 0;
                      d.max_height = 0;
                  }))},
                 {{0, 432, 1920, 216}, {480, 432, 960, 540}}});
    // Relative: laid out as usual, then moved by 10 % of 1920 and 5 % of 1080 (left and top win).
    c.push_back({"relative_insets", {video(1280, 800, 255, with([](FlexboxData& d) {
                                           d.inset_left = 0.1f;
                                           d.inset_top = 0.05f;
                                           d.inset_right = 0.3f;
                                       }))},
                 {{288, 54, 1728, 1080}}});
    return c;
}

TEST(FlexboxLayouting, HandWorkedLayouts) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<VideoLayoutOutput> out;
        ASSERT_TRUE(run_layout(c.entries, c.padding, &out));
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(out[i].x, c.expected[i].x, 1e-3);
            EXPECT_NEAR(out[i].y, c.expected[i].y, 1e-3);
            EXPECT_NEAR(out[i].width, c.expected[i].w, 1e-3);
            EXPECT_NEAR(out[i].height, c.expected[i].h, 1e-3);
        }
    }
}

// The layout's one departure from CSS: a video's min and max sizes carried through its ratio.
// A default video (grow 1, max_height 100 %) in 1920 x 1080: by CSS rules its item grows to the
// full 1920 x 1080, wider than its 1.6 picture; the program stops at 1080 x 1.6 = 1728. A video
// with no limits lays out alike either way.
TEST(FlexboxLayouting, RatioCarriedThroughLimitsIsTheOneDeparture) {
    struct Row {
        const char* name;
        FlexboxData data;
        LayoutRect program, css;
    };
    const Row rows[] = {
        {"default_video", FlexboxData{}, {96, 0, 1728, 1080}, {0, 0, 1920, 1080}},
        {"no_limits", with([](FlexboxData& d) { d.max_height = 0; }), {0, -60, 1920, 1200}, {0, -60, 1920, 1200}},
    };
    const int32_t viewport[2] = {1920, 1080};
    const float padding[4] = {0, 0, 0, 0};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const VideoLayoutInput input{1280, 800, 255, 0, &r.data};
        VideoLayoutOutput program, css;
        mirn_rs::flexbox_layouting::LayoutRules css_rules;
        css_rules.limits_through_ratio = false;
        ASSERT_TRUE(calculate_video_layout(viewport, padding, &input, &program, 1));
        ASSERT_TRUE(mirn_rs::flexbox_layouting::calculate_video_layout_with(css_rules, viewport, padding, &input, &css, 1));
        const LayoutRect got[2] = {{program.x, program.y, program.width, program.height}, {css.x, css.y, css.width, css.height}};
        const LayoutRect want[2] = {r.program, r.css};
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k == 0 ? "program" : "css");
            EXPECT_NEAR(got[k].x, want[k].x, 1e-3);
            EXPECT_NEAR(got[k].y, want[k].y, 1e-3);
            EXPECT_NEAR(got[k].w, want[k].w, 1e-3);
            EXPECT_NEAR(got[k].h, want[k].h, 1e-3);
        }
    }
}

TEST(FlexboxLayouting, CountZeroLaysOutTheRootAlone) {
    const int32_t viewport[2] = {640, 480};
    const float padding[4] = {0, 0, 0, 0};
    VideoLayoutInput input;
    VideoLayoutOutput output{7, 7, 7, 7};
    EXPECT_TRUE(calculate_video_layout(viewport, padding, &input, &output, 0));
    EXPECT_EQ(output.width, 7);  // untouched
}

TEST(FlexboxLayouting, BadInputsFailWithTheirReason) {
    struct Bad {
        const char* name;
        std::vector<Entry> entries;
        const char* reason;
    };
    const Bad bad[] = {
        {"parent_out_of_range", {video(1280, 720, 5)}, "names parent 5 of only 1 inputs"},
        {"self_parent", {group(0)}, "own ancestor"},
        {"cycle", {group(1), group(0)}, "own ancestor"},
    };
    const float padding[4] = {0, 0, 0, 0};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        Mirn::TestUtil::LogCapture log;
        std::vector<VideoLayoutOutput> out;
        EXPECT_FALSE(run_layout(b.entries, padding, &out));
        EXPECT_TRUE(log.has(std::string("Failed to calculate video layout: "), "error")) << log.dump();
        EXPECT_TRUE(log.has(b.reason, "error")) << log.dump();
    }
    Mirn::TestUtil::LogCapture log;
    const int32_t viewport[2] = {640, 480};
    VideoLayoutInput input;
    VideoLayoutOutput output;
    EXPECT_FALSE(calculate_video_layout(viewport, padding, &input, &output, -1));
    EXPECT_TRUE(log.has("Failed to calculate video layout: negative input count -1", "error")) << log.dump();
}

}  // namespace
