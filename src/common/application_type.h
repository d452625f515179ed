#pragma once

#include <cstdint>

namespace Mirn {

// Which program this is. The operator station is 0; 2 is the streamer edition.
enum class ApplicationType : int32_t { Player = 0, Streamer = 2 };

// "MirnVR" or "Mirn Streamer"; any other value is fatal ("illegal enum value").
const char* app_kind_name(ApplicationType type);

}  // namespace Mirn
