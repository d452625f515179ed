#include "processing/calibration/coefficient_converter.h"

#include <ceres/ceres.h>

#include <cmath>
#include <numbers>

#include "math/lens_model.h"
#include "utils/checked_cast.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// One sample: the radius a rectilinear camera gives the ray at `theta`, in units of the
// picture's half width, against the lens polynomial divided by the aspect (the image plane's
// x spans -aspect .. aspect).
struct CoefficientError {
    double x;
    double theta;
    double aspect;

    template <typename T>
    bool operator()(const T* k, T* residual) const {
        residual[0] = T(x) - lens_transform(k, T(theta)) / T(aspect);
        return true;
    }
};

}  // namespace

std::array<float, 5> convert_fov_to_coefficients(float fovDegrees, float aspect) {
    double k[5] = {1, 0, 0, 0, 0};
    if (!std::isfinite(fovDegrees) || fovDegrees >= 180.0f || !std::isfinite(aspect) || !(aspect > 0.0f)) {
        MIRN_LOG_ERROR("No rectilinear lens for a field of view of %f degrees and aspect ratio %f", fovDegrees,
                       aspect);
        return {1, 0, 0, 0, 0};
    }
    ceres::Problem problem;
    const double halfFov = std::tan(static_cast<double>(fovDegrees) * std::numbers::pi / 180.0 * 0.5);
    int samples = 0;
    for (double c = static_cast<double>(fovDegrees) * 0.5; c > 0.0; c -= 0.1) {
        const double theta = c * std::numbers::pi / 180.0;
        auto* cost = new ceres::AutoDiffCostFunction<CoefficientError, 1, 5>(
            new CoefficientError{std::tan(theta) / halfFov, theta, static_cast<double>(aspect)});
        problem.AddResidualBlock(cost, nullptr, k);
        ++samples;
    }
    if (samples > 0) {
        ceres::Solver::Options options;
        options.max_num_iterations = 500000;
        options.logging_type = ceres::SILENT;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
    }
    std::array<float, 5> out{};
    for (int i = 0; i < 5; ++i) out[i] = MIRN_CAST(float, k[i]);
    return out;
}

}  // namespace Mirn
