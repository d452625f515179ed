// The rig calibration overlay: what the calibration knows, in 3D over the stitched video. The
// boards of the capture sets, the checked markers and the camera frusta are line meshes drawn
// with the "lines" program by drawOverlay; the rays through the checked markers' corners and the
// marker pictures go into the scene's immediate-mode draw list from the update.
//
// Placement: everything is in the rig frame, turned by the rig's global rotation and placed by
// the stitched video's world matrix. The rays start at the cameras moved by the rig's global
// position too; the intersected corners already carry that offset (see marker_check.h), so the
// corner circles take the global rotation alone and still sit where the rays meet.

#include <cmath>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/im_draw/im_draw.h"
#include "math/color.h"
#include "math/lens_model.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec_ops.h"
#include "processing/calibration/calibration.h"
#include "processing/calibration/marker_settings_gui.h"
#include "utils/checked_cast.h"

namespace Mirn {

namespace {

constexpr Vec4 kBoardColour{0.2f, 0.3f, 0.7f, 1.0f};
constexpr Vec4 kMarkerColour{0.2f, 0.7f, 0.3f, 1.0f};
// Rays through corners 0..3 of a marker; further corners are white.
constexpr Vec4 kCornerColours[4] = {{230 / 255.0f, 48 / 255.0f, 198 / 255.0f, 1.0f},
                                    {48 / 255.0f, 107 / 255.0f, 230 / 255.0f, 1.0f},
                                    {230 / 255.0f, 171 / 255.0f, 48 / 255.0f, 1.0f},
                                    {48 / 255.0f, 230 / 255.0f, 80 / 255.0f, 1.0f}};
constexpr float kCameraScale = 0.1f;
constexpr float kRayLength = 50.0f;
constexpr float kRayWidth = 0.0005f;
constexpr float kCornerRadius = 0.01f;
constexpr float kCornerLineWidth = 0.005f;
constexpr int32_t kCornerSegments = 16;
// Bisection steps of the lens inversion (2^-40 of the lens's reach).
constexpr int kUnprojectSteps = 40;

Mat4 pose_matrix(const double position[3], const double rotation[4]) {
    const Quat q{MIRN_CAST(float, rotation[0]), MIRN_CAST(float, rotation[1]), MIRN_CAST(float, rotation[2]),
                 MIRN_CAST(float, rotation[3])};
    return mat4_mul(mat4_translation(spherical_to_cartesian(position)), mat4_from_quat(q));
}

Mat4 scale_matrix(float s) {
    Mat4 m = mat4_identity();
    m.m[0] = s;
    m.m[5] = s;
    m.m[10] = s;
    return m;
}

struct WorldRay {
    Vec3 origin;
    Vec3 direction;
};

// The ray of a camera through a pixel of its w x h picture, in the frame that holds the rig: the
// view's lens and pose, then the rig's global rotation and position.
WorldRay view_ray(const Config::CameraRigSettingsView& view, int32_t width, int32_t height, const Quat& global,
                  Vec3 globalPosition, Vec2 pixel) {
    float k[5];
    lens_coefficients(view, k);
    const double kd[5] = {k[0], k[1], k[2], k[3], k[4]};
    const double offset[2] = {view.offset.x, view.offset.y};
    const double px[2] = {pixel.x, pixel.y};
    double uv[2], d[3];
    pixel_to_image_plane(width, height, px, uv);
    lens_unproject(kd, offset, static_cast<double>(view.max_theta), uv, kUnprojectSteps, d);
    const Quat orientation = quat_multiply(global, view.rotation.toQuaternion(RotationOrder::z_y_x));
    const Vec3 direction = normalize(quat_rotate(orientation, Vec3{float(d[0]), float(d[1]), float(d[2])}));
    return {quat_rotate(global, view.position) + globalPosition, direction};
}

}  // namespace

void Calibration::drawOverlay(const Mat4& world, const Mat4& viewProjection, Config::PanoramaVideoSettings& settings) {
    drawCalibrationLines(world, viewProjection, settings);
    // The continuous calibration draws its own overlay whatever the switches above say.
    autoCalibration_.drawOverlay(settings, world, viewProjection);
}

void Calibration::drawCalibrationLines(const Mat4& world, const Mat4& viewProjection,
                                       Config::PanoramaVideoSettings& settings) {
    const CalibrationToggles& t = toggles_;
    if (!t.showBoards && !t.showMarkers && !t.showCameras) return;
    if (!boardShader_.valid() || !cameraShader_.valid()) return;
    const Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    const Mat4 placed = mat4_mul(mat4_mul(viewProjection, world), rotation_matrix(rig.global_rotation));

    if (t.showBoards) {
        auto live = liveState_.lock();
        for (const CalibrationBoardPose& board : live->boards) {
            boardShader_.setMat4("mvp", mat4_mul(placed, pose_matrix(board.position, board.rotation)));
            boardShader_.setVec4("color", board.markerSet ? kMarkerColour : kBoardColour);
            const Mesh& mesh = board.markerSet ? markerMesh_ : boardMesh_;
            if (mesh.valid()) mesh.draw(boardShader_);
        }
    }
    if (t.showMarkers) {
        auto check = calibrationCheckData_.lock();
        if (!check->steps.empty() && markerMesh_.valid()) {
            for (const MarkerCheckResult& marker : check->steps.back().markers) {
                boardShader_.setMat4("mvp", mat4_mul(placed, pose_matrix(marker.position, marker.rotation)));
                boardShader_.setVec4("color", kMarkerColour);
                markerMesh_.draw(boardShader_);
            }
        }
    }
    if (t.showCameras && cameraMesh_.valid()) {
        const Mat4 base = mat4_mul(viewProjection, world);
        for (const Config::PanoramaVideoStream& stream : settings.streams) {
            const Config::CameraRigSettingsView* view = find_stream_entry(&settings, stream.id);
            if (view == nullptr) continue;
            const Mat4 cameraToRig = mat4_inverse(camera_view_matrix(&settings, view));
            cameraShader_.setMat4("mvp", mat4_mul(mat4_mul(base, cameraToRig), scale_matrix(kCameraScale)));
            cameraShader_.setVec4("color", stream.color);
            cameraMesh_.draw(cameraShader_);
        }
    }
}

void Calibration::drawMarkerCheckInScene(ImDraw& draw, const Mat4& world, const Config::PanoramaVideoSettings& settings) {
    auto check = calibrationCheckData_.lock();
    if (!check->hasResult || check->steps.empty()) return;
    const MarkerCheckStep& step = check->steps.back();
    if (step.markers.empty() || step.markers.back().observations.empty()) return;
    auto& mutableSettings = const_cast<Config::PanoramaVideoSettings&>(settings);
    const Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    const Quat global = rotation_quat(rig.global_rotation);
    const Mat4 globalMatrix = rotation_matrix(rig.global_rotation);

    if (toggles_.showRays) {
        draw.pushMatrix(world);
        for (const MarkerCheckResult& marker : step.markers) {
            for (const MarkerObservation& o : marker.observations) {
                const Config::CameraRigSettingsView* view = find_stream_entry(&mutableSettings, o.camera);
                // A camera without a view, a rotation or a picture size has no ray to show.
                if (view == nullptr || view->rotation.kind == RotationKind::Invalid || o.width <= 0 || o.height <= 0) {
                    continue;
                }
                for (size_t n = 0; n < o.corners.size(); ++n) {
                    const WorldRay ray = view_ray(*view, o.width, o.height, global, rig.global_position, o.corners[n]);
                    const Vec3 a = normalize(cross(Vec3{0, 1, 0}, ray.direction));
                    const Vec3 b = normalize(cross(a, ray.direction));
                    const Vec3 end = ray.origin + ray.direction * kRayLength;
                    const Vec4 colour = n < 4 ? kCornerColours[n] : color_white();
                    draw.addLine(ray.origin, end, a, kRayWidth, colour);
                    draw.addLine(ray.origin, end, b, kRayWidth, colour);
                }
            }
            draw.pushMatrix(globalMatrix);
            for (size_t n = 0; n < marker.cornerPositions.size(); ++n) {
                const Vec3 c = marker.cornerPositions[n];
                const float grey = 0.1f + 0.2f * float(n);
                draw.addCircle(c, kCornerRadius, kCornerLineWidth, Vec3{-c.x, -c.y, -c.z}, Vec4{grey, grey, grey, 1.0f},
                               kCornerSegments);
            }
            draw.popMatrix();
        }
        draw.popMatrix();
    }

    if (toggles_.showMarkerImages) {
        Config::MarkerSettings markers = ownMarkers_;
        if (engine_) markers = engine_->settings().marker_settings;
        const float s = markers.marker_side_m * 4.0f / 3.0f;
        for (const MarkerCheckResult& marker : step.markers) {
            auto found = markerImageTextures_.find(marker.markerId);
            if (found == markerImageTextures_.end()) {
                Texture texture;  // filled with the marker's picture (left empty when it cannot be drawn)
                update_marker_texture(texture, marker.markerId, markers.dictionary_size, markers.bits);
                found = markerImageTextures_.emplace(marker.markerId, texture).first;
            }
            draw.pushMatrix(mat4_mul(mat4_mul(world, globalMatrix), pose_matrix(marker.position, marker.rotation)));
            draw.addImage(Vec3{0, 0, 0}, Vec2{-s, -s}, found->second, Vec2{0, 1}, Vec2{1, 0});
            draw.popMatrix();
        }
    }
}

}  // namespace Mirn
