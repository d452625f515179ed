#pragma once
// Sizes a camera states and we refuse to trust. A camera's description file (plain, or an entry
// of a zip archive) larger than this is refused before anything is allocated for it; the GVCP
// control channel applies the same bound to the file it reads from camera memory.

#include <cstdint>

namespace Mirn::genicam {

constexpr uint64_t kMaxCameraFileBytes = uint64_t{64} << 20;

}  // namespace Mirn::genicam
