// The marker check and the single-marker locator: detection of the custom-dictionary markers in
// every camera picture, ray intersection of the corners seen by camera pairs, the robust fit of
// the remaining markers with the cameras held fixed, and the steps it records.

#include "processing/calibration/marker_check.h"

#include <ceres/ceres.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cmath>

#include "config/panorama_video_settings_helpers.h"
#include "generated_settings/panorama_video_settings.h"
#include "math/lens_model.h"
#include "math/mat4.h"
#include "processing/calibration/calibration.h"
#include "processing/calibration/marker_detection.h"
#include "utils/checked_cast.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// OpenCV puts pixel centres at whole coordinates; the lens model's pixel frame has its origin at
// the picture's top-left edge (see calibration_detection.cpp).
constexpr float kPixelCentre = 0.5f;
// Bisection steps of the lens inversion: 2^-40 of the lens's reach, far below a pixel.
constexpr int kUnprojectSteps = 40;

const CalibrationCamera* find_camera(const std::vector<CalibrationCamera>& cameras, int32_t no) {
    for (const CalibrationCamera& camera : cameras) {
        if (camera.no == no) return &camera;
    }
    return nullptr;
}

using V3 = std::array<double, 3>;

V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 scale(const V3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot3(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross3(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm3(const V3& a) { return std::sqrt(dot3(a, a)); }
V3 unit(const V3& a) {
    const double n = norm3(a);
    return n > 0 ? scale(a, 1.0 / n) : a;
}

V3 rotate(const double q[4], const V3& v) {
    V3 out;
    lens_quat_rotate(q, v.data(), out.data());
    return out;
}

// The ray (rig frame) through a pixel of the camera's picture.
void pixel_ray(const MarkerObservation& o, Vec2 pixel, V3& origin, V3& direction) {
    const CalibrationCamera& c = o.cameraParameters;
    const double px[2] = {pixel.x, pixel.y};
    double uv[2];
    pixel_to_image_plane(o.width, o.height, px, uv);
    V3 d;
    lens_unproject(c.k, c.offset, static_cast<double>(max_theta_of_lens(c.k)), uv, kUnprojectSteps, d.data());
    origin = {c.position[0], c.position[1], c.position[2]};
    direction = rotate(c.rotation, d);
}

// Midpoint of the closest approach of two rays (their origins' midpoint when parallel).
V3 closest_approach(const V3& p1, const V3& d1, const V3& p2, const V3& d2) {
    const V3 w0 = sub(p1, p2);
    const double a = dot3(d1, d1), b = dot3(d1, d2), c = dot3(d2, d2), d = dot3(d1, w0), e = dot3(d2, w0);
    const double den = a * c - b * b;
    double s = 0, t = 0;
    if (std::fabs(den) > 1e-12 * a * c) {
        s = (b * e - c * d) / den;
        t = (a * e - b * d) / den;
    }
    return scale(add(add(p1, scale(d1, s)), add(p2, scale(d2, t))), 0.5);
}

// Rotation matrix (columns x, y, z) to a unit quaternion, w first.
std::array<double, 4> quat_from_columns(const V3& x, const V3& y, const V3& z) {
    const double m00 = x[0], m10 = x[1], m20 = x[2], m01 = y[0], m11 = y[1], m21 = y[2], m02 = z[0], m12 = z[1],
                 m22 = z[2];
    std::array<double, 4> q;
    const double trace = m00 + m11 + m22;
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        q = {0.25 * s, (m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s};
    } else if (m00 > m11 && m00 > m22) {
        const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2;
        q = {(m21 - m12) / s, 0.25 * s, (m01 + m10) / s, (m02 + m20) / s};
    } else if (m11 > m22) {
        const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2;
        q = {(m02 - m20) / s, (m01 + m10) / s, 0.25 * s, (m12 + m21) / s};
    } else {
        const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2;
        q = {(m10 - m01) / s, (m02 + m20) / s, (m12 + m21) / s, 0.25 * s};
    }
    return q;
}

// Places a marker seen by two or more cameras from its corners' ray intersections. False (logged)
// when one camera saw it twice. The rays start at the cameras in the rig frame; `offset` is the
// rig's global position with the rig's global rotation undone, which the intersected corners
// carry so that, turned by the global rotation alone, they land where the world rays meet.
bool intersect_marker(MarkerCheckResult& marker, float markerSide, const V3& offset) {
    const size_t n = marker.observations.size();
    if (n < 2) return true;
    V3 sums[4] = {};
    int32_t pairs = 0;
    for (size_t j = 0; j < n; ++j) {
        for (size_t k = j + 1; k < n; ++k) {
            const MarkerObservation& a = marker.observations[j];
            const MarkerObservation& b = marker.observations[k];
            if (a.camera == b.camera) {
                MIRN_LOG_ERROR(
                    "Marker is detected more than once in camera %d - this is unexpected, aborting "
                    "calibration_marker_check",
                    a.camera);
                return false;
            }
            for (int l = 0; l < 4; ++l) {
                V3 pa, da, pb, db;
                pixel_ray(a, a.corners[l], pa, da);
                pixel_ray(b, b.corners[l], pb, db);
                sums[l] = add(sums[l], closest_approach(pa, da, pb, db));
            }
            ++pairs;
        }
    }
    V3 c[4];
    for (int l = 0; l < 4; ++l) c[l] = add(scale(sums[l], 1.0 / pairs), offset);
    marker.cornerPositions.clear();
    V3 centre = {0, 0, 0};
    for (int l = 0; l < 4; ++l) {
        marker.cornerPositions.push_back(Vec3{MIRN_CAST(float, c[l][0]), MIRN_CAST(float, c[l][1]),
                                              MIRN_CAST(float, c[l][2])});
        centre = add(centre, scale(c[l], 0.25));
    }
    marker.rayIntersection = true;
    const double edges = (norm3(sub(c[0], c[1])) + norm3(sub(c[1], c[2])) + norm3(sub(c[2], c[3])) +
                          norm3(sub(c[3], c[0]))) / 4.0;
    marker.sizeDifference = MIRN_CAST(float, std::fabs(static_cast<double>(markerSide) - edges));
    cartesian_to_spherical(Vec3{MIRN_CAST(float, centre[0]), MIRN_CAST(float, centre[1]),
                                MIRN_CAST(float, centre[2])},
                           marker.position);
    // The marker frame's axes from its two pairs of parallel edges: corner 0 is top-left, 1
    // top-right, 2 bottom-right, 3 bottom-left (x right, y up), so the rotation carries the marker
    // model onto the corners as the fit's rotation does.
    const V3 xs[2] = {unit(sub(c[1], c[0])), unit(sub(c[2], c[3]))};
    const V3 ys[2] = {unit(sub(c[0], c[3])), unit(sub(c[1], c[2]))};
    std::array<double, 4> mean = {0, 0, 0, 0};
    std::array<double, 4> first{};
    int32_t count = 0;
    for (const V3& x : xs) {
        for (const V3& y : ys) {
            const V3 z = unit(cross3(x, y));
            const V3 yy = cross3(z, x);
            std::array<double, 4> q = quat_from_columns(x, yy, z);
            if (count == 0) first = q;
            const double sign = q[0] * first[0] + q[1] * first[1] + q[2] * first[2] + q[3] * first[3] < 0 ? -1 : 1;
            for (int i = 0; i < 4; ++i) mean[i] += sign * q[i];
            ++count;
        }
    }
    const double len = std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2] + mean[3] * mean[3]);
    for (int i = 0; i < 4; ++i) marker.rotation[i] = mean[i] / len;
    return true;
}

double observation_error(const MarkerObservation& o, const double position[3], const double rotation[4]) {
    const CalibrationCamera& c = o.cameraParameters;
    double sum = 0;
    for (size_t i = 0; i < o.corners.size(); ++i) {
        const float point[3] = {o.markerPoints[i].x, o.markerPoints[i].y, o.markerPoints[i].z};
        double pixel[2];
        project_board_point(c.position, c.rotation, c.offset, c.k, position, rotation, point, o.width, o.height,
                            pixel);
        sum += std::hypot(o.corners[i].x - pixel[0], o.corners[i].y - pixel[1]);
    }
    return o.corners.empty() ? 0.0 : sum / static_cast<double>(o.corners.size());
}

// The pose of a marker from its four corners in one camera, in closed form (OpenCV's planar
// square solution on the corners' lens-free directions), the better of its two candidates. An
// oblique marker has two poses that explain its corners almost equally; a fit started half a
// metre ahead of the camera often ends in the wrong one, pixels off. False when a corner lies
// behind the lens or OpenCV finds nothing.
bool planar_start(const MarkerObservation& o, double position[3], double rotation[4]) {
    const CalibrationCamera& c = o.cameraParameters;
    std::vector<cv::Point2d> directions;
    std::vector<cv::Point3d> model;
    for (size_t i = 0; i < o.corners.size(); ++i) {
        V3 origin, d;
        pixel_ray(o, o.corners[i], origin, d);
        // Back into the camera frame, then OpenCV's (y down, looking along +z).
        const double conj[4] = {c.rotation[0], -c.rotation[1], -c.rotation[2], -c.rotation[3]};
        const V3 local = rotate(conj, d);
        if (!(local[2] < -1e-6)) return false;
        directions.emplace_back(local[0] / -local[2], -local[1] / -local[2]);
        model.emplace_back(o.markerPoints[i].x, o.markerPoints[i].y, o.markerPoints[i].z);
    }
    std::vector<cv::Mat> rvecs, tvecs;
    try {
        cv::solvePnPGeneric(model, directions, cv::Mat::eye(3, 3, CV_64F), cv::Mat(), rvecs, tvecs, false,
                            cv::SOLVEPNP_IPPE_SQUARE);
    } catch (const cv::Exception& e) {
        MIRN_LOG_WARN("Marker pose from corners failed: %s", e.what());
        return false;
    }
    double best = -1;
    for (size_t s = 0; s < rvecs.size(); ++s) {
        cv::Mat r;
        cv::Rodrigues(rvecs[s], r);
        // OpenCV camera to this camera frame: y and z negated.
        V3 cols[3];
        for (int j = 0; j < 3; ++j) {
            const V3 inCamera = {r.at<double>(0, j), -r.at<double>(1, j), -r.at<double>(2, j)};
            cols[j] = rotate(c.rotation, inCamera);
        }
        const V3 t = {tvecs[s].at<double>(0), -tvecs[s].at<double>(1), -tvecs[s].at<double>(2)};
        const V3 centre = add({c.position[0], c.position[1], c.position[2]}, rotate(c.rotation, t));
        double candidatePosition[3];
        cartesian_to_spherical(Vec3{MIRN_CAST(float, centre[0]), MIRN_CAST(float, centre[1]),
                                    MIRN_CAST(float, centre[2])},
                               candidatePosition);
        const std::array<double, 4> q = quat_from_columns(cols[0], cols[1], cols[2]);
        const double error = observation_error(o, candidatePosition, q.data());
        if (best < 0 || error < best) {
            best = error;
            std::copy_n(candidatePosition, 3, position);
            std::copy_n(q.data(), 4, rotation);
        }
    }
    return best >= 0;
}

// One corner of a marker through a fixed camera.
struct MarkerCornerError {
    CalibrationCamera camera;
    double pixel[2];
    float point[3];
    int32_t width, height;

    template <typename T>
    bool operator()(const T* rotation, const T* position, T* residual) const {
        const T cp[3] = {T(camera.position[0]), T(camera.position[1]), T(camera.position[2])};
        const T cr[4] = {T(camera.rotation[0]), T(camera.rotation[1]), T(camera.rotation[2]), T(camera.rotation[3])};
        const T off[2] = {T(camera.offset[0]), T(camera.offset[1])};
        const T k[5] = {T(camera.k[0]), T(camera.k[1]), T(camera.k[2]), T(camera.k[3]), T(camera.k[4])};
        T projected[2];
        project_board_point(cp, cr, off, k, position, rotation, point, width, height, projected);
        residual[0] = T(pixel[0]) - projected[0];
        residual[1] = T(pixel[1]) - projected[1];
        return true;
    }
};

// Every observation's mean corner residual at the markers' current poses.
void measure_residuals(MarkerCheckStep& step) {
    for (MarkerCheckResult& marker : step.markers) {
        for (MarkerObservation& o : marker.observations) {
            o.meanError = MIRN_CAST(float, observation_error(o, marker.position, marker.rotation));
        }
    }
}

// Records a step at every solver iteration (the poses are written in place by the solver).
class CalibrationCheckTraceCallback final : public ceres::IterationCallback {
public:
    CalibrationCheckTraceCallback(MarkerCheckStep* step, Mutex<CalibrationMarkerData>* record)
        : step_(step), record_(record) {}
    ceres::CallbackReturnType operator()(const ceres::IterationSummary& summary) override {
        step_->cost = MIRN_CAST(float, summary.cost);
        measure_residuals(*step_);
        record_->lock()->steps.push_back(*step_);
        return ceres::SOLVER_CONTINUE;
    }

private:
    MarkerCheckStep* step_;
    Mutex<CalibrationMarkerData>* record_;
};

}  // namespace

void calibration_marker_check(Mutex<CalibrationMarkerData>* record, const Config::PanoramaVideoSettings& settings,
                              std::vector<VideoCaptureBase*> captures, std::vector<CalibrationCamera> cameras,
                              float markerSide, bool forceNonLinear) {
    std::vector<Config::PanoramaVideoStream> streams = settings.streams;
    const std::vector<DownloadedVideoFrame> frames = download_video_frames(collect_stream_pointers(streams), captures);
    calibration_marker_check_frames(record, settings, frames, std::move(cameras), markerSide, forceNonLinear);
}

void calibration_marker_check_frames(Mutex<CalibrationMarkerData>* record,
                                     const Config::PanoramaVideoSettings& settings,
                                     const std::vector<DownloadedVideoFrame>& frames,
                                     std::vector<CalibrationCamera> cameras, float markerSide, bool forceNonLinear) {
    MarkerCheckStep step;
    const float h = markerSide / 2;
    const Vec3 model[4] = {{-h, h, 0}, {h, h, 0}, {h, -h, 0}, {-h, -h, 0}};
    for (const DownloadedVideoFrame& frame : frames) {
        const CalibrationCamera* camera = find_camera(cameras, frame.stream_id);
        if (camera == nullptr) {
            MIRN_LOG_ERROR("Did not find settings for camera %d, aborting calibration_marker_check", frame.stream_id);
            return;
        }
        DetectedMarkers detected;
        {
            auto guard = record->lock();
            const Config::PanoramaVideoStream* stream = nullptr;
            for (const Config::PanoramaVideoStream& s : settings.streams) {
                if (s.id == frame.stream_id && stream == nullptr) stream = &s;
            }
            detected = detect_markers_in_frame(frame, stream, MarkerDetectorParams::of(guard->markerSettings), false);
        }
        for (const DetectedMarker& d : detected.markers) {
            MarkerCheckResult* marker = nullptr;
            for (MarkerCheckResult& m : step.markers) {
                if (m.markerId == d.id) marker = &m;
            }
            if (marker == nullptr) {
                step.markers.emplace_back();
                marker = &step.markers.back();
                marker->markerId = d.id;
            }
            MarkerObservation observation;
            observation.camera = frame.stream_id;
            observation.cameraParameters = *camera;
            observation.width = frame.width;
            observation.height = frame.height;
            // Starting pose: half a metre along the camera's axis, facing the camera.
            V3 ahead = rotate(camera->rotation, V3{0, 0, -0.5});
            cartesian_to_spherical(Vec3{MIRN_CAST(float, camera->position[0] + ahead[0]),
                                        MIRN_CAST(float, camera->position[1] + ahead[1]),
                                        MIRN_CAST(float, camera->position[2] + ahead[2])},
                                   marker->position);
            for (int i = 0; i < 4; ++i) marker->rotation[i] = camera->rotation[i];
            if (d.corners.size() != 4) {
                MIRN_LOG_ERROR("Marker detected with corners != 4 - this is unexpected, aborting calibration_marker_check");
                return;
            }
            for (int i = 0; i < 4; ++i) {
                observation.corners.push_back(Vec2{d.corners[i].x + kPixelCentre, d.corners[i].y + kPixelCentre});
                observation.markerPoints.push_back(model[i]);
            }
            marker->observations.push_back(std::move(observation));
        }
    }
    if (!forceNonLinear) {
        const Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
        const Vec3 moved = mat4_transform_point(mat4_inverse(rotation_matrix(rig.global_rotation)), rig.global_position);
        const V3 offset = {moved.x, moved.y, moved.z};
        for (MarkerCheckResult& marker : step.markers) {
            if (!intersect_marker(marker, markerSide, offset)) return;
        }
    }
    // The fit starts from the closed-form pose in the last camera that saw the marker, where
    // there is one (else half a metre ahead of that camera, as set above).
    for (MarkerCheckResult& marker : step.markers) {
        if (marker.rayIntersection && !forceNonLinear) continue;
        planar_start(marker.observations.back(), marker.position, marker.rotation);
    }
    record->lock()->steps.push_back(step);

    ceres::Problem problem;
    for (MarkerCheckResult& marker : step.markers) {
        if (marker.rayIntersection && !forceNonLinear) continue;
        for (const MarkerObservation& o : marker.observations) {
            for (size_t i = 0; i < o.corners.size(); ++i) {
                auto* cost = new ceres::AutoDiffCostFunction<MarkerCornerError, 2, 4, 3>(new MarkerCornerError{
                    o.cameraParameters,
                    {o.corners[i].x, o.corners[i].y},
                    {o.markerPoints[i].x, o.markerPoints[i].y, o.markerPoints[i].z},
                    o.width,
                    o.height});
                problem.AddResidualBlock(cost, new ceres::SoftLOneLoss(1.0), marker.rotation, marker.position);
            }
        }
        problem.SetManifold(marker.rotation, new ceres::QuaternionManifold());
    }
    CalibrationCheckTraceCallback trace(&step, record);
    if (problem.NumResidualBlocks() > 0) {
        ceres::Solver::Options options;
        options.logging_type = ceres::SILENT;
        options.update_state_every_iteration = true;
        options.callbacks.push_back(&trace);
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
    } else {
        // Nothing to fit: the residuals of the intersected markers still describe the check.
        measure_residuals(step);
    }
    auto guard = record->lock();
    guard->steps.push_back(step);
    guard->hasResult = true;
}

bool first_located_marker(const CalibrationMarkerData& record, float position[3], float rotation[4], float* error) {
    if (record.steps.empty() || record.steps.back().markers.empty()) return false;
    const MarkerCheckResult& marker = record.steps.back().markers.front();
    const Vec3 p = spherical_to_cartesian(marker.position);
    position[0] = p.x;
    position[1] = p.y;
    position[2] = p.z;
    for (int i = 0; i < 4; ++i) rotation[i] = MIRN_CAST(float, marker.rotation[i]);
    double sum = 0;
    for (const MarkerObservation& o : marker.observations) sum += o.meanError;
    *error = marker.observations.empty() ? 0.0f
                                         : static_cast<float>(sum / static_cast<double>(marker.observations.size()));
    return true;
}

namespace {

template <typename RunCheck>
bool locate_with(Calibration& calibration, const Config::PanoramaVideoSettings& settings,
                 const Config::MarkerSettings& markers, float position[3], float rotation[4], float* error,
                 RunCheck&& run) {
    calibration.updateCamerasFromSettings(settings);
    Mutex<CalibrationMarkerData> record{"Marker"};
    record.lock()->markerSettings = markers;
    {
        auto live = calibration.liveState().lock();
        run(&record, live->cameras);
    }
    return first_located_marker(*record.lock(), position, rotation, error);
}

}  // namespace

bool locate_marker(Calibration& calibration, const Config::PanoramaVideoSettings& settings,
                   const Config::MarkerSettings& markers, std::vector<VideoCaptureBase*> captures, float position[3],
                   float rotation[4], float* error) {
    return locate_with(calibration, settings, markers, position, rotation, error,
                       [&](Mutex<CalibrationMarkerData>* record, const std::vector<CalibrationCamera>& cameras) {
                           calibration_marker_check(record, settings, captures, cameras, markers.marker_side_m, false);
                       });
}

bool locate_marker_in_frames(Calibration& calibration, const Config::PanoramaVideoSettings& settings,
                             const Config::MarkerSettings& markers, const std::vector<DownloadedVideoFrame>& frames,
                             float position[3], float rotation[4], float* error) {
    return locate_with(calibration, settings, markers, position, rotation, error,
                       [&](Mutex<CalibrationMarkerData>* record, const std::vector<CalibrationCamera>& cameras) {
                           calibration_marker_check_frames(record, settings, frames, cameras, markers.marker_side_m,
                                                           false);
                       });
}

}  // namespace Mirn
