#include "processing/calibration/horizon_calibration.h"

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
#include "utils/log.h"
#include "utils/str.h"

namespace Mirn {

namespace {

// Markers whose capture residual is above this are listed in red (and still used).
constexpr float kLargeMarkerError = 5.0f;

Quat quat_inverse(const Quat& q) {
    const float norm = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
    const Quat c = quat_conj(q);
    return {c.w / norm, c.x / norm, c.y / norm, c.z / norm};
}


// Least-squares plane z = a x + b y + c through the points (normal equations, double precision).
// False when the points do not span a plane (fewer than three, or all on one line).
bool fit_plane(const std::vector<HorizonCalibration::Marker>& markers, double& a, double& b, double& c) {
    double sxx = 0, sxy = 0, sx = 0, syy = 0, sy = 0, sxz = 0, syz = 0, sz = 0;
    const double n = static_cast<double>(markers.size());
    for (const HorizonCalibration::Marker& m : markers) {
        const double x = m.position.x, y = m.position.y, z = m.position.z;
        sxx += x * x, sxy += x * y, sx += x, syy += y * y, sy += y, sxz += x * z, syz += y * z, sz += z;
    }
    // | sxx sxy sx |   |a|   |sxz|
    // | sxy syy sy | x |b| = |syz|
    // | sx  sy  n  |   |c|   |sz |
    const auto det3 = [](double m00, double m01, double m02, double m10, double m11, double m12, double m20,
                         double m21, double m22) {
        return m00 * (m11 * m22 - m12 * m21) - m01 * (m10 * m22 - m12 * m20) + m02 * (m10 * m21 - m11 * m20);
    };
    const double det = det3(sxx, sxy, sx, sxy, syy, sy, sx, sy, n);
    const double scale = (sxx + syy + n) * (sxx + syy + n) * (sxx + syy + n);
    if (markers.size() < 3 || !(std::fabs(det) > 1e-9 * scale)) return false;
    a = det3(sxz, sxy, sx, syz, syy, sy, sz, sy, n) / det;
    b = det3(sxx, sxz, sx, sxy, syz, sy, sx, sz, n) / det;
    c = det3(sxx, sxy, sxz, sxy, syy, syz, sx, sy, sz) / det;
    return true;
}

}  // namespace

void HorizonCalibration::create(std::unique_ptr<HorizonCalibration>& out, Engine* engine,
                                const Config::PanoramaVideoSettings& settings) {
    auto state = std::make_unique<HorizonCalibration>();
    state->engine_ = engine;
    if (engine != nullptr && engine->meshFactory().valid()) {
        const float side = settings.typeData.panorama_video_config.horizon_marker.marker_side_m;
        state->markerMesh_ = engine->meshFactory().instanceGenerated(MeshGeneratorDesc::calibrationBoard(2, 2, side));
    }
    out = std::move(state);
}

void HorizonCalibration::update(UpdateContext* context, const Mat4& world, Config::PanoramaVideoSettings& settings) {
    if (captureRequested_) {
        captureRequested_ = false;
        // No marker detector in this build: the capture finds nothing.
        MIRN_LOG_WARN("Marker detection is not available in this build");
        captureFailed_ = true;
    }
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
        const Vec3 p = quat_rotate(undo, marker.position);
        const Quat o = quat_multiply(undo, marker.orientation);
        Mat4 pose = mat4_from_quat(o);  // translation(p) x rotation(o)
        pose[12] = p.x;
        pose[13] = p.y;
        pose[14] = p.z;
        draw.pushMatrix(mat4_mul(mat4_mul(world, rig), pose));
        for (int c = 0; c < 4; ++c) draw.addLine(corners[c], corners[(c + 1) % 4], Vec3{0, 0, 1}, 0.005f, accent);
        const std::string number = std::to_string(i + 1);
        const float shift = i + 1 <= 9 ? s * 0.25f : s * 0.5f;
        draw.addTextFacing(number.c_str(), Vec3{-shift, -s / 2, 0}, Vec3{0, 0, 1}, s, accent);
        draw.popMatrix();
    }
}

void HorizonCalibration::Calibrate(GuiParameters* /*parameters*/, Config::PanoramaVideoSettings& settings) {
    if (ImGui::Button("Capture Markers")) captureRequested_ = true;
    tooltip_if_last_item_hovered(
        "Captures a single marker width the specified size. The size of the marker can be set under 'Horizon "
        "Calibration Settings'");
    MirnSameLineColumn(gui_scaled(307));
    if (markers_.size() < 3) {
        MirnInactiveButton("Calibrate");
    } else if (ImGui::Button("Calibrate")) {
        fit(settings);
    }
    if (captureFailed_) ImGui::TextColored(ImVec4(1, 0, 0, 1), "Error Capturing Marker!");

    std::vector<size_t> deleted;
    for (size_t i = 0; i < markers_.size(); ++i) {
        const Marker& marker = markers_[i];
        const bool large = marker.error > kLargeMarkerError;
        if (large) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0, 0, 1));
        const bool open = ImGui::TreeNode(format_string("Marker %d", static_cast<int>(i + 1)).c_str());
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
        markers_.erase(markers_.begin() + static_cast<std::ptrdiff_t>(*it));
    }

    if (ImGui::TreeNode("Horizon Calibration Settings")) {
        checkbox("Show Markers", &showMarkers_);
        ImGui::TreePop();
    }
}

void HorizonCalibration::bake(Config::PanoramaVideoSettings& settings) {
    Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    const Quat g = rotation_quat(rig.global_rotation);
    for (Config::PanoramaVideoStream* stream : get_enabled_streams(&settings)) {
        Config::CameraRigSettingsView* view = find_stream_entry(&settings, stream->id);
        if (view == nullptr) continue;
        view->rotation = Rotation::fromQuaternion(quat_multiply(g, rotation_quat(view->rotation)));
        view->position = quat_rotate(g, view->position);
    }
    for (Marker& marker : markers_) marker.correction = quat_identity();
    rig.global_rotation = Rotation::fromEulerDegrees(Vec3{0, 0, 0});
}

bool HorizonCalibration::fit(Config::PanoramaVideoSettings& settings) {
    // Work on a copy: a failed fit leaves the markers as they were.
    std::vector<Marker> markers = markers_;
    const Quat undo = quat_inverse(horizon_);
    for (Marker& m : markers) {
        m.position = quat_rotate(undo, m.position);
        m.orientation = quat_multiply(undo, m.orientation);
    }
    double a = 0, b = 0, c = 0;
    if (!fit_plane(markers, a, b, c)) {
        MIRN_LOG_WARN("Horizon calibration needs at least three markers that are not on one line");
        return false;
    }
    const double len = std::sqrt(a * a + b * b + 1.0);
    const Vec3 n{static_cast<float>(a / len), static_cast<float>(b / len), static_cast<float>(-1.0 / len)};
    const float d = dot(n, markers.front().position);
    // The plane's normal on the side of the rig (the markers' floor is below the cameras).
    if (!(std::fabs(d) > 1e-6f)) {
        MIRN_LOG_WARN("Horizon calibration failed: the markers' plane passes through the rig centre");
        return false;
    }
    const Vec3 up = normalize(n * -d);
    Quat w = quat_identity();
    const Vec3 axis = cross(up, Vec3{0, 1, 0});
    if (length(axis) > 1e-7f) {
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
    for (Marker& m : markers) m.correction = quat_multiply(change, m.correction);
    markers_ = std::move(markers);
    horizon_ = w;
    Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    rig.global_rotation = Rotation::fromQuaternion(w);
    rig.distance_to_floor = heights / static_cast<float>(markers_.size());
    return true;
}

}  // namespace Mirn
