/*
 * Projects world points into the image of a fisheye camera mounted on a rig. Preparation folds the
 * rig and camera poses into one world-to-camera rotation and one centre, and works out the crop
 * circle; projection then needs only that prepared state. A projector is a snapshot, so it must be
 * prepared again after the camera or rig changes.
 */
#include "math/fisheye_projection.h"

#include <algorithm>
#include <cmath>

#include "math/mat4.h"
#include "math/quat.h"

namespace Mirn {

namespace {

// The negated test also catches a NaN length, so a zero or NaN quaternion turns into no rotation
// instead of spreading NaN.
Quat normalized(Quat q) {
    const float n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (!(n > 0)) return quat_identity();
    return Quat{q.w / n, q.x / n, q.y / n, q.z / n};
}

}  // namespace

FisheyeProjector prepare_fisheye_projector(const FisheyeCamera& camera) {
    FisheyeProjector p;
    // The camera sits at rig position + rig rotation (position) and looks through the rig's
    // rotation followed by its own; a unit quaternion's inverse rotation is its transpose.
    const Quat rig = normalized(camera.rigRotation);
    // The rig's rotation is the left factor, so the camera's own rotation acts first and the rig's
    // after it.
    const Mat4 toWorld = mat4_from_quat(normalized(quat_multiply(rig, normalized(camera.rotation))));
    for (int r = 0; r < 3; ++r) {
        // Mat4 stores columns, so reading m[r * 4 + c] as row r, column c takes the transpose,
        // which is the inverse rotation.
        for (int c = 0; c < 3; ++c) p.worldToCamera[r * 3 + c] = toWorld.m[r * 4 + c];
    }
    const Vec3 placed = quat_rotate(rig, camera.position);
    p.center = Vec3{camera.rigPosition.x + placed.x, camera.rigPosition.y + placed.y, camera.rigPosition.z + placed.z};
    std::copy(camera.k, camera.k + 5, p.k);
    p.offset[0] = camera.offset[0];
    p.offset[1] = camera.offset[1];
    p.maxTheta = camera.maxTheta;
    p.width = static_cast<float>(camera.width);
    p.height = static_cast<float>(camera.height);
    p.aspect = camera.height > 0 ? p.width / p.height : 1.0f;
    p.cropLeft = camera.cropLeft;
    p.cropRight = camera.cropRight;
    p.cropBottom = camera.cropBottom;
    p.cropTop = camera.cropTop;
    p.circular = camera.circular;
    // The crop circle: centred in the kept rectangle (in lens units), radius its half diagonal.
    const float cw = 1.0f - camera.cropBottom - camera.cropTop;
    // Despite their names, cw is half the kept height and ch half the kept width, in half image
    // heights. With aspect 2, cropLeft 0.25 and no other crop, x runs from -1 to 2: ch = 1.5, the
    // centre is 0.5 and the radius sqrt(1 + 2.25) = 1.80.
    const float ch = (1.0f - camera.cropLeft - camera.cropRight) * p.aspect;
    p.circleCenterY = (2.0f * camera.cropBottom - 1.0f) + cw;
    p.circleCenterX = (2.0f * p.aspect * camera.cropLeft - p.aspect) + ch;
    p.circleRadius = std::sqrt(cw * cw + ch * ch);
    return p;
}

FisheyePixel project_fisheye(const FisheyeProjector& p, Vec3 worldPoint) {
    const float* m = p.worldToCamera;
    const float dx = worldPoint.x - p.center.x;
    const float dy = worldPoint.y - p.center.y;
    const float dz = worldPoint.z - p.center.z;
    const float x = (m[0] * dx + m[1] * dy) + m[2] * dz;
    const float y = (m[3] * dx + m[4] * dy) + m[5] * dz;
    const float z = (m[6] * dx + m[7] * dy) + m[8] * dz;
    const float length = std::sqrt((x * x + y * y) + z * z);
    // Rounding can take the cosine a hair past 1 for points on the axis.
    const float cosine = std::clamp(-z / std::max(length, kFisheyeTiny), -1.0f, 1.0f);
    const float theta = std::acos(cosine);
    float r = 0;
    float power = theta;
    // Powers are summed from the lowest up; a Horner form would round differently and break bit
    // equality with callers that repeat these steps.
    for (int i = 0; i < 5; ++i) {
        r += p.k[i] * power;
        power *= theta;
    }
    const float rho = std::sqrt(x * x + y * y);
    // On the axis x / rho has no direction, so the point goes to the optical centre. A point
    // straight behind the camera gets the same place, and only the maxTheta test can reject it.
    const float px = rho < kFisheyeTiny ? 0.0f : x / rho * r;
    const float py = rho < kFisheyeTiny ? 0.0f : y / rho * r;
    const float u = ((px + p.offset[0]) / p.aspect) * 0.5f + 0.5f;
    const float v = (py + p.offset[1]) * 0.5f + 0.5f;
    const float ey = py - p.circleCenterY;
    const float ex = px - p.circleCenterX;
    const float d = std::sqrt(ey * ey + ex * ex);
    FisheyePixel out;
    // A NaN in theta, u, v or d fails its comparison and leaves the point invalid. The positions
    // below are filled in either way, so callers must look at valid first.
    out.valid = theta <= p.maxTheta && p.cropLeft <= u && u <= 1.0f - p.cropRight && p.cropBottom <= v &&
                v <= 1.0f - p.cropTop && (p.circleRadius - d) / p.circleRadius >= p.circular;
    out.normalised = Vec2{u * p.aspect, 1.0f - v};
    // v grows upwards and pixel rows grow downwards, hence 1 - v: in a 2000 x 1000 image, u = 0.75
    // and v = 0.75 give pixel (1500, 250).
    out.pixel = Vec2{u * p.width, (1.0f - v) * p.height};
    return out;
}

FisheyePixel project_to_fisheye_pixel(const FisheyeCamera& camera, Vec3 worldPoint) {
    return project_fisheye(prepare_fisheye_projector(camera), worldPoint);
}

}  // namespace Mirn
