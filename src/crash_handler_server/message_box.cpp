/*
 * Refuses text that holds a NUL byte, naming its position, and otherwise hands the box to the
 * platform layer, whose result and reason it returns.
 */
#include "crash_handler_server/message_box.h"

#include "platform/message_box.h"

namespace Mirn::CrashServer {

bool show_message_box(const std::string& text, std::string& error, const std::atomic<bool>* stop)
{
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        error = "nul byte found in provided data at position: " + std::to_string(nul);
        return false;
    }
    return Platform::show_error_box(kCrashBoxTitle, text, error, stop);
}

}  // namespace Mirn::CrashServer
