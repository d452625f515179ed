// The continuous calibration's overlay over the stitched video: for the selected step of the
// hypothesis's solve, the "Hedgehog" (every ray of every observation, a line 10 long from its
// camera) and the "Dog Bone" (the segment between the closest points of each ray pair). One
// instanced draw of the line model each, the instances in a storage buffer. Render thread.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/ray.h"
#include "math/vec_ops.h"
#include "processing/auto_calibration/auto_calibration_impl.h"
#include "utils/checked_cast.h"

namespace Mirn {

namespace {

// Turns the ray pairs of one solver step into arrays of instances and draws each array with a
// single call. The stored rays lack their cameras' rotations, so those of the step are applied
// here first. The step comes from selectedStep(), so the overlay follows the index moved in the
// panel. A hedgehog instance carries its finished matrix, while a dog bone instance carries two
// end points and leaves the projection to the shader.
constexpr float kRayLength = 10.0f;

void copy_colour(const Vec4& colour, float out[4]) {
    out[0] = colour.x;
    out[1] = colour.y;
    out[2] = colour.z;
    out[3] = colour.w;
}

// The rotation that turns (0, 0, -1) into the unit direction d.
Mat4 turn_towards(Vec3 d) {
    // For d = (1, 0, 0) the axis is (0, -1, 0) and the angle 90 degrees, which carries (0, 0, -1)
    // onto d.
    const Vec3 axis = cross(Vec3{0, 0, -1}, d);
    const float axisLength = length(axis);
    // The cross product vanishes in both cases and leaves no axis to divide by; the sign of d.z
    // tells them apart.
    if (axisLength < 1e-7f) {
        // Along the model's own line, or straight against it.
        return d.z <= 0.0f ? mat4_identity() : mat4_from_quat(quat_from_angle_axis(3.14159265358979f, Vec3{0, 1, 0}));
    }
    // -d.z is the dot product of (0, 0, -1) and d. Rounding can push it just past 1, where acos
    // would return NaN, hence the clamp.
    const float angle = std::acos(std::clamp(-d.z, -1.0f, 1.0f));
    return mat4_from_quat(quat_from_angle_axis(angle, axis / axisLength));
}

Mat4 uniform_scale(float s) {
    Mat4 m = mat4_identity();
    // The last diagonal element stays 1, so w is not scaled along with x, y and z.
    m[0] = m[5] = m[10] = s;
    return m;
}

// Copies the instances as raw bytes, so T has to match the shader's storage element exactly; 200
// LineUniform of 80 bytes make an upload of 16000.
template <typename T>
void upload_and_draw(Ssbo& buffer, Shader& shader, const Mesh& line, const std::vector<T>& instances) {
    if (instances.empty()) return;
    buffer.uploadStream(instances.data(), MIRN_CAST(int32_t, instances.size() * sizeof(T)));
    shader.setStorageBuffer(&buffer, 0);
    line.drawInstanced(shader, MIRN_CAST(int32_t, instances.size()));
}

}  // namespace

void AutoCalibration::drawOverlay(Config::PanoramaVideoSettings& settings, const Mat4& model,
                                  const Mat4& viewProjection) {
    if (impl_) impl_->drawOverlay(settings, model, viewProjection);
}

void AutoCalibration::Impl::drawOverlay(const Config::PanoramaVideoSettings& settings, const Mat4& model,
                                        const Mat4& viewProjection) {
    if (!settings.auto_calibration.active || !line.valid() || (!showHedgehog && !showDogBone)) return;
    const AutoCalibrationSolver::TraceEntry* step = selectedStep();
    if (step == nullptr) return;
    // Indexed without a test because selectedStep() returns only steps whose ray set exists.
    const std::vector<AutoCalibrationSolver::RayPair>& pairs = hypothesis.value.ray_sets[size_t(step->ray_set)];
    const auto rotation_of = [&](int32_t camera, Quat* q) {
        const auto found = step->rotations.find(camera);
        if (found == step->rotations.end()) return false;
        *q = found->second;
        return true;
    };

    if (showHedgehog && hedgehogShader.valid()) {
        const Mat4 placed = mat4_mul(viewProjection, model);
        std::vector<LineUniform> instances;
        instances.reserve(pairs.size() * 2);
        for (const AutoCalibrationSolver::RayPair& pair : pairs) {
            const struct {
                int32_t camera;
                const Ray* ray;
            } rays[2] = {{pair.camera_a, &pair.ray_a}, {pair.camera_b, &pair.ray_b}};
            for (const auto& r : rays) {
                Quat q;
                if (!rotation_of(r.camera, &q)) continue;  // a camera the step does not know: skipped
                const Vec3 d = quat_rotate(q, r.ray->direction);
                // Refuses a zero or NaN direction before normalize() would divide by its length.
                if (!(length(d) > 0.0f)) continue;
                // Read from right to left: scale, turn, move to the camera, then model and view.
                // For a ray from (1, 2, 3) along (1, 0, 0), the model point (0, 0, -1) becomes (0,
                // 0, -10), then (10, 0, 0), then (11, 2, 3).
                const Mat4 mvp =
                    mat4_mul(mat4_mul(mat4_mul(placed, mat4_translation(r.ray->origin)), turn_towards(normalize(d))),
                             uniform_scale(kRayLength));
                LineUniform u;
                std::memcpy(u.mvp, mvp.m, sizeof u.mvp);
                copy_colour(pair.colour, u.line_color);
                instances.push_back(u);
            }
        }
        upload_and_draw(*hedgehogBuffer, hedgehogShader, line, instances);
    }

    if (showDogBone && dogBoneShader.valid()) {
        std::vector<DogBoneUniform> instances;
        instances.reserve(pairs.size());
        for (const AutoCalibrationSolver::RayPair& pair : pairs) {
            Quat qa, qb;
            // A segment needs both ends, so one unknown camera drops the pair, whereas the
            // hedgehog still draws the other ray.
            if (!rotation_of(pair.camera_a, &qa) || !rotation_of(pair.camera_b, &qb)) continue;
            const Ray a{pair.ray_a.origin, quat_rotate(qa, pair.ray_a.direction)};
            const Ray b{pair.ray_b.origin, quat_rotate(qb, pair.ray_b.direction)};
            Vec3 mid, pa, pb;
            // Rays that meet give two equal points and a bone of no length; the longer the bone,
            // the worse the pair agrees. Without a closest approach in front of both cameras, the
            // ends fall back to the same distance the blue crosses of the Inspect window use.
            if (!closest_points_of_rays(a, b, &mid, &pa, &pb)) {
                pa = a.at(kFallbackDistance);
                pb = b.at(kFallbackDistance);
            }
            DogBoneUniform u;
            // w is 1 so that the translation in the shader's matrix acts on the end points.
            const float posA[4] = {pa.x, pa.y, pa.z, 1.0f};
            const float posB[4] = {pb.x, pb.y, pb.z, 1.0f};
            std::memcpy(u.pos_a, posA, sizeof posA);
            std::memcpy(u.pos_b, posB, sizeof posB);
            copy_colour(pair.colour, u.line_color);
            instances.push_back(u);
        }
        dogBoneShader.setMat4("viewProjectionMatrix", viewProjection);
        upload_and_draw(*dogBoneBuffer, dogBoneShader, line, instances);
    }
}

}  // namespace Mirn
