/*
 * Names the module at the top of the requesting thread's stack and, when that is the C library,
 * the first module further out that is not. calling_module starts from the answer of
 * crashing_module and then walks the same frames, innermost first.
 */
#include "crash_handler_server/crashing_module.h"

#include <string>
#include <vector>

#include "crash_handler_server/log.h"

namespace Mirn::CrashServer {

namespace {

// The file name of the frame's module; nothing for a frame in no loaded module.
std::optional<std::string> module_name(const StackFrame& frame)
{
    if (!frame.module) return std::nullopt;
    const std::string& path = frame.module->path;
    const size_t slash = path.find_last_of("\\/");
    // Both separators count: "/usr/lib/libc.so.6" gives "libc.so.6".
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Null when the dump names no thread or an index past the end. The pointer leads into dump and
// must not outlive it.
const std::vector<StackFrame>* requesting_frames(const AnalysedDump& dump)
{
    if (!dump.requestingThread || *dump.requestingThread >= dump.threads.size()) return nullptr;
    return &dump.threads[*dump.requestingThread].frames;
}

// "libc.so.6" matches, "libcurl.so.4" does not.
bool in_c_library(const std::string& name) { return name.starts_with("libc.so"); }

}  // namespace

std::optional<std::string> crashing_module(const AnalysedDump& dump)
{
    const std::vector<StackFrame>* frames = requesting_frames(dump);
    if (frames == nullptr || frames->empty()) return std::nullopt;
    return module_name(frames->front());
}

std::optional<std::string> calling_module(const AnalysedDump& dump)
{
    const std::optional<std::string> innermost = crashing_module(dump);
    if (!innermost || !in_c_library(*innermost)) return std::nullopt;
    // The pointer cannot be null here, since crashing_module gave a name from these same frames.
    for (const StackFrame& frame : *requesting_frames(dump)) {
        const std::optional<std::string> name = module_name(frame);
        if (!name) return std::nullopt;
        if (!in_c_library(*name)) return name;
    }
    return std::nullopt;
}

bool is_loaded_library(std::string_view name)
{
    if (name.find(".so") == std::string_view::npos && name.find(".dll") == std::string_view::npos) return false;
    log_info(kTargetUtils, "Crashed in loaded library/plugin: " + std::string(name));
    return true;
}

}  // namespace Mirn::CrashServer
