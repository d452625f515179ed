#pragma once
// Pictures of single markers that the tests ray-cast themselves: a marker of the custom
// dictionary (10 markers of 5 x 5 bits) on a known pose, photographed through a known
// equidistant lens (r = k0 theta, inverted here in closed form) by a camera at a known pose. The
// ground truth of the marker check's tests and benchmark.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "math/quat.h"
#include "math/vec.h"
#include "math/vec_ops.h"
#include "processing/calibration/board_images.h"

namespace Mirn::TestUtil {

constexpr int32_t kMarkerPhotoWidth = 1280;
constexpr int32_t kMarkerPhotoHeight = 960;
constexpr double kMarkerLensK0 = 2.0;  // image-plane units (half heights) per radian
constexpr float kMarkerSide = 0.15f;

struct MarkerPose {
    std::array<double, 3> centre;
    Quat rotation;  // marker to rig
};

// The marker's corners in the rig, in the order the checker reports them (top left, then
// clockwise as seen from the front).
inline std::array<Vec3, 4> marker_corners(const MarkerPose& pose, float side) {
    const float h = side / 2;
    const Vec3 model[4] = {{-h, h, 0}, {h, h, 0}, {h, -h, 0}, {-h, -h, 0}};
    const Vec3 centre{float(pose.centre[0]), float(pose.centre[1]), float(pose.centre[2])};
    std::array<Vec3, 4> corners;
    for (int l = 0; l < 4; ++l) corners[l] = quat_rotate(pose.rotation, model[l]) + centre;
    return corners;
}

inline std::array<double, 3> turn(const Quat& q, std::array<double, 3> v) {
    const Vec3 r = quat_rotate(q, Vec3{float(v[0]), float(v[1]), float(v[2])});
    return {r.x, r.y, r.z};
}

// RGBA pictures of width x height; background grey 200, 2 x 2 supersampled. Each marker is drawn
// where it is nearest along the pixel's ray.
struct PhotographedMarker {
    int32_t id = 0;
    MarkerPose pose;
};
inline std::vector<uint8_t> photograph_markers(const std::vector<PhotographedMarker>& markers, const Quat& camera,
                                               std::array<double, 3> eye = {0, 0, 0},
                                               int32_t width = kMarkerPhotoWidth, int32_t height = kMarkerPhotoHeight,
                                               float side = kMarkerSide) {
    struct Art {
        RgbImage image;
        std::array<double, 3> normal, ax, ay;
    };
    std::vector<Art> arts;
    for (const PhotographedMarker& m : markers) {
        arts.push_back({draw_marker_image(m.id, 10, 5, 512), turn(m.pose.rotation, {0, 0, 1}),
                        turn(m.pose.rotation, {1, 0, 0}), turn(m.pose.rotation, {0, 1, 0})});
    }
    // The image's black square (the marker with its border bits) covers 384 of its 512 pixels.
    const double imageSide = side * 512.0 / 384.0;
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 255);
    const double aspect = double(width) / height;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int sum = 0;
            for (int s = 0; s < 4; ++s) {
                const double px = x + 0.25 + 0.5 * (s % 2), py = y + 0.25 + 0.5 * (s / 2);
                const double u = aspect * (2.0 * px / width - 1.0), v = 1.0 - 2.0 * py / height;
                const double rho = std::sqrt(u * u + v * v), theta = rho / kMarkerLensK0, phi = std::atan2(v, u);
                const std::array<double, 3> d =
                    turn(camera, {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), -std::cos(theta)});
                int grey = 200;
                double nearest = 1e30;
                for (size_t i = 0; i < markers.size(); ++i) {
                    const Art& art = arts[i];
                    const MarkerPose& pose = markers[i].pose;
                    const double den = d[0] * art.normal[0] + d[1] * art.normal[1] + d[2] * art.normal[2];
                    if (std::fabs(den) <= 1e-9) continue;
                    const std::array<double, 3> toCentre = {pose.centre[0] - eye[0], pose.centre[1] - eye[1],
                                                            pose.centre[2] - eye[2]};
                    const double t =
                        (toCentre[0] * art.normal[0] + toCentre[1] * art.normal[1] + toCentre[2] * art.normal[2]) / den;
                    if (!(t > 0) || t >= nearest) continue;
                    const std::array<double, 3> rel = {t * d[0] - toCentre[0], t * d[1] - toCentre[1],
                                                       t * d[2] - toCentre[2]};
                    const double mx = rel[0] * art.ax[0] + rel[1] * art.ax[1] + rel[2] * art.ax[2];
                    const double my = rel[0] * art.ay[0] + rel[1] * art.ay[1] + rel[2] * art.ay[2];
                    const int col = int(std::floor((mx / imageSide + 0.5) * 512));
                    const int row = int(std::floor((0.5 - my / imageSide) * 512));
                    if (col >= 0 && col < 512 && row >= 0 && row < 512) {
                        grey = art.image.pixels[(size_t(row) * 512 + col) * 3];
                        nearest = t;
                    }
                }
                sum += grey;
            }
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            p[0] = p[1] = p[2] = uint8_t(sum / 4);
        }
    }
    return rgba;
}

// One marker of `id` on `pose`.
inline std::vector<uint8_t> photograph(int32_t id, const MarkerPose& pose, const Quat& camera,
                                       std::array<double, 3> eye = {0, 0, 0}) {
    return photograph_markers({{id, pose}}, camera, eye);
}

}  // namespace Mirn::TestUtil
