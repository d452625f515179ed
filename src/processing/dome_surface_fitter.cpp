#include "processing/dome_surface_fitter.h"

#include <ceres/ceres.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <thread>

namespace Mirn {

namespace {

// residual = P(k; u, v) - target, for one sample and one component.
struct ValError {
    double target;
    double u;
    double v;

    template <typename T>
    bool operator()(const T* k, T* residual) const {
        residual[0] = dome_surface_polynomial(k, T(u), T(v)) - T(target);
        return true;
    }
};

float component(const DomeSurfaceSample& s, int c) { return c == 0 ? s.x : c == 1 ? s.y : s.z; }

}  // namespace

DomeSurfaceFit fit_dome_surface(std::vector<DomeSurfaceSample> samples, const std::atomic<bool>& running) {
    DomeSurfaceFit fit;
    if (samples.empty()) return fit;
    // The solver works on positions scaled to about -1..1: in pixels the powers up to 8 span some
    // twenty orders of magnitude and the trust region stops long before the fit is good. The
    // result is the same polynomial written back in pixels: with u = mu + su u', the coefficient
    // of (u - cu)^i (v - cv)^j is that of (u' - cu')^i (v' - cv')^j divided by su^i sv^j.
    double minU = samples[0].u, maxU = minU, minV = samples[0].v, maxV = minV;
    for (const DomeSurfaceSample& s : samples) {
        minU = std::min(minU, double(s.u));
        maxU = std::max(maxU, double(s.u));
        minV = std::min(minV, double(s.v));
        maxV = std::max(maxV, double(s.v));
    }
    const double mu = 0.5 * (minU + maxU), mv = 0.5 * (minV + maxV);
    const double su = std::max(0.5 * (maxU - minU), 1.0), sv = std::max(0.5 * (maxV - minV), 1.0);
    for (int c = 0; c < 3; ++c) {
        if (!running.load()) break;
        std::array<double, kDomeSurfaceParameters> k{};
        ceres::Problem problem;
        for (const DomeSurfaceSample& s : samples) {
            auto* cost = new ceres::AutoDiffCostFunction<ValError, 1, kDomeSurfaceParameters>(
                new ValError{double(component(s, c)), (double(s.u) - mu) / su, (double(s.v) - mv) / sv});
            problem.AddResidualBlock(cost, nullptr, k.data());
        }
        // The centre only moves the expansion point of a polynomial that can express any shift
        // itself: held at the samples' middle, the fit is linear and converges in a few steps.
        problem.SetManifold(k.data(), new ceres::SubsetManifold(kDomeSurfaceParameters, {0, 1}));
        ceres::Solver::Options options;
        options.linear_solver_type = ceres::DENSE_QR;
        options.logging_type = ceres::SILENT;
        options.minimizer_progress_to_stdout = false;
        options.max_num_iterations = 50000;
        options.max_solver_time_in_seconds = 20.0;
        options.num_threads = std::max(1, int(std::thread::hardware_concurrency()));
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        std::array<double, kDomeSurfaceParameters>& out = fit.blocks[size_t(c)];
        out[0] = mu + su * k[0];
        out[1] = mv + sv * k[1];
        double pu = 1.0;
        for (int i = 0; i <= kDomeSurfaceDegree; ++i, pu *= su) {
            double pv = 1.0;
            for (int j = 0; j <= kDomeSurfaceDegree; ++j, pv *= sv) {
                out[size_t(2 + 9 * i + j)] = k[size_t(2 + 9 * i + j)] / (pu * pv);
            }
        }
    }
    return fit;
}

std::optional<Vec3> evaluate_dome_surface(const DomeSurfaceFit& fit, float u, float v) {
    float out[3];
    const double du = u, dv = v;
    for (int c = 2; c >= 0; --c) {
        const double value = dome_surface_polynomial(fit.blocks[size_t(c)].data(), du, dv);
        if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max())) return std::nullopt;
        out[c] = static_cast<float>(value);
    }
    return Vec3{out[0], out[1], out[2]};
}

}  // namespace Mirn
