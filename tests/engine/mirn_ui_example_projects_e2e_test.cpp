// The sample projects of examples/projects/, which the README's first session opens, in the real
// mirn_ui on an X server of the test's own: each must draw a moving picture. Two read-backs a
// moment apart must differ over much of the window, and neither may show a black area, which is
// what the "No Signal" card of a source that delivers nothing (or a texture without pixels) looks
// like. The sample with FFmpeg's generated clip must show the clip's six colour bars where its 2D
// video stands: the middle half of the window, in width and height, seen from the start pose; its
// start says nothing of a picture that cannot be drawn (the clip's first picture comes a moment
// after the video).
// Opening a sample must not write beside it: the samples live in the source tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "mirn_ui_process.h"

namespace Mirn {
namespace {

using TestUtil::log_text;
using TestUtil::wait_for;
using TestUtil::WindowPixels;

std::string examples_dir() { return std::string(MIRN_SOURCE_ROOT) + "/examples/projects"; }

std::set<std::string> folder_entries(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) names.insert(entry.path().filename());
    return names;
}

// What the checks read from one picture of the window.
struct PictureStats {
    int64_t pixels = 0;
    int64_t black = 0;      // every channel below 16: the card's box, or a texture without pixels
    int64_t saturated = 0;  // max - min channel above 96: the sources' colours, never the grey background
};

PictureStats picture_stats(const WindowPixels& image) {
    PictureStats s;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = image.at(x, y);
            const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
            s.pixels += 1;
            if (hi < 16) s.black += 1;
            if (hi - lo > 96) s.saturated += 1;
        }
    }
    return s;
}

// Pixels whose colour moved by more than 24 in some channel; -1 when the sizes differ.
int64_t changed_pixels(const WindowPixels& a, const WindowPixels& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    int64_t changed = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
        for (size_t c = 0; c < 3; ++c) {
            if (std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])) > 24) {
                changed += 1;
                break;
            }
        }
    }
    return changed;
}

// A picture of sources at work: no black area (1 % of the window would be a small card already)
// and colour over most of it (the test pattern fills the view).
bool shows_sources(const PictureStats& s) { return s.pixels > 0 && s.black * 100 < s.pixels && s.saturated * 2 > s.pixels; }

// The bars of FFmpeg's "testsrc2", left to right, as its picture fills the 2D video.
constexpr std::array<std::array<int, 3>, 6> kClipBars{{{255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}}};

// The bars of the clip that the middle column of each bar shows over at least half the 2D video's
// height (the clock, the moving line and the squares cover the rest).
int clip_bars_shown(const WindowPixels& image) {
    const int32_t left = image.width / 4, width = image.width / 2, top = image.height / 4, height = image.height / 2;
    int shown = 0;
    for (size_t bar = 0; bar < kClipBars.size(); ++bar) {
        const int32_t x = left + static_cast<int32_t>((2 * bar + 1) * width / (2 * kClipBars.size()));
        int32_t matching = 0;
        for (int32_t y = top; y < top + height; ++y) {
            const uint8_t* p = image.at(x, y);
            bool near = true;
            for (size_t c = 0; c < 3; ++c) near = near && std::abs(int(p[c]) - kClipBars[bar][c]) <= 64;
            if (near) matching += 1;
        }
        if (matching * 2 >= height) shown += 1;
    }
    return shown;
}

std::string describe(const char* which, const PictureStats& s) {
    std::ostringstream out;
    out << which << ": " << s.pixels << " pixels, " << s.black << " black, " << s.saturated << " coloured";
    return out.str();
}

struct Sample {
    const char* file;
    bool clipInFront;  // FFmpeg's generated clip in a 2D video in front of the start pose
};

// Named by its file in test listings (ctest's test names carry the parameter).
void PrintTo(const Sample& sample, std::ostream* out) { *out << sample.file; }

class MirnUiExampleProjects : public TestUtil::MirnUi, public ::testing::WithParamInterface<Sample> {};

TEST_P(MirnUiExampleProjects, DrawsAMovingPicture) {
    const Sample sample = GetParam();
    const std::string project = examples_dir() + "/" + sample.file;
    ASSERT_TRUE(std::filesystem::exists(project)) << project;
    const std::set<std::string> before = folder_entries(examples_dir());

    ASSERT_TRUE(startOnOwnDisplay({project})) << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("Loaded 1 scenes from the project") != std::string::npos; }, 60))
        << log_text(data_);

    // The first picture that shows the sources (they start within the first frames), then one that
    // has moved on from it: a loaded machine may draw a frame a second, so the waits are long.
    WindowPixels first, second;
    PictureStats firstStats, secondStats;
    ASSERT_TRUE(wait_for(
        [&] {
            if (!grabWindow(first)) return false;
            firstStats = picture_stats(first);
            return shows_sources(firstStats);
        },
        60))
        << describe("last picture", firstStats) << "\n"
        << log_text(data_);
    int bars = 0;
    if (sample.clipInFront) {
        EXPECT_TRUE(wait_for(
            [&] {
                if (!grabWindow(first)) return false;
                firstStats = picture_stats(first);
                bars = clip_bars_shown(first);
                return shows_sources(firstStats) && bars == static_cast<int>(kClipBars.size());
            },
            60))
            << bars << " of the clip's bars shown; " << describe("last picture", firstStats) << "\n"
            << log_text(data_);
    }
    // A source that delivers nothing is black in every picture; one that a busy machine starves
    // (a load of 140 on three cores: 2 frames a second, the clip's pictures more than the 200 ms
    // time-out apart) gets the "No Signal" card over the clip in some of them: once in every
    // picture of 30 s. The wait is long enough for the starved one's live pictures and counts the
    // pictures with a black area for the failure.
    int64_t changed = 0;
    int32_t grabs = 0, carded = 0;
    const bool moved = wait_for(
        [&] {
            if (!grabWindow(second)) return false;
            secondStats = picture_stats(second);
            changed = changed_pixels(first, second);
            grabs += 1;
            carded += secondStats.black * 100 >= secondStats.pixels;
            return shows_sources(secondStats) && changed * 10 > secondStats.pixels;
        },
        90);
    EXPECT_TRUE(moved) << describe("first", firstStats) << "; " << describe("last", secondStats) << "; " << changed
                       << " pixels changed; " << carded << " of " << grabs << " pictures with a black area\n"
                       << log_text(data_);
    EXPECT_EQ(log_text(data_).find("Failed to open ffmpeg input"), std::string::npos) << log_text(data_);
    // A source that is still opening has no picture yet, which is no fault to report.
    EXPECT_EQ(log_text(data_).find("cannot be drawn"), std::string::npos) << log_text(data_);

    EXPECT_EQ(terminate(), 0);
    EXPECT_EQ(folder_entries(examples_dir()), before) << "the program wrote beside the sample in " << examples_dir();
}

INSTANTIATE_TEST_SUITE_P(Samples, MirnUiExampleProjects,
                         ::testing::Values(Sample{"test_pattern.tproj", false}, Sample{"two_sources.tproj", true}),
                         [](const ::testing::TestParamInfo<Sample>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             std::erase(name, '_');
                             return name;
                         });

}  // namespace
}  // namespace Mirn
