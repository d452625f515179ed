// The video layout against a browser: random trees of videos and groups with the layout's styles
// are written as one HTML page of nested flex boxes (box-sizing: border-box, the inner "aspect"
// box of each video included), laid out by headless Chromium in one run, and every rectangle must
// agree within 0.5 px. The trees nest groups one, two and three levels deep, a quarter of the
// items keep the default item settings (a video's maximum height of 100 % among them), and in
// the last 120 trees a third of the groups have an aspect size of their own.
//
// The layout leaves CSS in one place on purpose: an item with an aspect ratio carries its min and
// max sizes through the ratio into its other axis (flexbox_layouting.h). So every tree is laid
// out twice, with that rule (the program's layout) and without it: without it every rectangle
// must match the browser; with it a rectangle may differ only where the rule changes it, and only
// in a tree where an item with a ratio has a limit at all. One Chromium run for all trees takes
// a few seconds. scripts/deps.sh installs `chromium`, so it runs in CI; a machine without it
// skips the test.
//
// Trees of this set once caught real faults: an empty box with an aspect ratio had no height
// from a definite width; a column took its auto width from its items' flexed heights; and in
// nested groups a percentage height that could not resolve still stretched its item, a column
// measured an item's height before knowing its width (a column of percentage-sized videos
// collapsed to 0 x 0), a laid-out width or a stretched height was not definite for the item's
// own children, and overflowing space-around / space-evenly items were centred, not started.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <array>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "generated_settings/flexbox_settings.h"
#include "mirn_rs/flexbox/flexbox_layouting.h"
#include "support/test_support.h"

namespace {

using mirn_rs::flexbox_layouting::calculate_video_layout;
using mirn_rs::flexbox_layouting::VideoLayoutInput;
using mirn_rs::flexbox_layouting::VideoLayoutOutput;
using Mirn::Config::FlexboxData;

struct Tree {
    int32_t viewport[2];
    float padding[4];
    std::vector<FlexboxData> data;
    std::vector<VideoLayoutInput> inputs;
};

bool chromium_path(std::string* out) {
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (access(p, X_OK) == 0) {
            *out = p;
            return true;
        }
    }
    return false;
}

template <typename T>
T pick(std::mt19937& rng, std::initializer_list<T> values) {
    std::uniform_int_distribution<size_t> d(0, values.size() - 1);
    return *(values.begin() + d(rng));
}

// `depth`: how many levels of groups the tree nests (1: groups of videos only); one chain of
// groups always reaches it. With `groupRatios` a third of the groups have an aspect size of
// their own (a group's custom aspect ratio: a ratio on the group's box, no aspect box inside).
Tree random_tree(std::mt19937& rng, int depth, bool groupRatios) {
    Tree t;
    const int32_t sizes[3][2] = {{1920, 1080}, {1280, 720}, {800, 600}};
    const auto& s = sizes[rng() % 3];
    t.viewport[0] = s[0];
    t.viewport[1] = s[1];
    for (float& p : t.padding) p = pick(rng, {0.0f, 0.0f, 8.0f, 20.0f});
    t.data.reserve(32);
    auto add = [&](uint8_t parent, bool group) {
        FlexboxData d;
        VideoLayoutInput in;
        in.parent = parent;
        in.is_group = group ? 1 : 0;
        if (!group) {
            const uint16_t video[4][2] = {{1280, 720}, {1280, 800}, {640, 480}, {720, 1280}};
            const auto& v = video[rng() % 4];
            in.width = v[0];
            in.height = v[1];
        } else if (groupRatios && rng() % 3 == 0) {
            const uint16_t ratio[4][2] = {{16, 9}, {4, 3}, {1, 1}, {9, 16}};
            const auto& r = ratio[rng() % 4];
            in.width = r[0];
            in.height = r[1];
        }
        if (rng() % 4 == 0) {  // the defaults, as a new item has them
            t.data.push_back(d);
            t.inputs.push_back(in);
            return static_cast<uint8_t>(t.inputs.size() - 1);
        }
        d.justification = static_cast<Mirn::Config::FlexJustification>(rng() % 7);
        d.align_items = static_cast<Mirn::Config::FlexAlignItems>(rng() % 5);
        d.position = rng() % 7 == 0 ? Mirn::Config::FlexPositioning::absolute : Mirn::Config::FlexPositioning::relative;
        d.direction = rng() % 2 == 0 ? Mirn::Config::FlexDirection::row : Mirn::Config::FlexDirection::column;
        d.flex_grow = pick(rng, {0.0f, 1.0f, 1.0f, 2.0f});
        d.flex_shrink = pick(rng, {0.0f, 1.0f, 1.0f});
        if (d.position == Mirn::Config::FlexPositioning::absolute) {
            d.inset_top = pick(rng, {0.0f, 0.1f});
            d.inset_left = pick(rng, {0.0f, 0.2f});
            d.inset_right = pick(rng, {0.0f, 0.1f});
            d.inset_bottom = pick(rng, {0.0f, 0.3f});
        }
        d.gap_width = pick(rng, {0.0f, 0.0f, 0.02f});
        d.gap_height = pick(rng, {0.0f, 0.0f, 0.03f});
        d.width = pick(rng, {0.0f, 0.0f, 0.25f, 0.5f});
        d.height = pick(rng, {0.0f, 0.0f, 0.0f, 0.4f});
        d.min_width = pick(rng, {0.0f, 0.0f, 0.1f});
        d.min_height = pick(rng, {0.0f, 0.0f, 0.0f, 0.1f});
        d.max_width = pick(rng, {0.0f, 0.0f, 0.8f});
        d.max_height = pick(rng, {0.0f, 1.0f, 1.0f, 0.5f});
        t.data.push_back(d);
        t.inputs.push_back(in);
        return static_cast<uint8_t>(t.inputs.size() - 1);
    };
    bool reached = false;
    std::function<void(uint8_t, int)> fill = [&](uint8_t parent, int level) {
        const int children = 1 + static_cast<int>(rng() % 3);
        for (int c = 0; c < children; ++c) {
            const bool group = level < depth && ((!reached && c == 0) || rng() % 3 == 0);
            if (group && level + 1 == depth) reached = true;
            const uint8_t index = add(parent, group);
            if (group) fill(index, level + 1);
        }
    };
    fill(255, 0);
    for (size_t i = 0; i < t.inputs.size(); ++i) t.inputs[i].flexbox_data = &t.data[i];
    return t;
}

std::string pct(float fraction) {
    std::ostringstream o;
    o.precision(9);
    o << fraction * 100.0f << "%";
    return o.str();
}

std::string size_value(float f, const char* automatic) { return f > 0.001f ? pct(f) : automatic; }

void write_tree(std::ostream& html, const Tree& t, int index) {
    static const char* const kJustify[] = {"flex-start", "flex-end", "center", "stretch",
                                           "space-between", "space-evenly", "space-around"};
    static const char* const kAlign[] = {"flex-start", "flex-end", "center", "baseline", "stretch"};
    html << "<div id='r" << index << "' style='position:absolute;left:0;top:" << index * 1200 << "px;display:flex;"
         << "box-sizing:border-box;width:" << t.viewport[0] << "px;height:" << t.viewport[1] << "px;padding:" << t.padding[0]
         << "px " << t.padding[1] << "px " << t.padding[2] << "px " << t.padding[3]
         << "px;flex-direction:row;flex-wrap:nowrap;align-items:center;justify-content:center'>";
    std::function<void(uint8_t, bool)> children = [&](uint8_t parent, bool parentRow) {
        for (size_t i = 0; i < t.inputs.size(); ++i) {
            const VideoLayoutInput& in = t.inputs[i];
            if (in.parent != parent) continue;
            const FlexboxData& d = t.data[i];
            const bool row = d.direction == Mirn::Config::FlexDirection::row;
            html << "<div id='t" << index << "_" << i << "' style='display:flex;box-sizing:border-box;margin:0;padding:0;"
                 << "position:" << (d.position == Mirn::Config::FlexPositioning::absolute ? "absolute" : "relative")
                 << ";top:" << pct(d.inset_top) << ";right:" << pct(d.inset_right) << ";bottom:" << pct(d.inset_bottom)
                 << ";left:" << pct(d.inset_left) << ";width:" << size_value(d.width, "auto")
                 << ";height:" << size_value(d.height, "auto") << ";min-width:" << size_value(d.min_width, "auto")
                 << ";min-height:" << size_value(d.min_height, "auto") << ";max-width:" << size_value(d.max_width, "none")
                 << ";max-height:" << size_value(d.max_height, "none") << ";column-gap:" << pct(d.gap_width)
                 << ";row-gap:" << pct(d.gap_height) << ";flex-direction:" << (row ? "row" : "column")
                 << ";flex-wrap:nowrap;flex-basis:auto;flex-grow:" << d.flex_grow << ";flex-shrink:" << d.flex_shrink
                 << ";align-items:" << kAlign[static_cast<int>(d.align_items)]
                 << ";justify-content:" << kJustify[static_cast<int>(d.justification)];
            if (in.width != 0 || in.height != 0) html << ";aspect-ratio:" << in.width << "/" << in.height;
            html << "'>";
            if (in.is_group == 0 && (in.width != 0 || in.height != 0)) {
                html << "<div style='display:flex;box-sizing:border-box;flex-grow:0;flex-shrink:1;aspect-ratio:" << in.width
                     << "/" << in.height << (parentRow ? ";width:100%" : ";height:100%") << "'></div>";
            }
            if (in.is_group != 0) children(static_cast<uint8_t>(i), row);
            html << "</div>";
        }
    };
    children(255, true);
    html << "</div>";
}

// One line per input, for the failure report.
std::string describe(const Tree& t) {
    std::ostringstream o;
    o << "viewport " << t.viewport[0] << " x " << t.viewport[1] << ", padding " << t.padding[0] << " " << t.padding[1] << " "
      << t.padding[2] << " " << t.padding[3] << "\n";
    for (size_t i = 0; i < t.inputs.size(); ++i) {
        const VideoLayoutInput& in = t.inputs[i];
        const FlexboxData& d = *in.flexbox_data;
        o << "  " << i << ": parent " << int(in.parent) << (in.is_group ? " group" : " video") << " " << in.width << "x"
          << in.height << " j" << int(d.justification) << " a" << int(d.align_items) << " pos" << int(d.position) << " dir"
          << int(d.direction) << " grow " << d.flex_grow << " shrink " << d.flex_shrink << " inset " << d.inset_top << ","
          << d.inset_right << "," << d.inset_bottom << "," << d.inset_left << " gap " << d.gap_width << "," << d.gap_height
          << " size " << d.width << "," << d.height << " min " << d.min_width << "," << d.min_height << " max " << d.max_width
          << "," << d.max_height << "\n";
    }
    return o.str();
}

using Rect = std::array<float, 4>;  // x, y, width, height
using BrowserRects = std::map<std::pair<int, int>, Rect>;  // by tree and item

// Lays every tree out in one Chromium run. False, with the reason, when the browser gives no answer.
bool browser_layout(const std::string& chromium, const std::vector<Tree>& trees, BrowserRects* rects, std::string* why) {
    const std::string dir = Mirn::TestUtil::make_temp_dir("flexbox_chromium");
    const std::string page = dir + "/trees.html";
    {
        std::ofstream html(page);
        html << "<!DOCTYPE html><html><body style='margin:0'>";
        for (size_t i = 0; i < trees.size(); ++i) write_tree(html, trees[i], static_cast<int>(i));
        html << "<pre id='out'></pre><script>let s='';for(const e of document.querySelectorAll(\"[id^='t']\")){"
                "const m=e.id.match(/^t(\\d+)_(\\d+)$/);const r=e.getBoundingClientRect();"
                "const o=document.getElementById('r'+m[1]).getBoundingClientRect();"
                "s+=m[1]+' '+m[2]+' '+(r.x-o.x)+' '+(r.y-o.y)+' '+r.width+' '+r.height+'\\n';}"
                "document.getElementById('out').textContent='BEGIN\\n'+s+'END';</script></body></html>";
    }
    // Bounded in time, and without /dev/shm (small in containers), so a broken browser fails the
    // test instead of hanging or crashing it.
    const std::string command = "timeout 120 " + chromium + " --headless --no-sandbox --disable-gpu --disable-dev-shm-usage" +
                                " --user-data-dir=" + dir + "/profile --dump-dom file://" + page + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *why = "cannot start " + command;
        return false;
    }
    std::string dom;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) dom.append(buffer, n);
    pclose(pipe);
    const size_t begin = dom.find("BEGIN\n");
    const size_t end = dom.find("END", begin == std::string::npos ? 0 : begin);
    if (begin == std::string::npos || end == std::string::npos) {
        *why = "no layout in the page Chromium returned: " + dom.substr(0, 2000);
        return false;
    }
    std::istringstream lines(dom.substr(begin + 6, end - begin - 6));
    int tree, item;
    float x, y, w, h;
    while (lines >> tree >> item >> x >> y >> w >> h) (*rects)[{tree, item}] = {x, y, w, h};
    return true;
}

bool same_rect(const Rect& a, const Rect& b) {
    for (int k = 0; k < 4; ++k) {
        if (!(std::fabs(a[k] - b[k]) <= 0.5f)) return false;
    }
    return true;
}

std::string show(const Rect& r) {
    std::ostringstream o;
    o << r[0] << ", " << r[1] << " " << r[2] << " x " << r[3];
    return o.str();
}

// Where the one deliberate departure can act at all: an item with an aspect ratio that has a
// minimum or maximum size.
bool ratio_item_has_limit(const Tree& t) {
    for (const VideoLayoutInput& in : t.inputs) {
        if (in.width == 0 && in.height == 0) continue;
        const FlexboxData& d = *in.flexbox_data;
        for (float limit : {d.min_width, d.min_height, d.max_width, d.max_height}) {
            if (limit > 0.001f) return true;
        }
    }
    return false;
}

// The program's layout (ratio carried through min/max) and the layout by CSS rules alone.
struct Outputs {
    std::vector<VideoLayoutOutput> program, css;
};

bool lay_out(const Tree& t, Outputs* out) {
    const auto count = static_cast<int32_t>(t.inputs.size());
    out->program.assign(t.inputs.size(), VideoLayoutOutput{});
    out->css.assign(t.inputs.size(), VideoLayoutOutput{});
    mirn_rs::flexbox_layouting::LayoutRules css;
    css.limits_through_ratio = false;
    return calculate_video_layout(t.viewport, t.padding, t.inputs.data(), out->program.data(), count) &&
           mirn_rs::flexbox_layouting::calculate_video_layout_with(css, t.viewport, t.padding, t.inputs.data(), out->css.data(),
                                                                   count);
}

Rect rect_of(const VideoLayoutOutput& o) { return {o.x, o.y, o.width, o.height}; }

TEST(FlexboxLayoutingChromium, RandomTreesAgreeWithTheBrowser) {
    std::string chromium;
    if (!chromium_path(&chromium)) GTEST_SKIP() << "chromium is not installed";
    std::vector<Tree> trees;
    trees.reserve(301);
    // Tree 0 is the departure itself: one 1280 x 800 video with the default settings (grow 1,
    // max_height 100 %) in 1920 x 1080. A browser grows its item to 1920 x 1080 (wider than its
    // picture, whose aspect box overflows); the program stops at 1080 x 1.6 = 1728 wide.
    {
        Tree t{{1920, 1080}, {0, 0, 0, 0}, {FlexboxData{}}, {}};
        VideoLayoutInput in;
        in.width = 1280;
        in.height = 800;
        t.inputs.push_back(in);
        t.inputs[0].flexbox_data = &t.data[0];
        trees.push_back(std::move(t));
    }
    std::mt19937 rng(20261217);
    for (int depth = 1; depth <= 3; ++depth) {
        for (int i = 0; i < 60; ++i) trees.push_back(random_tree(rng, depth, false));
    }
    for (int depth = 1; depth <= 3; ++depth) {
        for (int i = 0; i < 40; ++i) trees.push_back(random_tree(rng, depth, true));
    }

    BrowserRects browser;
    std::string why;
    ASSERT_TRUE(browser_layout(chromium, trees, &browser, &why)) << why;

    int css_mismatched = 0, program_mismatched = 0, departed_rects = 0, departed_trees = 0, rects = 0;
    for (size_t t = 0; t < trees.size(); ++t) {
        const Tree& tr = trees[t];
        Outputs out;
        ASSERT_TRUE(lay_out(tr, &out)) << describe(tr);
        bool departed = false;
        for (size_t i = 0; i < tr.inputs.size(); ++i) {
            const auto it = browser.find({static_cast<int>(t), static_cast<int>(i)});
            ASSERT_NE(it, browser.end()) << "tree " << t << " item " << i;
            const Rect& b = it->second;
            const Rect program = rect_of(out.program[i]);
            const Rect css = rect_of(out.css[i]);
            ++rects;
            if (!same_rect(css, b) && ++css_mismatched <= 10) {
                ADD_FAILURE() << "tree " << t << " item " << i << " by CSS rules: ours " << show(css) << "; chromium " << show(b)
                              << "\n" << describe(tr);
            }
            if (same_rect(program, b)) continue;
            // The program may differ from the browser only by its rule: where CSS rules alone
            // agree with the browser and an item with a ratio has a limit to carry.
            if (same_rect(css, b) && ratio_item_has_limit(tr)) {
                ++departed_rects;
                departed = true;
            } else if (++program_mismatched <= 10) {
                ADD_FAILURE() << "tree " << t << " item " << i << ": ours " << show(program) << "; chromium " << show(b) << "\n"
                              << describe(tr);
            }
        }
        departed_trees += departed ? 1 : 0;
    }
    EXPECT_EQ(css_mismatched, 0);
    EXPECT_EQ(program_mismatched, 0);

    // The departure shows, and is the rule's alone.
    const Rect default_video_browser = browser[{0, 0}];
    Outputs first;
    ASSERT_TRUE(lay_out(trees[0], &first));
    EXPECT_TRUE(same_rect(default_video_browser, {0, 0, 1920, 1080})) << show(default_video_browser);
    EXPECT_TRUE(same_rect(rect_of(first.program[0]), {96, 0, 1728, 1080})) << show(rect_of(first.program[0]));
    EXPECT_GT(departed_rects, 0);
    std::cout << trees.size() << " trees, " << rects << " rectangles; the ratio carried through min/max changes " << departed_rects
              << " rectangles in " << departed_trees << " trees\n";
}

}  // namespace
