/*
 * Returns the default topology: both statuses not supported, Mosaic disabled.
 */
#include "platform/nvidia_mosaic.h"

namespace Mirn::Platform {

MosaicTopology query_mosaic_topology() { return MosaicTopology{}; }

}  // namespace Mirn::Platform
