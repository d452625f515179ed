#pragma once
// What kind of head-mounted display a camera drives.

#include <cstdint>

namespace Mirn {

// Lower-case enumerators: "None" is a macro of the X11 headers.
enum class HmdKind : int32_t { invalid = 0, none = 1, hmd = 2 };

}  // namespace Mirn
