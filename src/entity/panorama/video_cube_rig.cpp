// The rig and seam edits of the video cube's editor, apart from their widgets.

#include <algorithm>
#include <cmath>

#include "config/panorama_video_settings_helpers.h"
#include "entity/panorama/video_cube.h"
#include "generated_settings/panorama_video_settings.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec_ops.h"
#include "utils/log.h"

namespace Mirn {

namespace {

constexpr float kRadToDeg = 57.295779513f;

}  // namespace

Vec3 stitch_plane_start(const Config::CameraRigSettingsView& first, const Config::CameraRigSettingsView& second) {
    const Vec3 p1 = first.position, p2 = second.position;
    const Vec3 f1 = p1 + mat4_transform_dir(rotation_matrix(first.rotation), Vec3{0, 0, -5});
    const Vec3 f2 = p2 + mat4_transform_dir(rotation_matrix(second.rotation), Vec3{0, 0, -5});
    const Vec3 m = (f1 + f2) * 0.5f;
    Vec3 c = cross(m, p1 - m);
    // Cameras at the rig origin (or on the line through M) give no side from their position:
    // the point ahead of the first camera tells the side instead.
    if (!(length(c) > 1e-6f)) c = cross(m, f1 - m);
    if (!(length(c) > 1e-6f)) return Vec3{};
    const Vec3 n0 = cross(m, normalize(c));
    if (!(length(n0) > 0.0f)) return Vec3{};
    const Vec3 n = normalize(n0);
    // The program rebuilds the normal as (sin y sin x, cos x, cos y sin x): x = acos(n.y) and
    // y = atan2(n.x, n.z) give it back exactly (sin x >= 0).
    return Vec3{std::acos(std::clamp(n.y, -1.0f, 1.0f)) * kRadToDeg, std::atan2(n.x, n.z) * kRadToDeg, 0.0f};
}

bool add_stitch_adjustment(Config::PanoramaVideoSettings& settings, int32_t idA, int32_t idB) {
    if (idA == idB) {
        MIRN_LOG_WARN("Can't add stitch zone position control between same camera");
        return false;
    }
    std::vector<Config::StitchAdjustment>& seams = settings.typeData.panorama_video_config.stitch_adjustments;
    const int32_t first = std::min(idA, idB), second = std::max(idA, idB);
    for (const Config::StitchAdjustment& seam : seams) {
        if (seam.cam_id_1 == first && seam.cam_id_2 == second) return false;
    }
    Config::StitchAdjustment seam;
    seam.cam_id_1 = first;
    seam.cam_id_2 = second;
    seams.push_back(seam);
    return true;
}

void center_rig_position_on(Config::PanoramaVideoSettings& settings, const std::vector<int32_t>& ids, int32_t streamId) {
    const Config::CameraRigSettingsView* centre = find_stream_entry(&settings, streamId);
    if (centre == nullptr) return;
    const Vec3 offset = centre->position;
    for (int32_t id : ids) {
        if (Config::CameraRigSettingsView* view = find_stream_entry(&settings, id)) view->position -= offset;
    }
}

void center_rig_rotation_on(Config::PanoramaVideoSettings& settings, const std::vector<int32_t>& ids, int32_t streamId,
                            Quat newForward) {
    const Config::CameraRigSettingsView* centre = find_stream_entry(&settings, streamId);
    if (centre == nullptr || centre->rotation.kind == RotationKind::Invalid) return;
    const Quat q = centre->rotation.toQuaternion(RotationOrder::x_y_z);
    const float norm = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
    if (!(norm > 0.0f)) return;
    const Quat c = quat_conj(q);
    const Quat inverse{c.w / norm, c.x / norm, c.y / norm, c.z / norm};
    const Quat d = quat_multiply(newForward, inverse);
    for (int32_t id : ids) {
        Config::CameraRigSettingsView* view = find_stream_entry(&settings, id);
        if (view == nullptr) continue;
        const Quat own = view->rotation.kind == RotationKind::Invalid ? quat_identity()
                                                                      : view->rotation.toQuaternion(RotationOrder::x_y_z);
        view->rotation = Rotation::fromQuaternion(quat_multiply(d, own));
        view->position = quat_rotate(d, view->position);
    }
}

}  // namespace Mirn
