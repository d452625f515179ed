#include "crash_handler_server/crashing_module.h"

#include "crash_handler_server/log.h"

namespace Mirn::CrashServer {

std::optional<std::string> crashing_module(const AnalysedDump& dump)
{
    if (!dump.requestingThread || *dump.requestingThread >= dump.threads.size()) return std::nullopt;
    const ThreadStack& thread = dump.threads[*dump.requestingThread];
    if (thread.frames.empty() || !thread.frames.front().module) return std::nullopt;
    const std::string& path = thread.frames.front().module->path;
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_loaded_library(std::string_view name)
{
    if (name.find(".so") == std::string_view::npos && name.find(".dll") == std::string_view::npos) return false;
    log_info(kTargetUtils, "Crashed in loaded library/plugin: " + std::string(name));
    return true;
}

}  // namespace Mirn::CrashServer
