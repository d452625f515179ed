#pragma once
// Small measures shared by the continuous calibration's service, panel and keyframes: the median
// of a list of errors and the quality of a calibration judged from its worst per-camera median.
// Pure functions; any thread.

#include <vector>

namespace Mirn {

// The middle value of the sorted values, the mean of the two middle ones for an even count; 0 for
// none. Takes a copy: it sorts.
float median_of(std::vector<float> values);

// Quality in [0, 1] of a calibration whose worst per-camera median error is m (thousandths of the
// ray-intersection measure): (1 - log10(1 + m) / 2.77815)^2, 1 at m = 0 and 0 at m = 599 (log10 600
// = 2.77815); 0 for a negative m (nothing measured).
float calibration_quality(float worstMedian);

}  // namespace Mirn
