#pragma once
// The double sphere camera model as plug-ins describe it (JSON text), and the directions the
// converter samples it at. Untrusted input: one pass of RapidJSON's reader over the text checks
// that it is one strict JSON document, every member's JSON type is checked, and nesting deeper
// than 64 levels is refused (the reader recurses once per level). Pure functions; any thread.

#include <cstdint>
#include <vector>

namespace Mirn {

struct DoubleSphereCamera {
    double f = 0, cx = 0, cy = 0;  // pixels
    double xi = 0, alpha = 0;
    int32_t width = 0, height = 0;  // pixels, both at least 1 once parsed
};

struct DoubleSphereSample {
    float direction[3];  // unit, in the lens model's camera frame (x right, y up, axis along -z)
    float pixel[2];      // where the double-sphere camera images it
};

// Reads {"intrinsics": {"double_sphere": {"f", "cx", "cy", "xi", "alpha" (numbers), "width",
// "height" (32-bit integers)}}}; other members are ignored. False, with the reason logged, for
// a null or empty text, text that is not one strict JSON document, a missing or mistyped member
// and a size below 1.
bool parse_double_sphere(const char* json, DoubleSphereCamera* camera);

// (x, y, z) in the model's frame (x right, y down, z forward) to a pixel; false, logged, for the
// degenerate directions.
bool project_double_sphere(const DoubleSphereCamera& camera, double x, double y, double z, double* u, double* v);

// 32 azimuths by up to 63 polar angles from the axis; each azimuth's walk ends at the first
// direction that fails or leaves the picture. At most 2016 samples.
std::vector<DoubleSphereSample> sample_double_sphere(const DoubleSphereCamera& camera);

}  // namespace Mirn
