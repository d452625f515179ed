#include "services/sources/ids_error_name.h"

namespace Mirn {

std::string ids_error_name(int32_t code) {
    // The SDK's codes 2..19 are consecutive.
    static const char* const kNamed[] = {
        "Io request failed",         "Cant open device",          "Cant close device",
        "Cant setup memory",         "No hwnd for error report",  "Error message not created",
        "Error string not found",    "Hook not created",          "Timer not created",
        "Cant open registry",        "Cant read registry",        "Cant validate board",
        "Cant give board access",    "No image mem allocated",    "Cant cleanup memory",
        "Cant communicate with driver", "Function not supported yet", "Operating system not supported",
    };
    static_assert(sizeof(kNamed) / sizeof(kNamed[0]) == 18);
    if (code == -1) return "No success";
    if (code >= 2 && code <= 19) return kNamed[code - 2];
    return "Error code " + std::to_string(code);
}

}  // namespace Mirn
