/*
 * Follows a view from the window to the projection matrix: split_viewport cuts the window into
 * pixel rectangles, a layout function places each one as a flat screen around the eye, and
 * off_axis_projection builds the matrix for that screen. A screen is given by three corners, which
 * also fix the fourth. The layouts put screen edges on a circle of radius 1 around the eye, with
 * -Z straight ahead and y up, whereas pixel rows count downwards. Viewport lists are released by
 * hand or handed over to viewports_bounds.
 */
#include "math/projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <vector>

#include "math/mat4.h"
#include "math_test_util.h"

namespace {

using namespace Mirn;
using TestUtil::expect_mat_near;
using TestUtil::expect_vec_near;

const double kPi = 3.14159265358979323846;

// Copies the elements only; the list still belongs to the caller, who has to free it.
std::vector<Viewport> to_vector(const PodVec<Viewport>& list) { return std::vector<Viewport>(list.begin(), list.end()); }

// The caller owns the returned list; the bounds test passes it straight to viewports_bounds, which
// frees it.
PodVec<Viewport> make_list(std::initializer_list<Viewport> items) {
    PodVec<Viewport> list{};
    for (const Viewport& v : items) list.push(v);
    return list;
}

// Normalised device coordinates and depth of a view-space point.
Vec3 project(const Mat4& p, Vec3 point) {
    const float x = p.at(0, 0) * point.x + p.at(0, 1) * point.y + p.at(0, 2) * point.z + p.at(0, 3);
    const float y = p.at(1, 0) * point.x + p.at(1, 1) * point.y + p.at(1, 2) * point.z + p.at(1, 3);
    const float z = p.at(2, 0) * point.x + p.at(2, 1) * point.y + p.at(2, 2) * point.z + p.at(2, 3);
    // For a screen facing -Z this is -point.z, so a point level with the eye would divide by zero
    // below.
    const float w = p.at(3, 0) * point.x + p.at(3, 1) * point.y + p.at(3, 2) * point.z + p.at(3, 3);
    return {x / w, y / w, z / w};
}

void expect_screen_near(const ProjectionScreen& got, const ProjectionScreen& want) {
    {
        // Each trace sits in a block of its own so that its label ends with its corner and does
        // not show up in the messages of the next.
        SCOPED_TRACE("lower left");
        expect_vec_near(got.lower_left, want.lower_left);
    }
    {
        SCOPED_TRACE("lower right");
        expect_vec_near(got.lower_right, want.lower_right);
    }
    {
        SCOPED_TRACE("upper left");
        expect_vec_near(got.upper_left, want.upper_left);
    }
}

// The screen's corners must land on the corners of clip space, seen from the origin.
void expect_corners_fill_clip_space(const ProjectionScreen& s) {
    // The eye has to be the origin here: the matrix leaves out the eye's translation, and project
    // does not subtract it either. The corners are passed unrotated, so for a tilted screen the
    // matrix itself must turn them into the screen's frame.
    const Mat4 p = off_axis_projection(s, Vec3{0, 0, 0}, 0.1f);
    const Vec3 ll = project(p, s.lower_left), lr = project(p, s.lower_right), ul = project(p, s.upper_left);
    EXPECT_NEAR(ll.x, -1, 1e-4);
    EXPECT_NEAR(ll.y, -1, 1e-4);
    EXPECT_NEAR(lr.x, 1, 1e-4);
    EXPECT_NEAR(lr.y, -1, 1e-4);
    EXPECT_NEAR(ul.x, -1, 1e-4);
    EXPECT_NEAR(ul.y, 1, 1e-4);
}

TEST(Projection, SplitViewport) {
    PodVec<Viewport> three = split_viewport(Vec2i{3, 1}, Vec2i{1920, 1080});
    EXPECT_EQ(to_vector(three), (std::vector<Viewport>{{0, 0, 640, 1080}, {640, 0, 640, 1080}, {1280, 0, 640, 1080}}));
    // viewports_bounds takes over the list it is given, so a clone is passed to keep the original
    // valid for free().
    EXPECT_EQ(viewports_bounds(three.clone()), (ViewportBounds{0, 1920, 0, 1080}));
    three.free();

    PodVec<Viewport> grid = split_viewport(Vec2i{2, 2}, Vec2i{1001, 601});
    // Sizes are cut to whole pixels, 1001 / 2 to 500 and 601 / 2 to 300, so the last pixel column
    // and row stay uncovered and the bounds end at 1000 and 600. The order is column by column,
    // with y changing fastest.
    EXPECT_EQ(to_vector(grid), (std::vector<Viewport>{{0, 0, 500, 300}, {0, 300, 500, 300}, {500, 0, 500, 300},
                                                      {500, 300, 500, 300}}));
    EXPECT_EQ(viewports_bounds(std::move(grid)), (ViewportBounds{0, 1000, 0, 600}));
    EXPECT_EQ(grid.len, 0);  // taken over and freed
    EXPECT_EQ(grid.data, nullptr);
}

TEST(Projection, Bounds) {
    // An empty list leaves the starting values of the minimum and maximum search, so left is
    // greater than right; check for it before computing a width. The lowest int is written as a
    // subtraction because 2147483648 does not fit an int literal.
    EXPECT_EQ(viewports_bounds(PodVec<Viewport>{}), (ViewportBounds{2147483647, -2147483647 - 1, 2147483647, -2147483647 - 1}));
    // The fields are left, right, top, bottom: the right edge is 2560 + 800 = 3360, and the bottom
    // is the larger of 100 + 1080, 1440 and 300 + 600.
    EXPECT_EQ(viewports_bounds(make_list({{-1920, 100, 1920, 1080}, {0, 0, 2560, 1440}, {2560, 300, 800, 600}})),
              (ViewportBounds{-1920, 3360, 0, 1440}));
}

TEST(ProjectionDeathTest, ZeroColumnsOrRowsAreFatal) {
    const auto trap = testing::KilledBySignal(SIGTRAP);
    // The expected messages contain positions in projection.cpp, so moving the casts there means
    // updating these patterns. 1920 / 0 gives inf, while 0 / 0 gives a NaN whose printed sign may
    // differ, hence the optional minus.
    EXPECT_EXIT(split_viewport(Vec2i{0, 1}, Vec2i{1920, 1080}), trap, "\\[projection.cpp:30\\] Unable to cast inf to i32");
    EXPECT_EXIT(split_viewport(Vec2i{1, 0}, Vec2i{0, 0}), trap, "\\[projection.cpp:31\\] Unable to cast -?nan to i32");
}

TEST(Projection, IdenticalScreenAndSymmetricFrustum) {
    // Half of 90 degrees is 45, where sine and cosine are both 0.707, so the corner distances
    // agree on all three axes.
    const float h = float(std::sqrt(0.5));
    const ProjectionScreen s = screen_from_fov(Viewport{0, 0, 800, 800}, 90);
    expect_screen_near(s, ProjectionScreen{{-h, -h, -h}, {h, -h, -h}, {-h, h, -h}});
    const Mat4 want{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0.1f, 0}};
    expect_mat_near(off_axis_projection(s, Vec3{0, 0, 0}, 0.1f), want);

    // 60 degrees over 16:9: the vertical extent follows the aspect ratio.
    const ProjectionScreen wide = screen_from_fov(Viewport{0, 0, 1920, 1080}, 60);
    const Mat4 p = off_axis_projection(wide, Vec3{0, 0, 0}, 0.1f);
    // The angle is the horizontal one: half of 60 degrees gives a scale of 1.732 in x, and the
    // shorter side gets 1.732 * 16 / 9 = 3.079.
    EXPECT_NEAR(p.at(0, 0), 1 / std::tan(kPi / 6), 1e-5);
    EXPECT_NEAR(p.at(1, 1), 1 / std::tan(kPi / 6) * 1920 / 1080, 1e-4);
    EXPECT_NEAR(p.at(0, 2), 0, 1e-6);
    EXPECT_NEAR(p.at(1, 2), 0, 1e-6);
}

TEST(Projection, DepthIsReversedWithoutFarPlane) {
    const Mat4 p = off_axis_projection(screen_from_fov(Viewport{0, 0, 100, 100}, 90), Vec3{0, 0, 0}, 0.1f);
    // Depth is near / distance: 0.1 / 0.1 = 1 at the near plane, 0.1 / 0.2 = 0.5, and 0.1 / 1000 =
    // 0.0001, approaching 0 without reaching it. Nearer points therefore have the greater depth,
    // which a depth test has to respect.
    EXPECT_NEAR(project(p, Vec3{0, 0, -0.1f}).z, 1, 1e-6);
    EXPECT_NEAR(project(p, Vec3{0, 0, -0.2f}).z, 0.5, 1e-6);
    EXPECT_NEAR(project(p, Vec3{0, 0, -1000}).z, 0.0001, 1e-7);
}

TEST(Projection, OffCentreFrustum) {
    // Axis-aligned screen 2 in front of the eye, extending from x -1 to 3 and y -0.5 to 1.5:
    // at near 0.1 the frustum is left -0.05, right 0.15, bottom -0.025, top 0.075.
    const ProjectionScreen s{{-1, -0.5f, -2}, {3, -0.5f, -2}, {-1, 1.5f, -2}};
    const Mat4 p = off_axis_projection(s, Vec3{0, 0, 0}, 0.1f);
    // The scales are 2 * 0.1 / 0.2 = 1 and 2 * 0.1 / 0.1 = 2. The off-centre terms in the third
    // column are (right + left) / (right - left) = 0.1 / 0.2 = 0.5, and likewise 0.05 / 0.1 = 0.5
    // vertically.
    const Mat4 want{{1, 0, 0, 0, 0, 2, 0, 0, 0.5f, 0.5f, 0, -1, 0, 0, 0.1f, 0}};
    expect_mat_near(p, want);
    expect_corners_fill_clip_space(s);
    // An eye at the screen's centre line sees it symmetrically (its translation is not in P).
    const Mat4 centred = off_axis_projection(s, Vec3{1, 0.5f, 0}, 0.1f);
    // The screen's middle is ((-1 + 3) / 2, (-0.5 + 1.5) / 2) = (1, 0.5), so the shift terms
    // vanish, while size and distance, and with them the scales, stay the same.
    EXPECT_NEAR(centred.at(0, 2), 0, 1e-6);
    EXPECT_NEAR(centred.at(1, 2), 0, 1e-6);
    EXPECT_NEAR(centred.at(0, 0), 1, 1e-5);
    EXPECT_NEAR(centred.at(1, 1), 2, 1e-5);
}

TEST(Projection, HorizontalLayout) {
    const float h = float(std::sqrt(0.5));
    // One viewport covering the bounds, 90 degrees: edges at +-45 degrees; height scaled by the
    // pixel size chord / width = sqrt(2) / 1000.
    const Viewport whole{0, 0, 1000, 500};
    const ViewportBounds wholeBounds{0, 1000, 0, 500};
    const float yt = 500 * std::sqrt(2.0f) / 1000 / 2;
    expect_screen_near(screen_horizontal_layout(whole, wholeBounds, 90, 0),
                       ProjectionScreen{{-h, -yt, -h}, {h, -yt, -h}, {-h, yt, -h}});

    // Three equal viewports over 180 degrees: each spans 60 degrees, the chord of 60 degrees is 1.
    const ViewportBounds b{0, 1920, 0, 1080};
    // A chord of 1 over 640 pixels sets the scale for the height as well, which keeps pixels
    // square: 1080 / 640 / 2 = 0.84 on either side of the middle.
    const float top = 1080.0f / 640 / 2;
    const float s30 = 0.5f, c30 = float(std::cos(kPi / 6));
    // The edges lie at -90, -30, 30 and 90 degrees, each at (sin, -cos). Neighbours share an edge,
    // so the image continues without a seam.
    expect_screen_near(screen_horizontal_layout(Viewport{0, 0, 640, 1080}, b, 180, 0),
                       ProjectionScreen{{-1, -top, 0}, {-s30, -top, -c30}, {-1, top, 0}});
    const ProjectionScreen middle = screen_horizontal_layout(Viewport{640, 0, 640, 1080}, b, 180, 0);
    expect_screen_near(middle, ProjectionScreen{{-s30, -top, -c30}, {s30, -top, -c30}, {-s30, top, -c30}});
    expect_screen_near(screen_horizontal_layout(Viewport{1280, 0, 640, 1080}, b, 180, 0),
                       ProjectionScreen{{s30, -top, -c30}, {1, -top, 0}, {s30, top, -c30}});
    const Mat4 pm = off_axis_projection(middle, Vec3{0, 0, 0}, 0.1f);
    EXPECT_NEAR(pm.at(0, 2), 0, 1e-5);  // straight ahead
    EXPECT_NEAR(pm.at(1, 2), 0, 1e-5);

    // A gap angle turns the edges inward without changing the height.
    const float g = 0.1f;
    // The gap is in radians although the field of view is in degrees. Each edge turns in by 0.1,
    // which narrows the chord from 1 to about 0.82, but the height keeps the pixel scale of the
    // full chord.
    const float a = float(kPi / 6) - g;
    expect_screen_near(screen_horizontal_layout(Viewport{640, 0, 640, 1080}, b, 180, g),
                       ProjectionScreen{{-std::sin(a), -top, -std::cos(a)}, {std::sin(a), -top, -std::cos(a)},
                                        {-std::sin(a), top, -std::cos(a)}});

    // A second row (viewports stacked inside the arc) moves down by its pixel offset.
    const ViewportBounds twoRows{0, 1000, 0, 1000};
    const ProjectionScreen lowerRow = screen_horizontal_layout(Viewport{0, 500, 1000, 500}, twoRows, 90, 0);
    // The bounds are centred on pixel row 500, where this viewport starts, so its upper edge is at
    // height 0 and its lower edge 500 pixels below.
    EXPECT_NEAR(lowerRow.upper_left.y, 0, 1e-6);
    EXPECT_NEAR(lowerRow.lower_left.y, -500 * std::sqrt(2.0f) / 1000, 1e-6);

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The outer two screens are tilted towards the eye, which exercises the rotation inside
        // the matrix as well as the frustum.
        expect_corners_fill_clip_space(screen_horizontal_layout(Viewport{640 * i, 0, 640, 1080}, b, 150, 0.05f));
    }
}

TEST(Projection, VerticalLayout) {
    const float h = float(std::sqrt(0.5));
    const Viewport whole{0, 0, 500, 1000};
    // The roles are swapped against the horizontal layout: the height follows the arc, and the
    // width takes its scale from the chord per pixel row.
    const float xl = -500 * std::sqrt(2.0f) / 1000 / 2;
    expect_screen_near(screen_vertical_layout(whole, ViewportBounds{0, 500, 0, 1000}, 90),
                       ProjectionScreen{{xl, -h, -h}, {-xl, -h, -h}, {xl, h, -h}});

    // Two rows over 120 degrees: the top row spans 60..0 degrees and looks up.
    const ViewportBounds b{0, 800, 0, 1200};
    const ProjectionScreen topRow = screen_vertical_layout(Viewport{0, 0, 800, 600}, b, 120);
    const float k = 1.0f / 600;  // chord of 60 degrees is 1
    const float s60 = float(std::sin(kPi / 3)), c60 = 0.5f;
    // The lower edge, at 0 degrees, is straight ahead at z -1; the upper edge, at 60 degrees, is
    // higher and closer in z. The bottom row starts at the same edge, so the two meet.
    expect_screen_near(topRow, ProjectionScreen{{-400 * k, 0, -1}, {400 * k, 0, -1}, {-400 * k, s60, -c60}});
    const ProjectionScreen bottomRow = screen_vertical_layout(Viewport{0, 600, 800, 600}, b, 120);
    expect_screen_near(bottomRow, ProjectionScreen{{-400 * k, -s60, -c60}, {400 * k, -s60, -c60}, {-400 * k, 0, -1}});
    expect_corners_fill_clip_space(topRow);
    expect_corners_fill_clip_space(bottomRow);
}

TEST(Projection, FallbackScreen) {
    // Needs no viewport or angle: the screen is 1.4 wide and 0.9 high at distance 1, about 70
    // degrees across.
    expect_screen_near(fallback_projection_screen(),
                       ProjectionScreen{{-0.7f, -0.45f, -1}, {0.7f, -0.45f, -1}, {-0.7f, 0.45f, -1}});
}

}  // namespace
