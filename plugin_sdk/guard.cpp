#include "plugin_sdk/guard.h"

#include <string>

namespace Mirn::Sdk {

void report_callback_panic(const char* name, const char* phase, const std::exception* fault) noexcept {
    report_panic(fault);
    try {
        const std::string text = std::string("Panic occurred in ") + (name != nullptr ? name : "") + " " + phase;
        mirn_log_text(LogLevel::Error, panic_target(), __FILE__, __LINE__, text.c_str());
    } catch (...) {
    }
}

}  // namespace Mirn::Sdk
