#pragma once
// Time, timers and date formatting.

#include <string>

namespace Mirn {

// Local time as "%Y-%m-%dT%H:%M:%S".
std::string local_time_iso();

}  // namespace Mirn
