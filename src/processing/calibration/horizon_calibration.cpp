/*
 * Collects marker poses, fits a plane to them and writes the levelling rotation and floor height
 * into the rig settings. The panel raises a flag for a capture, which the next update serves
 * before it draws, while the fit runs straight from its button. Stored marker poses, their
 * corrections, horizon_ and the rig's global rotation are tied together: the fit rewrites them all
 * in one go. Drawing undoes a marker's correction and applies the rig rotation in its place, so
 * both have to change together or the outlines jump.
 */
#include "processing/calibration/horizon_calibration.h"

#include <Eigen/SVD>

#include <cmath>
#include <string>

#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/update_context.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/im_draw/im_draw.h"
#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "math/rotation.h"
#include "math/vec_ops.h"
#include "processing/calibration/calibration.h"
#include "processing/calibration/marker_check.h"
#include "processing/calibration/marker_settings_gui.h"
#include "utils/log.h"
#include "utils/str.h"

namespace Mirn {

namespace {

// Markers whose capture residual is above this are listed in red (and still used).
constexpr float kLargeMarkerError = 5.0f;

// Here norm is the squared length, so conjugate over norm is the true inverse even when rounding
// has left q slightly off unit length. A zero quaternion would divide by zero.
Quat quat_inverse(const Quat& q) {
    const float norm = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
    const Quat c = quat_conj(q);
    return {c.w / norm, c.x / norm, c.y / norm, c.z / norm};
}


// Total least-squares plane through the marker positions: the centroid and, as the normal, the
// right singular vector of the smallest singular value of the centred positions. Any orientation
// fits, a level floor (constant y) included. False when the positions do not span a plane
// (fewer than three, or all on one line: the second singular value vanishes beside the first).
bool fit_plane(const std::vector<HorizonCalibration::Marker>& markers, Vec3& normal, Vec3& centroid) {
    // Three rows are also what gives the thin V below its third column, the one read as the
    // normal.
    if (markers.size() < 3) return false;
    Eigen::Vector3f mean = Eigen::Vector3f::Zero();
    for (const HorizonCalibration::Marker& m : markers) mean += Eigen::Vector3f(m.position.x, m.position.y, m.position.z);
    mean /= static_cast<float>(markers.size());
    Eigen::MatrixXf centred(static_cast<Eigen::Index>(markers.size()), 3);
    for (size_t i = 0; i < markers.size(); ++i) {
        const Vec3& p = markers[i].position;
        centred.row(static_cast<Eigen::Index>(i)) = (Eigen::Vector3f(p.x, p.y, p.z) - mean).transpose();
    }
    const Eigen::JacobiSVD<Eigen::MatrixXf> svd(centred, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::Vector3f sigma = svd.singularValues();
    // Eigen sorts singular values in decreasing order, so sigma(1) is the spread across the
    // markers' main line. Written as a negated comparison, the test also rejects NaN and markers
    // that all coincide, where both values are 0.
    if (!(sigma(1) > 1e-4f * sigma(0))) return false;
    const Eigen::Vector3f n = svd.matrixV().col(2);
    normal = Vec3{n.x(), n.y(), n.z()};
    centroid = Vec3{mean.x(), mean.y(), mean.z()};
    return true;
}

}  // namespace

void HorizonCalibration::create(std::unique_ptr<HorizonCalibration>& out, Engine* engine,
                                const Config::PanoramaVideoSettings& settings) {
    auto state = std::make_unique<HorizonCalibration>();
    state->engine_ = engine;
    // The settings' side length is read once here, for the mesh; the outlines drawn by update read
    // the current one every frame.
    if (engine != nullptr && engine->meshFactory().valid()) {
        const float side = settings.typeData.panorama_video_config.horizon_marker.marker_side_m;
        state->markerMesh_ = engine->meshFactory().instanceGenerated(MeshGeneratorDesc::calibrationBoard(2, 2, side));
    }
    out = std::move(state);
}

void HorizonCalibration::update(UpdateContext* context, const Mat4& world, Config::PanoramaVideoSettings& settings,
                                Calibration* calibration, const std::vector<VideoCaptureBase*>& captures) {
    if (captureRequested_) {
        // Cleared before the attempt, so a failed capture is not retried every frame. The failure
        // flag then stands until the next request is served.
        captureRequested_ = false;
        captureFailed_ = !capture(settings, calibration, captures);
    }
    // Tested after the capture, so a request is served even with markers hidden or nothing to draw
    // into.
    if (!showMarkers_ || markers_.empty() || context == nullptr || context->imDraw == nullptr ||
        !context->imDraw->isValid()) {
        return;
    }
    ImDraw& draw = *context->imDraw;
    const float s = settings.typeData.panorama_video_config.horizon_marker.marker_side_m;
    const Vec3 corners[4] = {{-s / 2, s / 2, 0}, {s / 2, s / 2, 0}, {s / 2, -s / 2, 0}, {-s / 2, -s / 2, 0}};
    const Mat4 rig = rotation_matrix(settings.typeData.panorama_video_config.camera_rig.global_rotation);
    const Vec4 accent = color_accent();
    for (size_t i = 0; i < markers_.size(); ++i) {
        const Marker& marker = markers_[i];
        // Where the marker was captured: its stored pose with the later horizon turns undone.
        const Quat undo = quat_inverse(marker.correction);
        // The stored pose is correction x captured pose, so the inverse goes on the left. Right
        // after a fit from an identity horizon, correction and rig rotation are the same turn, and
        // the outline lands on the stored, levelled position.
        const Vec3 p = quat_rotate(undo, marker.position);
        const Quat o = quat_multiply(undo, marker.orientation);
        Mat4 pose = mat4_from_quat(o);  // translation(p) x rotation(o)
        pose[12] = p.x;
        pose[13] = p.y;
        pose[14] = p.z;
        // Applied right to left: marker to rig, the rig's global rotation, then the cube's world
        // transform. The matching pop must stay in the same pass of the loop.
        draw.pushMatrix(mat4_mul(mat4_mul(world, rig), pose));
        for (int c = 0; c < 4; ++c) draw.addLine(corners[c], corners[(c + 1) % 4], Vec3{0, 0, 1}, 0.005f, accent);
        const std::string number = std::to_string(i + 1);
        // Moves the number left by about half its width: a quarter of the side for one digit, half
        // for two. With a side of 0.2 that is 0.05 for marker 9 and 0.1 for marker 10.
        const float shift = i + 1 <= 9 ? s * 0.25f : s * 0.5f;
        draw.addTextFacing(number.c_str(), Vec3{-shift, -s / 2, 0}, Vec3{0, 0, 1}, s, accent);
        draw.popMatrix();
    }
}

bool HorizonCalibration::capture(const Config::PanoramaVideoSettings& settings, Calibration* calibration,
                                 const std::vector<VideoCaptureBase*>& captures) {
    if (calibration == nullptr) {
        MIRN_LOG_ERROR("Error Capturing Marker! The video has no rig calibration");
        return false;
    }
    // The solver holds the calibration's records for its whole run: locating a marker now
    // would stall the render thread until the solve ends.
    if (calibration->isCalibrating()) {
        MIRN_LOG_ERROR("Error Capturing Marker! The rig calibration is solving");
        return false;
    }
    const Config::MarkerSettings markers = settings.typeData.panorama_video_config.horizon_marker;
    Marker marker;
    float position[3], rotation[4];
    // Fills the centre in Cartesian coordinates, the rotation with w first, and the corner
    // residual in pixels averaged over the cameras that saw the marker. The list is touched only
    // on success, and the new marker keeps its identity correction.
    if (!locate_marker(*calibration, settings, markers, captures, position, rotation, &marker.error)) {
        MIRN_LOG_WARN("Error Capturing Marker! No marker %d found", markers.selected_marker_id);
        return false;
    }
    marker.position = Vec3{position[0], position[1], position[2]};
    marker.orientation = Quat{rotation[0], rotation[1], rotation[2], rotation[3]};
    markers_.push_back(marker);
    return true;
}

void HorizonCalibration::drawGui(Config::PanoramaVideoSettings& settings) {
    if (ImGui::Button("Capture Markers")) captureRequested_ = true;
    tooltip_if_last_item_hovered(
        "Captures a single marker width the specified size. The size of the marker can be set under 'Horizon "
        "Calibration Settings'");
    MirnSameLineColumn(gui_scaled(307));
    // The count is all the button checks. Markers on one line still get an active button, and the
    // fit then refuses them with a warning in the log.
    if (markers_.size() < 3) {
        MirnInactiveButton("Calibrate");
    } else if (ImGui::Button("Calibrate")) {
        fit(settings);
    }
    if (captureFailed_) ImGui::TextColored(ImVec4(1, 0, 0, 1), "Error Capturing Marker!");

    // Deletions wait until the loop is over, because erasing inside it would shift the markers
    // still to be listed.
    std::vector<size_t> deleted;
    for (size_t i = 0; i < markers_.size(); ++i) {
        const Marker& marker = markers_[i];
        const bool large = marker.error > kLargeMarkerError;
        if (large) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0, 0, 1));
        const bool open = ImGui::TreeNode(format_string("Marker %d", static_cast<int>(i + 1)).c_str());
        // Popped before the early continue, so a collapsed red entry does not leave its colour on
        // the style stack.
        if (large) ImGui::PopStyleColor();
        if (!open) continue;
        ImGui::PushID(static_cast<int>(i));
        label("Coordinate: %f, %f, %f", marker.position.x, marker.position.y, marker.position.z);
        label("Error: %f", marker.error);
        if (ImGui::Button("Delete")) deleted.push_back(i);
        ImGui::PopID();
        ImGui::TreePop();
    }
    // Last pressed first, so the earlier indices stay valid.
    for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) {
        // With 0 and 2 marked, 2 goes first and 0 still names the same marker. The remaining
        // markers are renumbered, and the last fit is not redone.
        markers_.erase(markers_.begin() + static_cast<std::ptrdiff_t>(*it));
    }

    if (ImGui::TreeNode("Horizon Calibration Settings")) {
        checkbox("Show Markers", &showMarkers_);
        draw_marker_settings(engine_, settings.typeData.panorama_video_config.horizon_marker, markerMesh_,
                             markerTexture_, markerPngDialog_);
        ImGui::TreePop();
    }
}

void HorizonCalibration::bakeAngles(Config::PanoramaVideoSettings& settings) {
    Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    // Taken as a copy before the loop, since the rig rotation is reset at the end and each view
    // needs the old value.
    const Quat g = rotation_quat(rig.global_rotation);
    for (Config::PanoramaVideoStream* stream : get_enabled_streams(&settings)) {
        Config::CameraRigSettingsView* view = find_stream_entry(&settings, stream->id);
        if (view == nullptr) continue;
        view->rotation = Rotation::fromQuaternion(quat_multiply(g, rotation_quat(view->rotation)));
        view->position = quat_rotate(g, view->position);
    }
    // The stored poses are kept. With an identity correction and a zero rig rotation they are
    // drawn exactly where they are stored.
    for (Marker& marker : markers_) marker.correction = quat_identity();
    rig.global_rotation = Rotation::fromEulerDegrees(Vec3{0, 0, 0});
}

bool HorizonCalibration::fit(Config::PanoramaVideoSettings& settings) {
    // Work on a copy: a failed fit leaves the markers as they were.
    std::vector<Marker> markers = markers_;
    // Takes back the previous fit's turn, so a marker that went through it is fitted in its
    // original frame and w comes out as the whole rotation, not an increment.
    const Quat undo = quat_inverse(horizon_);
    for (Marker& m : markers) {
        m.position = quat_rotate(undo, m.position);
        m.orientation = quat_multiply(undo, m.orientation);
    }
    Vec3 n, centroid;
    if (!fit_plane(markers, n, centroid)) {
        MIRN_LOG_WARN("Horizon calibration needs at least three markers that are not on one line");
        return false;
    }
    // Signed distance of the plane from the rig centre along n, whose sign the decomposition
    // leaves arbitrary.
    const float d = dot(n, centroid);
    // The plane's normal on the side of the rig (the markers' floor is below the cameras).
    if (!(std::fabs(d) > 1e-6f)) {
        MIRN_LOG_WARN("Horizon calibration failed: the markers' plane passes through the rig centre");
        return false;
    }
    // The factor -d cancels that arbitrary sign. For a floor at y = -1.5, n = (0, 1, 0) gives d =
    // -1.5 and n = (0, -1, 0) gives d = 1.5; both yield up = (0, 1, 0).
    const Vec3 up = normalize(n * -d);
    Quat w = quat_identity();
    const Vec3 axis = cross(up, Vec3{0, 1, 0});
    if (length(axis) > 1e-7f) {
        // Turns up onto +y by the angle between them. For up = (0.6, 0.8, 0) the axis is (0, 0,
        // 0.6) and the angle acos(0.8), about 36.9 degrees. The clamp keeps a rounded up.y just
        // over 1 from making acos return NaN.
        w = quat_from_angle_axis(std::acos(std::fmin(1.0f, std::fmax(-1.0f, up.y))), axis);
    } else if (up.y < 0) {
        w = quat_from_angle_axis(3.14159265f, Vec3{1, 0, 0});  // upside down: half a turn about x
    }
    float heights = 0;
    for (Marker& m : markers) {
        m.position = quat_rotate(w, m.position);
        m.orientation = quat_multiply(w, m.orientation);
        heights += m.position.y;
    }
    const Quat change = quat_multiply(w, undo);
    // Extends each correction by the same turn its pose just received, which keeps the captured
    // pose recoverable for drawing.
    for (Marker& m : markers) m.correction = quat_multiply(change, m.correction);
    markers_ = std::move(markers);
    horizon_ = w;
    Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    rig.global_rotation = Rotation::fromQuaternion(w);
    // Uses markers_, as the local list has been moved from. The height is signed: a floor 1.5
    // below the rig centre is stored as -1.5.
    rig.distance_to_floor = heights / static_cast<float>(markers_.size());
    return true;
}

}  // namespace Mirn
