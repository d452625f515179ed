/*
 * Draws a perspective picture backwards: it walks the output pixels, finds where each one falls in
 * the fisheye frame and fetches the nearest source texel. The entry at the end checks its
 * arguments, takes one packed copy of the frame, folds the matrices into a single unproject matrix
 * and puts everything in a CameraViewJob. The AVX2 loop gets the job first and the scalar loop
 * takes over when it declines. Both loops end in copy_texel and write only pixels that hit the
 * lens, so the output must be black beforehand. A change to the arithmetic of one loop must be
 * made in the other too, or their images drift apart.
 */
#include "services/plugin_impl/plugin_render_camera_view.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "math/mat4.h"
#include "services/plugin_impl/plugin_global_functions.h"
#include "services/plugin_impl/plugin_ray_functions.h"

namespace Mirn {

namespace {

// A source pixel is read only when its rounded coordinates are this small: no float-to-integer
// conversion of a wild value, and the index below stays in 64 bits.
constexpr float kCoordinateLimit = 1e9f;

// Copies the source texel under a projected point to output pixel `index`, when the rounded
// coordinates address bytes inside the source.
void copy_texel(const CameraViewJob& job, float px, float py, int64_t index) {
    // Rounds in the current mode, by default halves to the even neighbour: 2.5 gives 2 and 3.5
    // gives 4.
    const float u = std::nearbyint(px);
    const float v = std::nearbyint(py);
    // Written as a negated "less than" so that NaN, for which both comparisons are false, returns
    // here as well.
    if (!(std::fabs(u) < kCoordinateLimit && std::fabs(v) < kCoordinateLimit)) return;
    // Byte offset of a packed RGB texel, rows from the top. In a 4 x 2 source of 24 bytes, u = 3
    // and v = 1 give 9 + 12 = 21, and 21 + 2 is the last byte.
    const int64_t at = 3 * static_cast<int64_t>(u) + 3 * static_cast<int64_t>(job.lens.width) * static_cast<int64_t>(v);
    if (at < 0 || at + 2 >= job.sourceLen) return;
    std::memcpy(job.out + 3 * index, job.source + at, 3);
}

}  // namespace

void render_camera_view_scalar(const CameraViewJob& job) {
    const float* m = job.unproject;
    for (int32_t i = 0; i < job.height; ++i) {
        // Row 0 lies at y = 1 and y falls from there: a height of 4 gives 1, 0.5, 0, -0.5. The
        // columns run from x = -1 upwards in the same way.
        const float y = 1.0f - (2.0f * static_cast<float>(i)) / static_cast<float>(job.height);
        for (int32_t j = 0; j < job.width; ++j) {
            const float x = (2.0f * static_cast<float>(j)) / static_cast<float>(job.width) - 1.0f;
            // The screen point has z = 0, so the third matrix column (m[8] to m[11]) drops out.
            // The world point needs the division by w because the matrix holds an inverse
            // perspective.
            const float w = (m[3] * x + m[7] * y) + m[15];
            const Vec3 world{((m[0] * x + m[4] * y) + m[12]) / w, ((m[1] * x + m[5] * y) + m[13]) / w,
                             ((m[2] * x + m[6] * y) + m[14]) / w};
            const FisheyePixel hit = project_fisheye(job.lens, world);
            if (hit.valid) copy_texel(job, hit.pixel.x, hit.pixel.y, int64_t{i} * job.width + j);
        }
    }
}

// Lets single functions use AVX2 while the rest of the file stays runnable on older processors.
// The helpers carry it too, since they use the same intrinsics. Code marked with it may run only
// after the processor check in render_camera_view_avx2.
#define MIRN_AVX2 __attribute__((target("avx2")))

MIRN_AVX2 static inline __m256 set(float v) { return _mm256_set1_ps(v); }

// (a x + b y) + c
MIRN_AVX2 static inline __m256 row(float a, float b, float c, __m256 x, __m256 y) {
    // The grouping of the additions matters: float addition is not associative, and another order
    // could round to a neighbouring texel.
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(set(a), x), _mm256_mul_ps(set(b), y)), set(c));
}

// (t0 x + t1 y) + t2 z
MIRN_AVX2 static inline __m256 turn(const float* t, __m256 x, __m256 y, __m256 z) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(set(t[0]), x), _mm256_mul_ps(set(t[1]), y)),
                         _mm256_mul_ps(set(t[2]), z));
}

// The operations of render_camera_view_scalar and project_fisheye in the same order, on eight
// pixels of a row at once; only the arc cosine goes lane by lane.
MIRN_AVX2 static void render_rows_avx2(const CameraViewJob& job) {
    const float* m = job.unproject;
    const FisheyeProjector& p = job.lens;
    const float* r = p.worldToCamera;
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 tiny = _mm256_set1_ps(kFisheyeTiny);
    const __m256 widthV = _mm256_set1_ps(static_cast<float>(job.width));
    const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    for (int32_t i = 0; i < job.height; ++i) {
        const float yScalar = 1.0f - (2.0f * static_cast<float>(i)) / static_cast<float>(job.height);
        const __m256 y = set(yScalar);
        // The last step of a row may reach past the width; its surplus lanes are computed like the
        // others and left out by `count` below.
        for (int32_t j0 = 0; j0 < job.width; j0 += 8) {
            const __m256 j = _mm256_add_ps(set(static_cast<float>(j0)), lanes);
            const __m256 x = _mm256_sub_ps(_mm256_div_ps(_mm256_mul_ps(two, j), widthV), one);
            const __m256 w = row(m[3], m[7], m[15], x, y);
            const __m256 dx = _mm256_sub_ps(_mm256_div_ps(row(m[0], m[4], m[12], x, y), w), set(p.center.x));
            const __m256 dy = _mm256_sub_ps(_mm256_div_ps(row(m[1], m[5], m[13], x, y), w), set(p.center.y));
            const __m256 dz = _mm256_sub_ps(_mm256_div_ps(row(m[2], m[6], m[14], x, y), w), set(p.center.z));
            const __m256 cx = turn(r, dx, dy, dz);
            const __m256 cy = turn(r + 3, dx, dy, dz);
            const __m256 cz = turn(r + 6, dx, dy, dz);
            const __m256 xy2 = _mm256_add_ps(_mm256_mul_ps(cx, cx), _mm256_mul_ps(cy, cy));
            const __m256 length = _mm256_sqrt_ps(_mm256_add_ps(xy2, _mm256_mul_ps(cz, cz)));
            // max and min as std::max and std::clamp take them, NaN included.
            __m256 cosine = _mm256_div_ps(_mm256_sub_ps(zero, cz), _mm256_max_ps(tiny, length));
            // These intrinsics return their second operand when either one is NaN, so the cosine
            // stands second and a NaN passes through to fail the comparisons below. With the
            // operands swapped it would become 1 here, the angle of a point straight ahead on the
            // camera's -z axis.
            cosine = _mm256_min_ps(one, _mm256_max_ps(set(-1.0f), cosine));
            alignas(32) float lane[8];
            _mm256_store_ps(lane, cosine);
            for (float& c : lane) c = std::acos(c);
            const __m256 theta = _mm256_load_ps(lane);
            __m256 radius = zero;
            __m256 power = theta;
            // Sums k[0] theta + k[1] theta^2 up to k[4] theta^5, the lens's distance from the axis
            // for this angle. Rewriting it in nested form would change the rounding.
            for (int k = 0; k < 5; ++k) {
                radius = _mm256_add_ps(radius, _mm256_mul_ps(set(p.k[k]), power));
                power = _mm256_mul_ps(power, theta);
            }
            const __m256 rho = _mm256_sqrt_ps(xy2);
            // On the axis cx / rho divides by about zero, so the blends below discard that
            // quotient and put the point at the centre.
            const __m256 onAxis = _mm256_cmp_ps(rho, tiny, _CMP_LT_OQ);
            const __m256 px = _mm256_blendv_ps(_mm256_mul_ps(_mm256_div_ps(cx, rho), radius), zero, onAxis);
            const __m256 py = _mm256_blendv_ps(_mm256_mul_ps(_mm256_div_ps(cy, rho), radius), zero, onAxis);
            const __m256 u =
                _mm256_add_ps(_mm256_mul_ps(_mm256_div_ps(_mm256_add_ps(px, set(p.offset[0])), set(p.aspect)), half), half);
            // Only u is divided by the aspect, so px and py are in units of half the image height.
            // v grows upwards, which is why the pixel row is taken from 1 - v.
            const __m256 v = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(py, set(p.offset[1])), half), half);
            const __m256 ey = _mm256_sub_ps(py, set(p.circleCenterY));
            const __m256 ex = _mm256_sub_ps(px, set(p.circleCenterX));
            const __m256 d = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(ey, ey), _mm256_mul_ps(ex, ex)));
            // All comparisons are ordered: a lane with NaN in any of them drops out of the mask.
            __m256 valid = _mm256_cmp_ps(theta, set(p.maxTheta), _CMP_LE_OQ);
            valid = _mm256_and_ps(valid, _mm256_cmp_ps(set(p.cropLeft), u, _CMP_LE_OQ));
            valid = _mm256_and_ps(valid, _mm256_cmp_ps(u, set(1.0f - p.cropRight), _CMP_LE_OQ));
            valid = _mm256_and_ps(valid, _mm256_cmp_ps(set(p.cropBottom), v, _CMP_LE_OQ));
            valid = _mm256_and_ps(valid, _mm256_cmp_ps(v, set(1.0f - p.cropTop), _CMP_LE_OQ));
            // Depth inside the image circle as a share of its radius: 1 at the centre, 0 on the
            // rim, negative outside. With radius 1 and d = 0.75 it is 0.25, which passes a
            // `circular` of 0.25 but not 0.3.
            const __m256 circle = _mm256_div_ps(_mm256_sub_ps(set(p.circleRadius), d), set(p.circleRadius));
            valid = _mm256_and_ps(valid, _mm256_cmp_ps(circle, set(p.circular), _CMP_GE_OQ));
            alignas(32) float pixelX[8];
            alignas(32) float pixelY[8];
            _mm256_store_ps(pixelX, _mm256_mul_ps(u, set(p.width)));
            _mm256_store_ps(pixelY, _mm256_mul_ps(_mm256_sub_ps(one, v), set(p.height)));
            const int mask = _mm256_movemask_ps(valid);
            // A width of 10 takes two steps, the second with j0 = 8 and count 2, so nothing is
            // written beyond the row.
            const int32_t count = job.width - j0 < 8 ? job.width - j0 : 8;
            for (int32_t k = 0; k < count; ++k) {
                if ((mask >> k) & 1) copy_texel(job, pixelX[k], pixelY[k], int64_t{i} * job.width + j0 + k);
            }
        }
    }
}

bool render_camera_view_avx2(const CameraViewJob& job) {
    // Asked at run time, before any AVX2 instruction; on false the job is untouched and the scalar
    // loop can take it as it is.
    if (!__builtin_cpu_supports("avx2")) return false;
    render_rows_avx2(job);
    return true;
}

void plugin_render_camera_view(const MirnPluginCameraCalibration* camera, const MirnPluginCrop* crop,
                               const MirnPluginFrame* frame, const MirnPluginMat4* world, const MirnPluginVec3* target,
                               const MirnPluginVec3* up, float fov, int32_t width, int32_t height, uint8_t* out,
                               int32_t outLen) {
    // The length must match exactly: 640 x 480 needs 921600 bytes. Every early return in this
    // function leaves the caller's buffer as it was.
    if (out == nullptr || width <= 0 || height <= 0 || int64_t{outLen} != int64_t{width} * height * 3) return;
    if (camera == nullptr || frame == nullptr || world == nullptr || target == nullptr || up == nullptr) return;
    if (frame->width <= 0 || frame->height <= 0) return;
    // The whole source once, packed RGB at its own size.
    const int64_t sourceLen = int64_t{frame->width} * frame->height * 3;
    // ByteBuffer takes a 32-bit length, so a larger frame is refused before the cast below could
    // cut it.
    if (sourceLen > INT32_MAX) return;
    std::vector<uint8_t> source(static_cast<size_t>(sourceLen));
    if (!frame_copy_for_plugin(plugin_frame_to_frame(*frame), frame->width, frame->height,
                               ByteBuffer{source.data(), static_cast<int32_t>(source.size())})) {
        return;
    }
    const PluginPerspectiveView view = plugin_perspective_view(*camera, *world, *target, *up, fov, width, height);
    Mat4 worldMatrix;
    std::memcpy(worldMatrix.m, world->m, sizeof worldMatrix.m);
    // One matrix for both inverses, so each pixel costs a single transform and a single division.
    const Mat4 unproject = mat4_mul(mat4_inverse(worldMatrix), view.inverseViewProjection);
    // Cleared only after the frame was copied; a failed copy keeps the caller's earlier picture.
    std::memset(out, 0, static_cast<size_t>(outLen));
    // Crop is the one pointer that may be null; a value-initialised record then takes its place.
    const MirnPluginCrop cut = crop != nullptr ? *crop : MirnPluginCrop{};

    FisheyeCamera lens;
    lens.position = Vec3{camera->position[0], camera->position[1], camera->position[2]};
    lens.rotation = Quat{camera->rotation[0], camera->rotation[1], camera->rotation[2], camera->rotation[3]};
    std::memcpy(lens.k, camera->k, sizeof lens.k);
    lens.offset[0] = camera->offset[0];
    lens.offset[1] = camera->offset[1];
    lens.maxTheta = camera->max_theta;
    lens.cropLeft = cut.left;
    lens.cropRight = cut.right;
    lens.cropBottom = cut.down;
    lens.cropTop = cut.up;
    lens.circular = cut.circular;
    // Must be the size the source was packed at, as copy_texel takes the lens width for its row
    // stride.
    lens.width = frame->width;
    lens.height = frame->height;
    lens.rigPosition = Vec3{camera->rig_position[0], camera->rig_position[1], camera->rig_position[2]};
    lens.rigRotation =
        Quat{camera->rig_rotation[0], camera->rig_rotation[1], camera->rig_rotation[2], camera->rig_rotation[3]};

    CameraViewJob job;
    job.lens = prepare_fisheye_projector(lens);
    std::memcpy(job.unproject, unproject.m, sizeof job.unproject);
    job.width = width;
    job.height = height;
    // The job only borrows this memory; `source` has to live until the rendering below returns.
    job.source = source.data();
    job.sourceLen = static_cast<int64_t>(source.size());
    job.out = out;
    if (!render_camera_view_avx2(job)) render_camera_view_scalar(job);
}

}  // namespace Mirn
