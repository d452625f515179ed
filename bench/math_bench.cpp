// Per-frame math of picking and projection: ray queries, matrix inverse, rotation conversion,
// and growth of the plain-data vector.
#include <benchmark/benchmark.h>

#include "math/mat4.h"
#include "math/projection.h"
#include "math/quat.h"
#include "math/ray.h"
#include "math/rotation.h"
#include "utils/pod_vec.h"

namespace {

using namespace Mirn;

// The origin moves a little after each call, so the input changes every iteration and the compiler
// cannot compute one answer and reuse it. The direction is not of unit length: the triangle's
// plane z = 0 lies 5 / 2 = 2.5 direction lengths away.
void BM_RayTriangle(benchmark::State& state) {
    const Triangle tri{{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}};
    Ray ray{{0, 0, 5}, {0, 0, -2}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(intersect_ray_triangle(ray, tri));
        ray.origin.x += 1e-7f;
    }
}
BENCHMARK(BM_RayTriangle);

void BM_RayBox(benchmark::State& state) {
    // The first two axes are turned 45 degrees about z and the third is perpendicular to the ray,
    // so the query meets both slanted faces and faces parallel to the ray.
    const OrientedBox box{{0, 0, 0}, {{1, 1, 0}, {-1, 1, 0}, {0, 0, 1}}};
    Ray ray{{5, 0.3f, 0.2f}, {-1, 0, 0}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(intersect_ray_box(ray, box));
        ray.origin.y += 1e-7f;
    }
}
BENCHMARK(BM_RayBox);

void BM_RayEllipsoid(benchmark::State& state) {
    const Ellipsoid el{{1, 2, 3}, {{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    Ray ray{{1, 2, 10}, {0, 0, -1}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(intersect_ray_ellipsoid(ray, el));
        // Near x = 1 neighbouring floats are about 1.2e-7 apart, so this step still moves the
        // origin by one float; a step under half that spacing would round away.
        ray.origin.x += 1e-7f;
    }
}
BENCHMARK(BM_RayEllipsoid);

void BM_Mat4Inverse(benchmark::State& state) {
    Mat4 m{{2, 0.5f, -1, 0, 0.3f, 3, 0.2f, 0, -0.7f, 0.1f, 1.5f, 0, 4, -2, 6, 1}};
    for (auto _ : state) {
        // Each result is the next input, so the calls form a chain and cannot overlap or be
        // hoisted. The start matrix must be invertible, as m swings between it and its inverse.
        benchmark::DoNotOptimize(m = mat4_inverse(m));
    }
}
BENCHMARK(BM_Mat4Inverse);

void BM_RotationToQuaternion(benchmark::State& state) {
    Rotation r = Rotation::fromEulerDegrees(Vec3{10, 20, 30});
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.toQuaternion(RotationOrder::x_y_z));
        r.values[0] += 1e-4f;
    }
}
BENCHMARK(BM_RotationToQuaternion);

void BM_OffAxisProjection(benchmark::State& state) {
    const ProjectionScreen s = screen_horizontal_layout(Viewport{640, 0, 640, 1080}, ViewportBounds{0, 1920, 0, 1080}, 180, 0.01f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(off_axis_projection(s, Vec3{0, 0, 0}, 0.1f));
    }
}
BENCHMARK(BM_OffAxisProjection);

void BM_PodVecPush(benchmark::State& state) {
    for (auto _ : state) {
        // Starting empty each iteration keeps the growth steps, and the release below, inside the
        // measured time.
        PodVec<int32_t> v{};
        for (int32_t i = 0; i < 1000; ++i) v.push(i);
        benchmark::DoNotOptimize(v.data);
        v.free();
    }
    // The factor must match the inner loop's bound, or the reported pushes per second are wrong.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PodVecPush);

}  // namespace

BENCHMARK_MAIN();
