#pragma once
// Matches the tests and benchmarks make themselves: random points 2-20 m away projected through a
// known fisheye rig (test_rig.h) by the tests' own lens code, with pixel noise and wrong matches.

#include <cmath>
#include <random>
#include <vector>

#include "processing/auto_calibration/auto_calibration_solver.h"
#include "test_rig.h"

namespace Mirn::AutoCalibrationTest {

// Matches between every pair of cameras that both see a point within 1.35 rad of their axes.
// A fraction `wrong` of them pair the point with another point's image in camera b.
inline std::vector<AutoCalibrationSolver::Observation> make_observations(const std::vector<TrueCamera>& rig,
                                                                         size_t count, double noise, double wrong,
                                                                         std::mt19937& random) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0), distance(2.0, 20.0), chance(0.0, 1.0);
    std::normal_distribution<double> jitter(0.0, noise);
    auto random_point = [&] {
        D3 d;
        double n = 0;
        do {
            d = {unit(random), unit(random), unit(random)};
            n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        } while (n > 1.0 || n < 0.1);
        const double r = distance(random);
        return D3{d[0] / n * r, d[1] / n * r, d[2] / n * r};
    };
    std::vector<AutoCalibrationSolver::Observation> out;
    while (out.size() < count) {
        const D3 point = random_point();
        for (size_t a = 0; a < rig.size(); ++a) {
            for (size_t b = a + 1; b < rig.size(); ++b) {
                Vec2 pa, pb;
                if (!project(rig[a], point, 1.35, &pa) || !project(rig[b], point, 1.35, &pb)) continue;
                if (chance(random) < wrong) {
                    Vec2 other;
                    while (!project(rig[b], random_point(), 1.35, &other)) {}
                    pb = other;
                }
                pa = {float(pa.x + jitter(random)), float(pa.y + jitter(random))};
                pb = {float(pb.x + jitter(random)), float(pb.y + jitter(random))};
                out.push_back(AutoCalibrationSolver::Observation{rig[a].no, rig[b].no, pa, pb, {kWidth, kHeight}, {kWidth, kHeight}});
            }
        }
    }
    return out;
}

}  // namespace Mirn::AutoCalibrationTest
