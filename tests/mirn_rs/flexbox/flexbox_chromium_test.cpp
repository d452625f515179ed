// The video layout against a browser: random trees of videos and groups with the layout's styles
// are written as one HTML page of nested flex boxes (box-sizing: border-box, the inner "aspect"
// box of each video included), laid out by headless Chromium in one run, and every rectangle must
// agree within 0.5 px. One Chromium run for all 60 trees takes about a second. scripts/deps.sh
// installs `chromium`, so it runs in CI; a machine without it skips the test.
//
// Two trees of this set once caught real faults: an empty box with an aspect ratio had no height
// from a definite width (so an overflowing video's baseline sat at its item's bottom), and a
// column took its auto width from its items' flexed heights instead of what they ask before
// flexing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <array>
#include <functional>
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

// Groups nest this deep (groups of groups lay out alike but are left to the hand-worked tables).
constexpr int kGroupDepth = 1;

Tree random_tree(std::mt19937& rng) {
    Tree t;
    const int32_t sizes[3][2] = {{1920, 1080}, {1280, 720}, {800, 600}};
    const auto& s = sizes[rng() % 3];
    t.viewport[0] = s[0];
    t.viewport[1] = s[1];
    for (float& p : t.padding) p = pick(rng, {0.0f, 0.0f, 8.0f, 20.0f});
    t.data.reserve(32);
    auto add = [&](uint8_t parent, bool group) {
        FlexboxData d;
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
        // Minimum and maximum sizes only where no aspect ratio would carry them into the other
        // axis: a video's limits are transferred through its ratio here (it keeps its shape, as
        // the hand-worked layouts show), which a browser does not do for a growing flex item.
        d.max_height = 0.0f;
        if (group) {
            d.min_width = pick(rng, {0.0f, 0.0f, 0.1f});
            d.max_width = pick(rng, {0.0f, 0.0f, 0.8f});
            d.max_height = pick(rng, {0.0f, 1.0f, 0.5f});
        }
        t.data.push_back(d);
        VideoLayoutInput in;
        in.parent = parent;
        in.is_group = group ? 1 : 0;
        if (!group) {
            const uint16_t video[4][2] = {{1280, 720}, {1280, 800}, {640, 480}, {720, 1280}};
            const auto& v = video[rng() % 4];
            in.width = v[0];
            in.height = v[1];
        }
        t.inputs.push_back(in);
        return static_cast<uint8_t>(t.inputs.size() - 1);
    };
    std::function<void(uint8_t, int)> fill = [&](uint8_t parent, int depth) {
        const int children = 1 + static_cast<int>(rng() % 3);
        for (int c = 0; c < children; ++c) {
            const bool group = depth < kGroupDepth && rng() % 3 == 0;
            const uint8_t index = add(parent, group);
            if (group) fill(index, depth + 1);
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

TEST(FlexboxLayoutingChromium, RandomTreesAgreeWithTheBrowser) {
    std::string chromium;
    if (!chromium_path(&chromium)) GTEST_SKIP() << "chromium is not installed";
    std::mt19937 rng(20261217);
    std::vector<Tree> trees;
    for (int i = 0; i < 60; ++i) trees.push_back(random_tree(rng));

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
    const std::string command = "timeout 60 " + chromium + " --headless --no-sandbox --disable-gpu --disable-dev-shm-usage" +
                                " --user-data-dir=" + dir + "/profile --dump-dom file://" + page + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string dom;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) dom.append(buffer, n);
    pclose(pipe);
    const size_t begin = dom.find("BEGIN\n");
    const size_t end = dom.find("END", begin == std::string::npos ? 0 : begin);
    ASSERT_TRUE(begin != std::string::npos && end != std::string::npos) << dom.substr(0, 2000);

    std::map<std::pair<int, int>, std::array<float, 4>> browser;
    std::istringstream lines(dom.substr(begin + 6, end - begin - 6));
    int tree, item;
    float x, y, w, h;
    while (lines >> tree >> item >> x >> y >> w >> h) browser[{tree, item}] = {x, y, w, h};

    int mismatched = 0;
    for (size_t t = 0; t < trees.size(); ++t) {
        Tree& tr = trees[t];
        std::vector<VideoLayoutOutput> out(tr.inputs.size());
        ASSERT_TRUE(calculate_video_layout(tr.viewport, tr.padding, tr.inputs.data(), out.data(),
                                           static_cast<int32_t>(tr.inputs.size())));
        for (size_t i = 0; i < out.size(); ++i) {
            const auto it = browser.find({static_cast<int>(t), static_cast<int>(i)});
            ASSERT_NE(it, browser.end()) << "tree " << t << " item " << i;
            const std::array<float, 4>& b = it->second;
            const float ours[4] = {out[i].x, out[i].y, out[i].width, out[i].height};
            bool same = true;
            for (int k = 0; k < 4; ++k) same &= std::fabs(ours[k] - b[k]) <= 0.5f;
            if (!same && ++mismatched <= 10) {
                ADD_FAILURE() << "tree " << t << " item " << i << ": ours " << ours[0] << ", " << ours[1] << " " << ours[2]
                              << " x " << ours[3] << "; chromium " << b[0] << ", " << b[1] << " " << b[2] << " x " << b[3] << "\n"
                              << describe(tr);
            }
        }
    }
    EXPECT_EQ(mismatched, 0);
}

}  // namespace
