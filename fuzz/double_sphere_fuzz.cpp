// libFuzzer target of the double-sphere camera description reader: any text must parse into a
// camera of at least 1 x 1 pixels or be refused, without a crash, a failed assertion of the JSON
// library or deep recursion; the directions sampled from a parsed camera are unit vectors
// imaged inside its picture, at most 2016 of them.

#include <cmath>
#include <string>

#include "processing/calibration/double_sphere_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // zero-terminated copy
    Mirn::DoubleSphereCamera camera;
    if (!Mirn::parse_double_sphere(text.c_str(), &camera)) return 0;
    if (camera.width < 1 || camera.height < 1) __builtin_trap();
    const std::vector<Mirn::DoubleSphereSample> samples = Mirn::sample_double_sphere(camera);
    if (samples.size() > 2016) __builtin_trap();
    for (const Mirn::DoubleSphereSample& s : samples) {
        const float n = std::sqrt(s.direction[0] * s.direction[0] + s.direction[1] * s.direction[1] +
                                  s.direction[2] * s.direction[2]);
        if (!(std::fabs(n - 1.0f) < 1e-4f)) __builtin_trap();
        if (!(s.pixel[0] >= 0.0f && s.pixel[0] <= float(camera.width) && s.pixel[1] >= 0.0f &&
              s.pixel[1] <= float(camera.height))) {
            __builtin_trap();
        }
    }
    return 0;
}
