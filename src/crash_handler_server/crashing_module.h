#pragma once
// Which module the crash happened in, from the analysed dump: the file name of the module that
// holds the requesting thread's innermost frame, and whether it is a loaded library (a plug-in,
// a driver, the C library) rather than the program itself. The dump handling sequence writes
// both into the crash information (crashed_in, crashed_outside_mirn) before the upload.

#include <optional>
#include <string>
#include <string_view>

#include "crash_handler_server/analysed_dump.h"

namespace Mirn::CrashServer {

// Nothing when there is no requesting thread, it has no frames, or its innermost frame lies in
// no loaded module.
std::optional<std::string> crashing_module(const AnalysedDump& dump);

// True when the name holds ".so" or ".dll" anywhere (case-sensitive); then logs "Crashed in
// loaded library/plugin: " and the name.
bool is_loaded_library(std::string_view name);

}  // namespace Mirn::CrashServer
