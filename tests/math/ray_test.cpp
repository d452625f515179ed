/*
 * Exercises the ray tests against flat shapes and solids, and the closest approach of two rays.
 * Tables of rays go through check, which compares the kind of result and, for a hit, the segment
 * from the ray's origin to the hit point. Directions are often not of unit length, because the
 * segment must not depend on that. Shapes are built from a centre or corner plus axis vectors
 * whose lengths carry the size.
 */
#include "math/ray.h"

#include <gtest/gtest.h>

#include <csignal>

#include "math/mat4.h"
#include "math_test_util.h"
#include "math/quat.h"
#include "math/vec_ops.h"

namespace {

using namespace Mirn;
using TestUtil::expect_mat_near;
using TestUtil::expect_vec_near;

// The direction is compared only when the kind is Hit; for the other kinds it stays zero and is
// ignored.
struct Expect {
    RayHitKind kind;
    Vec3 direction;  // on a hit: from the origin to the hit point
};

void check(const char* name, const RayHit& got, const Ray& ray, const Expect& want) {
    SCOPED_TRACE(name);
    // Cast to int so that a failure prints readable numbers for the scoped enum.
    EXPECT_EQ(static_cast<int>(got.kind), static_cast<int>(want.kind));
    // If the kinds differ, the line above has already reported it, and comparing the segment of a
    // result that is no hit would only add noise.
    if (want.kind == RayHitKind::Hit && got.hit()) {
        expect_vec_near(got.segment.origin, ray.origin, 1e-4f);
        expect_vec_near(got.segment.direction, want.direction, 1e-4f);
        expect_vec_near(got.point(), ray.origin + want.direction, 1e-4f);
    }
}

const Expect kMiss{RayHitKind::Miss, {}};
Expect hit(Vec3 d) { return {RayHitKind::Hit, d}; }

TEST(Ray, TransformAndSample) {
    Mat4 m = mat4_from_quat(quat_from_angle_axis(3.1415927f / 2, Vec3{0, 0, 1}));
    m[12] = 10;
    // The origin turns from (1, 0, 0) to (0, 1, 0) and then shifts by 10 in x. The direction keeps
    // its length of 2, so at(1.5) moves 3 units along y, from 1 to 4.
    const Ray r = Ray{Vec3{1, 0, 0}, Vec3{2, 0, 0}}.transform(m);
    expect_vec_near(r.origin, Vec3{10, 1, 0});
    expect_vec_near(r.direction, Vec3{0, 2, 0});  // no translation, no normalisation
    expect_vec_near(r.at(1.5f), Vec3{10, 4, 0});
    const RayHit none;
    EXPECT_EQ(none.kind, RayHitKind::Miss);
    EXPECT_FALSE(none.hit());
}

TEST(Ray, Ellipse) {
    // The normal has length 5 to show that it need not be a unit vector; the axes are half the
    // ellipse's width and height.
    const Ellipse e{{0, 0, 0}, {0, 0, 5}, {2, 0, 0}, {0, 1, 0}};
    struct Case {
        const char* name;
        Ray ray;
        Expect want;
    };
    // Inside means (x/2)^2 + y^2 <= 1: the point (1.9, 0.5) gives 0.9025 + 0.25 = 1.15 and misses
    // although both coordinates are within the axes. Either face can be hit.
    for (const Case& c : {Case{"inside long axis", {{1.5f, 0, 3}, {0, 0, -1}}, hit({0, 0, -3})},
                          Case{"beyond short axis", {{0, 1.2f, 3}, {0, 0, -1}}, kMiss},
                          Case{"in the bounding box, outside the ellipse", {{1.9f, 0.5f, 3}, {0, 0, -7}}, kMiss},
                          Case{"back face", {{0.5f, 0.5f, -3}, {0, 0, 2}}, hit({0, 0, 3})},
                          Case{"slanted", {{-2, 0, 2}, {1, 0, -1}}, hit({2, 0, -2})},
                          Case{"pointing away", {{0, 0, 3}, {0, 0, 1}}, kMiss},
                          Case{"parallel", {{-5, 0, 0}, {1, 0, 0}}, kMiss}}) {
        check(c.name, intersect_ray_ellipse(c.ray, e), c.ray, c.want);
    }
    const Ellipse zero{{0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 1, 0}};
    // A collapsed ellipse is reported as a plain miss. The empty ray passed to check is harmless,
    // as a miss compares no origin.
    check("zero axis", intersect_ray_ellipse(Ray{{0, 0, 3}, {0, 0, -1}}, zero), {}, kMiss);
}

TEST(Ray, Rectangle) {
    // The last two values are edge vectors from the corner and not opposite corners, so the
    // rectangle spans -1 to 1 in x and y.
    const Rect3 rect{{-1, -1, 0}, {2, 0, 0}, {0, 2, 0}};
    struct Case {
        const char* name;
        Ray ray;
        Expect want;
    };
    // The edges belong to the rectangle: (1, 1) hits, while y = -1.01 already misses. A direction
    // of length 2 still yields the full 5 units to the plane.
    for (const Case& c : {Case{"centre, measured along the unit direction", {{0, 0, 5}, {0, 0, -2}}, hit({0, 0, -5})},
                          Case{"corner is inclusive", {{1, 1, 5}, {0, 0, -1}}, hit({0, 0, -5})},
                          Case{"right of the rectangle", {{1.5f, 0, 5}, {0, 0, -1}}, kMiss},
                          Case{"below the rectangle", {{0, -1.01f, 5}, {0, 0, -1}}, kMiss},
                          Case{"behind the origin", {{0, 0, 5}, {0, 0, 1}}, kMiss},
                          Case{"in the plane", {{-5, 0, 0}, {1, 0, 0}}, kMiss},
                          Case{"from below", {{0.5f, -0.5f, -1}, {0, 0, 4}}, hit({0, 0, 1})}}) {
        check(c.name, intersect_ray_rectangle(c.ray, rect), c.ray, c.want);
    }
}

TEST(Ray, Triangle) {
    const Triangle tri{{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}};
    struct Case {
        const char* name;
        Ray ray;
        Expect want;
    };
    // The hypotenuse is the line x + y = 0. The first ray lands exactly on it at (0, 0), so an
    // edge counts as a hit, while (0.5, 0.5) is beyond it. The slanted ray reaches the plane at t
    // = 0.5, at (-0.5, -0.5, 0).
    for (const Case& c : {Case{"t = 2.5 along the unnormalised direction", {{0, 0, 5}, {0, 0, -2}}, hit({0, 0, -5})},
                          Case{"near the right-angle corner", {{-0.9f, -0.9f, 1}, {0, 0, -1}}, hit({0, 0, -1})},
                          Case{"beyond the hypotenuse", {{0.5f, 0.5f, 5}, {0, 0, -1}}, kMiss},
                          Case{"left of the triangle", {{-1.5f, 0, 5}, {0, 0, -1}}, kMiss},
                          Case{"behind", {{0, 0, 5}, {0, 0, 2}}, kMiss},
                          Case{"in the plane", {{-5, -0.5f, 0}, {1, 0, 0}}, kMiss},
                          Case{"slanted from below", {{-1, -0.5f, -1}, {1, 0, 2}}, hit({0.5f, 0, 1})}}) {
        check(c.name, intersect_ray_triangle(c.ray, tri), c.ray, c.want);
    }
    // For the tiny triangle below, edges of 0.002 give a cross product of only 4e-6, which a fixed
    // threshold could mistake for a parallel ray.
    const Ray down{{0, 0, 5}, {0, 0, -1}};
    // Parallel is a matter of angle: a millimetre triangle is hit like a large one.
    check("a millimetre triangle",
          intersect_ray_triangle(down, Triangle{{-0.001f, -0.001f, 0}, {0.001f, -0.001f, 0}, {-0.001f, 0.001f, 0}}),
          down, hit({0, 0, -5}));
    // A triangle without area is told apart from a miss. The collinear corners are all distinct,
    // so comparing corners for equality would not be enough; the cross product of the edges is
    // zero in both cases.
    check("equal corners", intersect_ray_triangle(down, Triangle{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}), down,
          {RayHitKind::Degenerate, {}});
    check("collinear corners", intersect_ray_triangle(down, Triangle{{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}), down,
          {RayHitKind::Degenerate, {}});
}

TEST(Ray, OrientedBox) {
    // The vectors are half-axes from the centre, so this box reaches 1, 2 and 3 units to each
    // side.
    const OrientedBox box{{0, 0, 0}, {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}};
    // Square of half-diagonal 2 in the xy plane: corners at (+-2, 0) and (0, +-2).
    const OrientedBox diamond{{0, 0, 0}, {{1, 1, 0}, {-1, 1, 0}, {0, 0, 1}}};
    const OrientedBox moved{{10, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    struct Case {
        const char* name;
        const OrientedBox* box;
        Ray ray;
        Expect want;
    };
    // A ray enters the box where it enters the last of the three slabs. For the diagonal ray the
    // entries are at t = 2/3 in x, 1/2 in y and 2/5 in z, so 2/3 counts and the segment is -2/3 *
    // (3, 4, 5). From inside, the hit is where the ray leaves. A ray parallel to a slab misses
    // only if it starts outside that slab.
    for (const Case& c : {Case{"front face", &box, {{5, 0, 0}, {-1, 0, 0}}, hit({-4, 0, 0})},
                          Case{"unnormalised direction", &box, {{5, 0, 0}, {-10, 0, 0}}, hit({-4, 0, 0})},
                          Case{"inside: exit side", &box, {{0, 0, 0}, {0, 1, 0}}, hit({0, 2, 0})},
                          Case{"inside, off centre", &box, {{0.5f, 1, 0}, {0, 0, -1}}, hit({0, 0, -3})},
                          Case{"parallel within the slab", &box, {{0.5f, 5, 0}, {0, -1, 0}}, hit({0, -3, 0})},
                          Case{"parallel outside the slab", &box, {{1.5f, 5, 0}, {0, -1, 0}}, kMiss},
                          Case{"passes beside", &box, {{5, 2.5f, 0}, {-1, 0, 0}}, kMiss},
                          Case{"box behind", &box, {{5, 0, 0}, {1, 0, 0}}, kMiss},
                          Case{"diagonal", &box, {{3, 4, 5}, {-3, -4, -5}}, hit({-2, -8.0f / 3, -10.0f / 3})},
                          Case{"rotated box, corner", &diamond, {{5, 0, 0}, {-1, 0, 0}}, hit({-3, 0, 0})},
                          Case{"rotated box, miss past the corner", &diamond, {{5, 2.1f, 0}, {-1, 0, 0}}, kMiss},
                          Case{"moved box", &moved, {{0, 0, 0}, {1, 0, 0}}, hit({9, 0, 0})}}) {
        check(c.name, intersect_ray_box(c.ray, *c.box), c.ray, c.want);
    }
    const OrientedBox flat{{0, 0, 0}, {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}};
    // A box with a zero half-axis is a miss, even though this ray runs through its centre.
    check("zero axis", intersect_ray_box(Ray{{0, 0, 5}, {0, 0, -1}}, flat), {}, kMiss);
}

TEST(Ray, Ellipsoid) {
    const Ellipsoid longX{{0, 0, 0}, {{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const Ellipsoid moved{{1, 2, 3}, {{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // The first axis points along y with length 2, so the ray along y stops at 2 and the one along
    // x at 1; code that ignored the axes' directions would swap them.
    const Ellipsoid longY{{0, 0, 0}, {{0, 2, 0}, {-1, 0, 0}, {0, 0, 1}}};  // axes rotated: long along y
    struct Case {
        const char* name;
        const Ellipsoid* el;
        Ray ray;
        Expect want;
    };
    // At y = 0.6 the surface is at x = 2 * sqrt(1 - 0.36) = 1.6, giving 1.6 - 5 = -3.4. From
    // inside, the far intersection counts, since the near one is behind the origin.
    for (const Case& c : {Case{"through the centre along -x", &longX, {{5, 0, 0}, {-1, 0, 0}}, hit({-3, 0, 0})},
                          Case{"along -z", &longX, {{0, 0, 5}, {0, 0, -2}}, hit({0, 0, -4})},
                          Case{"off axis: x^2/4 + y^2 = 1 at y 0.6", &longX, {{5, 0.6f, 0}, {-1, 0, 0}}, hit({-3.4f, 0, 0})},
                          Case{"passes above", &longX, {{5, 1.5f, 0}, {-1, 0, 0}}, kMiss},
                          Case{"inside: exit", &longX, {{0, 0, 0}, {0, 1, 0}}, hit({0, 1, 0})},
                          Case{"behind", &longX, {{5, 0, 0}, {1, 0, 0}}, kMiss},
                          Case{"moved", &moved, {{1, 2, 10}, {0, 0, -1}}, hit({0, 0, -6})},
                          Case{"rotated axes", &longY, {{0, 5, 0}, {0, -1, 0}}, hit({0, -3, 0})},
                          Case{"rotated axes, short side", &longY, {{5, 0, 0}, {-1, 0, 0}}, hit({-4, 0, 0})}}) {
        check(c.name, intersect_ray_ellipsoid(c.ray, *c.el), c.ray, c.want);
    }
}

TEST(Ray, ClosestPoints) {
    Vec3 mid, pa, pb;
    float s = 0, t = 0;
    const Ray a{{0, 0, 0}, {1, 0, 0}};
    // s and t count in lengths of each ray's own direction, and mid is halfway between the two
    // closest points.
    EXPECT_TRUE(closest_points_of_rays(a, Ray{{1, -1, 1}, {0, 1, 0}}, &mid, &pa, &pb, &s, &t));
    EXPECT_FLOAT_EQ(s, 1);
    EXPECT_FLOAT_EQ(t, 1);
    expect_vec_near(pa, Vec3{1, 0, 0});
    expect_vec_near(pb, Vec3{1, 0, 1});
    expect_vec_near(mid, Vec3{1, 0, 0.5f});

    // Reversing the second ray puts the closest point behind its origin, at t = -1. The result
    // turns false, yet the outputs still describe the closest points of the full lines. The two
    // point outputs may be null.
    EXPECT_FALSE(closest_points_of_rays(a, Ray{{1, -1, 1}, {0, -1, 0}}, &mid, nullptr, nullptr, &s, &t));
    EXPECT_FLOAT_EQ(t, -1);
    expect_vec_near(mid, Vec3{1, 0, 0.5f});

    // Two cameras looking at (2, 3, 4) from different places meet there.
    EXPECT_TRUE(closest_points_of_rays(Ray{{0, 0, 0}, {2, 3, 4}}, Ray{{10, 0, 0}, {-8, 3, 4}}, &mid));
    expect_vec_near(mid, Vec3{2, 3, 4}, 1e-4f);

    // Parallel: s is 0 and a's origin is projected onto b.
    EXPECT_FALSE(closest_points_of_rays(a, Ray{{3, 1, 0}, {2, 0, 0}}, &mid, &pa, &pb, &s, &t));
    EXPECT_EQ(s, 0);
    // a's origin is 3 units back along b, whose direction has length 2, so t = -3 / 2. The outputs
    // are filled in here too, although the result is false.
    EXPECT_FLOAT_EQ(t, -1.5f);
    expect_vec_near(pb, Vec3{0, 1, 0});
    expect_vec_near(mid, Vec3{0, 0.5f, 0});
}

TEST(RayDeathTest, MidpointIsRequired) {
    // The two rays are neither parallel nor degenerate, so the null midpoint alone brings the
    // process down; unlike the other outputs it is not optional.
    EXPECT_EXIT(closest_points_of_rays(Ray{{0, 0, 0}, {1, 0, 0}}, Ray{{0, 1, 0}, {0, 0, 1}}, nullptr),
                testing::KilledBySignal(SIGTRAP), "Assertion failed: src/math/ray, 48");
}

}  // namespace
