#include "entity/panorama/stitched_video_parameters.h"

#include <cmath>

#include "config/panorama_video_settings_helpers.h"
#include "entity/entity.h"
#include "entity/panorama/panorama_video_utils.h"
#include "entity/panorama/video_cube.h"
#include "entity/panorama_video_api.h"
#include "generated_settings/panorama_video_settings.h"
#include "math/mat4.h"
#include "math/vec_ops.h"
#include "math/view_projection.h"
#include "modules/video_capture/video_capture.h"
#include "processing/geometry/model_geometry.h"
#include "sync/image_transfer_api.h"
#include "sync/image_transfer_settings.h"
#include "utils/log.h"

namespace Mirn {

namespace {

Vec3 mul(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

Vec3 column(const Mat4& m, int c) { return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2]}; }

// W * T(position) * R(rotation) * S(scale): the entry's shape space to world space.
Mat4 entry_matrix(const Mat4& world, const Config::ModelGeometryModelSettings& entry) {
    return mat4_mul(world, model_entry_matrix(entry));
}

// The nearest of the loaded model's triangles, each under the entry's matrix.
RayHit intersect_model_entry(const Config::ModelGeometryModelSettings& entry, const Mat4& world, const Ray& ray,
                             const ModelTriangleLookup& lookup) {
    const std::vector<Triangle>* triangles = lookup ? lookup(entry.model_path) : nullptr;
    RayHit best;
    if (triangles == nullptr) return best;
    const Mat4 m = entry_matrix(world, entry);
    for (const Triangle& t : *triangles) {
        const Triangle placed{mat4_transform_point(m, t.p0), mat4_transform_point(m, t.p1), mat4_transform_point(m, t.p2)};
        keep_nearest_hit(best, ray.origin, intersect_ray_triangle(ray, placed));
    }
    return best;
}

RayHit intersect_entry(const Config::ModelGeometryModelSettings& entry, const Mat4& world, const Ray& ray,
                       const ModelTriangleLookup& lookup) {
    switch (entry.type) {
        case Config::ModelGeometryType::quad: {
            const Mat4 r = rotation_matrix(entry.rotation);
            const Vec3 e1 = mul(2.0f * entry.scale, mat4_transform_dir(r, Vec3{1, 0, 0}));
            const Vec3 e2 = mul(2.0f * entry.scale, mat4_transform_dir(r, Vec3{0, 1, 0}));
            const Vec3 corner = entry.position - e1 / 2.0f - e2 / 2.0f;
            const Rect3 rect{mat4_transform_point(world, corner), mat4_transform_dir(world, e1),
                             mat4_transform_dir(world, e2)};
            return intersect_ray_rectangle(ray, rect);
        }
        case Config::ModelGeometryType::sphere: {
            Ellipsoid e;
            e.center = mat4_transform_point(world, entry.position);
            const float scale[3] = {entry.scale.x, entry.scale.y, entry.scale.z};
            for (int i = 0; i < 3; ++i) {
                const Vec3 c = column(world, i);
                const float signedLength = (c.x + c.y + c.z < 0.0f ? -1.0f : 1.0f) * length(c);
                Vec3 axis{};
                (i == 0 ? axis.x : i == 1 ? axis.y : axis.z) = scale[i] * signedLength;
                e.semi_axes[i] = axis;
            }
            return intersect_ray_ellipsoid(ray, e);
        }
        case Config::ModelGeometryType::box: {
            const Mat4 m = entry_matrix(world, entry);
            OrientedBox box;
            box.center = mat4_transform_point(m, Vec3{});
            box.half_axes[0] = mat4_transform_dir(m, Vec3{1, 0, 0});
            box.half_axes[1] = mat4_transform_dir(m, Vec3{0, 1, 0});
            box.half_axes[2] = mat4_transform_dir(m, Vec3{0, 0, 1});
            return intersect_ray_box(ray, box);
        }
        case Config::ModelGeometryType::model:
            // A mesh entry needs the triangles its renderer loaded; without them it is skipped.
            return intersect_model_entry(entry, world, ray, lookup);
    }
    return RayHit{};
}

}  // namespace

void keep_nearest_hit(RayHit& best, Vec3 rayOrigin, const RayHit& candidate) {
    if (!candidate.hit()) return;
    if (best.kind == RayHitKind::Miss || length(candidate.point() - rayOrigin) < length(best.point() - rayOrigin)) {
        best = candidate;
    }
}

bool intersect_stitching_geometry(const Config::PanoramaVideoPanoramaVideoConfig& config, const Mat4& world,
                                  const Ray& ray, RayHit* hit, const ModelTriangleLookup& modelTriangles) {
    *hit = RayHit{};
    switch (config.geometry) {
        case GeometryType::sphere: {
            // The sphere sits around the entity's own origin, wherever the entity stands.
            Ellipsoid e;
            e.center = mat4_transform_point(world, Vec3{});
            e.semi_axes[0] = mat4_transform_dir(world, Vec3{config.stitch_distance, 0, 0});
            e.semi_axes[1] = mat4_transform_dir(world, Vec3{0, config.stitch_distance, 0});
            e.semi_axes[2] = mat4_transform_dir(world, Vec3{0, 0, config.stitch_distance});
            *hit = intersect_ray_ellipsoid(ray, e);
            return true;
        }
        case GeometryType::model:
            for (const Config::ModelGeometryModelSettings& entry : config.model_geometry_settings.models) {
                keep_nearest_hit(*hit, ray.origin, intersect_entry(entry, world, ray, modelTriangles));
            }
            return true;
        default: return false;
    }
}

bool project_ray_into_streams(Entity* entity, const Ray& ray, int32_t n, std::vector<StreamRayProjection>* out) {
    auto* video = dynamic_cast<PanoramaVideoApi*>(entity);
    Config::PanoramaVideoSettings* settings = video != nullptr ? video->getPanoramaVideoSettings() : nullptr;
    if (entity == nullptr || settings == nullptr || settings->type != Config::PanoramaVideoType::panorama_video_config) {
        return false;
    }
    // The count and the ray come from a plug-in: refused, never trusted to size or steer anything.
    if (n < 0 || n > kMaxProjectedStreams) {
        MIRN_LOG_WARN("Stream count %d for a stitched video projection outside 0..%d", n, kMaxProjectedStreams);
        return false;
    }
    if (!is_finite(ray.origin) || !is_finite(ray.direction)) {
        MIRN_LOG_WARN("Ray with non-finite values for a stitched video projection");
        return false;
    }
    out->assign(static_cast<size_t>(n), StreamRayProjection{});
    const Config::PanoramaVideoPanoramaVideoConfig config = settings->typeData.panorama_video_config;
    const Mat4 world = entity->getWorldMatrix();
    ModelTriangleLookup modelTriangles;
    if (const auto* cube = dynamic_cast<const VideoCube*>(video->getVideoRenderer())) {
        modelTriangles = [cube](const std::string& path) { return cube->getModelTriangles(path); };
    }
    RayHit hit;
    if (!intersect_stitching_geometry(config, world, ray, &hit, modelTriangles)) return false;
    if (!hit.hit()) return true;

    const Vec3 p = hit.point();
    const Vec3 local = mat4_transform_point(mat4_inverse(world), p);
    const Config::CameraRigSettings& rig = config.camera_rig;
    for (int32_t k = 1; k <= n; ++k) {
        const Config::PanoramaVideoStream* stream = nullptr;
        for (const Config::PanoramaVideoStream& s : settings->streams) {
            if (s.id == k) stream = &s;
        }
        VideoCaptureBase* capture = stream != nullptr ? video->getVideoCaptureByStreamId(k) : nullptr;
        ImageTransferApi* transfer = capture != nullptr ? capture->imageTransfer(*stream) : nullptr;
        if (transfer == nullptr) continue;
        const Texture texture = transfer->texture(stream_transfer_settings(*stream), 0);
        if (!texture.valid()) continue;
        const Config::CameraRigSettingsView* view = find_stream_entry(settings, k);
        if (view == nullptr || view->k.size() != 5) continue;

        LensModel lens;
        for (size_t i = 0; i < 5; ++i) lens.k[i] = view->k[i];
        lens.offset = view->offset;
        lens.max_theta = view->max_theta;
        const Config::CropData& c = stream->typeData.video.crop;
        CropWindow crop;
        crop.left = c.left;
        crop.right = c.right;
        crop.top = c.up;
        crop.bottom = c.down;
        Vec3 point = local;
        const ViewProjection projected = transform_between_views(
            view->position, view->rotation.toQuaternion(RotationOrder::x_y_z), lens, crop, c.circular, texture.width(),
            texture.height(), point, rig.global_position, rig.global_rotation.toQuaternion(RotationOrder::x_y_z));
        StreamRayProjection& record = (*out)[static_cast<size_t>(k - 1)];
        record.visible = projected.visible ? 1 : 0;
        record.x = projected.x;
        record.y = projected.y;
        record.px = projected.px;
        record.py = projected.py;
        record.point[0] = p.x;
        record.point[1] = p.y;
        record.point[2] = p.z;
    }
    return true;
}

}  // namespace Mirn
