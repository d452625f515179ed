#include "utils/version.h"

namespace Mirn {

// Fixed when this file is compiled.
const char* const kBuildTime = __TIME__ ", " __DATE__;

}  // namespace Mirn
