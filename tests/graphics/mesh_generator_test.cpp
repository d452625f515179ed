/*
 * Checks the generated meshes as plain float lists, without a GL context. The tests cover the text
 * key made from a descriptor, the refusal of unusable parameters, and the positions and vertex
 * counts that the generators return. Positions come as three floats per vertex, and most expected
 * counts are written as formulas so that the structure behind them can be read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphics/mesh/mesh_generator.h"

namespace {

using Desc = Mirn::MeshGeneratorDesc;

int vertices(const std::vector<float>& p) { return static_cast<int>(p.size() / 3); }

// Compares one vertex, counted in vertices and not floats: vertex 11 starts at float 33. The
// caller must check the vertex count first, as the index is not checked here.
void expect_point(const std::vector<float>& p, int vertex, float x, float y, float z, float eps = 1e-6f) {
    SCOPED_TRACE(vertex);
    EXPECT_NEAR(p[3 * vertex], x, eps);
    EXPECT_NEAR(p[3 * vertex + 1], y, eps);
    EXPECT_NEAR(p[3 * vertex + 2], z, eps);
}

TEST(MeshGenerator, KeysNameKindAndParameters) {
    struct Case {
        Desc desc;
        const char* key;
    };
    // Floats appear with six decimals and a bool as 0 or 1. The board's two counts stand in
    // reverse order of its arguments, and a default descriptor has an empty key. As meshes are
    // cached by key, a change of format must still keep different parameters apart.
    for (const Case& c : {Case{Desc::equirectangularSphere(64, 128), "equirectangular_sphere_generator_64_128"},
                          Case{Desc::calibrationSphere(8, 16), "calibration_sphere_generator_8_16"},
                          Case{Desc::calibrationCylinder(8, 16, 1.0f), "calibration_sphere_generator_8_16_1.000000"},
                          Case{Desc::camera(90, 1.5f, 2, true), "camera_90.000000_1.500000_2.000000_1"},
                          Case{Desc::calibrationBoard(7, 5, 0.1f), "calibration_board_5_7_0.100000"},
                          Case{Desc::grid(0.1f, 50, 10), "grid_0.100000_50_10"},
                          Case{Desc::grid(1, -5, 0), "grid_1.000000_-5_0"},
                          Case{Desc::focusIndicator(), "focus_indicator"}, Case{Desc{}, ""}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Mirn::mesh_generator_key(c.desc), c.key);
    }
}

TEST(MeshGenerator, RefusesZeroAndAbsurdSizes) {
    // NaN compares false with everything, so a test such as "x <= 0" alone would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The 100000 x 100000 sphere would need R (2S + 4), about 2 * 10^10 vertices, more than a
    // 32-bit count can hold.
    for (const Desc& d : {Desc::equirectangularSphere(0, 4), Desc::equirectangularSphere(4, 0),
                          Desc::equirectangularSphere(-1, 4), Desc::equirectangularSphere(100000, 100000),
                          Desc::calibrationSphere(4, -2), Desc::calibrationCylinder(4, 4, 0),
                          Desc::calibrationCylinder(4, 4, nan), Desc::camera(0, 1, 0, false),
                          Desc::camera(180, 1, 0, false), Desc::camera(nan, 1, 0, false),
                          Desc::camera(90, 1, -1, true), Desc::calibrationBoard(0, 3, 1),
                          Desc::calibrationBoard(3, 3, -1), Desc::grid(0, 10, 0), Desc::grid(1, -1, 0),
                          Desc::grid(1, 10, -3), Desc::grid(1, 2000000, 0), Desc{7}}) {
        SCOPED_TRACE(Mirn::mesh_generator_key(d));
        EXPECT_FALSE(Mirn::mesh_generator_error(d).empty());
    }
    // These sit on the edge of what is allowed: an aspect of 0, a grid of 0 lines to each side,
    // and a field of view of 0, which is refused for a perspective camera but accepted for an
    // orthographic one.
    for (const Desc& d : {Desc::equirectangularSphere(64, 128), Desc::calibrationCylinder(1, 4, 1),
                          Desc::camera(90, 0, 0, false), Desc::camera(0, 1, 3, true), Desc::calibrationBoard(1, 1, 1),
                          Desc::grid(1, 0, 0), Desc::focusIndicator()}) {
        SCOPED_TRACE(Mirn::mesh_generator_key(d));
        EXPECT_EQ(Mirn::mesh_generator_error(d), "");
    }
}

TEST(MeshGenerator, EquirectangularSphereIsOneStripFromTopToBottom) {
    std::vector<float> tex;
    const std::vector<float> p = Mirn::generate_equirectangular_sphere(1, 4, tex);
    // One ring and four segments give 1 * (2 * 4 + 4) = 12 vertices, with two texture floats for
    // each.
    ASSERT_EQ(vertices(p), 12);  // R (2S + 4)
    ASSERT_EQ(tex.size(), 24u);
    expect_point(p, 0, 0, 1, 0);  // P(0, 0)
    EXPECT_EQ(tex[0], 1.0f);
    EXPECT_EQ(tex[1], 1.0f);
    expect_point(p, 11, 0, -1, 0);  // P(pi, 2 pi)
    EXPECT_EQ(tex[22], 0.0f);
    EXPECT_NEAR(tex[23], 0.0f, 1e-6f);
    // Every vertex lies on the unit sphere; u falls around it, v from the top down.
    std::vector<float> tex2;
    const std::vector<float> q = Mirn::generate_equirectangular_sphere(8, 16, tex2);
    EXPECT_EQ(vertices(q), 8 * 36);
    for (int i = 0; i < vertices(q); ++i) {
        ASSERT_NEAR(std::hypot(q[3 * i], q[3 * i + 1], q[3 * i + 2]), 1.0f, 1e-5f);
        // The tolerance is wide because height is not linear in the angle: 45 degrees below the
        // top pole the height maps to 0.85, while an even step in angle gives v = 0.75.
        ASSERT_NEAR(tex2[2 * i + 1], 0.5f * (q[3 * i + 1] + 1.0f), 0.25f);
    }
}

TEST(MeshGenerator, LineKindsGiveTheirVertexCounts) {
    const std::vector<float> sphere = Mirn::generate_calibration_sphere(2, 4);
    EXPECT_EQ(vertices(sphere), 40);
    expect_point(sphere, 0, 0, 1, 0);
    expect_point(sphere, 1, 1, 0, 0);

    const std::vector<float> cylinder = Mirn::generate_calibration_cylinder(1, 4, 1);
    // Five lines of two vertices, all at height 0, as a single ring has no other ring to link to.
    EXPECT_EQ(vertices(cylinder), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(cylinder[3 * i + 1], 0.0f);
    // Three rings: rings at -d, 0, d with d = 2 pi / S; the upper two link to the one above.
    const std::vector<float> cylinder3 = Mirn::generate_calibration_cylinder(3, 4, 1);
    // The two linked rings have 5 * 4 = 20 vertices each and the remaining one 10, which makes 50.
    EXPECT_EQ(vertices(cylinder3), 2 * 5 * 4 + 10);
    EXPECT_NEAR(cylinder3[1], -6.2831855f / 4, 1e-5f);

    EXPECT_EQ(vertices(Mirn::generate_grid(1, 2, 2)), 8);
    EXPECT_EQ(vertices(Mirn::generate_grid(1, 2, 0)), 20);
    // There are 2 * 50 + 1 = 101 line positions per direction. The 11 multiples of 10 from -50 to
    // 50 are left out, and the other 90 need two vertices in each of two directions. With 0 as the
    // last argument nothing is left out.
    EXPECT_EQ(vertices(Mirn::generate_grid(0.1f, 50, 10)), 4 * (101 - 11));
    EXPECT_EQ(vertices(Mirn::generate_focus_indicator()), 4);
}

TEST(MeshGenerator, CameraFrustumAndOrthographicBox) {
    const std::vector<float> persp = Mirn::generate_camera(90, 1, 0, false);
    ASSERT_EQ(vertices(persp), 20);
    expect_point(persp, 0, -0.2f, -0.2f, -0.2f);  // w = h = 0.2 tan 45
    expect_point(persp, 1, 0, 0, 0);
    expect_point(persp, 19, 0, 0.2f * 1.15f, -0.2f);  // tip of the up mark

    const std::vector<float> ortho = Mirn::generate_camera(0, 2, 4, true);
    ASSERT_EQ(vertices(ortho), 28);
    // The scale of 4 is the full width, so w = 4 / 2 = 2, and h = w / aspect = 2 / 2 = 1.
    expect_point(ortho, 0, 2, -1, 0);  // w = 2, h = 1

    // Dividing by an aspect of 0 would give infinity; the height must come out huge but finite.
    const std::vector<float> flat = Mirn::generate_camera(90, 0, 0, false);
    EXPECT_TRUE(std::isfinite(flat[1]));
    EXPECT_GT(std::fabs(flat[1]), 1e5f);
}

TEST(MeshGenerator, CalibrationBoardHasCrossesBorderAndArrow) {
    const std::vector<float> board = Mirn::generate_calibration_board(1, 1, 1);
    // One cross takes 4 vertices; the border's 8 and the arrow's 6 are fixed, so a board has 4 *
    // crosses + 14.
    ASSERT_EQ(vertices(board), 18);
    expect_point(board, 0, -0.25f, 0, 0);
    expect_point(board, 1, 0.25f, 0, 0);
    expect_point(board, 4, 1, 1, 0);    // border corner
    expect_point(board, 12, 0, 1.3f, 0);  // arrow tip
    expect_point(board, 13, 0, 1.1f, 0);  // hx = 0: the arrow's sides are vertical
    expect_point(board, 17, 0, 1.3f, 0);  // and its stub has no length
    EXPECT_EQ(vertices(Mirn::generate_calibration_board(7, 5, 0.1f)), 4 * 35 + 14);
}

}  // namespace
