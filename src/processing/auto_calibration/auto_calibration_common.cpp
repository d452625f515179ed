#include "processing/auto_calibration/auto_calibration_common.h"

#include <algorithm>
#include <cmath>

namespace Mirn {

float median_of(std::vector<float> values) {
    if (values.empty()) return 0.0f;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    if (values.size() % 2 == 1) return values[mid];
    return (values[mid - 1] + values[mid]) * 0.5f;
}

float calibration_quality(float worstMedian) {
    if (!(worstMedian >= 0.0f)) return 0.0f;
    const float q = 1.0f - std::log10(1.0f + worstMedian) / 2.77815f;
    return q * q;
}

}  // namespace Mirn
