/*
 * Checks the pieces of dome calibration that can be tested without a photograph: the surface fit,
 * the ray through the lens, the choice of marker layouts, mosaic splitting and the calibration
 * file. The fit tests sample one known map on a coarse grid and compare the fitted surface with
 * that same map between the samples. The ray tests use a lens with a single linear term, so the
 * expected angles can be worked out by hand. The layout tests mostly state properties of the
 * result instead of fixed lists. The file test depends on its own order, because its cases
 * overwrite one file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cmath>
#include <thread>

#include "config/log_capture.h"
#include "generated_settings/camera_rig_settings.h"
#include "math/quat.h"
#include "processing/dome_calibration.h"
#include "processing/dome_surface_fitter.h"
#include "support/test_support.h"
#include "utils/file.h"

namespace {

using namespace Mirn;

// A smooth dome-like map over a 64 x 48 monitor.
Vec3 smooth(float u, float v) {
    const float a = (u - 32.0f) / 64.0f, b = (v - 24.0f) / 48.0f;
    return Vec3{0.8f * a + 0.1f * a * b, 0.6f * b - 0.05f * a * a, -1.0f + 0.2f * a * a + 0.1f * b * b};
}

// Both edges are included because 64 and 48 are multiples of 4, giving 17 x 13 = 221 samples.
// Points inside the monitor are therefore surrounded by samples and the fit need not extrapolate.
std::vector<DomeSurfaceSample> grid_samples() {
    std::vector<DomeSurfaceSample> s;
    for (int v = 0; v <= 48; v += 4) {
        for (int u = 0; u <= 64; u += 4) {
            const Vec3 d = smooth(float(u), float(v));
            s.push_back({float(u), float(v), d.x, d.y, d.z});
        }
    }
    return s;
}

TEST(DomeSurfaceFit, RecoversASmoothMapBetweenItsSamples) {
    // The fit reads this flag to know whether to go on: true lets it finish, and the next test
    // passes false to stop it.
    const std::atomic<bool> running{true};
    const DomeSurfaceFit fit = fit_dome_surface(grid_samples(), running);
    float worst = 0.0f;
    // The odd start and steps put the test points between the sample columns and rows (u = 4.3,
    // 7.6, ...), so agreement at the samples alone would not pass.
    for (float v = 1.0f; v < 48.0f; v += 3.7f) {
        for (float u = 1.0f; u < 64.0f; u += 3.3f) {
            const std::optional<Vec3> got = evaluate_dome_surface(fit, u, v);
            ASSERT_TRUE(got.has_value());
            const Vec3 want = smooth(u, v);
            worst = std::max({worst, std::fabs(got->x - want.x), std::fabs(got->y - want.y), std::fabs(got->z - want.z)});
        }
    }
    EXPECT_LT(worst, 1e-3f);
}

TEST(DomeSurfaceFit, ClearFlagGivesZerosAndNonFiniteValuesAreRefused) {
    const std::atomic<bool> stopped{false};
    const DomeSurfaceFit none = fit_dome_surface(grid_samples(), stopped);
    for (const auto& block : none.blocks) {
        for (double k : block) EXPECT_EQ(k, 0.0);
    }
    // 249 is 3 blocks of 83 values: two leading values, then 9 x 9 coefficients for the powers 0
    // to 8 of u and v.
    EXPECT_EQ(none.blocks.size() * none.blocks[0].size(), 249u);
    // A stopped fit still evaluates to a value, the zero vector. A caller cannot tell it from a
    // finished fit by has_value() alone.
    const std::optional<Vec3> zero = evaluate_dome_surface(none, 10.0f, 20.0f);
    ASSERT_TRUE(zero.has_value());
    EXPECT_EQ(*zero, (Vec3{0, 0, 0}));

    DomeSurfaceFit wild;
    // Index 2 + 9 * 8 + 8 = 82 is the last entry of a block. The two leading values stay 0 here,
    // so the powers are taken of u and v themselves.
    wild.blocks[1][2 + 9 * 8 + 8] = 1.0;  // (u - 0)^8 (v - 0)^8: beyond f32 far out
    // At (10, 10) the term is 10^16, which a float holds. At (1e4, 1e4) it is 10^64, far above the
    // float maximum of about 3.4e38, so the result is refused instead of returned as infinity.
    EXPECT_TRUE(evaluate_dome_surface(wild, 10.0f, 10.0f).has_value());
    EXPECT_FALSE(evaluate_dome_surface(wild, 1e4f, 1e4f).has_value());
    // Entry 2 is the constant term, so the NaN reaches the result at whatever point is evaluated.
    // One bad block is enough to refuse the whole vector.
    wild.blocks[2][2] = std::nan("");
    EXPECT_FALSE(evaluate_dome_surface(wild, 1.0f, 1.0f).has_value());
    // No samples with the flag still set: the constant term must come out as exactly 0. A NaN
    // would fail too, since NaN != 0.0 is true.
    EXPECT_FALSE(fit_dome_surface({}, std::atomic<bool>{true}).blocks[0][2] != 0.0);
}

// With only the linear coefficient set, the lens is r = 0.6 theta, with r in half image heights,
// and inverts to theta = r / 0.6.
Config::CameraRigSettingsView fisheye() {
    Config::CameraRigSettingsView view;
    view.k = {0.6f, 0.0f, 0.0f, 0.0f, 0.0f};
    view.max_theta = 3.0f;
    return view;
}

TEST(DomeCalibrationRay, CentreAxisAndLensInversion) {
    Config::CameraRigSettingsView view = fisheye();
    view.rotation = Rotation::fromQuaternion(quat_from_angle_axis(0.5f, Vec3{1, 0, 0}));
    view.position = Vec3{1, 2, 3};
    const Quat q = quat_from_angle_axis(0.25f, Vec3{0, 1, 0});
    // The image centre of a 200 x 100 camera: u = aspect / 2, v = 0.5.
    const CameraRay centre = DomeCalibration::project_point(view, 200, 100, Vec3{10, 0, 0}, q, Vec2{1.0f, 0.5f});
    EXPECT_NEAR(centre.theta, 0.0f, 1e-6f);
    // The order matters: the camera's own rotation is applied to the forward axis (0, 0, -1)
    // first, and q turns the result. Swapping the two would give another axis, because the
    // rotations are about x and y.
    const Vec3 axis = quat_rotate(q, quat_rotate(view.rotation.toQuaternion(RotationOrder::z_y_x), Vec3{0, 0, -1}));
    EXPECT_NEAR(centre.direction.x, axis.x, 1e-5f);
    EXPECT_NEAR(centre.direction.y, axis.y, 1e-5f);
    EXPECT_NEAR(centre.direction.z, axis.z, 1e-5f);
    // The camera position is turned by q and the offset (10, 0, 0) is added afterwards, unrotated.
    // Were the offset turned as well, it would add only 10 cos(0.25), about 9.69, to x.
    const Vec3 o = quat_rotate(q, view.position);
    EXPECT_NEAR(centre.origin.x, o.x + 10.0f, 1e-5f);

    // r = 0.6 theta: a point 0.3 half-heights right of the centre is 0.5 rad off the axis, to the right.
    const CameraRay right = DomeCalibration::project_point(fisheye(), 200, 100, Vec3{}, quat_identity(),
                                                           Vec2{1.0f + 0.15f, 0.5f});
    EXPECT_NEAR(right.theta, 0.5f, 1e-5f);
    EXPECT_NEAR(right.direction.x, std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(right.direction.z, -std::cos(0.5f), 1e-5f);
    // Up in the image (v above 0.5) is +y.
    const CameraRay up = DomeCalibration::project_point(fisheye(), 200, 100, Vec3{}, quat_identity(), Vec2{1.0f, 0.65f});
    EXPECT_NEAR(up.direction.y, std::sin(0.5f), 1e-5f);
    // Far outside the lens: theta stays at max_theta.
    const CameraRay far = DomeCalibration::project_point(fisheye(), 200, 100, Vec3{}, quat_identity(), Vec2{50.0f, 0.5f});
    // Here r = (50 - 1) / 0.5 = 98, which the linear lens alone would turn into about 163 rad. The
    // pair of bounds pins theta to the limit.
    EXPECT_LE(far.theta, 3.0f);
    EXPECT_GT(far.theta, 2.999f);
}

using Layout = DomeCalibration::BoardLayout;

TEST(DomeCalibrationBoards, LayoutsTileEachMonitorAndGrowDownTheList) {
    const MonitorRect monitors[] = {{0, 0, 1920, 1080}, {0, 0, 1280, 720}, {0, 0, 640, 360}, {0, 0, 1024, 768},
                                    {0, 0, 1080, 1920}};
    for (const MonitorRect& m : monitors) {
        SCOPED_TRACE(std::to_string(m.width) + "x" + std::to_string(m.height));
        DomeCalibration::State state = DomeCalibration::State::NotCalibrated;
        std::string error;
        const DomeCalibration::BoardChoice choice = DomeCalibration::choosePatternSizes(
            m, state, error, DomeCalibration::kMaxMarkerFraction, DomeCalibration::kMinMarkerFraction);
        // A successful search leaves the state as it was; the failing case further down shows it
        // being changed.
        EXPECT_EQ(state, DomeCalibration::State::NotCalibrated);
        ASSERT_GE(choice.layouts.size(), 2u);
        // The preferred marker size is 7 % of the monitor width, for example round(134.4) = 134
        // pixels at 1920.
        const int target = int(std::round(m.width * 0.07f));
        int nearest = INT32_MAX;
        for (size_t i = 0; i < choice.layouts.size(); ++i) {
            const Layout& l = choice.layouts[i];
            const int pitch = l.markerSize + l.separation;
            // What is left over after the last whole marker may be at most 4 pixels on either
            // axis, so the board covers the monitor nearly to its right and bottom edges.
            EXPECT_LE((m.width - l.markerSize) % pitch, 4);
            EXPECT_LE((m.height - l.markerSize) % pitch, 4);
            // Holds only if markersX is the largest count that fits: the last marker ends at
            // (markersX - 1) * pitch + markerSize, and the remainder is less than one pitch.
            EXPECT_EQ((l.markersX - 1) * pitch + l.markerSize + (m.width - l.markerSize) % pitch, m.width);
            EXPECT_EQ(l.label, std::to_string(l.markersX) + "x" + std::to_string(l.markersY) + " markers");
            EXPECT_GE(l.separation, int(std::round(l.markerSize * 0.1f)));
            EXPECT_LE(l.separation, int(std::round(l.markerSize * 0.5f)));
            if (i > 0) {
                const Layout& p = choice.layouts[i - 1];
                // Together these three checks mean that the marker count strictly grows from one
                // layout to the next: neither axis shrinks and at least one gains.
                EXPECT_TRUE(l.markersX != p.markersX || l.markersY != p.markersY);
                EXPECT_GE(l.markersX, p.markersX);
                EXPECT_GE(l.markersY, p.markersY);
                EXPECT_LT(l.markersX * l.markersY, 1000);
            }
            nearest = std::min(nearest, std::abs(l.markerSize - target));
        }
        const Layout& selected = choice.layouts[size_t(choice.selected)];
        EXPECT_EQ(std::abs(selected.markerSize - target), nearest);
        // On a tie the earliest layout wins, so each one before the selected must be strictly
        // farther from the target size.
        for (int i = 0; i < choice.selected; ++i) EXPECT_GT(std::abs(choice.layouts[size_t(i)].markerSize - target), nearest);
    }
}

TEST(DomeCalibrationBoards, PerfectFitEndsTheSearchAndNarrowMonitorsFail) {
    // 100 x 100 with markers from 3 up: size 4 with separation 0.1 x 4 rounds to 0 -> 25 x 25 markers, leftover 0.
    Layout layout;
    ASSERT_TRUE(DomeCalibration::findBoardLayout({0, 0, 100, 100}, 4, 0, 0, 0.2f, 0.02f, layout, false));
    EXPECT_EQ(layout, (Layout{25, 25, 4, 0, "25x25 markers"}));
    // Never the previous grid again, and only smaller grids upwards.
    Layout next;
    // The arguments 25, 25 name the grid found above as the previous one, which makes the search
    // move on to a coarser board.
    ASSERT_TRUE(DomeCalibration::findBoardLayout({0, 0, 100, 100}, 4, 25, 25, 0.2f, 0.02f, next, false));
    EXPECT_LT(next.markersX * next.markersY, 625);

    // Starts from Calibrated so that Failed below can only come from the call.
    DomeCalibration::State state = DomeCalibration::State::Calibrated;
    std::string error;
    // round(5 x 0.2) = 1 is not above round(5 x 0.02) + 1 = 1: no size to search.
    const auto none = DomeCalibration::choosePatternSizes({0, 0, 5, 5}, state, error, 0.2f, 0.02f);
    EXPECT_TRUE(none.layouts.empty());
    // The index is 0 even though the list is empty, so callers have to check the layouts before
    // using it.
    EXPECT_EQ(none.selected, 0);
    EXPECT_EQ(state, DomeCalibration::State::Failed);
    EXPECT_EQ(error, "Unable to find good values for board/marker size");
}

TEST(DomeCalibrationBoards, MosaicTilesAndTheUnsupportedQuery) {
    EXPECT_EQ(mosaic_tiles({5760, 1080}, 3, 1),
              (std::vector<MonitorRect>{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}, {3840, 0, 1920, 1080}}));
    // Tiles are listed column by column: the second entry is the one below the first, not the one
    // beside it.
    EXPECT_EQ(mosaic_tiles({3840, 2160}, 2, 2),
              (std::vector<MonitorRect>{{0, 0, 1920, 1080}, {0, 1080, 1920, 1080}, {1920, 0, 1920, 1080},
                                        {1920, 1080, 1920, 1080}}));
    // No NVAPI here: the connected monitors stay.
    const std::vector<MonitorRect> two = {{0, 0, 640, 360}, {640, 0, 640, 360}};
    EXPECT_EQ(DomeCalibration::applyMosaic(two, {1280, 360}), two);
}

TEST(DomeCalibrationFile, RefusalsSayWhyAndLeaveTheDataAlone) {
    const std::string dir = TestUtil::make_temp_dir("dome_file");
    const std::string path = dir + "/dome_calibration.bin";
    const Vec2i narrow{3840, 1080}, wide{5760, 1080};
    std::vector<Vec3> grid(size_t(narrow.x) * narrow.y, Vec3{0.5f, -0.25f, -1.0f});
    ASSERT_TRUE(save_calibration_data_to_disk(path, grid, narrow));
    const std::vector<unsigned char> good = read_entire_file(path);
    // A 12-byte header followed by 12 bytes, three floats, per pixel of the span.
    ASSERT_EQ(good.size(), 12u + 12u * 3840u * 1080u);
    // The magic is stored low byte first, as 0x1234BEEF. Reversing these four bytes below gives a
    // file that must be refused.
    EXPECT_EQ((std::vector<unsigned char>(good.begin(), good.begin() + 4)), (std::vector<unsigned char>{0xEF, 0xBE, 0x34, 0x12}));
    EXPECT_FALSE(std::filesystem::exists(path + ".bak")) << "nothing to keep yet";

    std::vector<unsigned char> bigEndian = good;
    std::reverse(bigEndian.begin(), bigEndian.begin() + 4);
    std::vector<unsigned char> longer = good;
    longer.push_back(0);
    std::vector<unsigned char> shorter = good;
    shorter.pop_back();
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        Vec2i span;
        std::string message;  // empty: refused silently
    };
    const std::vector<Case> cases = {
        {"big-endian magic", bigEndian, narrow, "Dome Calibration Load: Bad header magic"},
        {"3840 x 1080 file on a 5760 x 1080 span", good, wide,
         "Dome Calibration Load: Data does not match current monitor setup (" + path + ")"},
        {"one byte more", longer, narrow, "Dome Calibration Load: Data size mismatch"},
        {"one byte less", shorter, narrow, "Dome Calibration Load: Data size mismatch"},
        {"12 bytes", std::vector<unsigned char>(good.begin(), good.begin() + 12), narrow, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_entire_file(path, c.bytes));
        TestUtil::LogCapture log;
        // A sentinel of two vectors, unlike any real grid, shows that a refused load neither
        // resizes nor overwrites the caller's data.
        std::vector<Vec3> kept(2, Vec3{1, 2, 3});
        EXPECT_FALSE(load_calibration_data_from_disk(path, kept, c.span));
        EXPECT_EQ(kept, std::vector<Vec3>(2, Vec3{1, 2, 3}));
        if (c.message.empty()) EXPECT_TRUE(log.entries().empty()) << log.dump();
        else EXPECT_TRUE(log.has(c.message, "error")) << log.dump();
    }
    TestUtil::LogCapture log;
    std::vector<Vec3> none;
    // A missing file is an ordinary situation, not an error: the load returns false and logs
    // nothing.
    EXPECT_FALSE(load_calibration_data_from_disk(dir + "/missing.bin", none, narrow));
    EXPECT_TRUE(log.entries().empty());

    // A second save keeps the first file as the backup; the folder is made when missing.
    ASSERT_TRUE(save_calibration_data_to_disk(path, grid, narrow));
    const std::vector<unsigned char> first = read_entire_file(path);
    std::vector<Vec3> second(grid.size(), Vec3{0, 0, -1});
    ASSERT_TRUE(save_calibration_data_to_disk(path, second, narrow));
    EXPECT_EQ(read_entire_file(path + ".bak"), first);
    std::vector<Vec3> loaded;
    ASSERT_TRUE(load_calibration_data_from_disk(path, loaded, narrow));
    EXPECT_EQ(loaded, second);
    EXPECT_TRUE(save_calibration_data_to_disk(dir + "/made/on/demand.bin", second, narrow));
}

}  // namespace
