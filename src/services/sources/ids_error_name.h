#pragma once
// Mirn::ids_error_name: the text of a uEye result code as the log messages of the uEye source and
// the IDS device list show it. The SDK's named failures get their words; every other code, the
// success code 0 and the time-out among them, reads "Error code " and the number.
//
// No state: any thread.

#include <cstdint>
#include <string>

namespace Mirn {

std::string ids_error_name(int32_t code);

}  // namespace Mirn
