/*
 * Fits a lens polynomial and an image-centre offset so that they reproduce the pixels of a
 * double-sphere camera. The parsed description becomes a list of directions with their pixels, and
 * each of these adds one residual block. All blocks share the same k and offset, which the solver
 * changes in place. The result is checked before it is narrowed to floats, and the largest usable
 * angle is then read off the fitted polynomial.
 */
#include "processing/calibration/double_sphere_converter.h"

#include <ceres/ceres.h>

#include <cmath>
#include <limits>
#include <vector>
#include <numbers>

#include "math/lens_model.h"
#include "processing/calibration/double_sphere_model.h"
#include "utils/checked_cast.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// The lens model's pixel for a sample direction against the double-sphere pixel. The angle and
// the planar direction depend on the sample alone, so they are plain doubles.
struct MirnReprojectionError {
    float x, y, z;
    float u, v;
    int32_t width, height;

    template <typename T>
    bool operator()(const T* k, const T* offset, T* residual) const {
        const float n = std::sqrt(x * x + y * y + z * z);
        // Angle from the -z axis, along which the samples look: (0, 0, -1) gives 0 and (1, 0, 0)
        // gives pi/2. The lower limit on the length keeps a zero vector from dividing by zero.
        const double theta = std::acos(static_cast<double>(-z) / std::fmax(static_cast<double>(n), 0.001));
        const double rho = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y);
        T uv[2];
        // On the axis x / rho and y / rho would be 0 / 0, so the ray lands on the offset itself.
        if (rho < 1e-9) {
            uv[0] = offset[0];
            uv[1] = offset[1];
        } else {
            const T r = lens_transform(k, T(theta));
            uv[0] = offset[0] + r * (static_cast<double>(x) / rho);
            uv[1] = offset[1] + r * (static_cast<double>(y) / rho);
        }
        T pixel[2];
        image_plane_to_pixel(width, height, uv, pixel);
        residual[0] = T(static_cast<double>(u)) - pixel[0];
        residual[1] = T(static_cast<double>(v)) - pixel[1];
        return true;
    }
};

// The largest angle up to which the fitted radius keeps rising (steps of 0.005, at most pi).
double largest_rising_angle(const double k[5]) {
    double theta = 0.0;
    double previous = 0.0;
    bool first = true;
    for (;;) {
        theta += 0.005;
        const double r = lens_transform(k, theta);
        if (first) {
            previous = r;
            first = false;
        } else {
            // Derivative of k0*t + k1*t^2 + ... + k4*t^5. With k0 = 0.3, k1 = -0.1 and the rest 0
            // it is 0.3 - 0.2*t, so the loop stops near t = 1.5 and steps back once.
            const double slope =
                k[0] + 2 * k[1] * theta + 3 * k[2] * theta * theta + 4 * k[3] * std::pow(theta, 3) +
                5 * k[4] * std::pow(theta, 4);
            if (slope <= 0.0 || previous - r > 1e-12) {
                theta -= 0.005;
                break;
            }
            previous = r;
        }
        if (theta >= std::numbers::pi) break;
    }
    // The last step can pass pi (629 steps of 0.005 make 3.145), hence the cap.
    return std::fmin(std::numbers::pi, theta);
}

bool fits_float(double value) {
    return std::isfinite(value) && std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max());
}

}  // namespace

Option<Config::CameraRigSettingsView> convert_double_sphere_to_mirn(const char* json, double* rms) {
    DoubleSphereCamera camera;
    if (!parse_double_sphere(json, &camera)) return {};
    const std::vector<DoubleSphereSample> samples = sample_double_sphere(camera);
    if (samples.empty()) {
        MIRN_LOG_ERROR("Double sphere conversion failure - probably unexpected input data");
        return {};
    }

    double k[5] = {0.3, 0, 0, 0, 0};
    double offset[2] = {0, 0};
    ceres::Problem problem;
    for (const DoubleSphereSample& s : samples) {
        auto* cost = new ceres::AutoDiffCostFunction<MirnReprojectionError, 2, 5, 2>(new MirnReprojectionError{
            s.direction[0], s.direction[1], s.direction[2], s.pixel[0], s.pixel[1], camera.width, camera.height});
        // The problem owns the cost and the loss and frees both. Residuals are in pixels, so the
        // loss starts to damp a sample once it is about half a pixel off.
        problem.AddResidualBlock(cost, new ceres::CauchyLoss(0.5), k, offset);
    }
    // k0 is the slope of the radius at angle 0; keeping it positive makes the radius rise from the
    // centre.
    problem.SetParameterLowerBound(k, 0, 1e-9);
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_QR;
    options.logging_type = ceres::SILENT;
    options.max_num_iterations = 200;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    // Running out of iterations is not a FAILURE: the best fit found so far is then used.
    if (summary.termination_type == ceres::FAILURE) {
        MIRN_LOG_ERROR("Double sphere conversion optimization failed");
        return {};
    }
    // The final cost is half the sum of the squared errors after the loss, hence the 0.5. A cost
    // of 100 over 100 samples (200 residuals) gives sqrt(100 / 100) = 1 pixel.
    const double fitRms = std::sqrt(summary.final_cost / (0.5 * problem.NumResiduals()));
    // A fit that ran away (extreme descriptions) must not reach the narrowing to floats.
    for (double value : k) {
        if (!fits_float(value)) {
            MIRN_LOG_ERROR("Double sphere conversion optimization failed");
            return {};
        }
    }
    if (!fits_float(offset[0]) || !fits_float(offset[1])) {
        MIRN_LOG_ERROR("Double sphere conversion optimization failed");
        return {};
    }
    const double maxTheta = largest_rising_angle(k);

    Config::CameraRigSettingsView view;
    view.k.assign(5, 0.0f);
    for (int i = 0; i < 5; ++i) view.k[i] = MIRN_CAST(float, k[i]);
    view.offset = {MIRN_CAST(float, offset[0]), MIRN_CAST(float, offset[1])};
    view.max_theta = MIRN_CAST(float, maxTheta);
    if (rms) *rms = fitRms;
    return Option<Config::CameraRigSettingsView>::some(std::move(view));
}

}  // namespace Mirn
