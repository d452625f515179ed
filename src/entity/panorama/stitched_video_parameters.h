#pragma once
// Where a point a plug-in aims at lies in each camera picture of a stitched panorama video: the
// plug-in's ray meets the stitching geometry (the sphere, or the shapes of a model geometry) and
// the hit is projected into every camera with its lens model. Render thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "math/ray.h"
#include "math/vec.h"

namespace Mirn {

class Entity;
namespace Config {
struct PanoramaVideoPanoramaVideoConfig;
}

// One record per stream number k = 1..n (record k - 1); a plug-in ABI record, all zero for a
// stream that shows nothing of the point.
struct StreamRayProjection {
    uint8_t visible = 0;  // inside the lens's angle, the crop rectangle and the circular crop
    uint8_t reserved[3] = {0, 0, 0};
    float x = 0;   // 0 at the left edge, width / height at the right, in picture heights
    float y = 0;   // 0 at the top, 1 at the bottom
    float px = 0;  // the same in pixels of the stream texture, from the top-left
    float py = 0;
    float point[3] = {0, 0, 0};  // the hit point, world space
};
static_assert(sizeof(StreamRayProjection) == 32);
static_assert(offsetof(StreamRayProjection, x) == 4);
static_assert(offsetof(StreamRayProjection, point) == 20);

// Streams a query may ask about; more is refused as a plug-in's mistake.
inline constexpr int32_t kMaxProjectedStreams = 4096;

// Takes the candidate when it is a hit and the best is none, or when it lies strictly nearer
// to the ray's origin.
void keep_nearest_hit(RayHit& best, Vec3 rayOrigin, const RayHit& candidate);

// The triangles (model space) loaded for a model entry's `model_path`; null when not loaded.
using ModelTriangleLookup = std::function<const std::vector<Triangle>*(const std::string& path)>;

// The ray against the geometry the video is stitched on, under the entity's world matrix.
// False for geometries without shapes to test here (automatic, external); `hit` is then a miss.
// Entries of kind `model` are tested with the triangles `modelTriangles` gives (the video cube's
// model geometry) and skipped without them.
bool intersect_stitching_geometry(const Config::PanoramaVideoPanoramaVideoConfig& config, const Mat4& world,
                                  const Ray& ray, RayHit* hit, const ModelTriangleLookup& modelTriangles = {});

// Fills `out` with n records. False when the entity is no stitched video on a sphere or model
// geometry, and (with a warning) for a negative or too large n or a ray with non-finite values.
bool project_ray_into_streams(Entity* entity, const Ray& ray, int32_t n, std::vector<StreamRayProjection>* out);

}  // namespace Mirn
