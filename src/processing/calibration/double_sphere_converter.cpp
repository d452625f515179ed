#include "processing/calibration/double_sphere_converter.h"

#include <ceres/ceres.h>
#include <rapidjson/document.h>

#include <cmath>
#include <limits>
#include <vector>

#include "math/lens_model.h"
#include "utils/checked_cast.h"
#include "utils/log.h"

namespace Mirn {

namespace {

constexpr double kPi = 3.141592653589793;

struct DoubleSphere {
    double f = 0, cx = 0, cy = 0, xi = 0, alpha = 0;
    int32_t width = 0, height = 0;
};

struct Sample {
    float direction[3];  // camera frame of the lens model: x right, y up, axis along -z
    float pixel[2];
};

// Double-sphere frame: x right, y down, z forward. False (logged) for the degenerate cases.
bool projectDoubleSphere(const DoubleSphere& c, double x, double y, double z, double* u, double* v) {
    const double d1 = std::sqrt(x * x + y * y + z * z);
    if (d1 < 1e-12) {
        MIRN_LOG_ERROR("Invalid direction vector in projectDoubleSphere");
        return false;
    }
    const double zXi = c.xi * d1 + z;
    const double d2 = std::sqrt(x * x + y * y + zXi * zXi);
    if (d2 < 1e-12) {
        MIRN_LOG_ERROR("Invalid z_xi calculation in projectDoubleSphere");
        return false;
    }
    const double den = c.alpha * d2 + (1.0 - c.alpha) * zXi;
    if (std::fabs(den) < 1e-12) {
        MIRN_LOG_ERROR("Invalid denominator in projectDoubleSphere");
        return false;
    }
    *u = c.f * x / den + c.cx;
    *v = c.f * y / den + c.cy;
    return true;
}

// The lens model's pixel for a sample direction against the double-sphere pixel. The angle and
// the planar direction depend on the sample alone, so they are plain doubles.
struct MirnReprojectionError {
    float x, y, z;
    float u, v;
    int32_t width, height;

    template <typename T>
    bool operator()(const T* k, const T* offset, T* residual) const {
        const float n = std::sqrt(x * x + y * y + z * z);
        const double theta = std::acos(static_cast<double>(-z) / std::fmax(static_cast<double>(n), 0.001));
        const double rho = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y);
        T uv[2];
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

bool read_number(const rapidjson::Value& object, const char* name, double* out) {
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd() || !member->value.IsNumber()) return false;
    *out = member->value.GetDouble();
    return true;
}

bool read_int(const rapidjson::Value& object, const char* name, int32_t* out) {
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd() || !member->value.IsInt()) return false;
    *out = member->value.GetInt();
    return true;
}

bool parse(const char* json, DoubleSphere* camera) {
    rapidjson::Document document;
    // The iterative parser accepts exactly the strict grammar of the default one, but deep
    // nesting in the text cannot exhaust the stack.
    document.Parse<rapidjson::kParseIterativeFlag>(json);
    if (document.HasParseError()) {
        MIRN_LOG_ERROR("Double sphere conversion failed to parse JSON input");
        return false;
    }
    const rapidjson::Value* intrinsics = nullptr;
    const rapidjson::Value* model = nullptr;
    if (document.IsObject()) {
        const auto a = document.FindMember("intrinsics");
        if (a != document.MemberEnd()) {
            intrinsics = &a->value;
            if (intrinsics->IsObject()) {
                const auto b = intrinsics->FindMember("double_sphere");
                if (b != intrinsics->MemberEnd()) model = &b->value;
            }
        }
    }
    if (!model) {
        MIRN_LOG_ERROR("Double sphere conversion invalid camera JSON format - missing double_sphere intrinsics");
        return false;
    }
    if (!model->IsObject() || !read_number(*model, "f", &camera->f) || !read_number(*model, "cx", &camera->cx) ||
        !read_number(*model, "cy", &camera->cy) || !read_number(*model, "xi", &camera->xi) ||
        !read_number(*model, "alpha", &camera->alpha) || !read_int(*model, "width", &camera->width) ||
        !read_int(*model, "height", &camera->height)) {
        MIRN_LOG_ERROR("Double sphere conversion invalid camera JSON format - double_sphere needs the numbers f, cx, "
                       "cy, xi, alpha and the integers width, height");
        return false;
    }
    if (camera->width < 1 || camera->height < 1) {
        MIRN_LOG_ERROR("Double sphere conversion invalid image dimensions: width=%d, height=%d", camera->width,
                       camera->height);
        return false;
    }
    return true;
}

std::vector<Sample> sample_directions(const DoubleSphere& camera) {
    std::vector<Sample> samples;
    samples.reserve(4096);
    for (double phi = 0.0; phi < 2.0 * kPi; phi += kPi / 16.0) {
        for (double theta = 0.01; theta < kPi; theta += 0.05) {
            const float x = static_cast<float>(std::cos(phi) * std::sin(theta));
            const float y = static_cast<float>(std::sin(phi) * std::sin(theta));
            const float z = static_cast<float>(std::cos(theta));
            double u = 0, v = 0;
            if (!projectDoubleSphere(camera, x, y, z, &u, &v)) break;
            if (!(u >= 0.0 && u < camera.width && v >= 0.0 && v < camera.height)) break;
            samples.push_back({{x, -y, -z}, {static_cast<float>(u), static_cast<float>(v)}});
        }
    }
    return samples;
}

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
            const double slope =
                k[0] + 2 * k[1] * theta + 3 * k[2] * theta * theta + 4 * k[3] * std::pow(theta, 3) +
                5 * k[4] * std::pow(theta, 4);
            if (slope <= 0.0 || previous - r > 1e-12) {
                theta -= 0.005;
                break;
            }
            previous = r;
        }
        if (theta >= kPi) break;
    }
    return std::fmin(kPi, theta);
}

bool fits_float(double value) {
    return std::isfinite(value) && std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max());
}

}  // namespace

Option<Config::CameraRigSettingsView> convert_double_sphere_to_mirn(const char* json, double* rms) {
    if (!json || !*json) {
        MIRN_LOG_ERROR("Double sphere conversion invalid JSON input - null or empty string");
        return {};
    }
    DoubleSphere camera;
    if (!parse(json, &camera)) return {};
    const std::vector<Sample> samples = sample_directions(camera);
    if (samples.empty()) {
        MIRN_LOG_ERROR("Double sphere conversion failure - probably unexpected input data");
        return {};
    }

    double k[5] = {0.3, 0, 0, 0, 0};
    double offset[2] = {0, 0};
    ceres::Problem problem;
    for (const Sample& s : samples) {
        auto* cost = new ceres::AutoDiffCostFunction<MirnReprojectionError, 2, 5, 2>(new MirnReprojectionError{
            s.direction[0], s.direction[1], s.direction[2], s.pixel[0], s.pixel[1], camera.width, camera.height});
        problem.AddResidualBlock(cost, new ceres::CauchyLoss(0.5), k, offset);
    }
    problem.SetParameterLowerBound(k, 0, 1e-9);
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_QR;
    options.logging_type = ceres::SILENT;
    options.max_num_iterations = 200;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    if (summary.termination_type == ceres::FAILURE) {
        MIRN_LOG_ERROR("Double sphere conversion optimization failed");
        return {};
    }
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
